// The reconciliation of the local product catalogue against the cloud's
// list of product ids: the walk of the listing into the stored run, the
// guarded deletions, the repair of missing products in bounded batches, and
// the completion credited only when nothing is left. What the pull run calls;
// the rest is in operations.hpp.
#pragma once

#include <string>

#include "core/result.hpp"

namespace mq::db { class Database; }
namespace mq::cloud {
class HttpClient;
struct SyncSession;
}  // namespace mq::cloud

namespace mq::pull_reconcile {

// Takes the database lock for short sections only, never across a request.
// Every problem is a Spanish text; what earlier sections committed stays.
Result<void> reconcile_products(const std::string& token, const std::string& base_url, db::Database& db,
                                const cloud::HttpClient& client, const cloud::SyncSession& session);

}  // namespace mq::pull_reconcile
