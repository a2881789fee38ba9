// The progress record of a coordinated sync run, kept in app_meta as compact
// JSON in declared member order. Read strictly: every member present once
// with its kind; other members are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::sync_coordinator {

struct SyncRunStatus {
  std::string run_id;
  std::int64_t empresa_id = 0;
  std::string device_id;
  std::string state;
  std::string phase;
  std::int64_t uploaded = 0;
  std::int64_t failed = 0;
  std::int64_t pending = 0;
  std::int64_t stuck = 0;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::int64_t products = 0;
  std::int64_t products_total = 0;
  std::int64_t products_pending = 0;
  std::int64_t clients = 0;
  std::int64_t sales = 0;
  std::int64_t accounting_pending = 0;
};
constexpr auto json_record(const SyncRunStatus*) { return json::record_of<SyncRunStatus>("SyncRunStatus"); }

}  // namespace mq::sync_coordinator
