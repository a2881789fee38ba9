// The status call and the readiness steps around its request, for the
// binding row and tests.
//
// The request runs without the database lock; a 2xx answer is applied in one
// transaction only once nothing it depends on moved meanwhile, then the
// sales-channel adoption runs as its own step.
#pragma once

#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "commands/sync/pull_attestation/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::sync {

inline constexpr std::string_view kLegacyStrategy = "legacy_full_v1";

// The command: one status run through the status gate.
Result<sync_run::SyncStatus> fetch_sync_status(const RequestCtx& ctx, db::Database& db);

// The run itself, without the gate.
Result<sync_run::SyncStatus> run_sync_status(const RequestCtx& ctx, db::Database& db);

// Whether the context claims readiness for the second protocol: a readable
// client state and evidence in the desired state.
bool readiness_claim(const pull_attestation::StatusReadinessContext& context);

// The GET of `url` with the identity and readiness headers in the order the
// cloud reads them, "Authorization" first, and a 20-second limit.
cloud::HttpRequest readiness_headers(const pull_attestation::StatusReadinessContext& context, std::string url,
                                     std::string_view token);

// Fails with the discard text when the session, the desired state, the
// stored client state or the sync mode moved since the context was taken.
Result<void> ensure_status_context_unchanged(const pull_attestation::StatusReadinessContext& context, db::Conn& c,
                                             std::string_view now);

// Inside the caller's transaction: the readiness part of a 2xx answer
// applied to the stored client state; answers the sync strategy.
Result<std::string> parse_readiness_answer(const pull_attestation::StatusReadinessContext& context, db::Conn& c,
                                           const json::Json& answer, std::string_view now);

// The whole answer applied in one IMMEDIATE transaction, or nothing of it;
// answers the chosen strategy.
Result<std::string> apply_status_answer(const RequestCtx& ctx, db::Guard& g,
                                        const pull_attestation::StatusReadinessContext& context,
                                        const json::Json& answer, bool offline_mode, std::string_view now);

}  // namespace mq::sync
