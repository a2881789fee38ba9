// The page's messages and the shell's answers as they cross the bridge, in the
// window and over HTTP alike:
//   message  {"cmd": NAME, "args": VALUE}   or   {"cmd": NAME, "bytes": [0-255, ...]}
//   answer   {"ok": true, "value": VALUE}   or   {"ok": false, "value": "error text"}
// The value is the dispatcher's JSON text unchanged, so a rejection stays the
// plain string the command answered.
#pragma once

#include <string>
#include <string_view>

#include "core/command/invocation.hpp"
#include "core/result.hpp"

namespace mq::shell {

// The invocation of one message, without its reply. Absent "args" means {}.
// Fails with "Mensaje de la página no válido: " and the reason in Spanish
// ("el campo `cmd` está repetido" for a message key given twice; where the
// text stops being JSON, never what it read); the reader's own English goes
// to the log. The arguments are read by parse_request, so
// a key repeated inside them reaches the command's decoding, which refuses it.
Result<command::Invocation> decode_page_message(std::string_view text);

std::string answer_envelope(const command::Answer& answer);

}  // namespace mq::shell
