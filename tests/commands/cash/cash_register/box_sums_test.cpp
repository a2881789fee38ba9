// The box sums on one small ledger: which payments, expenses, purchase
// payments, returns, deposits and movements belong to a box, the summary's
// figures and the expected cash. The expected values are worked out by hand
// from the rows below, in cents, not computed by the code under test.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

using json::Json;

constexpr const char* kOpened = "2025-03-01T08:00:00+00:00";

class BoxSumsTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    exec("DELETE FROM payment_methods_local WHERE 1");
    add_method(1, "Efectivo", "EFECTIVO");
    add_method(2, "Caja chica", "Cash");
    add_method(3, "Transferencia", "Transferencia");
    add_method(5, "Tarjeta", "tarjeta");
    add_method(6, "Pasarela", "PASARELA");
    add_method(8, "Cheque", "cheque");
    // Method 9 is named by rows but has no row.
    insert_box("box-b", kUser, kOpened, kCompany, 0, nullptr, 100);
    insert_box("box-other", kUser, "2025-02-01T08:00:00+00:00", kCompany, 1);

    add_sale("s1", kUser, "2025-03-01T09:00:00+00:00", 50);
    add_sale("s2", kUser, "2025-02-20T09:00:00+00:00", 80);           // before the opening
    add_sale("s3", 8, "2025-03-01T10:00:00+00:00", 30);               // another user's
    add_sale("s4", kUser, "2025-03-01T11:00:00+00:00", 40, "2025-03-01T11:30:00+00:00");  // deleted
    add_sale("s5", kUser, "2025-03-01T12:00:00+00:00", 20);
    add_sale("s7", kUser, kOpened, 10);                                // at the opening itself
    add_sale("s8", kUser, "2025-03-01T15:00:00+00:00", 99);           // after the request

    const char* at = "2025-03-01T09:30:00+00:00";
    add_payment({"p1", "s1", 1, 30, "box-b", at, kUser});                                 // cash
    add_payment({"p2", "s1", 3, 10.125, nullptr, at, kUser});                            // transfer, unstamped
    add_payment({"p3", "s2", 2, 80, "box-b", at, kUser});                                 // cash on an older sale
    add_payment({"p4", "s3", 1, 15, nullptr, "2025-03-01T10:30:00+00:00", 0});             // user 0, sale not the owner's
    add_payment({"p5", "s5", 1, 25, nullptr, "2025-03-01T12:30:00+00:00", 0});             // user 0, owner's sale
    add_payment({"p6", "s1", 5, 5, "box-other", at, kUser});                              // another box
    add_payment({"p7", "s1", 1, 7, nullptr, "2025-03-01T07:00:00+00:00", kUser});          // before the opening
    add_payment({"p8", "s1", 9, 3, "box-b", at, kUser});                                  // method row missing
    add_payment({"p9", "s1", 6, 2.5, "box-b", at, kUser});                                // card
    add_payment({"p10", "s1", 1, 100, "box-b", at, kUser, "2025-03-01T09:40:00+00:00"});  // deleted payment
    add_payment({"p11", "s4", 1, 40, "box-b", at, kUser});                                // deleted sale
    add_payment({"p12", "s3", 1, 6, "box-b", at, 8});                                     // stamped, other user
    add_payment({"p13", "s1", 8, 1, "box-b", at, kUser});                                 // no kind
    add_payment({"p14", "s2", 1, 0.125, "box-b", at, kUser});                             // cash on an older sale

    add_expense("e1", 12, 1, nullptr, "box-b", at);
    add_expense("e2", 4, 99, "Efectivo", nullptr, "2025-03-01T10:00:00+00:00");  // unknown method: its text
    add_expense("e3", 9, 3, nullptr, "box-b", at);                               // transfer
    add_expense("e4", 5, 1, nullptr, "box-b", at, "2025-03-01T10:00:00+00:00");  // deleted
    add_expense("e5", 3, 1, nullptr, nullptr, "2025-03-01T07:00:00+00:00");      // before the opening
    add_expense("e6", 2.25, 99, "tarjeta", nullptr, at);

    add_purchase_payment("pp1", 20, 2, "box-b", at);
    add_purchase_payment("pp2", 8, 3, "box-b", at);                             // transfer
    add_purchase_payment("pp3", 1.5, 1, nullptr, "2025-03-01T13:00:00+00:00");
    add_purchase_payment("pp4", 6, 9, "box-b", at);                             // method row missing
    add_purchase_payment("pp5", 4, 1, "box-other", at);

    add_return("r1", 7, "box-b", at, kUser);
    add_return("r2", 3, nullptr, "2025-03-01T11:00:00+00:00", 8);                 // anyone's, inside the window
    add_return("r3", 100, "box-b", at, kUser, "2025-03-01T11:00:00+00:00");      // deleted
    add_return("r4", 2, "box-other", at, kUser);
    add_return("r5", 40, "box-b", at, kUser);                                     // refunded nothing
    add_refund("rp1", "r1", 7, 1, "box-b", at);
    add_refund("rp2", "r2", 3, 2, nullptr, "2025-03-01T11:00:00+00:00");          // inside the window
    add_refund("rp3", "r3", 100, 1, "box-b", at);                                 // of a deleted return
    add_refund("rp4", "r4", 2, 1, "box-other", at);
    add_refund("rp5", "r1", 5, 3, "box-b", at);                                   // transfer
    add_refund("rp6", "r1", 9, 1, "box-b", at, "2025-03-01T11:00:00+00:00");      // deleted

    add_advance("a1", "deposit", 15, 1, "box-b", at);
    add_advance("a2", "deposit", 5, 3, "box-b", at);                             // transfer
    add_advance("a3", "consumption", 9, 1, "box-b", at);
    add_advance("a4", "deposit", 2.625, 2, nullptr, "2025-03-01T13:30:00+00:00");

    add_movement("m1", "box-b", "ingreso", 25, at);
    add_movement("m2", "box-b", "ingreso", 5, at);
    add_movement("m3", "box-b", "retiro", 12.5, at);
    add_movement("m4", "box-other", "ingreso", 99, at);
  }

  cash_register::BoxPeriod period() const { return {"box-b", kOpened, kNowText, kUser}; }
};

