// Best-selling products, promotions on lines, the electronic documents by
// state, and the four workshop reports.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Stores sales, document lines and workshop orders as database rows, runs one report over a fixed
// date range and compares the answered JSON with literal expected text. SetUp fixes the local zone
// before a row is stored, and line() adds one sale line whose two amount columns agree, so a test
// can vary names, quantities and promotions alone. The expected rows are worked out by hand from
// the stored figures, which means that changing one inserted number usually shifts a total, a
// share and a card together.
class DocumentReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal assertion inside the base SetUp only returns from that function, so without this
    // check the setup here would go on over a half-built fixture.
    if (HasFatalFailure()) return;
    set_zone("America/Guayaquil");
  }
  // The sale row itself must be stored separately. A null product_id or name stays null in the
  // row, and a non-null promotion, even a blank one, also gives the line a net discount of 0.5.
  void line(const std::string& sale, const std::string& id, const json::Json& product_id, const json::Json& name,
            double quantity, double amount, const json::Json& promotion = nullptr) {
    row("sale_details", {{"local_id", id}, {"sale_local_id", sale}, {"product_id", product_id},
                         {"product_name", name}, {"quantity", quantity}, {"total_price", amount}, {"total", amount},
                         {"promotion_name", promotion}, {"discount_net", promotion.is_null() ? 0 : 0.5}});
  }
};

TEST_F(DocumentReportsTest, TopProductsRanksByTheChosenWordOverTheListedRows) {
  row("products_local", {{"remote_id", 1}, {"name", "Pan"}, {"category_id", 3}});
  row("products_local", {{"remote_id", 2}, {"name", "Leche"}, {"category_id", 3}});
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T12:00:00Z"}});
  line("s1", "a", 1, "Pan", 2.5, 1);
  line("s1", "b", 2, "Leche", 3.5, 7);
  // Product 9 has no catalogue row and its lines have no name, so the report falls back to
  // "Producto". Its two lines of 2 merge into one row with quantity 4 and amount 4.00.
  line("s1", "c", 9, nullptr, 2, 2);
  line("s1", "d", 9, nullptr, 2, 2);
  struct Case {
    const char* label;
    json::Json params;
    const char* title;
    const char* rows;
    const char* top_card;
  };
  // Shares come from the unrounded figures. By quantity the total is 2.5 + 3.5 + 4 = 10, giving
  // 25.0, 35.0 and 40.0, although 2.5 is shown as "2" and 3.5 as "4". By amount the total is 12,
  // so Leche has 7 / 12 = 58.3. "sort" is read when "metric" is absent; a "metric" of "Monto"
  // matches no known word, yet still keeps "sort" from being used, so the ranking is by quantity.
  // The category filter drops product 9 and shrinks the total to 6, so Leche's share becomes 3.5 /
  // 6 = 58.3.
  const Case cases[] = {
      {"by quantity", nullptr, "Productos más vendidos (por cantidad)",
       R"j([["Producto","4","4.00","40.0"],["Leche","4","7.00","35.0"],["Pan","2","1.00","25.0"]])j",
       R"j({"label":"Top 10 por cantidad","value":"100.0%","hint":"del total del período","tone":"neutral"})j"},
      {"by amount", {{"metric", "monto"}}, "Productos más vendidos (por monto)",
       R"j([["Leche","4","7.00","58.3"],["Producto","4","4.00","33.3"],["Pan","2","1.00","8.3"]])j",
       R"j({"label":"Top 10 por monto","value":"100.0%","hint":"del total del período","tone":"neutral"})j"},
      {"the sort word", {{"sort", "monto"}}, "Productos más vendidos (por monto)", nullptr, nullptr},
      {"another case", {{"metric", "Monto"}, {"sort", "monto"}}, "Productos más vendidos (por cantidad)", nullptr,
       nullptr},
      {"category", {{"category_id", 3}}, "Productos más vendidos (por cantidad)",
       R"j([["Leche","4","7.00","58.3"],["Pan","2","1.00","41.7"]])j", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto doc = report("top_products", "2025-03-01", "2025-03-31", c.params);
    EXPECT_EQ(doc["title"], c.title);
    // A null expectation leaves that part unchecked, so the cases about choosing the word compare
    // only the title.
    if (c.rows) expect_same_json(doc["rows"], c.rows);
    if (c.top_card) expect_same_json(doc["cards"][1], c.top_card);
  }
}

TEST_F(DocumentReportsTest, PromotionsGroupByTheNameOnTheLine) {
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T12:00:00Z"}});
  row("sales", {{"local_id", "s2"}, {"date", "2025-03-06T12:00:00Z"}});
  // "2x1" appears on one line in each of two sales: 2 sales, 2 + 1 = 3 units, 0.5 + 0.5 = 1.00
  // discounted and 3 + 1.5 = 4.50 sold.
  line("s1", "a", 1, "Pan", 2, 3, "2x1");
  line("s2", "b", 1, "Pan", 1, 1.5, "2x1");
  // Blank and empty names count as no promotion. Both lines still carry a discount of 0.5, so
  // letting them in would show up as extra rows.
  line("s2", "c", 2, "Leche", 1, 4, "  ");
  line("s2", "d", 2, "Leche", 1, 4, "");
  expect_same_json(report("promotions", "2025-03-01", "2025-03-31"), R"j({"title":"Promociones aplicadas",
    "columns":["Promoción","N° Ventas","Unidades","Descontado","Vendido"],"rows":[["2x1","2","3.00","1.00","4.50"]],
    "total":1,
    "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"text","align":"right"},
                   {"kind":"money","align":"right"},{"kind":"money","align":"right"}]})j");
}

