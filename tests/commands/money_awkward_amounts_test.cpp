// Awkward amounts through every way money enters the shop: each is rounded
// once, to cents, when the command reads it, and then the stored row, the
// outbox payload, the answer, the box summary and report (its A4 page too),
// the receivables and payables lists, the dashboard and the reports all show
// the figure of those cents. An amount that rounds to 0.00 or below is
// refused with the unit's own sentence, and nothing is written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "commands/accounts/expenses/expense_fixture.hpp"
#include "core/money/money.hpp"

namespace mq::testing {
namespace {

struct AwkwardAmount {
  const char* label;
  double sent;
  std::optional<std::int64_t> cents;  // none: refused
};

// The halves are the shortest decimal forms, rounded away from zero, whatever
// their binary neighbours: 2.675 is a hair below 2.675 and still 2.68.
constexpr AwkwardAmount kAwkwardAmounts[] = {
    {"half_a_cent", 0.005, 1},
    {"one_and_a_half_cents", 0.015, 2},
    {"one_and_half_a_cent", 1.005, 101},
    {"two_sixty_seven_and_a_half", 2.675, 268},
    {"thirty_seventeen_and_a_half", 30.175, 3018},
    {"smallest_double", 5e-324, std::nullopt},
    {"a_billionth", 1e-9, std::nullopt},
    {"ten_million_less_half_a_cent", 9999999.995, 1000000000},
    {"minus_half_a_cent", -0.005, std::nullopt},
};

// What the shop owes or is owed before the amount moves: room for the
// largest amount of the table.
constexpr std::int64_t kOwedCents = 2000000000;
constexpr const char* kBox = "box-1";
constexpr const char* kDay = "2025-03-01";

void PrintTo(const AwkwardAmount& amount, std::ostream* os) { *os << amount.label; }

class MoneyAwkwardAmountsTest;

// One place where an accepted amount shows, and what it must read there.
struct Shown {
  std::string where;
  json::Json found;
  json::Json expected;
};

// One way an amount enters the shop. `prepare` writes what the command needs
// (a sale that owes, a purchase, a payment to correct); `send` runs the
// command with the amount as the page sends it; `shown` reads every place
// the amount shows, given the answer and the amount's cents.
struct MoneyRoad {
  const char* name;
  const char* refusal;  // the unit's sentence for an amount not above 0
  void (*prepare)(MoneyAwkwardAmountsTest&);
  std::pair<std::string, json::Json> (*send)(double amount);
  std::vector<Shown> (*shown)(MoneyAwkwardAmountsTest&, json::Json answer, std::int64_t cents);
};

void PrintTo(const MoneyRoad& road, std::ostream* os) { *os << road.name; }

// A figure as the A4 box report prints it.
std::string money_text(std::int64_t cents) { return "$" + money::format_cents(cents); }

class MoneyAwkwardAmountsTest : public ExpenseFixture,
                                public ::testing::WithParamInterface<std::tuple<MoneyRoad, AwkwardAmount>> {
 public:
  // The roads of the table write and read through these.
  using ExpenseFixture::add_client;
  using ExpenseFixture::add_payment;
  using ExpenseFixture::kUser;
  using ExpenseFixture::ok;
  using ExpenseFixture::store_purchase;

  void SetUp() override {
    ExpenseFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"payment_sales_edit", "dashboard_view", "reports_view", "payment_purchases_add"});
    set_cash_control(1);
    insert_box(kBox, kUser, "2025-03-01T08:00:00+00:00");
  }

  static json::Json amount_of(std::int64_t cents) { return json::Json(money::from_cents(cents)); }

  json::Json stored(const std::string& sql) { return json::Json(real_of(sql)); }

  // The number at the path of the one outbox payload of that type.
  json::Json payload_number(const std::string& type, std::initializer_list<const char*> path) {
    const auto payload = json::parse(text_of("SELECT payload_json FROM sync_events WHERE type = '" + type + "'"));
    if (!payload.ok()) return "no payload of type " + type;
    json::Json at = *payload;
    for (const char* key : path) at = at.is_object() && at.contains(key) ? at[key] : json::Json();
    return at;
  }

  json::Json summary(const char* figure) { return ok("cash_register_summary")[figure]; }
  json::Json box_report(const char* figure) { return ok("get_box_report", {{"boxLocalId", kBox}})[figure]; }

  // The concept row of the A4 box report with its value, found whole.
  Shown a4_row(const std::string& label, const std::string& value) {
    const json::Json html = ok("build_box_report_a4_html", {{"boxLocalId", kBox}});
    const std::string row = fmt::format(R"(<td>{}</td><td class="right">{}</td>)", label, value);
    return {"A4 box report " + label, html.is_string() && html.get<std::string>().find(row) != std::string::npos,
            true};
  }

