// The purchase import: suppliers found by identification, then by name, else
// created once; the amounts and receipt types it stores; a failing row
// skipped with its message while the others are created.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"

namespace mq::testing {
namespace {

// Every test starts with one live supplier, Uno with dni 0102, and one deleted supplier, Baja with
// dni 0303. A row that names Baja by either field therefore has to end in a new supplier.
class ImportPurchasesTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so without this
    // check the inserts below would run on a half-prepared fixture.
    if (HasFatalFailure()) return;
    store_supplier({.local_id = "sup-1", .name = "Uno", .dni = "0102"});
    store_supplier({.local_id = "sup-baja", .name = "Baja", .dni = "0303", .deleted_at = "x"});
  }
  // The list starts as an explicit array so that no rows gives "items": [] and not null, which the
  // empty-list test relies on.
  static json::Json items(const std::vector<json::Json>& rows) {
    json::Json list = json::Json::array();
    for (const auto& r : rows) list.push_back(r);
    return json::Json{{"items", list}};
  }
  // The stored purchase of the document, as one line of text.
  std::string imported(const std::string& document) {
    // In SQLite one NULL operand makes the whole || chain NULL, so a matching line also proves
    // that the warehouse, user and creation time were filled in. The last field counts the payment
    // rows of the purchase.
    return text_of("SELECT s.name || '|' || p.grand_total || '|' || p.paid_amount || '|' || p.payment_statut || '|' || "
                   "p.receipt_type || '|' || p.date || '|' || p.warehouse_id || '|' || p.user_id || '|' || "
                   "p.created_at || '|' || (SELECT COUNT(*) FROM payment_purchases_local pp WHERE pp.purchase_local_id "
                   "= p.local_id) FROM purchases_local p JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
                   "WHERE p.invoice_number = '" + document + "'");
  }
};

