// get_box_report through the command road: the figures of one box against
// amounts worked out by hand, the closing amount and its difference for every
// state a box can be in, the heading's names and their fallbacks, and the
// failures that must not pass for figures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/cash/cash_register/box_report_rows.hpp"

namespace mq {
namespace {

using json::Json;

class BoxReportTest : public testing::BoxReportRows {};

// Compares the whole answer as text, so key order and number format count too. The opening and
// closing amounts come back as stored, 100.123 and 152.631, while sums use cents: the payment of
// 20.004 counts as 20.00 and, with the 15 collected on the earlier sale, gives cash sales of 35.
// The credit of 20 is what the first sale still owes: 50 - 20 - 10.
TEST_F(BoxReportTest, FiguresOfAClosedBoxAreSumsOfCents) {
  seed_mixed_box();
  exec("UPDATE boxes_local SET status = 1, closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 152.631 "
       "WHERE local_id = 'box-r'");
  // Worked out by hand from seed_mixed_box, each amount in cents first: the
  // expected cash is 100.12 + 35.00 + 25 - 5.5 + 4 - 3 - 2 - 1 = 152.62, and
  // the declared 152.631 (152.63) lies a cent above it.
  EXPECT_EQ(call("get_box_report", {{"boxLocalId", "box-r"}}).json,
            R"({"box_id":"box-r","remote_id":77,"opening_amount":100.123,"opened_at":"2025-03-01T08:00:00+00:00",)"
            R"("closed_at":"2025-03-01T12:00:00+00:00","sales_count":2,"total_sales":80.25,"cash_sales":35.0,)"
            R"("transfer_sales":10.0,"card_sales":30.25,"total_ingresos":25.0,"total_retiros":5.5,)"
            R"("cash_expenses":3.0,"cash_purchase_payments":2.0,"cash_refunds":1.0,"cash_advance_deposits":4.0,)"
            R"("prior_sales_cash_collections":15.0,"credit_sales":20.0,"expected_close":152.62,)"
            R"("closing_amount":152.631,"difference":0.01,"cash_counts":[],"company_name":"Empresa",)"
            R"("user_name":"Ana"})");
}

// The expected close stays at 152.62 throughout, and only the closing amount varies. A stored
// amount wins over the counts, the counts stand in when none is stored, and with neither both the
// amount and the difference are null.
TEST_F(BoxReportTest, ClosingAmountAndDifferenceFollowTheBoxState) {
  seed_mixed_box();
  struct Case {
    const char* label;
    std::string box_update;
    bool counts;  // 2 x 20 and 1 x 0.5 counted: 40.5
    Json closed_at;
    Json closing_amount;
    Json difference;
  };
  // The differences are taken in cents against 152.62: 40.5 gives -112.12, 150 gives -2.62,
  // 152.627 is first rounded to 152.63 and gives 0.01, and 160 gives 7.38. The last case also
  // shows that a deleted box can still be reported.
  const Case cases[] = {
      {"open, nothing counted", "status = 0, closed_at = NULL, closing_amount = NULL", false, nullptr, nullptr,
       nullptr},
      {"open, counted only", "status = 0, closed_at = NULL, closing_amount = NULL", true, nullptr, 40.5, -112.12},
      {"reopened, keeps its amount", "status = 0, closed_at = NULL, closing_amount = 150", false, nullptr, 150.0,
       -2.62},
      {"closed, stored amount over the counts", "status = 1, closed_at = '2025-03-01T12:00:00+00:00', "
       "closing_amount = 152.627", true, "2025-03-01T12:00:00+00:00", 152.627, 0.01},
      {"closed, counts and no stored amount", "status = 1, closed_at = '2025-03-01T12:00:00+00:00', "
       "closing_amount = NULL", true, "2025-03-01T12:00:00+00:00", 40.5, -112.12},
      {"deleted", "status = 1, closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 160, "
       "deleted_at = '2025-03-02T00:00:00+00:00'", false, "2025-03-01T12:00:00+00:00", 160.0, 7.38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The counts of the case before must go, or a case without counts would find them.
    exec("DELETE FROM box_cash_counts WHERE 1");
    // Clears deleted_at for every case. The deleted case sets the column a second time in the same
    // statement, and SQLite keeps the rightmost assignment, so its date wins.
    exec("UPDATE boxes_local SET deleted_at = NULL, " + c.box_update + " WHERE local_id = 'box-r'");
    if (c.counts) add_counts("box-r");
    const Json report = ok("get_box_report", {{"boxLocalId", "box-r"}});
    EXPECT_EQ(report["closed_at"], c.closed_at);
    EXPECT_EQ(report["closing_amount"], c.closing_amount);
    EXPECT_EQ(report["difference"], c.difference);
    EXPECT_EQ(report["expected_close"], 152.62);
    EXPECT_EQ(report["sales_count"], 2);
    // Array order matters in this comparison: the larger denomination comes first.
    const Json counts = c.counts ? Json::parse(R"([{"denomination":20.0,"quantity":2},{"denomination":0.5,"quantity":1}])")
                                 : Json::array();
    EXPECT_EQ(report["cash_counts"], counts);
  }
}

TEST_F(BoxReportTest, AnEmptyBoxExpectsItsOpeningRoundedAndAnswersItUnrounded) {
  // The third decimal tells the two figures apart: the opening is answered as 10.005, and the
  // expected close is rounded to 10.01.
  insert_box("box-empty", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 10.005);
  const Json report = ok("get_box_report", {{"boxLocalId", "box-empty"}});
  EXPECT_EQ(report["opening_amount"], 10.005);
  EXPECT_EQ(report["expected_close"], 10.01);
  EXPECT_EQ(report["remote_id"], nullptr);
  // With no rows to add up, each of these must be a zero and not null.
  for (const char* key : {"total_sales", "cash_sales", "transfer_sales", "card_sales", "total_ingresos",
                          "total_retiros", "cash_expenses", "cash_purchase_payments", "cash_refunds",
                          "cash_advance_deposits", "prior_sales_cash_collections", "credit_sales"}) {
    EXPECT_EQ(report[key], 0.0) << key;
  }
  EXPECT_EQ(refused("get_box_report", {{"boxLocalId", "no-such-box"}}), "Caja no encontrada");
}

TEST_F(BoxReportTest, AnUnreadableCountIsLeftOutAndAnUnreadableBoxIsNotFound) {
  seed_mixed_box();
  add_counts("box-r");
  // The quantity is 2 to the power of 32, one more than 32 bits can hold. Cut down to 32 bits it
  // would read as 0, so the test wants the row dropped rather than shown with a false quantity.
  exec("UPDATE box_cash_counts SET quantity = 4294967296 WHERE denomination = 20");
  EXPECT_EQ(ok("get_box_report", {{"boxLocalId", "box-r"}})["cash_counts"],
            Json::parse(R"([{"denomination":0.5,"quantity":1}])"));
  // A blob where text is expected makes the box row itself unreadable, which is answered just like
  // a box that does not exist.
  exec("UPDATE boxes_local SET opened_at = X'00' WHERE local_id = 'box-r'");
  EXPECT_EQ(refused("get_box_report", {{"boxLocalId", "box-r"}}), "Caja no encontrada");
}

TEST_F(BoxReportTest, CompanyNameFallsBackToEmpresa) {
  insert_box("box-n", kUser, "2025-03-01T08:00:00+00:00");
  struct Case {
    const char* label;
    std::string setup;
    const char* company;
    const char* user;
  };
  // The cases walk down the order of choice: commercial name, legal name, the session's company
  // name, then the fixed word. A name made of spaces counts as missing, and another company's row
  // is not used.
  const Case cases[] = {
      {"commercial name", "INSERT INTO companies (remote_id, legal_name, commercial_name, updated_at) "
                          "VALUES (1, 'Legal SA', 'Tienda Sol', 'x')", "Tienda Sol", "Ana"},
      {"blank commercial name", "INSERT INTO companies (remote_id, legal_name, commercial_name, updated_at) "
                                "VALUES (1, 'Legal SA', '  ', 'x')", "Legal SA", "Ana"},
      {"another company's row only", "INSERT INTO companies (remote_id, legal_name, updated_at) "
                                     "VALUES (2, 'Otra SA', 'x'); UPDATE auth_session SET company_name = 'Sesion SA'",
       "Sesion SA", "Ana"},
      {"neither", "SELECT 1", "Empresa", "Ana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM companies WHERE 1");
    // Signing in again restores the session. Otherwise 'Sesion SA' from the third case would still
    // be there for the last, which expects no name at all.
    sign_in();
    exec(c.setup);
    const Json report = ok("get_box_report", {{"boxLocalId", "box-n"}});
    EXPECT_EQ(report["company_name"], c.company);
    EXPECT_EQ(report["user_name"], c.user);
  }
  // A report is for someone signed in: nobody's request is refused, and no
  // box is nobody's to see.
  sign_out();
  EXPECT_EQ(refused("get_box_report", {{"boxLocalId", "box-n"}}), "Caja no encontrada");
  // The HTML command must refuse in the same words as the figures.
  EXPECT_EQ(refused("build_box_report_a4_html", {{"boxLocalId", "box-n"}}), "Caja no encontrada");
}

TEST_F(BoxReportTest, UnreadableFiguresFailTheReport) {
  seed_mixed_box();
  add_counts("box-r");
  // Each entry gives a label, the table and column that cannot be read, and the exact error
  // expected. A figure that quietly became zero, or a name replaced by its fallback, would fail
  // here.
  const testing::UnreadableColumn reads[] = {
      {"counted denominations", "box_cash_counts", "quantity",
       "Error leyendo el conteo de la caja: la base de datos no autorizó la operación."},
      // The heading's names are refused too, never shown as their fallbacks.
      {"heading's company", "companies", "legal_name",
       "Error leyendo la empresa: la base de datos no autorizó la operación."},
      {"heading's user", "auth_session", "user_name",
       "Error leyendo el nombre del usuario: la base de datos no autorizó la operación."},
      {"payments", "payment_sales", "montant",
       "Error sumando los cobros de la caja: la base de datos no autorizó la operación."},
      {"movements", "box_cash_movements", "amount",
       "Error sumando los movimientos de la caja: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    // The same seeded box serves every entry, so one unreadable column must be enough to refuse
    // the whole report.
    expect_refused_while_unreadable(read, "get_box_report", {{"boxLocalId", "box-r"}}, {"boxes_local"});
  }
}

}  // namespace
}  // namespace mq