TEST_F(DocumentReportsTest, ElectronicDocumentsAreClassedByTheirState) {
  row("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}, {"dni", "0912345678"}});
  const auto sale = [&](const std::string& id, const json::Json& extra) {
    json::Json values{{"local_id", id}, {"date", "2025-03-05T12:00:00Z"}, {"receipt_type", "01"}, {"sub_total", 10},
                      {"tax_net", 1.5}, {"grand_total", 11.5}};
    // The extra values are copied last so that they replace the defaults: s5 changes its receipt
    // type this way, and s6 both its type and its date.
    for (const auto& [k, v] : extra.items()) values[k] = v;
    row("sales", values);
  };
  // The client is found through the local id here and through the remote id 5 in s2; both must
  // lead to Ana. The 49-digit authorisation number is expected to be cut short with an ellipsis.
  sale("s1", {{"sri_state", "AUTORIZADO"}, {"doc_name", "001-001-000000001"}, {"client_local_id", "c1"},
              {"numero_autorizacion", std::string(49, '7')}});
  // With no document name, the number is built from the sequence, 123 becoming 001-001-000000123.
  // With no state the document counts as PENDIENTE.
  sale("s2", {{"sri_secuencial", 123}, {"client_id", 5}});
  // A deleted sale stays listed when it was rejected, while the deleted but authorised s4 does not
  // appear. Having no document name or sequence, this one shows its remote reference.
  sale("s3", {{"sri_state", "RECHAZADO"}, {"deleted_at", "x"}, {"remote_ref", "R-3"}});
  sale("s4", {{"sri_state", "AUTORIZADO"}, {"deleted_at", "x"}});
  // Receipt type "00" is not an electronic document for this report, so the sale is absent from
  // the rows and from the count of 5.
  sale("s5", {{"receipt_type", "00"}});
  // Nothing but the local id is left to name this document, so "s6" appears in the number column.
  sale("s6", {{"sri_state", "ANULADO"}, {"receipt_type", "03"}, {"date", "2025-03-04T12:00:00Z"}});
  // The credit note comes from the returns table. It has no state and is shown as EMITIDO, which
  // the cards count together with AUTORIZADO.
  row("sale_returns_local", {{"local_id", "nc1"}, {"sale_local_id", "s1"}, {"date", "2025-03-06T12:00:00Z"},
                             {"receipt_type", "04"}, {"ref", "NC-1"}, {"client_id", 5}, {"sub_total", 2},
                             {"tax_net", 0.25}, {"grand_total", 2.25}});
  const auto doc = report("fe_invoices", "2025-03-01", "2025-03-31");
  expect_same_json(doc["rows"], R"j([
    ["2025-03-06","Nota Crédito","NC-1","Ana","0912345678","2.00","0.25","2.25","EMITIDO",""],
    ["2025-03-05","Factura","R-3","Consumidor Final","","10.00","1.50","11.50","RECHAZADO",""],
    ["2025-03-05","Factura","001-001-000000123","Ana","0912345678","10.00","1.50","11.50","PENDIENTE",""],
    ["2025-03-05","Factura","001-001-000000001","Ana","0912345678","10.00","1.50","11.50","AUTORIZADO","777777777777777…"],
    ["2025-03-04","Liq. Compra","s6","Consumidor Final","","10.00","1.50","11.50","ANULADO",""]])j");
  // Authorised is 11.50 from s1 plus 2.25 from the credit note, 13.75, which is also the report's
  // total. Pending counts s2 and the rejected s3. The annulled s6 adds to the count of documents
  // but not to the money.
  expect_same_json(doc["cards"], R"j([
    {"label":"Autorizado","value":"$13.75","hint":"AUTORIZADO + EMITIDO","tone":"good"},
    {"label":"Anulados","value":"1","tone":"bad"},
    {"label":"Pendientes","value":"2","hint":"PENDIENTE / RECHAZADO","tone":"warn"},
    {"label":"Total comprobantes","value":"5","tone":"neutral"}])j");
  EXPECT_EQ(doc["total"], 13.75);
  // With nothing in the period the four cards are still answered, and their good, bad and warn
  // tones all fall back to neutral.
  expect_same_json(report("fe_invoices", "2025-04-01", "2025-04-30")["cards"], R"j([
    {"label":"Autorizado","value":"$0.00","hint":"AUTORIZADO + EMITIDO","tone":"neutral"},
    {"label":"Anulados","value":"0","tone":"neutral"},
    {"label":"Pendientes","value":"0","hint":"PENDIENTE / RECHAZADO","tone":"neutral"},
    {"label":"Total comprobantes","value":"0","tone":"neutral"}])j");
}

