/*
 * Turns the body of a registration reply into a StationAnswer, failing only when the text does not
 * parse. Valid JSON of an unexpected shape gives empty members, which the caller has to judge.
 */
#include "commands/restaurant/print_station/station_answer.hpp"

#include <cstdint>

#include "core/json/json.hpp"

namespace mq::print_station {

Result<StationAnswer> read_station_answer(std::string_view text) {
  const auto parsed = json::parse(text);
  // The reader's sentence says where, never the token it read.
  if (!parsed.ok()) return parsed.error();
  const json::Json& body = *parsed;
  StationAnswer answer;
  if (!body.is_object()) return answer;
  const auto station = body.find("estacion");
  if (station == body.end() || !station->is_object()) return answer;
  if (const auto code = station->find("codigo_estacion"); code != station->end() && code->is_string()) {
    answer.codigo_estacion = code->get<std::string>();
  }
  if (const auto token = station->find("auth_token"); token != station->end() && token->is_string()) {
    answer.auth_token = token->get<std::string>();
  }
  if (const auto company = station->find("empresa_id"); company != station->end()) {
    // Unsigned numbers count as integers too, so they are kept out of this branch and
    // range-checked in the next. 9223372036854775808 is one above INT64_MAX and leaves the company
    // missing instead of wrapping to a negative id.
    if (company->is_number_integer() && !company->is_number_unsigned()) {
      answer.empresa_id = company->get<std::int64_t>();
    } else if (company->is_number_unsigned() && company->get<std::uint64_t>() <= INT64_MAX) {
      answer.empresa_id = static_cast<std::int64_t>(company->get<std::uint64_t>());
    }
  }
  return answer;
}

}  // namespace mq::print_station
