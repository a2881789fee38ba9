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

constexpr auto json_record(const ErrorLogEntry*) {
  using json::field;
  using E = ErrorLogEntry;
  return json::record_fields<E>(
      "ErrorLogEntry", field("id", &E::id), field("occurred_at", &E::occurred_at),
      field("occurred_local", &E::occurred_local), field("level", &E::level), field("source", &E::source),
      field("scope", &E::scope), field("code", &E::code), field("message", &E::message),
      field("context_json", &E::context_json), field("occurrences", &E::occurrences),
      field("last_seen_at", &E::last_seen_at), field("app_version", &E::app_version));
}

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

constexpr auto json_record(const ErrorLogSummary*) {
  using json::field;
  using S = ErrorLogSummary;
  return json::record_fields<S>(
      "ErrorLogSummary", field("total", &S::total), field("errores", &S::errores), field("avisos", &S::avisos),
      field("ultimo", &S::ultimo), field("escrituras_fallidas", &S::escrituras_fallidas),
      field("descartados", &S::descartados));
}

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
  using json::field;
  using R = VersionErrorReport;
  return json::record_fields<R>("VersionErrorReport", field("bundle_filename", &R::bundle_filename),
                                field("whatsapp_url", &R::whatsapp_url), field("summary_text", &R::summary_text),
                                field("cloud_reported", &R::cloud_reported));
}

}  // namespace mq::diagnostics
