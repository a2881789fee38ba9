// Failures that carry a foreign code: the system's (errno) sentence chosen
// by its number where the failure happens, and a context put before an
// error already made without losing its code. The engine's sentences live
// with the connection (core/db), the transport's with the HTTP client.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace mq {

// The program's sentence for an errno value: lower case, ending with ".".
std::string_view system_sentence(int err);
// The same without its final period, for a sentence that goes on.
std::string_view system_clause(int err);

// The errno failure as an error: "context: sentence" (the sentence alone
// without a context), the system's English kept as its detail. ENOENT is
// NotFound, as file readers branch on it.
Error system_failure(int err, std::string_view context = {});
// The same for a library's error code of the system's or generic category;
// any other category keeps its own message.
Error system_failure(const std::error_code& ec, std::string_view context = {});

// "context: cause's message", the cause's kind, code and detail kept.
Error failure_in(std::string_view context, Error cause);

// The text as one sentence: its own final period, or one put after it (a
// foreign failure's sentence already ends with one).
std::string with_final_period(std::string_view text);

// What the log keeps of a failure: its message and, when it has one, the
// library's English beside it.
std::string logged_failure(const Error& error);

}  // namespace mq
