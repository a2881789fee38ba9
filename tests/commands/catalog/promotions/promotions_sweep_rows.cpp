// The fault sweep's rows of promotions: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(promotions) {
  return {
    {"create_promotion", {{"input", promotion()}}},
    {"update_promotion", {{"localId", "pr-1"}, {"input", promotion("Otoño")}}, [this] {
       ok("create_promotion", {{"input", promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"toggle_promotion", {{"localId", "pr-1"}, {"isActive", false}}, [this] {
       ok("create_promotion", {{"input", promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"delete_promotion", {{"localId", "pr-1"}}, [this] {
       ok("create_promotion", {{"input", promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
  };
}
