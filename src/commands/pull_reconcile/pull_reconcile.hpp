// The reconciliation of the local product catalogue against the cloud's
// list of product ids.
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
Result<void> reconcile_products(const std::string& token, const std::string& base_url, db::Database& db,
                                const cloud::HttpClient& client, const cloud::SyncSession& session);

}  // namespace mq::pull_reconcile
