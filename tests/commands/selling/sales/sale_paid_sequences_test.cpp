// A sale's paid amount and state after any sequence of the commands that move
// them (later payments, receivable payments, payment edits and deletions,
// withholdings and their removal, refunds and their removal), compared after
// every step with a figure worked out from the live rows alone: the writers
// must agree with each other whatever order they run in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "core/money/money.hpp"

namespace mq::testing {
namespace {

constexpr const char* kSale = "v-seq";
constexpr const char* kReturn = "r-seq";
constexpr std::int64_t kTotalCents = 10000;

class SalePaidSequencesTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"payment_sales_edit", "payment_sales_delete", "sales_retention_manage", "Sale_Returns_add",
           "Sale_Returns_delete"});
    add_method(31, "Efectivo", "efectivo");
    add_warehouse(2);
    insert_box("box-seq", kUser, "2025-03-01T08:00:00+00:00");
    add_owing_sale({.id = kSale, .total = 100});
    exec(fmt::format("UPDATE sales SET sri_state = 'AUTORIZADO', remote_id = 900 WHERE local_id = '{}'", kSale));
  }

  // The cents of every value of a one-column query.
  std::vector<std::int64_t> cents_of(const std::string& sql) {
    std::vector<std::int64_t> out;
    for (const std::string& text : column_of(sql)) {
      const auto cents = money::to_cents(std::stod(text));
      EXPECT_TRUE(cents.has_value()) << text;
      out.push_back(cents.value_or(0));
    }
    return out;
  }
  std::vector<std::string> column_of(const std::string& sql) {
    std::vector<std::string> out;
    const std::string joined = text_of("SELECT COALESCE(group_concat(v, ';'), '') FROM (" + sql + ")");
    for (std::size_t from = 0; from < joined.size();) {
      const std::size_t end = std::min(joined.find(';', from), joined.size());
      out.push_back(joined.substr(from, end - from));
      from = end + 1;
    }
    return out;
  }
  static std::int64_t sum(const std::vector<std::int64_t>& values) {
    std::int64_t total = 0;
    for (const std::int64_t v : values) total += v;
    return total;
  }

  // What the live rows say the sale's row must hold: the live payments less
  // what live refunds took; the state counts the withheld amount and what the
  // refunds took as covered.
  std::string expected_sale() {
    const std::int64_t payments = sum(cents_of(fmt::format(
        "SELECT montant AS v FROM payment_sales WHERE sale_local_id = '{}' AND deleted_at IS NULL", kSale)));
    const std::int64_t taken = sum(cents_of(fmt::format(
        "SELECT sale_paid_taken AS v FROM payment_sale_returns_local WHERE sale_return_local_id = '{}' AND "
        "deleted_at IS NULL",
        kReturn)));
    const std::int64_t withheld = sum(cents_of(fmt::format(
        "SELECT total_retention AS v FROM sale_retentions_local WHERE sale_local_id = '{}' AND deleted_at IS NULL",
        kSale)));
    const std::int64_t paid = std::max<std::int64_t>(0, payments - taken);
    const std::int64_t covered = paid + withheld + taken;
    const char* state = covered <= 0 ? "unpaid" : covered >= kTotalCents ? "paid" : "partial";
    return fmt::format("{}|{}|{}", money::format_cents(paid), money::format_cents(withheld), state);
  }
  std::string stored_sale() {
    const auto paid = money::to_cents(real_of(fmt::format("SELECT paid_amount FROM sales WHERE local_id = '{}'", kSale)));
    const auto withheld =
        money::to_cents(real_of(fmt::format("SELECT retention_amount FROM sales WHERE local_id = '{}'", kSale)));
    return fmt::format("{}|{}|{}", money::format_cents(paid.value_or(-1)), money::format_cents(withheld.value_or(-1)),
                       text_of(fmt::format("SELECT payment_statut FROM sales WHERE local_id = '{}'", kSale)));
  }

  // One live row of the query, picked by `pick`; empty when there is none.
  std::string one_of(const std::string& sql, std::uint32_t pick) {
    const auto ids = column_of(sql);
    return ids.empty() ? std::string() : ids[pick % ids.size()];
  }
  std::string live_payment(std::uint32_t pick) {
    return one_of(
        fmt::format("SELECT local_id AS v FROM payment_sales WHERE sale_local_id = '{}' AND deleted_at IS NULL", kSale),
        pick);
  }
  void ensure_return() {
    if (count("sale_returns_local", fmt::format("local_id = '{}'", kReturn)) > 0) return;
    exec(fmt::format("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, "
                     "client_id, date, grand_total, created_at, updated_at) VALUES ('{}', 1, {}, 2, '{}', 0, "
                     "'2025-03-01', 30, 'x', 'x')",
                     kReturn, kUser, kSale));
  }
};

// Amounts with a half cent, a tenth of a cent, binary neighbours and whole
// figures, then any cents.
double amount_for(std::mt19937& random) {
  static const double kAwkward[] = {0.005, 0.015, 1.005, 2.675, 9.99, 10, 30.175, 0.004, 49.995, 0.01};
  const std::uint32_t roll = random();
  if (roll % 2 == 0) return kAwkward[(roll / 2) % std::size(kAwkward)];
  return static_cast<double>(1 + (roll / 2) % 4000) / 100;
}

