// The cloud's answer to a RUC's upload: the RUC's id, or a refusal that
// always says something.
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"
#include "core/json/json.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::ruc_adicional::detail {

Result<std::int64_t> read_ruc_upload_answer(std::uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  const json::Json answer = parsed.ok() ? std::move(parsed).value() : json::Json::object();
  if (status < 200 || status > 299) {
    std::string message = "Error desconocido";
    if (answer.is_object()) {
      // A message that shows nothing would leave the refusal as a bare status.
      if (const auto it = answer.find("message");
          it != answer.end() && it->is_string() && !text::shows_nothing(it->get<std::string>())) {
        message = it->get<std::string>();
      }
    }
    return Error{fmt::format("Error {}: {}", status, message)};
  }
  if (answer.is_object()) {
    if (const auto it = answer.find("id"); it != answer.end() && it->is_number_integer()) {
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        return it->get<std::int64_t>();
      }
    }
  }
  return Error{"La nube no devolvió el id del RUC."};
}

}  // namespace mq::ruc_adicional::detail
