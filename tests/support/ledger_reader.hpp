// The shop's books worked out from the live rows alone, with plain SQL and
// cents summed here, apart from the code that keeps them: stock per product
// and warehouse, each client's store credit, each box's expected cash, each
// sale's and purchase's paid amount and state. The program's own figures
// (the stock column, the balance command, the box report, the paid columns)
// are read into the same keys, so two maps compare line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/command/invocation.hpp"
#include "core/json/json.hpp"

namespace mq::db { class Conn; class Database; }

namespace mq::testing::ledger {

// "stock 91@2", "credit cli-1", "box <id>", "sale <id>", "purchase <id>",
// "last sale <company>/<product>".
using Figures = std::map<std::string, std::string>;
using Call = std::function<command::Answer(std::string, json::Json)>;

// The stock rows as they are now become the opening stock the ledger starts
// from (a table of its own in the same file, so copies and restarts keep it).
void record_opening_stock(db::Conn& c);

// An amount's cents, half away from zero on its shortest decimal form.
std::int64_t cents_of(double amount);

Figures ledger_figures(db::Database& db);
// The same keys as the program states them: the stock and paid columns, the
// store credit and the box's expected cash through their commands, or
// through the operations those commands run (cheaper, for every step).
enum class Road { Commands, Operations };
Figures stored_figures(db::Database& db, const Call& call, Road road);

// Each product's latest sale as the live lines give it (the second of the
// latest plain moment, and the count of lines with other dates), and as the
// schema keeps it (product_last_sales); both are in the figures above.
Figures last_sales_of_live_rows(db::Conn& c);
Figures kept_last_sales(db::Conn& c);

// One line per key whose two figures differ; empty when the books agree.
std::string differences(const Figures& ledger, const Figures& stored);

}  // namespace mq::testing::ledger
