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
constexpr auto json_record(const SyncRunStatus*) {
  using json::field;
  using R = SyncRunStatus;
  return json::record_fields<R>(
      "SyncRunStatus", field("run_id", &R::run_id), field("empresa_id", &R::empresa_id),
      field("device_id", &R::device_id), field("state", &R::state), field("phase", &R::phase),
      field("uploaded", &R::uploaded), field("failed", &R::failed), field("pending", &R::pending),
      field("stuck", &R::stuck), field("errors", &R::errors), field("warnings", &R::warnings),
      field("products", &R::products), field("products_total", &R::products_total),
      field("products_pending", &R::products_pending), field("clients", &R::clients), field("sales", &R::sales),
      field("accounting_pending", &R::accounting_pending));
}

}  // namespace mq::sync_coordinator
