// A cursor over one JSON text, for decoders that read a record straight from
// the text instead of from a parsed value. Every failure is recorded once,
// with the place where reading stopped appended as " at line {} column {}"
// (the line and column, both from 1, of the byte the failure names; at the
// end of the text, the last line and the number of bytes on it).
// After a failure every reading function answers false.
//
// Syntax failures name the byte that could not be read ("expected value",
// "trailing characters", ...); failures of the decoders name the last byte of
// what they read (fail_here). Nesting deeper than kMaxDepth arrays and
// objects fails with "recursion limit exceeded".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::json {

class TextReader {
 public:
  explicit TextReader(std::string_view text) : m_text(text) {}

  // Skips white space and answers the next byte without reading it; '\0' at
  // the end of the text (a NUL byte in the text is never valid there either).
  char peek();

  // One complete value of any kind as a parsed value, numbers as parse reads
  // them; a key repeated inside an object keeps its last value, as parse does.
  bool read_json(Json& out);
  // One complete value, checked and dropped.
  bool skip_value();
  // One complete value, checked; `out` views its text.
  bool skip_value_text(std::string_view& out);
  // A string, decoded.
  bool read_string(std::string& out);
  // A value that is not an array or object, as a parsed value (an integer
  // beyond both 64-bit ranges as a wide integer, see json.hpp); an opening
  // '[' or '{' is read alone and answered as an empty array or object, so
  // that a wrong-kind message can name it.
  bool read_scalar(Json& out);

  // Reads '['. Then next_element answers whether an element follows (the
  // reader then stands at it) or reads the closing ']'. `first` starts true.
  bool enter_array();
  bool next_element(bool& first, bool& more);
  // Reads '{'. Then next_key reads the next key and its ':', or the closing
  // '}'. The key view is valid until the next call on the reader.
  bool enter_object();
  bool next_key(bool& first, bool& more, std::string_view& key);

  // After the top value only white space may follow.
  bool finish();

  bool fail_here(std::string_view message);
  bool fail_next(std::string_view message);
  bool failed() const { return m_failed; }
  // The recorded failure (kind InvalidArgs).
  Error error() const;

 private:
  // The string at the cursor (its opening quote), decoded into `out`, or
  // only checked when `out` is null.
  bool scan_string(std::string* out);
  // Where the run of bytes from `from` that a string holds as they are
  // (ASCII, no quote, escape or control character) ends.
  std::size_t plain_string_end(std::size_t from) const;
  bool read_literal(std::string_view word);
  // The number at the cursor read by the grammar: its literal, and whether
  // it has neither fraction nor exponent.
  bool scan_number(std::string_view& literal, bool& integer);
  bool read_number(Json& out);
  bool skip_number();
  bool read_escape(std::string& out);
  bool leave_container();
  bool fail_at(std::size_t index, std::string_view message);
  bool record_failure(std::string_view message, std::size_t line, std::size_t column);

  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_depth = 0;
  bool m_failed = false;
  std::string m_message;
  std::string m_key;
  std::string m_scratch;  // a skipped string's escapes
};

}  // namespace mq::json
