// The reconciliation of the local product catalogue against the cloud's
// list of product ids: the walk of the listing into the stored run, the
// guarded deletions, the repair of missing products in bounded batches, and
// the completion credited only when nothing is left. What the pull run calls;
// the rest is in operations.hpp.
//
// A device walks the listing about once a day (20 hours plus a spread taken
// from its device id, so the devices of one company do not walk together),
// within a page budget per run; an empty listing never authorises a deletion.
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