TEST_F(BoxSumsTest, TheSummaryOfTheOpenBox) {
  // sales: s1 50 + s5 20 + s7 10 (s2 older, s3 another user's, s4 deleted, s8 later)
  // cash: p1 30 + p3 80 + p5 25 + p12 6 + p14 0.125 = 141.125 -> 141.13
  // transfer: p2 10.125 -> 10.13; card: p9 2.5
  // earlier sales: p3 80 + p14 0.125 -> 80.13
  // Every amount in cents first (10.125 -> 10.13, 0.125 -> 0.13, 2.625 -> 2.63), then added.
  // credit: s1 50 - (30 + 10.13 + 3 + 2.5 + 1) = 3.37, s5 0 (overpaid), s7 10 -> 13.37
  // expenses: e1 12 + e2 4; purchases: pp1 20 + pp3 1.5; cash refunds: rp1 7 + rp2 3
  // deposits: a1 15 + a4 2.625 -> 17.63; movements: 25 + 5 in, 12.5 out
  EXPECT_EQ(call("cash_register_summary").json,
            "{\"sales_count\":3,\"total_sales\":80.0,\"cash_sales\":141.13,\"transfer_sales\":10.13,"
            "\"card_sales\":2.5,\"total_ingresos\":30.0,\"total_retiros\":12.5,\"cash_expenses\":16.0,"
            "\"cash_purchase_payments\":21.5,\"cash_refunds\":10.0,\"cash_advance_deposits\":17.63,"
            "\"prior_sales_cash_collections\":80.13,\"credit_sales\":13.37}");
}

TEST_F(BoxSumsTest, EachSumAndTheExpectedCash) {
  auto g = database().lock();
  db::Conn& c = g.conn();
  const auto p = period();
  struct Case {
    const char* label;
    Result<double> value;
    double expected;
  };
  const Case cases[] = {
      {"sales total", cash_register::sum_box_sales_total(c, p), 80},
      {"cash", cash_register::sum_box_payments_of_kinds(c, p, cash_register::PaymentKinds::Cash), 141.13},
      {"transfer", cash_register::sum_box_payments_of_kinds(c, p, cash_register::PaymentKinds::Transfer), 10.13},
      {"card", cash_register::sum_box_payments_of_kinds(c, p, cash_register::PaymentKinds::Card), 2.5},
      {"earlier sales", cash_register::sum_box_cash_from_earlier_sales(c, p), 80.13},
      {"credit", cash_register::sum_box_credit_sales(c, p), 13.37},
      {"expenses", cash_register::sum_box_expenses(c, p), 16},
      {"purchase payments", cash_register::sum_box_purchase_payments(c, p), 21.5},
      {"returns", cash_register::sum_box_returns(c, p), 10},
      {"deposits", cash_register::sum_box_advances(c, p), 17.63},
      {"ingresos", cash_register::sum_box_movements(c, "box-b", "ingreso"), 30},
      {"retiros", cash_register::sum_box_movements(c, "box-b", "retiro"), 12.5},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.label);
    ASSERT_TRUE(cs.value.ok()) << cs.value.error().message;
    EXPECT_EQ(*cs.value, cs.expected);
  }
  auto count = cash_register::count_box_sales(c, p);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 3);

  // 100 + 141.13 + 30 - 12.5 + 17.63 - 16 - 21.5 - 10 = 228.76: a sum of
  // cents (the unrounded terms would give 228.75).
  auto terms = cash_register::read_box_cash_terms(c, p);
  ASSERT_TRUE(terms.ok());
  const auto expected = cash_register::expected_box_cash(100, *terms);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(*expected, 228.76);
  // An opening amount without cents has no expected cash.
  EXPECT_FALSE(cash_register::expected_box_cash(std::numeric_limits<double>::infinity(), *terms).ok());
}