  json::Json dashboard(const char* figure) {
    return ok("get_dashboard_report", {{"dateFrom", kDay}, {"dateTo", kDay}})[figure];
  }
  json::Json report(const char* type) {
    return ok("run_report", {{"reportType", type}, {"from", kDay}, {"to", kDay}, {"params", nullptr}});
  }

  // Every table a money command of the table may write.
  std::string money_dump() {
    return dump({"expenses_local", "sales", "payment_sales", "purchases_local", "payment_purchases_local",
                 "advance_transactions_local", "sync_events"});
  }

  // Where a cash payment on the owing sale shows, beside the command's own
  // answer and event.
  std::vector<Shown> sale_payment_shown(std::int64_t cents) {
    const json::Json amount = amount_of(cents);
    const json::Json owed = amount_of(kOwedCents - cents);
    json::Json receivables = ok("get_receivables", {{"search", ""}, {"page", 1}, {"perPage", 20},
                                                    {"sortBy", "date"}, {"sortOrder", "desc"}});
    return {
        {"stored row", stored("SELECT montant FROM payment_sales"), amount},
        {"sale paid", stored("SELECT paid_amount FROM sales WHERE local_id = 'v-1'"), amount},
        {"box summary", summary("cash_sales"), amount},
        {"box report", box_report("cash_sales"), amount},
        a4_row("Efectivo", money_text(cents)),
        {"receivables list", receivables["receivables"][0]["balance"], owed},
        {"dashboard receivables", dashboard("receivables_balance"), owed},
        {"dashboard cash profit", dashboard("general_profit"), amount},
        {"payments report total", report("sales_by_payment")["total"], amount},
    };
  }

  // A sale of the box's period by the box's owner that still owes it all.
  void owing_sale(double paid) {
    store_sale({.local_id = "v-1",
                .date = "2025-03-01T09:00:00+00:00",
                .created_at = "2025-03-01T09:00:00+00:00",
                .grand_total = money::from_cents(kOwedCents),
                .paid_amount = paid,
                .payment_statut = paid > 0 ? "partial" : "unpaid"});
  }
};

