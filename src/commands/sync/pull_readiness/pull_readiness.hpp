// The catalogue evidence: how far this device has pulled the catalogue of the
// current sync context, kept in app_meta "sync_v2_catalog_evidence_v1". The
// record moves only inside the transactions that store the matching data, so
// it never claims more than the database holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_fwd.hpp"
#include "core/result.hpp"
#include "sync_run/evidence.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_readiness {

// Before each product page is fetched, in its own transaction: the evidence
// text the page must find unchanged, or none when the walk is not tracked.
// `cursor` is the product id the download continues from; a walk starts
// only at 0, right after a finished delta window ending at last_pull_cursor.
Result<std::optional<std::string>> save_catalog_evidence(db::Conn& c, const cloud::SyncSession& session,
                                                         std::int64_t cursor, std::string_view now);

// The product page's step, inside the page's transaction: moves after_id to
// the page's last id (closing the baseline when nothing more follows) when
// the stored text is still `expected` byte for byte.
Result<void> advance_catalog_evidence(db::Conn& c, const cloud::SyncSession& session, std::string_view expected,
                                      std::int64_t last_id, bool has_more, std::string_view now,
                                      const json::Json& page);

// The delta window's end, inside its transaction: a finished baseline is
// caught up by a window starting at or before the anchor (or without a
// start) and ending after it.
Result<void> confirm_catalog_catch_up(db::Conn& c, const cloud::SyncSession& session,
                                      const std::optional<std::string>& window_start, std::string_view window_end,
                                      std::string_view now);

// A completed product reconciliation of `context` that started at or after
// the catch-up, inside its transaction: reconciled at now.
Result<void> confirm_catalog_reconciliation(db::Conn& c, std::string_view context, std::string_view run_start,
                                            std::string_view now);

// Drops the stored evidence, so the catalogue counts as not verified until
// it is confirmed again. Only inside the caller's open transaction, so the
// drop goes with the change that makes it necessary.
Result<void> invalidate_catalog_evidence(db::Conn& c);

// The evidence's anchor while its baseline is done and it has not caught up,
// for this session's context and this device; none otherwise.
Result<std::optional<std::string>> read_catalog_evidence_device(db::Conn& c, const cloud::SyncSession& session);

// Whether the evidence of this session and device records a finished
// catch-up that no reconciliation has followed yet.
Result<bool> catalog_reconcile_pending(db::Conn& c, const cloud::SyncSession& session);

// Whether the evidence of the current session and device was reconciled less
// than 24 hours before now (and not after it).
Result<bool> catalog_evidence_current(db::Conn& c, std::string_view now);

// What the readiness attestation carries of current evidence.
struct AttestationEvidence {
  std::string generation;
  json::Json proof;  // {anchor, caught_up_at, reconciled_at, v}, times normalized
};

// The current evidence's generation and proof; none when it is not current.
Result<std::optional<AttestationEvidence>> attestation_evidence(db::Conn& c, std::string_view now);

}  // namespace mq::pull_readiness
