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

// The same invocation, read in one pass when the message is a plain call of
// a command: its arguments stay text, which the command's binding reads
// (command/binding.hpp). Any other message, a failing one included, is read
// by decode_page_message, with its answers.
Result<command::Invocation> read_page_call(std::string_view text);

std::string answer_envelope(const command::Answer& answer);

}  // namespace mq::shell
