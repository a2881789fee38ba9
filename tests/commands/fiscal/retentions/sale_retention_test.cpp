/*
 * Exercises saving, reading and deleting a sale's retention, and what each does to the sale's
 * balance and payment status. The balance is the total less what is paid and what is retained, and
 * a retention may pass it by one cent at most. Tests add sales with add_sale, build arguments with
 * save_args and line, and compare touched() before and after to show that a refused or failed call
 * left no trace. The last test opens a second connection to the same file to fix when the balance
 * is read.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "support/busy_latch.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

class SaleRetentionTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"sales_retention_manage"});
  }

  // `extra` is a list of "column = value" pairs.
  void add_sale(const std::string& id, double grand_total, double paid, const std::string& extra = "",
                std::int64_t empresa = kCompany) {
    // The total and the paid amount set the balance a retention may use: 100 with 60 paid leaves
    // 40. Company and the columns in `extra` are what the refusal cases vary.
    exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, "
                     "paid_amount, date, created_at, updated_at) VALUES ('{}', {}, 7, 2, 0, {}, {}, '2025-01-01', "
                     "'x', 'x')",
                     id, empresa, grand_total, paid));
    if (!extra.empty()) exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", extra, id));
  }

  // Value is independent of base and percentage: the defaults would give 30, yet cases pass 10 or
  // 0.01 and are accepted. Checks on one field can therefore be tested without adjusting the
  // others.
  static json::Json line(const char* kind, double value, double percentage = 30, double base = 100,
                         const char* code = "725") {
    return {{"kind", kind}, {"tax_code", code}, {"base", base}, {"percentage", percentage}, {"value", value}};
  }
  // The document number is padded with blanks on purpose, so that reading it back shows the
  // trimming. Keys in `extra` are applied last and replace the defaults, which is how the blank
  // number and blank date cases are made.
  static json::Json save_args(const std::string& sale, json::Json lines, json::Json extra = json::Json::object()) {
    json::Json args = {{"saleLocalId", sale}, {"documentNumber", " 001-001-000000123 "},
                       {"dateRetention", "2025-03-01"}, {"lines", std::move(lines)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // Covers the three tables that a save or a delete changes, so equal dumps mean that header,
  // lines and sale are all as before.
  std::string touched() { return dump({"sales", "sale_retentions_local", "sale_retention_lines_local"}); }
};

TEST_F(SaleRetentionTest, SaveRefusesInTheStatedOrderAndWritesNothing) {
  // Leaves a balance of 40, which the last case exceeds.
  add_sale("s1", 100, 60);
  add_sale("annulled", 100, 0, "sri_state = 'anulada nc'");
  add_sale("spaced", 100, 0, "sri_state = 'ANULADA '");
  add_sale("returned", 100, 0, "type_return = 'total'");
  // A sale on a table is held back while its statut is pending; the end of this test completes it
  // and saves again.
  add_sale("table", 100, 0, "table_id = 4, statut = 'pending'");
  add_sale("other", 100, 0, "", 2);
  const json::Json one = json::Json::array({line("renta", 10)});
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  // The rows follow the order of the checks: voucher fields, then lines, then the sale and its
  // state, then the balance. The limits are tested closely: 100.0001 is over 100 percent, 0.004
  // rounds to 0.00, and 30 + 10.02 = 40.02 passes the balance of 40 by two cents, one more than is
  // allowed.
  const Case cases[] = {
      {"blank number", save_args("s1", one, {{"documentNumber", "  "}}),
       "Ingrese el numero del comprobante de retencion."},
      {"blank date", save_args("s1", one, {{"dateRetention", " "}}), "Ingrese la fecha de la retencion."},
      {"no lines", save_args("s1", json::Json::array()), "Agregue al menos una linea de retencion."},
      {"bad kind", save_args("s1", json::Json::array({line("ice", 10)})), "Cada linea debe ser de tipo renta o iva."},
      {"blank code", save_args("s1", json::Json::array({line("iva", 10, 30, 100, " ")})), "Ingrese el codigo de retencion de cada linea."},
      {"negative base", save_args("s1", json::Json::array({line("iva", 10, 30, -1)})), "La base de cada linea no puede ser negativa."},
      {"percentage", save_args("s1", json::Json::array({line("iva", 10, 100.0001)})),
       "El porcentaje de cada linea debe estar entre 0 y 100."},
      {"value rounds to 0", save_args("s1", json::Json::array({line("iva", 0.004)})), "El valor de cada linea debe ser mayor a 0."},
      // the line check runs before the sale is looked for
      {"bad line, unknown sale", save_args("nope", json::Json::array({line("ice", 10)})), "Cada linea debe ser de tipo renta o iva."},
      {"unknown sale", save_args("nope", one), "Venta no encontrada"},
      {"other company", save_args("other", one), "Venta no encontrada"},
      {"annulled", save_args("annulled", one), "No se puede registrar una retencion sobre una venta anulada."},
      {"returned", save_args("returned", one), "Esta venta ya tiene una devolucion registrada; no se puede retener."},
      {"open table", save_args("table", one), "Cierra la cuenta de la mesa antes de registrar la retencion."},
      {"over balance", save_args("s1", json::Json::array({line("renta", 30), line("iva", 10.02)})),
       "La retencion (40.02) no puede superar el saldo pendiente (40.00)."},
  };
  // Taken once before the loop, so a stray write by one case would also fail the cases after it.
  const std::string before = touched();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("save_sale_retention_local", c.args), c.error);
    EXPECT_EQ(touched(), before);
  }
  // A trailing space is not the annulled state.
  EXPECT_EQ(ok("save_sale_retention_local", save_args("spaced", one))["payment_statut"], "partial");
  // Completing the sale is enough: table_id is still 4 when the next save goes through.
  exec("UPDATE sales SET statut = 'completed' WHERE local_id = 'table'");
  EXPECT_EQ(ok("save_sale_retention_local", save_args("table", one))["retention_amount"], 10.0);
}

TEST_F(SaleRetentionTest, PermissionAndSessionComeFirst) {
  add_sale("s1", 100, 0);
  exec("DELETE FROM permissions WHERE name = 'sales_retention_manage'");
  EXPECT_EQ(refused("get_sale_retention", {{"saleLocalId", "s1"}}), "No tienes permiso para ver retenciones.");
  // The empty list of lines would be refused as well, so this message shows that the permission is
  // checked before the arguments.
  EXPECT_EQ(refused("save_sale_retention_local", save_args("s1", json::Json::array())),
            "No tienes permiso para registrar retenciones.");
  EXPECT_EQ(refused("delete_sale_retention", {{"saleLocalId", "s1"}}), "No tienes permiso para eliminar retenciones.");
  grant({"sales_retention_manage"});
  // The session row is still there, but a company of 0 counts as no session. The permission is
  // granted again first, so that it cannot be the reason for the refusal.
  exec("UPDATE auth_session SET empresa_id = 0");
  EXPECT_EQ(refused("get_sale_retention", {{"saleLocalId", "s1"}}), "Sin sesion activa");
}

// The withholding is the session company's and is stamped with its user:
// neither is guessed when the session cannot be read.
TEST_F(SaleRetentionTest, AnUnreadableSessionSavesNoWithholding) {
  add_sale("s1", 100, 0);
  // Each column is made unreadable by itself, so a failure to read either one is enough to stop
  // the save.
  for (const char* column : {"empresa_id", "user_id"}) {
    expect_refused_while_unreadable(
        {column, "auth_session", column,
         std::string("Error leyendo la sesión: la base de datos no autorizó la operación.")},
        "save_sale_retention_local", save_args("s1", json::Json::array({line("renta", 1, 1, 100)})),
        {"sales", "sale_retentions_local", "sale_retention_lines_local"});
  }
}

TEST_F(SaleRetentionTest, SaveRoundsToCentsReadsBackOrderedAndDeleteRecomputes) {
  add_sale("s1", 100, 60);
  // The lines mix both accepted forms: two objects and one array holding kind, code, base,
  // percentage and value by position. Kinds arrive with blanks and capitals and are stored as
  // renta and iva. The amounts round to cents: 29.994 to 29.99, 10.006 to 10.01, 0.005 to 0.01 and
  // the base 100.006 to 100.01.
  const auto saved = ok("save_sale_retention_local",
                        save_args("s1",
                                  {line(" Renta ", 29.994, 1, 100.006, " 312 "), line("IVA", 10.006, 100, 0, "2"),
                                   json::Json::array({"iva", "1", 0, 0, 0.005})},
                                  {{"accessKey", "   "}}));
  // 29.99 + 10.01 + 0.01, within the cent of tolerance over the balance of 40.
  EXPECT_EQ(saved["retention_amount"], 40.01);
  // 100 - 60 - 40.01 is -0.01; the balance is answered as 0 and not below it, and the sale counts
  // as paid.
  EXPECT_EQ(saved["balance"], 0.0);
  EXPECT_EQ(saved["payment_statut"], "paid");
  const std::string id = saved["retention_local_id"];
  // The id is generated, so it is taken from the answer; comparing the whole object also catches a
  // missing or an extra key.
  EXPECT_EQ(saved, json::Json({{"retention_local_id", id}, {"sale_local_id", "s1"}, {"retention_amount", 40.01},
                               {"balance", 0.0}, {"payment_statut", "paid"}}));
  EXPECT_EQ(text_of("SELECT retention_amount || '|' || payment_statut || '|' || updated_at FROM sales"),
            std::string("40.01|paid|") + kNowText);

  const auto read = ok("get_sale_retention", {{"saleLocalId", "s1"}});
  EXPECT_EQ(read["document_number"], "001-001-000000123");
  // An access key of blanks is stored as absent, not as an empty string.
  EXPECT_EQ(read["access_key"], nullptr);
  EXPECT_EQ(read["total"], 100.0);
  EXPECT_EQ(read["total_retention"], 40.01);
  // The net payment is the total less the retention, 100 - 40.01; the 60 already paid plays no
  // part in it.
  EXPECT_EQ(read["neto_payment"], 59.99);
  ASSERT_EQ(read["lines"].size(), 3u);
  struct Expected {
    const char* kind;
    const char* code;
    double base, percentage, value;
  };
  // The lines were saved as renta 312, iva 2, iva 1 and come back with iva before renta and code 1
  // before code 2.
  const Expected order[] = {{"iva", "1", 0, 0, 0.01}, {"iva", "2", 0, 100, 10.01}, {"renta", "312", 100.01, 1, 29.99}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& l = read["lines"][i];
    // The line's own local_id is copied into the expected object because it is generated; the
    // other fields are really compared.
    EXPECT_EQ(l, json::Json({{"local_id", l["local_id"]}, {"kind", order[i].kind}, {"tax_code", order[i].code},
                             {"base", order[i].base}, {"percentage", order[i].percentage},
                             {"value", order[i].value}}));
  }

  // A second live voucher is refused by the check, and by the index below it.
  EXPECT_EQ(refused("save_sale_retention_local", save_args("s1", json::Json::array({line("iva", 0.01)}))),
            "Esta venta ya tiene una retencion registrada. Eliminala primero para reemplazarla.");
  // With the header under another company the check no longer finds it, so the second refusal
  // comes from the index, with the same message.
  exec("UPDATE sale_retentions_local SET empresa_id = 2");  // out of the company's sight
  EXPECT_EQ(refused("save_sale_retention_local", save_args("s1", json::Json::array({line("iva", 0.01)}))),
            "Esta venta ya tiene una retencion registrada. Eliminala primero para reemplazarla.");
  // The header must belong to the session's company again before the deletion below can find it.
  exec("UPDATE sale_retentions_local SET empresa_id = 1");

  const auto deleted = ok("delete_sale_retention", {{"saleLocalId", "s1"}});
  // With the retention gone the balance is 100 - 60 = 40 again, and the status goes back from paid
  // to partial because something was paid.
  EXPECT_EQ(deleted, json::Json({{"retention_local_id", id}, {"sale_local_id", "s1"}, {"retention_amount", 0.0},
                                 {"balance", 40.0}, {"payment_statut", "partial"}}));
  // Reading a sale without a retention answers null, while deleting one that is not there is a
  // refusal.
  EXPECT_EQ(ok("get_sale_retention", {{"saleLocalId", "s1"}}), nullptr);
  EXPECT_EQ(refused("delete_sale_retention", {{"saleLocalId", "s1"}}), "Esta venta no tiene una retencion registrada.");
  // Deletion marks the header with the time and keeps its three lines, so the voucher's history
  // stays in the tables.
  EXPECT_EQ(text_of("SELECT deleted_at FROM sale_retentions_local"), kNowText);
  EXPECT_EQ(count("sale_retention_lines_local"), 3);

  // Replaced after the deletion; the old header stays deleted.
  ok("save_sale_retention_local", save_args("s1", json::Json::array({line("renta", 40)}), {{"accessKey", " 123 "}}));
  EXPECT_EQ(ok("get_sale_retention", {{"saleLocalId", "s1"}})["access_key"], "123");
  // The replacement has its own header: one is deleted and the other live, which the index allows.
  EXPECT_EQ(count("sale_retentions_local", "deleted_at IS NOT NULL"), 1);

  // With nothing paid, deleting the retention leads to unpaid and not to partial.
  add_sale("unpaid", 25, 0);
  ok("save_sale_retention_local", save_args("unpaid", json::Json::array({line("iva", 5)})));
  EXPECT_EQ(ok("delete_sale_retention", {{"saleLocalId", "unpaid"}})["payment_statut"], "unpaid");
  EXPECT_EQ(ok("delete_sale_retention", {{"saleLocalId", "s1"}})["balance"], 40.0);
}

TEST_F(SaleRetentionTest, PaidSaleTakesOnlyTheCentOfTolerance) {
  // The balance is 0, so 0.01 is the largest retention accepted and 0.02 is already too much. The
  // accepted cent again gives a balance of 0, not -0.01.
  add_sale("paid", 50, 50);
  EXPECT_EQ(refused("save_sale_retention_local", save_args("paid", json::Json::array({line("iva", 0.02)}))),
            "La retencion (0.02) no puede superar el saldo pendiente (0.00).");
  EXPECT_EQ(ok("save_sale_retention_local", save_args("paid", json::Json::array({line("iva", 0.01)})))["balance"], 0.0);
}

TEST_F(SaleRetentionTest, AFailedWriteLeavesNothingHalfDone) {
  add_sale("s1", 100, 0);
  // Renta comes first, so the trigger on the iva line strikes after the header and one line have
  // been written. The second case fails later still, at the sale's own update.
  const auto lines = json::Json::array({line("renta", 10), line("iva", 5)});
  struct Case {
    const char* label;
    const char* trigger;
    std::string error;
  };
  const Case cases[] = {
      {"second line", "BEFORE INSERT ON sale_retention_lines_local WHEN NEW.kind = 'iva'",
       "Error registrando linea de retencion: x"},
      {"sale update", "BEFORE UPDATE ON sales", "Error actualizando saldo de la venta: x"},
  };
  const std::string before = touched();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fail_retention ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(refused("save_sale_retention_local", save_args("s1", lines)), c.error);
    EXPECT_EQ(touched(), before);
    // The next case creates a trigger with the same name, and this one would make its save fail at
    // the wrong step.
    exec("DROP TRIGGER fail_retention");
  }
  ok("save_sale_retention_local", save_args("s1", lines));
  // Deletion is tested in the same way: when the sale cannot be updated, the header's deletion
  // mark must be undone with it.
  const std::string saved = touched();
  exec("CREATE TRIGGER fail_retention BEFORE UPDATE ON sales BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(refused("delete_sale_retention", {{"saleLocalId", "s1"}}), "Error actualizando saldo de la venta: x");
  EXPECT_EQ(touched(), saved);
}

TEST_F(SaleRetentionTest, LinesDecodeInBothFormsOrRefuseTheCall) {
  add_sale("s1", 100, 0);
  // The error names the line by index and the missing field, so the user can tell which line of
  // several is incomplete.
  const std::string error = refused("save_sale_retention_local",
                                    save_args("s1", json::Json::array({{{"kind", "iva"}, {"tax_code", "1"}, {"base", 1}, {"percentage", 1}}})));
  EXPECT_EQ(error, "Dato inválido en «lines[0].value» del comando save_sale_retention_local: es obligatorio y no llegó");
  // A bare number is neither an object nor an array, so the call is refused at decoding.
  EXPECT_NE(refused("save_sale_retention_local", save_args("s1", json::Json::array({7}))).find("se esperaba un objeto"),
            std::string::npos);
  EXPECT_EQ(ok("save_sale_retention_local", save_args("s1", json::Json::array({json::Json::array({"IVA", "y", 100, 30, 30})})))
                ["retention_amount"],
            30.0);
}

// Another program on the same file pays the sale while the save waits for the
// write lock: the balance is checked against the payment, not before it.
TEST_F(SaleRetentionTest, TheBalanceIsCheckedInsideTheWrite) {
  add_sale("s1", 100, 60);
  // A second connection to the same file behaves like another program; a lock within this
  // process's database object would not hold the save back.
  auto other = db::open_database(database().lock().conn().file_name(), home().path());
  ASSERT_TRUE(other.ok()) << other.error().message;
  std::optional<std::string> answer;
  {
    // The immediate transaction takes the write lock before the save starts, and the payment stays
    // uncommitted, so the save must wait with 60 still visible as paid.
    auto og = (*other)->lock();
    auto payment = og.begin_immediate();
    ASSERT_TRUE(payment.ok()) << payment.error().message;
    ASSERT_TRUE(og.conn().exec("UPDATE sales SET paid_amount = 90 WHERE local_id = 's1'").ok());
    // The database guard is a temporary released at the end of this statement, so the save thread
    // can take the lock itself.
    BusyLatch latch(database().lock().conn().raw());
    std::thread save([&] { answer = refused("save_sale_retention_local", save_args("s1", json::Json::array({line("renta", 30)}))); });
    // Commits only once the save is known to be waiting; without this the save could start after
    // the payment and prove nothing.
    latch.wait_until_blocked();
    const auto committed = payment->commit("Error guardando la prueba");
    latch.release();
    save.join();
    // The commit is checked after the join because a failing ASSERT returns at once, and
    // destroying a thread that is still joinable ends the program.
    ASSERT_TRUE(committed.ok()) << committed.error().message;
  }
  // The balance in the message is 100 - 90 = 10. Had it been read before the wait it would be 40,
  // and the retention of 30 would have passed.
  EXPECT_EQ(answer, "La retencion (30.00) no puede superar el saldo pendiente (10.00).");
  EXPECT_EQ(count("sale_retentions_local"), 0);
  EXPECT_EQ(text_of("SELECT paid_amount || '|' || retention_amount FROM sales WHERE local_id = 's1'"), "90.0|0.0");
}

}  // namespace
}  // namespace mq::testing
