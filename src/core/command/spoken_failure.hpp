// What a person reads of a failed command. The sentence of an engine,
// system or transport failure is chosen by its code where the failure
// happens (db::engine_sentence, system_sentence, cloud::transport_sentence),
// so the text here is never searched or rewritten: a refusal that quotes the
// shop's own words keeps them.
#pragma once

#include <string>

#include "core/result.hpp"

namespace mq::command {

// The error's message, opening with a capital when a foreign failure's
// sentence opens it; the library's English, when there is one, goes to the
// log.
std::string spoken_refusal(const Error& error);

}  // namespace mq::command