TEST_F(ImportPurchasesTest, FindsOrCreatesSuppliersAndStoresTheAmountsItMust) {
  // Row by row: D1 goes to Uno by its trimmed dni although the name differs; D3 has no dni and
  // matches Uno by trimmed, case-folded name. D4 creates Nuevo, and D5 finds it by dni within the
  // same import. The last row finds Nuevo again by name.
  const json::Json answer = ok("bulk_import_purchases", items({
      {{"supplierName", "Otro nombre"}, {"dni", " 0102 "}, {"document", "D1"}, {"total", 100}, {"paid", 120}},
      {{"supplierName", "  "}, {"total", 1}},
      {{"supplierName", " UNO "}, {"document", "D3"}, {"total", 100}, {"paid", 99.995},
       {"receiptType", "  FACTURA electrónica "}},
      {{"supplierName", "Nuevo"}, {"dni", "0999"}, {"document", "D4"}, {"total", 100}, {"paid", 99.99},
       {"receiptType", "01"}, {"date", "05/03/2025"}},
      {{"supplierName", "Otro más"}, {"dni", "0999"}, {"document", "D5"}, {"total", -5}, {"paid", 10},
       {"receiptType", "NOTA DE VENTA"}, {"date", "  "}},
      {{"supplierName", "Baja"}, {"dni", "0303"}, {"document", "D6"}, {"total", 10}, {"receiptType", "1"}},
      {{"supplierName", "\u00d1and\u00fa"}, {"document", "D7"}, {"total", 1}, {"paid", nullptr}},
      {{"supplierName", "\u00f1and\u00fa"}, {"document", "D8"}, {"total", 1}, {"paid", 0}},
      {{"supplierName", "nuevo"}, {"total", 2}, {"currency", "USD"}},
  }));
  // Nine rows give eight purchases and one skip. Rows are numbered from 1 in the messages, so the
  // blank name in the second item is "Fila 2", and the command still succeeds.
  EXPECT_EQ(answer.dump(), R"({"created":8,"skipped":1,"errors":["Fila 2: proveedor vacío, omitida."],"error_rows":[]})");
  // Warehouse 2, user 7 and the creation time are the same for every imported row; only the
  // payment count after them varies.
  const std::string tail = std::string("|2|7|") + kNowText + "|";
  // Paid 120 on a total of 100 is cut to 100, and a row without a receipt type or date gets 00 and
  // 2025-03-01.
  EXPECT_EQ(imported("D1"), "Uno|100.0|100.0|paid|00|2025-03-01" + tail + "1");
  // 99.995 paid is 100.00: taken as its cents.
  EXPECT_EQ(imported("D3"), "Uno|100.0|100.0|paid|01|2025-03-01" + tail + "1");
  // One cent short is enough for partial, and the date is stored as the text that came in, not
  // converted to year-first form.
  EXPECT_EQ(imported("D4"), "Nuevo|100.0|99.99|partial|01|05/03/2025" + tail + "1");
  // A total of -5 is stored as 0, which also caps the 10 paid at 0. The purchase is then unpaid
  // and gets no payment row. The blank date falls back like a missing one.
  EXPECT_EQ(imported("D5"), "Nuevo|0.0|0.0|unpaid|00|2025-03-01" + tail + "0");
  // Receipt type "1" is not taken for "01" and ends as 00.
  EXPECT_EQ(imported("D6"), "Baja|10.0|0.0|unpaid|00|2025-03-01" + tail + "0");
  EXPECT_EQ(imported("D7"), "\u00d1and\u00fa|1.0|0.0|unpaid|00|2025-03-01" + tail + "0");
  EXPECT_EQ(imported("D8"), "\u00f1and\u00fa|1.0|0.0|unpaid|00|2025-03-01" + tail + "0");
  // One new supplier per identification or ASCII-folded name; a deleted one is
  // not found.
  EXPECT_EQ(text_of("SELECT group_concat(name || ':' || COALESCE(dni, '-'), ' ') FROM (SELECT * FROM suppliers_local "
                    "WHERE deleted_at IS NULL ORDER BY name)"),
            "Baja:0303 Nuevo:0999 Uno:0102 \u00d1and\u00fa:- \u00f1and\u00fa:-");
  // The ninth row has no document, so it can only be found by its total of 2. The amount stays 2
  // although the row says USD.
  EXPECT_EQ(count("purchases_local", "ref IS NULL AND invoice_number IS NULL AND grand_total = 2"), 1);
  // The payment carries the capped 100 and the purchase's own date, with no method, box or notes.
  // quote() turns each NULL into the text NULL so that the joined line survives.
  EXPECT_EQ(text_of("SELECT montant || '|' || date || '|' || quote(payment_method_id) || '|' || quote(box_id) || '|' || "
                    "quote(notes) FROM payment_purchases_local p WHERE purchase_local_id = (SELECT local_id FROM "
                    "purchases_local WHERE invoice_number = 'D1')"),
            "100.0|2025-03-01|NULL|NULL|NULL");
  // The import writes purchase headers and payments only: no product lines, and no stock moves.
  EXPECT_EQ(count("purchase_details_local"), 0);
  EXPECT_EQ(count("product_warehouses_local"), 0);
  // The same list again finds the suppliers and doubles the purchases.
  const std::int64_t suppliers = count("suppliers_local");
  // This D1 belongs to Nuevo while the first one belongs to Uno; the repeated document number does
  // not stop the second purchase.
  ok("bulk_import_purchases", items({{{"supplierName", "Nuevo"}, {"document", "D1"}, {"total", 5}}}));
  EXPECT_EQ(count("suppliers_local"), suppliers);
  EXPECT_EQ(count("purchases_local", "invoice_number = 'D1'"), 2);
}

