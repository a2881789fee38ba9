// A bookkeeper's own books of the shop, kept apart from the program: every
// step is a money-bearing command sent by the page (user 7) or by a paired
// terminal (user 12); the books decide beforehand whether it must be taken
// and, once it is, write down what it moved — opening amounts, payments with
// their methods and boxes, refunds added and removed, movements, expenses,
// purchases, store credit taken and given back, returns and restocks,
// restaurant orders taken, changed, paid and cancelled, sales and purchases
// deleted — in whole cents, and every movement of the stock in thousandths
// of the product's own unit: lines sold by the unit, the box of 12, the pack
// of 6 or the gram of a cheese kept in kilos, a combo's components, work
// orders, counts and adjustments, purchases by the box. They know the program only by the ids its answers
// hand out: no figure of theirs is read from the program's rows. The figures
// the program shows (box reports, the box list, each box's products, sales,
// receivables, the dashboard's owed figure, payables, store credit, stock,
// each product's whole-time kardex, the quantities the reports sum) are then
// read through its commands under the same keys and compared.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/command/invocation.hpp"
#include "core/json/json.hpp"

namespace mq { class App; }
namespace mq::db { class Database; }

namespace mq::testing::books {

enum class Road { Page, Terminal };

// An answer: the value, or the refusal's sentence as a JSON string.
struct Reply {
  bool ok = false;
  json::Json value;
};
using Roads = std::function<Reply(Road, const std::string& command, const json::Json& args)>;

// The page's commands through `page` (the fixture's or the dispatcher's
// call); the terminal's as the LAN server runs them for terminal-3's session
// of user 12.
using PageCall = std::function<command::Answer(std::string, json::Json)>;
Roads roads_of(App& app, PageCall page);

// The shop the books open with, written into the rows once: warehouse 3
// beside the fixture's 2, a transfer method (33) beside its cash (31), card
// (32) and store credit (39), products 91 to 93 with 100,000 units in each
// warehouse, a soda (94, 240 units), a cheese in kilos (95, 8 kg) and their
// combo (96), the box, gram and pack units, a vehicle for work orders, clients cli-1 and cli-2 and suppliers sup-1 and sup-2 with store
// credit, the rights the steps need, the cash control on. The statement that
// failed and why, or nothing.
std::string seed_shop(db::Database& db);

struct Step {
  std::uint32_t kind = 0;
  std::uint32_t a = 0, b = 0, c = 0;
};
// The first step opens the page's box, the second the terminal's.
std::vector<Step> random_steps(std::uint32_t seed, int count);

// "box <id> expected", "sale <id>", "credit cli-1", "stock 91@2", ...
using Figures = std::map<std::string, std::string>;

// One step as it is sent, and what the books expect of it.
struct Plan {
  std::string label;
  Road road = Road::Page;
  std::string command;
  json::Json args;
  bool taken = false;
  // Writes the step into the books once the program took it.
  std::function<void(const json::Json& answer)> book;
};

class Books {
 public:
  Books();

  Plan plan(const Step& step, const std::string& id) const;

  struct Outcome {
    std::string line;          // what was asked and how it was answered
    std::string disagreement;  // set when the books expected the other answer
    bool accepted = false;
  };
  // Books what the program answered to the plan.
  Outcome record(const Plan& plan, const Reply& reply);
  Outcome run(const Roads& roads, const Step& step, const std::string& id);

  // A step whose answer was lost with its killed process did all of what
  // the books expect or nothing: the answer of the one of the two that gives
  // the figures the program shows now (the ids it handed out read from
  // them), to be recorded; none when neither does.
  std::optional<Reply> settle_unanswered(const Step& step, const std::string& id, const Figures& shown) const;

  Figures figures() const;
  // The steps ran at times the books were not told (killed workers on the
  // real clock): each kardex is compared as one set of movements and the
  // figures of one day are left out.
  void untimed();
  // The program's figures for the same keys, read through its commands on
  // the road.
  // Stock is read from its rows: no command lists it per warehouse.
  Figures shown(const Roads& roads, Road road, db::Database& db) const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

// ---- runs in processes that are killed ----
// A run's log, one JSON line each: {"step": [kind, a, b, c], "id": ...}
// before a step is sent, {"reply": {"ok": ..., "value": ...}} once it is
// answered, {"differ": ...} when the books and the program disagreed.

// Books the logged steps in order. A step whose answer is missing is settled
// against what the program shows now, and the answer it must have had is
// appended. Answers what differed (the log's own "differ" lines, or a step
// that settles neither way), empty when nothing did.
std::string book_log(Books& books, const std::string& path, const Roads& roads, db::Database& db);
// Runs the steps, each logged before and after; `after` is told each index.
void run_logged(Books& books, const Roads& roads, const std::vector<Step>& steps, const std::string& id_prefix,
                const std::string& path, const std::function<void(std::size_t)>& after);

// One line per key whose two figures differ; empty when the books agree.
std::string differences(const Figures& books, const Figures& shown);

// An amount's cents, half away from zero on its shortest decimal form.
std::int64_t cents_of(double amount);

}  // namespace mq::testing::books