TEST_F(DocumentReportsTest, WorkshopOrdersBilledByTheirEndDateAllByTheirStart) {
  row("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}});
  row("vehicles_local", {{"local_id", "v1"}, {"plate", "ABC-123"}});
  // These sales are all dated inside the period, so an order left out below is left out because of
  // its own dates or deletion, not because of its sale.
  for (const char* sale : {"s1", "s2", "s4", "s5"}) row("sales", {{"local_id", sale}, {"date", "2025-03-05"}});
  row("work_order_statuses_local", {{"local_id", "st1"}, {"name", "Entregada"}});
  const auto order = [&](const std::string& id, std::int64_t number, const json::Json& extra) {
    json::Json values{{"local_id", id}, {"number", number}, {"start_date", "2025-03-05"}, {"sub_total", 10},
                      {"grand_total", 11.5}, {"status_local_id", "st1"}};
    for (const auto& [k, v] : extra.items()) values[k] = v;
    row("work_orders_local", values);
  };
  order("w1", 1, {{"sale_local_id", "s1"}, {"client_local_id", "c1"}, {"vehicle_local_id", "v1"}});
  // Started in March but ended in April: it is missing from the profit and client reports, yet
  // counted by the status report, which goes by the start date.
  order("w2", 2, {{"sale_local_id", "s2"}, {"end_date", "2025-04-02"}});
  // No sale, so it is not billed. Its status id matches no stored status, and the status report
  // puts it under "Abierta".
  order("w3", 3, {{"status_local_id", "st0"}, {"client_id", 77}});
  // With no end date, the start date places it in the period. Client 78 is not stored, so the
  // client report files it under "Sin cliente".
  order("w4", 4, {{"sale_local_id", "s4"}, {"sub_total", 0}, {"client_id", 78}, {"grand_total", 2}});
  order("w5", 5, {{"deleted_at", "x"}, {"sale_local_id", "s5"}});
  row("work_order_details_local", {{"work_order_local_id", "w1"}, {"product_id", 1}, {"product_name", "Aceite"},
                                   {"type_product", "1"}, {"quantity", 2}, {"unit_cost", 1.5}, {"total", 6}});
  row("work_order_details_local", {{"work_order_local_id", "w1"}, {"product_id", 2}, {"product_name", "Mano de obra"},
                                   {"type_product", "6"}, {"quantity", 1}, {"unit_cost", 0}, {"total", 4}});
  row("work_order_details_local", {{"work_order_local_id", "w4"}, {"product_id", 1}, {"product_name", "Aceite"},
                                   {"type_product", "1"}, {"quantity", 1}, {"unit_cost", 1.5}, {"total", 3}});
  struct Case {
    const char* type;
    const char* rows;
    double total;
  };
  // Profit: OT-1 earns 10 - 2 × 1.5 = 7.00, or 70.0%; OT-4 has revenue 0 and cost 1.50, so its
  // margin is a dash, and the total is 7 - 1.5 = 5.5. By status, the three "Entregada" orders give
  // 11.5 + 11.5 + 2 = 25.00. Parts merge across the orders w1 and w4: Aceite has 2 + 1 = 3 units
  // for 6 + 3 = 9.00.
  const Case cases[] = {
      {"workshop_profit",
       R"j([["OT-4","","","0.00","1.50","-1.50","—"],["OT-1","ABC-123","Ana","10.00","3.00","7.00","70.0%"]])j",
       5.5},
      {"workshop_by_status", R"j([["Entregada","3","25.00"],["Abierta","1","11.50"]])j", 36.5},
      {"workshop_top_parts", R"j([["Aceite","Repuesto","3.00","9.00"],["Mano de obra","Servicio","1.00","4.00"]])j",
       13},
      {"workshop_by_client", R"j([["Ana","1","11.50"],["Sin cliente","1","2.00"]])j", 13.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto doc = report(c.type, "2025-03-01", "2025-03-31");
    expect_same_json(doc["rows"], c.rows);
    EXPECT_EQ(doc["total"], c.total);
    EXPECT_FALSE(doc.contains("cards"));
    EXPECT_FALSE(doc.contains("note"));
  }
}

}  // namespace
}  // namespace mq::testing
