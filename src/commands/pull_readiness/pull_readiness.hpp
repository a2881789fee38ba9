// The catalogue evidence: how far this device has pulled the catalogue of the
// current sync context, kept in app_meta "sync_v2_catalog_evidence_v1".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_readiness {

// The evidence's anchor while its baseline is done and it has not caught up,
// for this session's context and this device; none otherwise.
Result<std::optional<std::string>> read_catalog_evidence_device(db::Conn& c, const cloud::SyncSession& session);

// Records that the catalogue is covered up to after_id. Own transaction.
Result<void> save_catalog_evidence(db::Conn& c, const cloud::SyncSession& session, std::int64_t after_id,
                                   std::string_view time_text);

// Drops the stored evidence, so the catalogue counts as not verified until
// it is confirmed again. Only inside the caller's open transaction, so the
// drop goes with the change that makes it necessary.
Result<void> invalidate_catalog_evidence(db::Conn& c);

// Whether the evidence of this session and device records a finished
// catch-up that no reconciliation has followed yet.
Result<bool> catalog_reconcile_pending(db::Conn& c, const cloud::SyncSession& session);

// Whether the stored evidence belongs to the current context and device and
// is recent enough at that time.
Result<bool> catalog_evidence_current(db::Conn& c, std::string_view time_text);

}  // namespace mq::pull_readiness
