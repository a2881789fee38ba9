// The fault sweep's rows of clients: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(clients) {
  return {
    {"create_client", {{"request", {{"name", "Ana"}, {"device_id", ""}}}}},
    {"update_client", {{"request", {{"local_id", "c1"}, {"name", "Ana María"}, {"device_id", ""}}}},
     [this] { add_client("c1", std::nullopt, "Ana", "0102030405"); }},
    {"delete_client", {{"localId", "c1"}}, [this] { add_client("c1", std::nullopt, "Ana", "0102030405"); }},
    {"delete_clients_bulk", {{"request", {{"local_ids", Json::array({"c1", "c2"})}}}},
     [this] {
       add_client("c1", std::nullopt, "Ana", "0102030405");
       add_client("c2", 52, "Luis", "0102030406");
     }},
  };
}
