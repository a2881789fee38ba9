// The inputs of a window scan for the signed-in session of a test database.
#pragma once

#include <optional>
#include <string>

#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/db/database.hpp"

namespace mq::testing {

inline pull_window_scan::WindowScanInputs window_scan_inputs(db::Database& db, std::optional<std::string> since,
                                                             bool incremental, const std::string& token,
                                                             const std::string& base_url) {
  auto guard = db.lock();
  return {cloud::load_sync_session(guard.conn()).value(),
          std::move(since),
          incremental,
          true,
          false,
          {cloud::shared_http_client(), token, base_url, "dev-1", std::string(64, 'a'), false}};
}

}  // namespace mq::testing
