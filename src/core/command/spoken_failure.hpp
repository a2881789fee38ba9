// The program's own sentences for the failures of the engine, the system
// (errno), the HTTP transport, the JSON reader and the HTTP reason phrases
// that a person can meet. Those libraries answer in English; a refusal
// keeps its Spanish head and has the English tail put into the program's
// sentence, the English detail going to the log only.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mq::command {

struct ForeignFailure {
  std::string_view english;   // the library's text, as it starts
  std::string_view sentence;  // what the person reads in its place
};

// The whole table, longest texts first where one starts another.
std::span<const ForeignFailure> foreign_failures();

// The message with its first foreign text (and all after it) replaced by the
// sentence, and an HTTP reason phrase after its status replaced by its
// Spanish name; the message unchanged when it holds none.
std::string spoken_failure(std::string_view message);

// As spoken_failure, logging the English message when it changed.
std::string spoken_refusal(std::string_view message);

}  // namespace mq::command