TEST_F(BoxSumsTest, AWithdrawalMayTakeTheExpectedCash) {
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 228.77)),
            "El retiro ($228.77) supera el efectivo disponible en caja ($228.76)");
  EXPECT_EQ(ok("create_cash_movement", movement_request("retiro", 228.76))["amount"], 228.76);
}

TEST_F(BoxSumsTest, ASumThatCannotBeReadFailsTheCommand) {
  // An amount without cents is no figure: the sum fails rather than count it.
  exec("UPDATE expenses_local SET amount = 1e300 WHERE local_id = 'e1'");
  EXPECT_EQ(refused("cash_register_summary"),
            "Error sumando los gastos de la caja: Importe no finito o fuera de rango");
  exec("UPDATE expenses_local SET amount = 12 WHERE local_id = 'e1'");

  exec("ALTER TABLE expenses_local RENAME TO expenses_gone");
  const std::string before = cash_dump();
  EXPECT_EQ(refused("cash_register_summary").rfind("Error sumando los gastos de la caja: ", 0), 0u);
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 1)).rfind("Error sumando los gastos de la caja: ", 0),
            0u);
  EXPECT_EQ(cash_dump(), before);
}

TEST_F(BoxSumsTest, TheSummaryNeedsTheUsersOpenBox) {
  sign_in(kCompany, 8);
  insert_box("box-8-deleted", 8, kOpened, kCompany, 0, "2025-03-01T09:00:00+00:00");
  EXPECT_EQ(refused("cash_register_summary"), "No hay caja abierta");
  sign_out();
  EXPECT_EQ(refused("cash_register_summary"), "Sin sesion activa");
}

// A deleted purchase paid nothing out of the drawer, as a deleted sale's
// payments took nothing in: the box keeps the cash of its live purchases.
TEST_F(BoxSumsTest, ADeletedPurchaseTakesNoCash) {
  exec("INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, created_at, updated_at, "
       "deleted_at) VALUES ('purchase-gone', 1, 8, 2, 'x', 'x', 'x', '2025-03-01T10:00:00+00:00')");
  exec("INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, payment_method_id, "
       "montant, created_at, box_id) VALUES ('pp-gone', 'purchase-gone', 1, 'x', 1, 40, "
       "'2025-03-01T09:30:00+00:00', 'box-b')");
  EXPECT_EQ(ok("cash_register_summary")["cash_purchase_payments"], 21.5);
}

// A damaged or foreign cell (a text that is no number, a blob) is no amount:
// every figure of the box refuses it, naming its table, instead of reading
// it as 0.00 or as the number it starts with.
TEST_F(BoxSumsTest, AStoredAmountThatIsNoNumberRefusesEveryFigureNamingItsTable) {
  struct Cell {
    const char* table;
    const char* column;
    const char* row;
  };
  const Cell cells[] = {
      {"sales", "grand_total", "s1"},
      {"payment_sales", "montant", "p1"},
      {"expenses_local", "amount", "e1"},
      {"payment_purchases_local", "montant", "pp1"},
      {"payment_sale_returns_local", "montant", "rp1"},
      {"advance_transactions_local", "amount", "a1"},
      {"box_cash_movements", "amount", "m1"},
  };
  const char* damaged[] = {"'abc'", "'5,75'", "X'00'", "''"};
  const Json report_args{{"boxLocalId", "box-b"}};
  for (const Cell& cell : cells) {
    const std::string where = fmt::format("WHERE local_id = '{}'", cell.row);
    const std::string kept = text_of(fmt::format("SELECT quote({}) FROM {} {}", cell.column, cell.table, where));
    for (const char* value : damaged) {
      SCOPED_TRACE(fmt::format("{}.{} = {}", cell.table, cell.column, value));
      exec(fmt::format("UPDATE {} SET {} = {} {}", cell.table, cell.column, value, where));
      const std::string naming = fmt::format("Importe guardado que no es un número en la tabla {}", cell.table);
      for (const auto& [cmd, args] : {std::pair<const char*, Json>{"get_box_report", report_args},
                                      {"build_box_report_a4_html", report_args},
                                      {"cash_register_summary", Json::object()},
                                      {"list_boxes", Json::object()}}) {
        SCOPED_TRACE(cmd);
        const std::string refusal = refused(cmd, args);
        EXPECT_NE(refusal.find(naming), std::string::npos) << refusal;
      }
    }
    exec(fmt::format("UPDATE {} SET {} = {} {}", cell.table, cell.column, kept, where));
  }
  EXPECT_TRUE(call("get_box_report", report_args).ok);
}

}  // namespace
}  // namespace mq
