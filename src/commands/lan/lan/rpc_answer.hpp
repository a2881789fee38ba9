// A terminal's reading of its server's answer to "/rpc": the command's
// result, or the server's refusal as its own sentence.
#pragma once

#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::lan {

// {"ok":true,"data":...} answers its data (null when absent). Any other
// object answers its "error" text as the error, or "Error desconocido del
// servidor LAN" without one; a body that is no JSON is the reader's error,
// with ErrorKind::Corrupt.
Result<json::Json> read_rpc_answer(std::string_view body);

}  // namespace mq::lan