TEST_F(SalePaidSequencesTest, EveryWriterKeepsThePaidAmountAndStateOfTheLiveRows) {
  std::mt19937 random(83);
  std::vector<std::string> steps;
  int accepted = 0;
  for (int step = 0; step < 300; ++step) {
    // Refunds only in the last third: once the sale has a return its
    // payments can no longer be edited or deleted.
    const std::uint32_t op = step < 200 ? random() % 6 : std::array<std::uint32_t, 5>{0, 1, 4, 6, 7}[random() % 5];
    const double amount = amount_for(random);
    const std::uint32_t pick = random();
    std::string label;
    command::Answer answer{};
    switch (op) {
      case 0:
        label = fmt::format("add_sale_payment {}", amount);
        answer = call("add_sale_payment",
                      {{"saleLocalId", kSale}, {"paymentMethodId", 31}, {"amount", amount}, {"change", 0}});
        break;
      case 1:
        label = fmt::format("register_receivable_payment {}", amount);
        answer = call("register_receivable_payment",
                      {{"request",
                        {{"sale_local_id", kSale}, {"payment_method_id", 31}, {"amount", amount}, {"change", 0},
                         {"date", "2025-03-01"}, {"device_id", "any"}}}});
        break;
      case 2: {
        const std::string payment = live_payment(pick);
        label = fmt::format("update_sale_payment {} {}", payment, amount);
        answer = call("update_sale_payment",
                      {{"request", {{"payment_local_id", payment}, {"payment_method_id", 31}, {"amount", amount}}}});
        break;
      }
      case 3: {
        const std::string payment = live_payment(pick);
        label = "delete_sale_payment " + payment;
        answer = call("delete_sale_payment", {{"paymentLocalId", payment}});
        break;
      }
      case 4:
        label = fmt::format("save_sale_retention_local {}", amount);
        answer = call("save_sale_retention_local",
                      {{"saleLocalId", kSale},
                       {"documentNumber", "001-001-000000123"},
                       {"dateRetention", "2025-03-01"},
                       {"lines", json::Json::array({{{"kind", "renta"}, {"tax_code", "312"}, {"base", 100},
                                                     {"percentage", 1}, {"value", amount}}})}});
        break;
      case 5:
        label = "delete_sale_retention";
        answer = call("delete_sale_retention", {{"saleLocalId", kSale}});
        break;
      case 6:
        ensure_return();
        label = fmt::format("add_sale_return_payment {}", amount);
        answer = call("add_sale_return_payment",
                      {{"request", {{"sale_return_local_id", kReturn}, {"amount", amount}, {"payment_method_id", 31}}}});
        break;
      default: {
        const std::string refund = one_of(fmt::format("SELECT local_id AS v FROM payment_sale_returns_local WHERE "
                                                      "sale_return_local_id = '{}' AND deleted_at IS NULL",
                                                      kReturn),
                                          pick);
        label = "delete_sale_return_payment " + refund;
        answer = call("delete_sale_return_payment", {{"paymentLocalId", refund}});
        break;
      }
    }
    if (answer.ok) ++accepted;
    steps.push_back(label + (answer.ok ? "" : " (refused: " + answer.json + ")"));
    const std::string expected = expected_sale();
    const std::string stored = stored_sale();
    if (stored != expected) {
      std::string history;
      for (const auto& s : steps) history += s + "\n";
      FAIL() << "step " << step << ": stored " << stored << ", the live rows give " << expected << "\n" << history;
    }
  }
  // The sequence must have moved the sale, not only been refused.
  EXPECT_GT(accepted, 100) << "too few steps were accepted to mean anything";
}

// A correction raised a payment, refunds then took of it, and the cloud
// refused the correction: the payment comes back down below what the refunds
// took. Their shares come down with it, newest refund first and none below
// 0, so later steps still agree with the rows.
TEST_F(SalePaidSequencesTest, TheUndoOfACorrectionLowersWhatTheRefundsTookOfIt) {
  const auto agree = [this](const char* label, const command::Answer& answer) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(stored_sale(), expected_sale());
  };
  const auto refund = [this](double amount) {
    return call("add_sale_return_payment",
                {{"request", {{"sale_return_local_id", kReturn}, {"amount", amount}, {"payment_method_id", 31}}}});
  };
  agree("pay 10", call("add_sale_payment", {{"saleLocalId", kSale}, {"paymentMethodId", 31}, {"amount", 10}, {"change", 0}}));
  const std::string payment = live_payment(0);
  agree("raised to 40", call("update_sale_payment",
                             {{"request", {{"payment_local_id", payment}, {"payment_method_id", 31}, {"amount", 40}}}}));
  ensure_return();
  agree("refund 20", refund(20));
  agree("refund 10", refund(10));
  const std::string correction = text_of("SELECT payload_json FROM sync_events WHERE type = 'payment.updated'");
  {
    auto g = database().lock();
    ASSERT_TRUE(payment_corrections::revert_payment_correction(g.conn(), kCompany, correction, kNowText).ok());
  }
  EXPECT_EQ(stored_sale(), "0.00|0.00|partial");
  EXPECT_EQ(text_of("SELECT group_concat(sale_paid_taken, '|') FROM (SELECT sale_paid_taken FROM "
                    "payment_sale_returns_local ORDER BY rowid)"),
            "10.0|0.0");
  agree("pay 5", call("add_sale_payment", {{"saleLocalId", kSale}, {"paymentMethodId", 31}, {"amount", 5}, {"change", 0}}));
  for (const char* order : {"DESC", "ASC"}) {
    const std::string removed = text_of(fmt::format(
        "SELECT local_id FROM payment_sale_returns_local WHERE deleted_at IS NULL ORDER BY rowid {} LIMIT 1", order));
    agree(order, call("delete_sale_return_payment", {{"paymentLocalId", removed}}));
  }
  EXPECT_EQ(stored_sale(), "15.00|0.00|partial");
}

}  // namespace
}  // namespace mq::testing
