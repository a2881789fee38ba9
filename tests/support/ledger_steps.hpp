// Seeded random steps across the shop's units, each a real command through
// the dispatcher: sales with partial payments, later payments by every
// method, receivable payments, payment edits and deletions and the undoing
// of a correction the cloud refused, returns and
// refunds by every method, deleted sales, expenses, purchases and their
// payments, the box's open, close, reopen and movements, store-credit
// deposits, restaurant orders paid and split, stock adjustments, work
// orders written, edited, billed, deleted and paid in advance. A step
// names the rows it works on by picking among the live ones when it runs,
// so a sequence with steps left out still runs (the shrinker relies on it).
// The test and the kill harness's child run the same steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ledger_reader.hpp"

namespace mq::db { class Database; }

namespace mq::testing::ledger {

// The shop the steps expect, besides the sale fixture's warehouse 2 and its
// cash (31), card (32) and store-credit (39) methods: a transfer method
// (33), products 91 to 93 with ample stock, clients cli-1 and cli-2 with
// store credit, supplier sup-1, tables 5 to 7, vehicle veh-1 with the
// workshop module, every permission the steps need, the cash control on.
void seed_ledger_shop(db::Database& db);

struct Step {
  std::uint32_t kind = 0;
  std::uint32_t a = 0, b = 0, c = 0;
};
std::vector<Step> ledger_steps(std::uint32_t seed, int count);

// Runs the step; `id` makes the local ids it creates unique. The answer is
// a line saying what was asked and whether it was refused.
std::string run_ledger_step(db::Database& db, const Call& call, const Step& step, const std::string& id);

}  // namespace mq::testing::ledger
