// What the page reads of the local error log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::diagnostics {

struct ErrorLogEntry {
  std::int64_t id = 0;
  std::string occurred_at;
  std::optional<std::string> occurred_local;
  std::string level;
  std::string source;
  std::string scope;
  std::optional<std::string> code;
  std::string message;
  std::optional<std::string> context_json;
  std::int64_t occurrences = 0;
  std::string last_seen_at;
  std::string app_version;
};

constexpr auto json_record(const ErrorLogEntry*) { return json::record_of<ErrorLogEntry>("ErrorLogEntry"); }

// Sums count occurrences, not rows; `ultimo` is the local time of the newest
// row. The two counters run since the program started.
struct ErrorLogSummary {
  std::int64_t total = 0;
  std::int64_t errores = 0;
  std::int64_t avisos = 0;
  std::optional<std::string> ultimo;
  std::uint64_t escrituras_fallidas = 0;
  std::uint64_t descartados = 0;
};

constexpr auto json_record(const ErrorLogSummary*) { return json::record_of<ErrorLogSummary>("ErrorLogSummary"); }

// What the version error report did: the bundle written (or the
// "error_bundle_" name of its failure), the chat link, the message in it,
// and whether the cloud answered the report at all.
struct VersionErrorReport {
  std::string bundle_filename;
  std::string whatsapp_url;
  std::string summary_text;
  bool cloud_reported = false;
};

constexpr auto json_record(const VersionErrorReport*) {
  return json::record_of<VersionErrorReport>("VersionErrorReport");
}

}  // namespace mq::diagnostics
