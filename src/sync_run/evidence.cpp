/*
 * Converts the readiness evidence to and from its JSON text through the record declared with the
 * type, and prints one warning per process for unreadable evidence.
 */
#include "sync_run/evidence.hpp"

#include <atomic>
#include <cstdio>

#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"

namespace mq::sync_run {

std::string evidence_text(const Evidence& evidence) { return json::encode_text(evidence); }

Result<Evidence> read_evidence_text(std::string_view text) { return json::decode_text<Evidence>(text); }

void warn_invalid_catalog_evidence_once() {
  static std::atomic<bool> warned{false};
  // The exchange sets the flag and reads its old value in one step, so of several threads arriving
  // together only one prints.
  if (warned.exchange(true)) return;
  std::fputs(
      "[sync-readiness] Evidencia local inválida conservada; no acredita v2, continúa sincronización legada.\n",
      stderr);
}

}  // namespace mq::sync_run