const MoneyRoad kMoneyRoads[] = {
    {"expense", "El monto debe ser mayor a 0", [](MoneyAwkwardAmountsTest&) {},
     [](double amount) {
       return std::pair<std::string, json::Json>{
           "create_expense",
           {{"request",
             {{"date", kDay}, {"warehouse_id", 2}, {"expense_category_id", -3}, {"details", "Hielo"},
              {"amount", amount}, {"metodo_pago_id", 31}}}}};
     },
     [](MoneyAwkwardAmountsTest& t, json::Json answer, std::int64_t cents) {
       const json::Json amount = MoneyAwkwardAmountsTest::amount_of(cents);
       json::Json report = t.report("expenses");
       return std::vector<Shown>{
           {"answer", answer["amount"], amount},
           {"stored row", t.stored("SELECT amount FROM expenses_local"), amount},
           {"outbox payload", t.payload_number("expense.created", {"amount"}), amount},
           {"box summary", t.summary("cash_expenses"), amount},
           {"box report", t.box_report("cash_expenses"), amount},
           t.a4_row("Gastos en efectivo", "-" + money_text(cents)),
           {"dashboard expenses", t.dashboard("expenses_total"), amount},
           {"dashboard cash profit", t.dashboard("general_profit"), MoneyAwkwardAmountsTest::amount_of(-cents)},
           {"expenses report total", report["total"], amount},
           {"expenses report cell", report["rows"][0][1], money::format_cents(cents)},
       };
     }},
    {"receivable payment", "El monto del cobro debe ser mayor a 0",
     [](MoneyAwkwardAmountsTest& t) { t.owing_sale(0); },
     [](double amount) {
       return std::pair<std::string, json::Json>{
           "register_receivable_payment",
           {{"request",
             {{"sale_local_id", "v-1"}, {"payment_method_id", 31}, {"amount", amount}, {"change", 0},
              {"date", kDay}, {"device_id", "any"}}}}};
     },
     [](MoneyAwkwardAmountsTest& t, json::Json answer, std::int64_t cents) {
       const json::Json amount = MoneyAwkwardAmountsTest::amount_of(cents);
       std::vector<Shown> shown = t.sale_payment_shown(cents);
       shown.push_back({"answer", answer["amount"], amount});
       shown.push_back({"answer paid", answer["new_paid"], amount});
       shown.push_back({"outbox payload", t.payload_number("payment.created", {"payment", "montant"}), amount});
       return shown;
     }},
    {"purchase payment", "El monto debe ser mayor a 0",
     [](MoneyAwkwardAmountsTest& t) {
       t.store_purchase({.local_id = "c-1", .grand_total = money::from_cents(kOwedCents)});
     },
     [](double amount) {
       return std::pair<std::string, json::Json>{
           "register_payable_payment",
           {{"request", {{"purchase_local_id", "c-1"}, {"amount", amount}, {"payment_method_id", 31},
                         {"date", kDay}}}}};
     },
     [](MoneyAwkwardAmountsTest& t, json::Json answer, std::int64_t cents) {
       const json::Json amount = MoneyAwkwardAmountsTest::amount_of(cents);
       const json::Json owed = MoneyAwkwardAmountsTest::amount_of(kOwedCents - cents);
       json::Json payables = t.ok("get_payables");
       return std::vector<Shown>{
           {"answer", answer["amount"], amount},
           {"answer paid", answer["new_paid"], amount},
           {"stored row", t.stored("SELECT montant FROM payment_purchases_local"), amount},
           {"purchase paid", t.stored("SELECT paid_amount FROM purchases_local"), amount},
           {"box summary", t.summary("cash_purchase_payments"), amount},
           {"box report", t.box_report("cash_purchase_payments"), amount},
           t.a4_row("Pagos de compra en efectivo", "-" + money_text(cents)),
           {"payables list", payables["payables"][0]["balance"], owed},
           {"payables total", payables["total_balance"], owed},
           {"dashboard payables", t.dashboard("payables_balance"), owed},
           {"dashboard cash profit", t.dashboard("general_profit"), MoneyAwkwardAmountsTest::amount_of(-cents)},
       };
     }},
    {"payment correction", "El monto del pago debe ser mayor a 0.",
     [](MoneyAwkwardAmountsTest& t) {
       t.owing_sale(1);
       t.add_payment({"p-1", "v-1", 31, 1, kBox, "2025-03-01T09:30:00+00:00", MoneyAwkwardAmountsTest::kUser});
     },
     [](double amount) {
       return std::pair<std::string, json::Json>{
           "update_sale_payment",
           {{"request", {{"payment_local_id", "p-1"}, {"payment_method_id", 31}, {"amount", amount}}}}};
     },
     [](MoneyAwkwardAmountsTest& t, json::Json answer, std::int64_t cents) {
       const json::Json amount = MoneyAwkwardAmountsTest::amount_of(cents);
       std::vector<Shown> shown = t.sale_payment_shown(cents);
       shown.push_back({"answer paid", answer["new_paid"], amount});
       shown.push_back(
           {"outbox payload", t.payload_number("payment.updated", {"payment", "changes", "montant"}), amount});
       return shown;
     }},
    {"store-credit deposit", "El monto del anticipo debe ser mayor a 0",
     [](MoneyAwkwardAmountsTest& t) { t.add_client("cl-1", 41, "Carla", "0101010101"); },
     [](double amount) {
       return std::pair<std::string, json::Json>{
           "add_advance",
           {{"request", {{"entity_type", "client"}, {"entity_local_id", "cl-1"}, {"payment_method_id", 31},
                         {"amount", amount}}}}};
     },
     [](MoneyAwkwardAmountsTest& t, json::Json answer, std::int64_t cents) {
       const json::Json amount = MoneyAwkwardAmountsTest::amount_of(cents);
       return std::vector<Shown>{
           {"answer balance", answer["new_balance"], amount},
           {"stored row", t.stored("SELECT amount FROM advance_transactions_local"), amount},
           {"balance", t.ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cl-1"}}), amount},
           {"box summary", t.summary("cash_advance_deposits"), amount},
           {"box report", t.box_report("cash_advance_deposits"), amount},
           t.a4_row("Anticipos recibidos en efectivo", money_text(cents)),
       };
     }},
};

TEST_P(MoneyAwkwardAmountsTest, EveryPlaceShowsTheCentsOrNothingIsWritten) {
  const auto& [road, amount] = GetParam();
  road.prepare(*this);
  const auto [command, args] = road.send(amount.sent);
  if (!amount.cents) {
    const std::string before = money_dump();
    EXPECT_EQ(refused(command, args), road.refusal);
    EXPECT_EQ(money_dump(), before);
    return;
  }
  const json::Json answer = ok(command, args);
  for (const Shown& shown : road.shown(*this, answer, *amount.cents)) {
    EXPECT_EQ(shown.found, shown.expected) << shown.where;
  }
}

std::string road_and_amount(const ::testing::TestParamInfo<std::tuple<MoneyRoad, AwkwardAmount>>& info) {
  std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).label;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, MoneyAwkwardAmountsTest,
                         ::testing::Combine(::testing::ValuesIn(kMoneyRoads), ::testing::ValuesIn(kAwkwardAmounts)),
                         road_and_amount);

}  // namespace
}  // namespace mq::testing
