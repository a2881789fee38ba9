// The cloud's answer to a print station's registration, as read before
// anything is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::print_station {

struct StationAnswer {
  std::optional<std::string> codigo_estacion;
  std::string auth_token;
  std::optional<std::int64_t> empresa_id;
};

// The members under "estacion", each missing when absent or of another kind
// (the company only as a whole number of 64 bits). A body that is no JSON is
// the reader's error with the fault's position and kind only: the bytes may
// be the token.
Result<StationAnswer> read_station_answer(std::string_view body);

}  // namespace mq::print_station