TEST_F(ImportPurchasesTest, AFailingRowIsSkippedWithItsNewSupplier) {
  // RAISE(ABORT) undoes only the statement that fired it, and a supplier already inserted for the
  // row would stay. The import itself has to take that back.
  exec("CREATE TRIGGER refuse_failing_document BEFORE INSERT ON purchases_local WHEN new.invoice_number = 'FALLA' "
       "BEGIN SELECT RAISE(ABORT, 'documento rechazado'); END");
  // Only the third row pays 13, so its purchase can be stored and the failure comes at the
  // payment.
  exec("CREATE TRIGGER refuse_failing_payment BEFORE INSERT ON payment_purchases_local WHEN new.montant = 13 "
       "BEGIN SELECT RAISE(ABORT, 'pago rechazado'); END");
  const json::Json answer = ok("bulk_import_purchases", items({
      {{"supplierName", "Antes"}, {"document", "A"}, {"total", 1}},
      {{"supplierName", "Fantasma"}, {"document", "FALLA"}, {"total", 1}},
      {{"supplierName", "Sin pago"}, {"document", "P"}, {"total", 20}, {"paid", 13}},
      {{"supplierName", "Uno"}, {"document", "B"}, {"total", 1}},
  }));
  // Each message gives the row number, the supplier and the step that failed, followed by the
  // database's own text.
  EXPECT_EQ(answer.dump(), R"({"created":2,"skipped":2,"errors":[)"
                           R"("Fila 2 (Fantasma): Error guardando la compra: documento rechazado",)"
                           R"("Fila 3 (Sin pago): Error guardando el pago de la compra: pago rechazado"],)"
                           R"("error_rows":[]})");
  // Both suppliers were new and belonged to failing rows, so neither may remain.
  EXPECT_EQ(count("suppliers_local", "name IN ('Fantasma', 'Sin pago')"), 0);
  EXPECT_EQ(count("purchases_local", "invoice_number IN ('A', 'B')"), 2);
  // A total of two shows that purchase P was undone together with its refused payment, while B,
  // which comes after both failures, was still stored.
  EXPECT_EQ(count("purchases_local"), 2);
}

TEST_F(ImportPurchasesTest, AnEmptyListStillChecksPermissionSessionAndWarehouse) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::string sentence;
  };
  // Each case breaks one condition and leaves the others intact. The company and user sentences
  // differ only in the accent of "sesión", so the exact text tells which check refused.
  const Case cases[] = {
      {"no permission", [this] { exec("DELETE FROM permissions WHERE name = 'Purchases_add'"); },
       "No tienes permiso para registrar compras."},
      {"company 0", [this] { sign_in(0, kUser); }, "Sin sesion activa"},
      {"user 0", [this] { sign_in(kCompany, 0); }, "Sin sesión activa"},
      {"no usable warehouse", [this] { exec("UPDATE warehouses SET is_transactional = 0 WHERE 1"); },
       "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_EQ(refused("bulk_import_purchases", items({})), c.sentence);
    // Puts back the session, the permission and the warehouses, so that the next case starts with
    // just its own condition broken.
    sign_in();
    grant({"Purchases_add"});
    exec("UPDATE warehouses SET is_transactional = 1 WHERE 1");
  }
  EXPECT_EQ(ok("bulk_import_purchases", items({})).dump(), R"({"created":0,"skipped":0,"errors":[],"error_rows":[]})");
  // A missing or wrongly typed field refuses the whole command instead of skipping the row. The
  // path counts from 0, so items[0] is the row that a skip message would call Fila 1.
  EXPECT_EQ(refused("bulk_import_purchases", items({{{"supplierName", "X"}}})),
            "Dato inválido en «items[0].total» del comando bulk_import_purchases: es obligatorio y no llegó");
  EXPECT_EQ(refused("bulk_import_purchases", items({{{"supplierName", "X"}, {"total", "5"}}})),
            "Dato inválido en «items[0].total» del comando bulk_import_purchases: se esperaba un número y llegó un texto");
  EXPECT_EQ(count("purchases_local"), 0);
}

}  // namespace
}  // namespace mq::testing
