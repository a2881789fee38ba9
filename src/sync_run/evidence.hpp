// The catalogue evidence of the sync readiness, kept in app_meta as compact
// JSON in declared member order. The reader is strict: a member outside the
// record makes the whole text unreadable, so evidence written by another
// version never counts half-read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::sync_run {

inline constexpr const char* kCatalogEvidenceKey = "sync_v2_catalog_evidence_v1";

struct Evidence {
  std::uint8_t version = 0;
  std::string context;
  std::string device;
  std::string generation;
  std::string anchor;
  std::int64_t after_id = 0;
  bool baseline_done = false;
  std::optional<std::string> caught_up_at;
  std::optional<std::string> reconciled_at;
};
constexpr auto json_record(const Evidence*) { return json::record_of<Evidence>("Evidence").refusing_unknown(); }

// The stored form: compact, declared order, null for an absent time.
std::string evidence_text(const Evidence& evidence);
// The strict reader; the JSON reader's error for any refusal.
Result<Evidence> read_evidence_text(std::string_view text);

// Tells standard error, once per process, that stored evidence was unreadable
// and is kept as it is; later calls write nothing.
void warn_invalid_catalog_evidence_once();

}  // namespace mq::sync_run
