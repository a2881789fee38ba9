/*
 * Covers purchase receipts on paper, as an HTML ticket and as an A4 page, based on a purchase with
 * two lines and one payment. The tests change settings, columns or related rows with SQL, run
 * commands by name and compare the printed rows or the markup. The amounts hang together: subtotal
 * 20, plus 3 tax, minus 1 discount, plus 2 shipping gives the total of 24, and the 10 paid leaves
 * a balance of 14.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

class PurchaseReceiptTest : public ReceiptFixture {};

json purchase_request(const std::string& id) { return {{"request", {{"localId", id}}}}; }

TEST_F(PurchaseReceiptTest, EscposLayoutOnBothPapers) {
  insert_purchase("c1");
  for (int paper : {58, 80}) {
    SCOPED_TRACE(paper);
    // The content width is the paper less 8 mm, so 50 and then 72. The expected rows take their
    // width in characters from the separator at index 5.
    sql("UPDATE printer_settings SET paper_width_mm = " + std::to_string(paper) + ", content_width_mm = " +
        std::to_string(paper - 8));
    const std::size_t job = jobs().size();
    ASSERT_TRUE(call("print_purchase_ticket", purchase_request("c1")).ok);
    const auto doc = decoded(job);
    const auto texts = texts_of(doc);
    ASSERT_GT(texts.size(), 6u);
    const std::string sep = texts[5];
    const auto w = sep.size();
    ASSERT_EQ(sep, std::string(w, '-'));
    // A whole quantity prints without decimals and a fractional one with two, as in 2x and 2.50x.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Tienda Sur", "RUC: 1790012345001", "Av. 1", "Tel: 042", "sur@x.ec", sep,
                         "COMPROBANTE DE COMPRA", sep, padded_pair("Fecha:", "05/03/2026 10:30", w),
                         padded_pair("Tipo:", "Factura", w), padded_pair("Factura prov.:", "001-002-3", w),
                         padded_pair("Proveedor:", "Granos & Co", w), padded_pair("Bodega:", "Bodega & Centro", w), sep,
                         padded_pair("2x Arroz <saco>", "$10.00", w), padded_pair("2.50x Producto", "$10.00", w), sep,
                         padded_pair("Subtotal:", "$20.00", w), padded_pair("IVA:", "$3.00", w),
                         padded_pair("Descuento:", "-$1.00", w), padded_pair("Envio:", "$2.00", w), "TOTAL: $24.00",
                         sep, "Pagos:", padded_pair("Transferencia (Pichincha)", "$10.00", w),
                         padded_pair("Pagado:", "$10.00", w), padded_pair("Saldo:", "$14.00", w), sep,
                         "**Guarde su comprobante**", "", "", ""}));
    const auto& rows = doc["rows"];
    // Row 21 is the TOTAL line, row 23 the Pagos: heading and row 24 its payment; these indexes
    // shift if a line is added above them.
    EXPECT_EQ(rows[21]["width"], 2);
    EXPECT_EQ(rows[21]["align"], 2);
    EXPECT_EQ(rows[23]["bold"], true);
    EXPECT_EQ(rows[24]["bold"], false);
  }
}

// With nothing paid and no payment rows, the whole payment block becomes A CREDITO. An unreadable
// quantity drops its own line only, and the receipt still answers. A quantity of 0.99995 is close
// enough to 1 to print as 1x, not 1.00x.
TEST_F(PurchaseReceiptTest, HtmlTicketVariations) {
  struct Case {
    const char* label;
    const char* changes;
    const char* more_sql;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  // TOTAL stays at $24.00 in the first case though tax, discount and shipping are 0, so it is not
  // added up again from the parts. The balance is worked out and stops at zero: 24 less 30 paid
  // prints $0.00. A bank account without a row shows its number, and a payment without a method
  // counts as Efectivo.
  const Case cases[] = {
      {"a sales note, nothing optional", "receipt_type = '00', invoice_number = '  ', tax_net = 0, discount = 0, "
       "shipping = 0, warehouse_id = 99, supplier_local_id = 'nadie'", "",
       {"<span>Tipo:</span><span>Nota de venta</span>", "<span>Proveedor:</span><span>N/A</span>",
        "<span>Subtotal:</span><span>$20.00</span></div><div class=\"amount\">TOTAL: $24.00</div>"},
       {"Factura prov.", "Bodega:", "IVA:", "Descuento:", "Envio:"}},
      {"on credit", "paid_amount = 0", "DELETE FROM payment_purchases_local WHERE purchase_local_id = '{id}'",
       {"<div class=\"sep\"></div><div class=\"pr\"><span>Forma de pago:</span><span>A CREDITO</span></div>"
        "<div class=\"sep\"></div>"},
       {"Pagado:", "Saldo:", "Pagos:"}},
      {"paid more than the total", "paid_amount = 30", "", {"<span>Saldo:</span><span>$0.00</span>"}, {}},
      {"bank account without a row", "",
       "UPDATE payment_purchases_local SET bank_account_id = 9, payment_method_id = NULL WHERE purchase_local_id = "
       "'{id}'",
       {"<span>Efectivo (Banco #9)</span><span>$10.00</span>"}, {}},
      {"payment without bank account", "",
       "UPDATE payment_purchases_local SET bank_account_id = NULL WHERE purchase_local_id = '{id}'",
       {"<span>Transferencia</span><span>$10.00</span>"}, {"Banco", "("}},
      {"an unreadable line is left out", "",
       "UPDATE purchase_details_local SET quantity = 'x' WHERE local_id = '{id}-a'",
       {"<div class=\"sep\"></div><div class=\"pr\"><span>2.50x Producto</span>"}, {"Arroz"}},
      {"quantities near a whole number", "",
       "UPDATE purchase_details_local SET quantity = 0.99995 WHERE local_id = '{id}-b'",
       {"<span>2x Arroz &lt;saco&gt;</span>", "<span>1x Producto</span>"}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "p" + std::to_string(n++);
    insert_purchase(id, c.changes);
    // Runs after the insert because it edits the detail and payment rows that come with the
    // purchase; {id} stands for this case's purchase.
    if (*c.more_sql) sql(sql_for_record(c.more_sql, id));
    expect_html_parts(answer_text(call("build_purchase_ticket_html", purchase_request(id))), c.has, c.lacks);
  }
}

// Unlike the ticket, this page keeps the supplier invoice row when the number is NULL and puts a
// dash in it. It also shows the date as stored and spaces the quantity as 2 x.
TEST_F(PurchaseReceiptTest, A4Body) {
  insert_purchase("c1", "invoice_number = NULL");
  const std::string html = answer_text(call("build_purchase_a4_html", purchase_request("c1")));
  const std::string body =
      "</header><div class=\"box\"><div class=\"row\"><span>Fecha</span><span>2026-03-05T15:30:00Z</span></div>"
      "<div class=\"row\"><span>Tipo</span><span>Factura</span></div>"
      "<div class=\"row\"><span>Factura proveedor</span><span>—</span></div>"
      "<div class=\"row\"><span>Proveedor</span><span>Granos &amp; Co</span></div>"
      "<div class=\"row\"><span>Bodega</span><span>Bodega &amp; Centro</span></div></div>"
      "<div class=\"box\"><div class=\"row\"><span>2 x Arroz &lt;saco&gt;</span><span>$10.00</span></div>"
      "<div class=\"row\"><span>2.50 x Producto</span><span>$10.00</span></div></div>"
      "<div class=\"box\"><div class=\"row\"><span>Subtotal</span><span>$20.00</span></div>"
      "<div class=\"row\"><span>IVA</span><span>$3.00</span></div>"
      "<div class=\"row\"><span>Descuento</span><span>-$1.00</span></div>"
      "<div class=\"row\"><span>Envío</span><span>$2.00</span></div><div class=\"amount\">TOTAL: $24.00</div></div>"
      "<div class=\"box\"><div class=\"row\"><span>Transferencia (Pichincha)</span><span>$10.00</span></div>"
      "<div class=\"row\"><span>Pagado</span><span>$10.00</span></div>"
      "<div class=\"row\"><span>Saldo</span><span>$14.00</span></div></div></body></html>";
  EXPECT_NE(html.find("<h1>COMPROBANTE DE COMPRA</h1>"), std::string::npos);
  EXPECT_NE(html.find(body), std::string::npos) << html;
}

TEST_F(PurchaseReceiptTest, RefusalsAndReadFailures) {
  // Both rows exist, yet a deleted purchase and one of another company answer as not found in all
  // three commands.
  insert_purchase("gone", "deleted_at = 't'");
  insert_purchase("other", "empresa_id = 8");
  for (const char* command : {"print_purchase_ticket", "build_purchase_ticket_html", "build_purchase_a4_html"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(rejection_text(call(command, purchase_request("gone"))), "Compra no encontrada");
    EXPECT_EQ(rejection_text(call(command, purchase_request("other"))), "Compra no encontrada");
  }
  insert_purchase("c1");
  // The bank names are read together with the payments, so renaming this table fails that step.
  // The receipt is then refused instead of being printed without its payments.
  sql("ALTER TABLE banks_local RENAME TO banks_gone");
  const std::string error = rejection_text(call("build_purchase_ticket_html", purchase_request("c1")));
  EXPECT_EQ(error, "Error leyendo los pagos de la compra: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  EXPECT_EQ(rejection_text(call("print_purchase_ticket", purchase_request("c1"))), error);
  // The purchase gone would answer not found, so the printer error shows that the printer is
  // checked before the record.
  sql("UPDATE printer_settings SET printer_name = ''");
  EXPECT_EQ(rejection_text(call("print_purchase_ticket", purchase_request("gone"))), "No hay impresora configurada");
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace mq::printer_tests
