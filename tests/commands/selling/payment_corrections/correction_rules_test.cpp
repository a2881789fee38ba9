// What may still be corrected on a sale payment: the ten refusals in their
// order, the cash-box rule with the amount and method of an edit, the fiscal
// state, the permission rule, and the list and sale detail that show them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "commands/selling/payment_corrections/operations.hpp"

namespace mq::testing {
namespace {

class CorrectionRulesTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    add_method(31, "Efectivo", "efectivo");
    add_method(33, "Caja chica", " CASH ");
    add_method(34, "Tarjeta", "tarjeta");
    add_method(35, "Saldo", " Saldo a Favor ");
    insert_box("caja-abierta", kUser, "2025-03-01T08:00:00+00:00");
    insert_box("caja-cerrada", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
    insert_box("caja-contada", kUser, "2025-03-01T08:00:00+00:00");
    exec("INSERT INTO cash_cycle_reservations (reservation_id, empresa_id, local_box_id, state, count_json) "
         "VALUES ('r-1', 1, 'caja-contada', 'counted', '{}')");
  }
  // A sale that may be corrected, with one payment of 10 on it.
  void paid_sale(const std::string& sale, const std::string& payment, std::int64_t method,
                 const char* box = "caja-abierta") {
    add_owing_sale({.id = sale.c_str(), .total = 10, .paid = 10, .state = "paid"});
    exec(fmt::format("UPDATE sales SET sri_state = 'AUTORIZADO' WHERE local_id = '{}'", sale));
    add_payment({payment.c_str(), sale.c_str(), method, 10, box, "2025-03-01T09:00:00+00:00", kUser});
  }
  payment_corrections::SalePaymentRecord payment_record(const std::string& id) {
    auto g = database().lock();
    auto record = payment_corrections::load_sale_payment(g.conn(), id, kCompany);
    EXPECT_TRUE(record.ok());
    return record.ok() ? *record : payment_corrections::SalePaymentRecord{};
  }
  // The refusal code, "" when allowed, or the error of a failed read.
  std::string refusal(const std::string& payment, payment_corrections::CorrectionKind kind,
                      std::optional<std::int64_t> method = std::nullopt,
                      std::optional<double> amount = std::nullopt) {
    const auto record = payment_record(payment);
    auto g = database().lock();
    const auto block =
        payment_corrections::payment_correction_eligibility(RequestCtx::local(), g.conn(), record, kind, method, amount);
    if (!block.ok()) return block.error().message;
    return *block ? (*block)->code : "";
  }
  json::Json correction_of(const std::string& sale) {
    const json::Json rows = ok("get_sale_payments", {{"saleLocalId", sale}});
    return rows.size() == 1 ? rows[0].at("correction") : json::Json();
  }
};

using payment_corrections::CorrectionKind;

TEST_F(CorrectionRulesTest, TheNineRefusalsInTheirOrder) {
  add_owing_sale({.id = "v-1", .total = 10, .paid = 10, .state = "paid", .empresa_id = 2});
  exec("UPDATE sales SET sri_state = ' anulada nc ', origin = 'pedidosya' WHERE local_id = 'v-1'");
  add_payment({"p-1", "v-1", 35, 10, "caja-cerrada", "2025-03-01T09:00:00+00:00", kUser, "2025-03-02"});
  exec("UPDATE payment_sales SET payment_group = 'g-1', payphone_client_transaction_id = 'pp-1' "
       "WHERE local_id = 'p-1'");
  exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
       "grand_total, created_at, updated_at) VALUES ('d-1', 1, 7, 2, 'v-1', 0, 'x', 5, 'x', 'x')");
  struct Step {
    const char* expected;  // before the fix
    const char* fix;
  };
  const Step steps[] = {
      {"SALE_NOT_FOUND", "UPDATE sales SET empresa_id = 1"},
      {"SALE_ANNULLED", "UPDATE sales SET sri_state = 'RECIBIDA'"},
      {"SALE_PLATFORM_COLLECTION_REQUIRES_WEB", "UPDATE sales SET origin = NULL"},
      {"PAYMENT_DELETED", "UPDATE payment_sales SET deleted_at = NULL"},
      {"PAYMENT_GROUPED", "UPDATE payment_sales SET payment_group = '  '"},
      // A store-credit payment is corrected like any other: the cash rule
      // below needs a cash one.
      {"PAYMENT_GATEWAY_LOCKED",
       "UPDATE payment_sales SET payphone_client_transaction_id = NULL, payment_method_id = 31"},
      {"SALE_SRI_IN_PROGRESS", "UPDATE sales SET sri_state = 'AUTORIZADO'"},
      {"SALE_HAS_RETURNS", "DELETE FROM sale_returns_local WHERE 1"},
      {"CASH_TURN_CLOSED", "UPDATE boxes_local SET status = 0 WHERE local_id = 'caja-cerrada'"},
      {"", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    EXPECT_EQ(refusal("p-1", CorrectionKind::Edit), step.expected);
    EXPECT_EQ(refusal("p-1", CorrectionKind::Delete), step.expected);
    if (*step.fix) exec(step.fix);
  }
}

// The box rule's reads, the box itself and whether a cash cycle counted it,
// and the sale's fiscal evidence are errors when they fail, as every other
// read of the rules: never an open box, nor a guessed refusal.
TEST_F(CorrectionRulesTest, AnUnreadableBoxOrEvidenceFailsTheCorrection) {
  paid_sale("v-open", "p-open", 31);
  EXPECT_EQ(refusal("p-open", CorrectionKind::Delete), "");
  const UnreadableColumn reads[] = {
      {"cash count", "cash_cycle_reservations", "count_json",
       "Error leyendo el conteo de caja: la base de datos no autorizó la operación."},
      {"box", "boxes_local", "status", "Error leyendo la caja del cobro: la base de datos no autorizó la operación."},
      {"fiscal evidence", "sales", "sri_secuencial_reserved",
       "Error leyendo el comprobante de la venta: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.label);
    fail_reads_of(read.table, read.column);
    EXPECT_EQ(refusal("p-open", CorrectionKind::Delete), read.sentence);
    EXPECT_EQ(refusal("p-open", CorrectionKind::Edit, 34, 10.0), read.sentence);
    allow_reads();
  }
  EXPECT_EQ(refusal("p-open", CorrectionKind::Delete), "");
}

// The sale and the payment method decide the refusals: a failed read of
// either is an error, never a correction let through. A closed box refuses
// whatever the payment's method, so its delete needs no method read.
TEST_F(CorrectionRulesTest, AnUnreadableSaleOrMethodFailsTheCorrection) {
  paid_sale("v-closed", "p-closed", 31, "caja-cerrada");
  paid_sale("v-open", "p-open", 31, "caja-abierta");
  EXPECT_EQ(refusal("p-closed", CorrectionKind::Delete), "CASH_TURN_CLOSED");
  const UnreadableColumn method{"method kind", "payment_methods_local", "tipo_pago",
                                "Error leyendo el método de pago: la base de datos no autorizó la operación."};
  const UnreadableColumn reads[] = {
      {"sale total", "sales", "grand_total",
       "Error leyendo la venta del cobro: la base de datos no autorizó la operación."},
      {"returns", "sale_returns_local", "grand_total",
       "Error leyendo las devoluciones de la venta: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.label);
    fail_reads_of(read.table, read.column);
    EXPECT_EQ(refusal("p-closed", CorrectionKind::Delete), read.sentence);
    allow_reads();
  }
  fail_reads_of(method.table, method.column);
  EXPECT_EQ(refusal("p-closed", CorrectionKind::Delete), "CASH_TURN_CLOSED");
  allow_reads();
  grant({"payment_sales_edit"});
  expect_refused_while_unreadable(
      method, "update_sale_payment",
      {{"request", {{"payment_local_id", "p-open"}, {"payment_method_id", 34}, {"amount", 1}}}},
      {"payment_sales", "sales", "sync_events"});
}

TEST_F(CorrectionRulesTest, WhatTheListAnswersForEachPayment) {
  struct Case {
    const char* label;
    std::int64_t method;
    const char* box;
    const char* sale_sql;  // run on the sale, may be empty
    const char* edit;      // "" when allowed
    const char* del;
    bool note_only;
  };
  const Case cases[] = {
      {"cash in an open box", 31, "caja-abierta", "", "", "", false},
      {"cash without box", 31, nullptr, "", "", "", false},
      {"cash in a closed box", 31, "caja-cerrada", "", "CASH_TURN_CLOSED", "CASH_TURN_CLOSED", true},
      {"cash in a counted box", 31, "caja-contada", "", "CASH_TURN_CLOSED", "CASH_TURN_CLOSED", true},
      {"cash in a box that is gone", 33, "caja-borrada", "", "CASH_TURN_CLOSED", "CASH_TURN_CLOSED", true},
      {"card in a closed box", 34, "caja-cerrada", "", "CASH_TURN_CLOSED", "CASH_TURN_CLOSED", true},
      {"unknown method in a closed box", 99, "caja-cerrada", "", "CASH_TURN_CLOSED", "CASH_TURN_CLOSED", true},
      {"grouped", 31, "caja-abierta", "", "PAYMENT_GROUPED", "PAYMENT_GROUPED", false},
      {"pending without a document", 31, "caja-abierta", "sri_state = 'PENDIENTE', receipt_type = '00'", "", "",
       false},
      {"pending invoice", 31, "caja-abierta", "sri_state = 'PENDIENTE', receipt_type = '01'", "SALE_SRI_IN_PROGRESS",
       "SALE_SRI_IN_PROGRESS", false},
      {"returned with an access key", 31, "caja-abierta", "sri_state = ' devuelta', clave_acceso = '123'",
       "SALE_SRI_IN_PROGRESS", "SALE_SRI_IN_PROGRESS", false},
      {"numbered and unsettled", 31, "caja-abierta", "sri_state = 'FIRMADA', sri_secuencial = 12",
       "SALE_SRI_IN_PROGRESS", "SALE_SRI_IN_PROGRESS", false},
      {"cancelled", 31, "caja-abierta", "", "SALE_ANNULLED", "SALE_ANNULLED", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sale = fmt::format("v-{}", ++n);
    const std::string payment = fmt::format("p-{}", n);
    paid_sale(sale, payment, c.method, c.box);
    if (*c.sale_sql) exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", c.sale_sql, sale));
    if (std::string(c.label) == "grouped") {
      exec("UPDATE payment_sales SET payment_group = 'g' WHERE local_id = '" + payment + "'");
    }
    if (std::string(c.label) == "cancelled") {
      exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
           "payload_hash, payload_json, status, attempts, created_at, updated_at) VALUES ('e-1', 1, 'd', '" +
           sale + "', 'sale.cancelled', 'x', 'h', '{}', 'pending', 0, 'x', 'x')");
    }
    const json::Json correction = correction_of(sale);
    const auto code = [](const json::Json& block) { return block.is_null() ? std::string() : block.at("code").get<std::string>(); };
    EXPECT_EQ(code(correction.at("edit")), c.edit);
    EXPECT_EQ(code(correction.at("delete")), c.del);
    EXPECT_EQ(correction.at("note_only"), c.note_only);
  }
}

TEST_F(CorrectionRulesTest, AnAttemptMarkerMeansTheDocumentMayBeAtTheSri) {
  paid_sale("v-1", "p-1", 34);
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:v-1', '1', 'x')");
  EXPECT_EQ(refusal("p-1", CorrectionKind::Edit), "SALE_SRI_IN_PROGRESS");
}

// A closed box keeps every figure it counted: an edit may only keep the
// payment's method and amount, whatever the method.
TEST_F(CorrectionRulesTest, AnEditOfACountedPaymentMayOnlyKeepItsMethodAndAmount) {
  paid_sale("v-cash", "p-cash", 31, "caja-cerrada");
  paid_sale("v-card", "p-card", 34, "caja-cerrada");
  struct Case {
    const char* label;
    const char* payment;
    std::optional<std::int64_t> method;
    std::optional<double> amount;
    const char* code;
  };
  const Case cases[] = {
      {"same method, amount within half a cent", "p-cash", 31, 10.004, ""},
      {"same method, amount off by more", "p-cash", 31, 10.006, "CASH_TURN_CLOSED"},
      {"another cash method", "p-cash", 33, 10.0, "CASH_TURN_CLOSED"},
      {"to card", "p-cash", 34, 10.0, "CASH_TURN_CLOSED"},
      {"no amount given", "p-cash", 31, std::nullopt, "CASH_TURN_CLOSED"},
      {"card to cash", "p-card", 31, 10.0, "CASH_TURN_CLOSED"},
      {"card to card, new amount", "p-card", 34, 25.0, "CASH_TURN_CLOSED"},
      {"card to an unknown method", "p-card", 99, 10.0, "CASH_TURN_CLOSED"},
      {"card kept as it was", "p-card", 34, 10.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal(c.payment, CorrectionKind::Edit, c.method, c.amount), c.code);
  }
}

TEST_F(CorrectionRulesTest, ThePermissionRule) {
  struct Case {
    const char* label;
    std::vector<const char*> permissions;
    std::int64_t payment_user;
    CorrectionKind kind;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"own payment, edit", {"payment_sales_edit"}, kUser, CorrectionKind::Edit, nullptr},
      {"own payment, delete without its permission", {"payment_sales_edit"}, kUser, CorrectionKind::Delete,
       "No tienes permiso para corregir pagos."},
      {"own payment, delete", {"payment_sales_delete"}, kUser, CorrectionKind::Delete, nullptr},
      {"another's payment", {"payment_sales_edit"}, 9, CorrectionKind::Edit, "Solo puedes corregir tus propios pagos."},
      {"another's payment with record_view", {"payment_sales_edit", "record_view"}, 9, CorrectionKind::Edit, nullptr},
      {"a payment of user 0", {"payment_sales_delete"}, 0, CorrectionKind::Delete, nullptr},
      {"nothing granted", {}, kUser, CorrectionKind::Edit, "No tienes permiso para corregir pagos."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM permissions WHERE 1");
    for (const char* permission : c.permissions) grant({permission});
    auto g = database().lock();
    const auto acting =
        payment_corrections::ensure_payment_correction_permission(RequestCtx::local(), g.conn(), c.payment_user, c.kind);
    if (c.error) {
      ASSERT_FALSE(acting.ok());
      EXPECT_EQ(acting.error().message, c.error);
    } else {
      ASSERT_TRUE(acting.ok()) << acting.error().message;
      EXPECT_EQ(*acting, kUser);
    }
  }
}

TEST_F(CorrectionRulesTest, TheListAndTheSaleDetailAgree) {
  paid_sale("v-1", "p-old", 31, "caja-cerrada");
  add_payment({"p-new", "v-1", 34, 5, "caja-abierta", "2025-03-01T10:00:00+00:00", kUser});
  add_payment({"p-gone", "v-1", 34, 5, nullptr, "2025-03-01T11:00:00+00:00", kUser, "2025-03-02"});
  exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) VALUES (5, 1, '', 'Pichincha', 'x')");
  exec("UPDATE payment_sales SET bank_account_id = 5 WHERE local_id = 'p-new'");
  const json::Json listed = ok("get_sale_payments", {{"saleLocalId", "v-1"}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("local_id"), "p-new");
  EXPECT_EQ(listed[0].at("bank_name"), "Pichincha");
  EXPECT_EQ(listed[0].at("correction").dump(), R"({"edit":null,"delete":null,"note_only":false})");
  EXPECT_EQ(listed[1].at("correction").at("note_only"), true);
  EXPECT_EQ(ok("get_sale_detail", {{"localId", "v-1"}}).at("payments"), listed);
  EXPECT_EQ(refused("get_sale_payments", {{"saleLocalId", "nada"}}), "Venta no encontrada");
}

}  // namespace
}  // namespace mq::testing
