// The fault sweep's rows of promotions: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/promotions/promotions_sweep_fixture.hpp"

// Lists each writing command of promotions with arguments it succeeds on and, where it needs an
// existing promotion, a step that first creates one. The reading commands follow in a second list
// built the same way. Since create makes up its own id, the steps rename it to the fixed "pr-1"
// that the arguments use.
MQ_FAULT_SWEEP_ROWS(promotions) {
  return {
    {"create_promotion", {{"input", PromotionsSweep::promotion()}}},
    {"update_promotion", {{"localId", "pr-1"}, {"input", PromotionsSweep::promotion("Otoño")}}, [this] {
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       // The targets point to their promotion by this id, so both tables change together. There is
       // no WHERE: the step counts on a single promotion being stored.
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"toggle_promotion", {{"localId", "pr-1"}, {"isActive", false}}, [this] {
       // The created rule is active by default, so switching it to false is a real change.
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"delete_promotion", {{"localId", "pr-1"}}, [this] {
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
  };
}

// The commands of promotions that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(promotions) {
  return {
    {"get_promotion", {{"localId", "pr-1"}}, [this] {
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"list_promotions", Json::object(), [this] {
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
    {"list_active_promotions", Json::object(), [this] {
       // The rule sets no dates, weekdays or hours that could keep it out of the active list.
       ok("create_promotion", {{"input", PromotionsSweep::promotion()}});
       exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
            "UPDATE promotions_local SET local_id = 'pr-1'");
     }},
  };
}
