/*
 * Turns a log record into an event ready to store, with no state kept between calls.
 * make_error_event strips the logger's prefix, redacts and cuts the text, then derives the
 * fingerprint from that finished message, so that a repeat can be recognised by comparing twelve
 * characters. Replacing numbers first lets messages that differ in counts or dates share a
 * fingerprint.
 */
#include "error_log/error_event.hpp"

#include <openssl/sha.h>

#include "core/redact/redact.hpp"
#include "core/text/utf8.hpp"
#include "core/time/local_stamp.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::error_log {
namespace {

constexpr std::size_t kScopeChars = 120;
constexpr std::size_t kMessageChars = 4000;
constexpr std::size_t kFingerprintChars = 400;
constexpr std::size_t kFingerprintHex = 12;

std::string_view level_word(log::Level level) { return level == log::Level::Error ? "error" : "warn"; }
std::string_view level_marker(log::Level level) { return level == log::Level::Error ? "ERROR" : "WARN"; }

}  // namespace

// "Error 2024-05-01 in row 17" becomes "error # in row #": a run starts at a digit and takes in
// the dashes after it, while a dash before the first digit stays.
std::string normalize_for_fingerprint(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const char c = message[i];
    if (c >= '0' && c <= '9') {
      while (i < message.size() && ((message[i] >= '0' && message[i] <= '9') || message[i] == '-')) ++i;
      out += '#';
      continue;
    }
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    ++i;
  }
  return std::string(text::first_chars(out, kFingerprintChars));
}

std::string error_fingerprint(std::string_view level, std::string_view target, std::string_view message) {
  std::string input;
  input.append(level).append("|").append(target).append("|").append(normalize_for_fingerprint(message));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // A byte gives two characters, so the loop ends after 6 of the digest's 32 bytes.
  for (std::size_t i = 0; hex.size() < kFingerprintHex; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

ErrorLogEvent make_error_event(const log::Record& record, time::TimePoint at) {
  std::string marker;
  marker.append("[").append(record.target).append("][").append(level_marker(record.level)).append("] ");
  std::string_view text = record.line;
  if (const auto found = text.find(marker); found != std::string_view::npos) {
    text.remove_prefix(found + marker.size());
  }
  // Redacted before the cut, so that the limit cannot split a secret and leave a piece the
  // redaction would not recognise.
  const std::string message(text::first_chars(redact::redact_text(text), kMessageChars));

  ErrorLogEvent event;
  event.occurred_at = time::to_rfc3339(at);
  event.occurred_local = time::local_time_text(at);
  event.level = level_word(record.level);
  // "frontend" must be the whole target, while "panic" counts anywhere in it.
  if (record.target == "frontend") {
    event.source = "frontend";
  } else if (record.target.find("panic") != std::string_view::npos) {
    event.source = "panic";
  } else {
    event.source = "native";
  }
  event.scope = text::first_chars(record.target, kScopeChars);
  event.fingerprint = error_fingerprint(event.level, record.target, message);
  event.message = message;
  return event;
}

}  // namespace mq::error_log
