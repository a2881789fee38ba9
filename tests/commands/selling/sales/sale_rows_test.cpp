// The sale record readers on small stored sales: the detail with its lines
// and payments, the A4 document rows of both layouts, the restock and lot
// lists, the restock's lot flag, the single-row reads of the cloud actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/selling/sales/operations.hpp"
#include "support/app_fixture.hpp"

namespace mq::sales {
namespace {

// Rows go in through raw SQL, so a test can store what a command would not write: blank names,
// NULLs, values of the wrong kind. Each helper takes the database lock for its own statement and
// gives it back on return. The tests therefore store everything first and take their own guard
// afterwards; SQL needed after that runs on the held connection, not through exec, which would ask
// for the lock again.
class SaleRowsTest : public testing::AppFixture {
 protected:
  // ASSERT_TRUE returns only from this helper. A bad statement marks the test as failed and prints
  // its SQL, but the test body runs on.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // A stored sale (and line) with plain values, then `changes` as a SET list.
  void add_sale(const std::string& local_id, const std::string& changes = "") {
    // The defaults leave 15 of 20 owing, for company 1, user 5 and client 0. The id is pasted
    // between quotes unescaped, so it must hold no apostrophe.
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
         "grand_total, paid_amount) VALUES ('" + local_id + "', 1, 5, 1, 0, '2026-05-04T10:00:00Z', 'c', 'u', 20, 5)");
    // Running as an UPDATE after the insert lets `changes` replace the defaults too, such as
    // empresa_id or paid_amount. Its text is SQL, so strings bring their own quotes. An empty list
    // is skipped because SET needs at least one column.
    if (!changes.empty()) exec("UPDATE sales SET " + changes + " WHERE local_id = '" + local_id + "'");
  }
  void add_line(const std::string& local_id, const std::string& changes) {
    // Lines belong to sale 's1' whatever the test, so that sale is the one to add. The line's id
    // doubles as its created_at, which gives d1, d2 and d3 rising creation values.
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, updated_at, created_at) VALUES ('" + local_id + "', 's1', 1, 10, 1, 2, 2, 2, 'u', '" +
         local_id + "')");
    // `changes` has no default here: an empty list would make the UPDATE a syntax error.
    exec("UPDATE sale_details SET " + changes + " WHERE local_id = '" + local_id + "'");
  }
};

TEST_F(SaleRowsTest, DetailHeaderNamesTheClientAndNeverOwesBelowZero) {
  // The user's remote_id 5 matches the user_id that add_sale stores; created_by gets its "Ana"
  // through it.
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
       "VALUES (5, 1, 'Ana', 'h', 'l', 'u')");
  exec("INSERT INTO clients_local (local_id, empresa_id, name, updated_at) VALUES ('cl1', 1, 'Lucía', 'u')");
  add_sale("s1");
  // Paid 25 of 20 is below zero even before the retention of 3, so the balance must stop at 0.
  add_sale("s2", "client_local_id = 'cl1', paid_amount = 25, retention_amount = 3");
  add_sale("s3", "empresa_id = 2");
  add_sale("s4", "deleted_at = 'x'");
  auto guard = database().lock();
  auto& c = guard.conn();

  // No client is stored on s1, so the name is the walk-in one. The balance is 20 - 5 = 15.
  const auto walk_in = read_sale_detail_header(c, "s1", 1).value();
  ASSERT_TRUE(walk_in);
  EXPECT_EQ(walk_in->client_name, "CONSUMIDOR FINAL");
  EXPECT_EQ(walk_in->created_by, "Ana");
  EXPECT_DOUBLE_EQ(walk_in->balance, 15);
  EXPECT_EQ(walk_in->sri_state, "PENDIENTE");

  const auto overpaid = read_sale_detail_header(c, "s2", 1).value();
  ASSERT_TRUE(overpaid);
  EXPECT_EQ(overpaid->client_name, "Lucía");
  EXPECT_DOUBLE_EQ(overpaid->retention_amount, 3);
  EXPECT_DOUBLE_EQ(overpaid->balance, 0);

  // value() unwraps a read that succeeded; the optional inside is empty. Another company's sale, a
  // deleted one and an unknown id all look the same to the caller.
  EXPECT_FALSE(read_sale_detail_header(c, "s3", 1).value()) << "another company's sale";
  EXPECT_FALSE(read_sale_detail_header(c, "s4", 1).value()) << "a deleted sale";
  EXPECT_FALSE(read_sale_detail_header(c, "nope", 1).value());
  // What is owed is read past company and deletion.
  EXPECT_EQ(read_sale_owed(c, "s3").value().cents, 1500);
  EXPECT_EQ(read_sale_owed(c, "s4").value().cents, 1500);
  // An unknown sale is an error here, while the header read answers it with an empty optional.
  EXPECT_EQ(read_sale_owed(c, "nope").error().message, "Venta no encontrada");

  // SQLite keeps a blob as a blob whatever the column's declared type, so the date can no longer
  // be read as text. The update comes last because it spoils s1 for the reads above.
  ASSERT_TRUE(c.exec("UPDATE sales SET date = X'00' WHERE local_id = 's1'").ok());
  EXPECT_FALSE(read_sale_detail_header(c, "s1", 1).ok()) << "a column of another kind fails the read";
}

TEST_F(SaleRowsTest, DetailLinesAndPaymentsFallBackToTheCatalogueAndTheirNames) {
  add_sale("s1");
  // Product 11 has a blank name and no code, so a line that falls back to it finds nothing usable
  // there either.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, code, updated_at) VALUES (10, 1, 'Arroz', 'A1', 'u'),"
       " (11, 1, '  ', NULL, 'u')");
  add_line("d1", "product_name = '  ', product_code = ''");
  add_line("d2", "product_id = 11, product_name = ''");
  add_line("d3", "product_name = 'Propio', product_code = 'P9'");
  add_line("d4", "quantity = 'mucho'");  // does not fit its kind: left out
  exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, updated_at) VALUES (901, 1, 'Efectivo', 'u')");
  // Both name columns of the bank are unusable, which leaves its id for the label: "Banco #7".
  exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) VALUES (7, 1, '', NULL, 'u')");
  exec("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, bank_account_id, "
       "montant, created_at, updated_at, deleted_at) VALUES "
       "('p1', 's1', 1, '2026-05-04T10:00:00Z', 901, NULL, 3, 'c', 'u', NULL), "
       "('p2', 's1', 1, '2026-05-04T11:00:00Z', 99, 7, 2, 'c', 'u', NULL), "
       "('p3', 's1', 1, '2026-05-04T12:00:00Z', 901, NULL, 9, 'c', 'u', 'x')");
  auto guard = database().lock();
  auto& c = guard.conn();

  const auto lines = read_sale_detail_lines(c, "s1").value();
  // Four lines were stored and d4 is missing, yet the read succeeds. One unreadable line does not
  // cost the caller the others, unlike the header, where one bad column fails the read.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].product_name, "Arroz");
  EXPECT_EQ(lines[0].product_code, "A1");
  // d2 goes through both steps: its own name is empty, the catalogue's is only spaces, so the
  // fixed word is used. A missing code has no such word and stays empty.
  EXPECT_EQ(lines[1].product_name, "Producto");
  EXPECT_EQ(lines[1].product_code, std::nullopt);
  EXPECT_EQ(lines[2].product_name, "Propio");
  EXPECT_EQ(lines[2].product_code, "P9");

  const auto payments = read_sale_detail_payments(c, "s1").value();
  // The deleted p3 is left out, and p2 of 11:00 comes before p1 of 10:00: the latest payment is
  // first.
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].local_id, "p2");
  // Method 99 has no row, hence the fixed word. A payment without a bank account, p1 below, gets
  // no bank label at all.
  EXPECT_EQ(payments[0].payment_method_name, "Desconocido");
  EXPECT_EQ(payments[0].bank_name, "Banco #7");
  EXPECT_EQ(payments[1].payment_method_name, "Efectivo");
  EXPECT_EQ(payments[1].bank_name, std::nullopt);
}

TEST_F(SaleRowsTest, A4ReferenceFallsBackFromDocumentToReferenceToLocalId) {
  // An empty doc_name counts as none, so the remote reference is next in line.
  add_sale("s1", "doc_name = '', remote_ref = '00042'");
  add_sale("remote-sale-9911");
  add_sale("abcdefghijk", "doc_name = '001-001-000000007'");
  add_sale("zyxwvutsrq");
  auto guard = database().lock();
  auto& c = guard.conn();
  EXPECT_EQ(read_sale_a4_header(c, "s1").value()->document_ref, "00042");
  // With neither document nor reference the local id is used. "remote-sale-9911" gives its last
  // part after "#ORD-", while a plain id such as "zyxwvutsrq" is cut to its first eight
  // characters, "zyxwvuts".
  EXPECT_EQ(read_sale_a4_header(c, "remote-sale-9911").value()->document_ref, "#ORD-9911");
  EXPECT_EQ(read_sale_a4_header(c, "abcdefghijk").value()->document_ref, "001-001-000000007");
  EXPECT_EQ(read_sale_a4_header(c, "zyxwvutsrq").value()->document_ref, "#zyxwvuts");
  EXPECT_EQ(read_sale_a4_header(c, "zyxwvutsrq").value()->client_name, "CONSUMIDOR FINAL");
  EXPECT_TRUE(read_sale_a4_rows(c, "zyxwvutsrq", false).value().empty());
}

TEST_F(SaleRowsTest, A4RowsOfBothLayoutsEscapeCodeAndName) {
  add_sale("s1");
  // The doubled apostrophe is SQL quoting: the stored name is Té "fino" d'oro, with one of each
  // character the rows must escape.
  add_line("d1", "product_code = '<A&1>', product_name = 'Té \"fino\" d''oro', quantity = 1.5, "
                 "unit_price = 20, discount_net = 5, tax_net = 2.25, total_price = 17.25, snapshot_base_original = 20");
  add_line("d2", "quantity = 3, unit_price = 2.5, discount_net = 0.75, total_price = 6.75");
  // The custom code and name win over the product's: 'X' must not show in the row.
  add_line("d3", "custom_code = 'C2', custom_name = 'Propio', product_code = 'X', quantity = 2, unit_price = 1, "
                 "total_price = 2");
  auto guard = database().lock();
  auto& c = guard.conn();

  // d2 has no name, and no catalogue product is stored, so it prints "Producto" with an empty code
  // cell. Its unset tax prints as $0.00.
  const std::vector<std::string> plain = {
      "<tr><td>&lt;A&amp;1&gt;</td><td>Té &quot;fino&quot; d&#39;oro</td><td>1.50</td><td>$20.00</td><td>$5.00</td>"
      "<td>$2.25</td><td>$17.25</td></tr>",
      "<tr><td></td><td>Producto</td><td>3.00</td><td>$2.50</td><td>$0.75</td><td>$0.00</td><td>$6.75</td></tr>",
      "<tr><td>C2</td><td>Propio</td><td>2.00</td><td>$1.00</td><td>$0.00</td><td>$0.00</td><td>$2.00</td></tr>"};
  EXPECT_EQ(read_sale_a4_rows(c, "s1", false).value(), plain);

  // This layout shows the discount as a percentage. d1 takes it from the stored original base, 5 /
  // 20 = 25.00, not from 1.5 x 20. d2 has no such base and uses quantity by price: 0.75 / (3 x
  // 2.5) = 10.00.
  const std::vector<std::string> weight = {
      "<tr><td class=\"r\">1.50</td><td class=\"r\">1</td><td>&lt;A&amp;1&gt;</td>"
      "<td>Té &quot;fino&quot; d&#39;oro</td><td class=\"r\">$20.00</td><td class=\"r\">25.00</td>"
      "<td class=\"r\">$17.25</td></tr>",
      "<tr><td class=\"r\">3.00</td><td class=\"r\">1</td><td></td><td>Producto</td><td class=\"r\">$2.50</td>"
      "<td class=\"r\">10.00</td><td class=\"r\">$6.75</td></tr>",
      "<tr><td class=\"r\">2.00</td><td class=\"r\">1</td><td>C2</td><td>Propio</td><td class=\"r\">$1.00</td>"
      "<td class=\"r\">0.00</td><td class=\"r\">$2.00</td></tr>"};
  EXPECT_EQ(read_sale_a4_rows(c, "s1", true).value(), weight);
}

TEST_F(SaleRowsTest, WeightTextDropsOneTrailingZero) {
  const struct {
    double value;
    // The texts fit three decimals with at most one final zero dropped: 1.5 is 1.500 and becomes
    // "1.50", 2 becomes "2.00", and 0.125 keeps all three.
    const char* text;
  } cases[] = {{1.5, "1.50"}, {2, "2.00"}, {0.125, "0.125"}, {1.25, "1.25"}, {0, "0.00"}, {10.1, "10.10"}};
  for (const auto& c : cases) EXPECT_EQ(format_decimal_trim_zero(c.value), c.text) << c.value;
}

TEST_F(SaleRowsTest, RestockLinesCarryTheirSaleUnitAndLotsComeInDrawingOrder) {
  add_sale("s1");
  add_line("d1", "quantity = 2, sale_unit_id = 4");
  add_line("d2", "product_id = 11, quantity = 1.5");
  // 'empty' has nothing on hand and 'other' belongs to product 12, so neither may appear among the
  // lots of product 10.
  exec("INSERT INTO product_dates_local (local_id, product_id, lote, expiration_date, qty, updated_at) VALUES "
       "('late', 10, 'L1', '2027-01-01', 5, 'u'), ('empty', 10, 'L2', '2026-01-01', 0, 'u'), "
       "('soon', 10, 'L3', '2026-06-01', 2, 'u'), ('other', 12, 'L4', '2026-01-01', 9, 'u')");
  auto guard = database().lock();
  auto& c = guard.conn();

  auto restock = read_restock_lines(c, "s1").value();
  ASSERT_EQ(restock.size(), 2u);
  // Sorting by product keeps the indexes below independent of the order in which the read returns
  // the lines.
  std::sort(restock.begin(), restock.end(), [](const auto& a, const auto& b) { return a.product_id < b.product_id; });
  EXPECT_EQ(restock[0].product_id, 10);
  EXPECT_DOUBLE_EQ(restock[0].quantity, 2);
  EXPECT_EQ(restock[0].sale_unit_id, 4);
  EXPECT_EQ(restock[1].sale_unit_id, std::nullopt);

  const auto ids = [](const std::vector<LotOnHand>& lots) {
    std::vector<std::string> out;
    for (const auto& lot : lots) out.push_back(lot.local_id);
    return out;
  };
  // With true the lot that expires first is drawn first, 2026-06-01 before 2027-01-01. With false
  // the two come the other way round, which is also how they were inserted.
  EXPECT_EQ(ids(read_lots_to_draw(c, 10, true).value()), (std::vector<std::string>{"soon", "late"}));
  EXPECT_EQ(ids(read_lots_to_draw(c, 10, false).value()), (std::vector<std::string>{"late", "soon"}));
}

TEST_F(SaleRowsTest, RestockLotFlagOfAnyProduct) {
  exec("INSERT INTO products_local (remote_id, empresa_id, name, type_product, sinLote, updated_at) "
       "VALUES (901, 1, 'Agua 500 ml', '1', 1, 'u')");
  exec("INSERT INTO products_local (remote_id, empresa_id, name, type_product, is_active, sinLote, deleted_at, "
       "updated_at) VALUES (902, 1, 'Servicio', NULL, 0, 0, 'd', 'u')");
  auto guard = database().lock();
  auto& c = guard.conn();
  const auto lots = read_restock_lot_flag(c, 901).value();
  ASSERT_TRUE(lots);
  EXPECT_EQ(lots->sin_lote, 1);
  EXPECT_EQ(lots->type_product, "1");
  const auto inactive = read_restock_lot_flag(c, 902).value();
  ASSERT_TRUE(inactive) << "an inactive, deleted product is still put back";
  EXPECT_EQ(inactive->sin_lote, 0);
  // A NULL type reads as empty text, so an optional without a value means only that the product
  // has no row, as with 903.
  EXPECT_EQ(inactive->type_product, "");
  EXPECT_FALSE(read_restock_lot_flag(c, 903).value());
}

TEST_F(SaleRowsTest, SingleRowReadsTellNoRowFromAnUnreadableRow) {
  add_sale("s1", "remote_id = 77, clave_acceso = 'K', rucadicional_id = 3, client_local_id = 'cl9'");
  add_sale("s2", "empresa_id = 2");
  auto guard = database().lock();
  auto& c = guard.conn();
  const auto annul = read_sale_annulment(c, "s1", 1).value();
  ASSERT_TRUE(annul);
  EXPECT_EQ(annul->clave_acceso, "K");
  EXPECT_EQ(annul->rucadicional_id, 3);
  EXPECT_EQ(annul->client_local_id, "cl9");
  EXPECT_FALSE(read_sale_annulment(c, "s2", 1).value());
  EXPECT_TRUE(read_sale_to_cancel(c, "s2").value()) << "the cancel read filters no company";
  EXPECT_EQ(read_sale_cloud_context(c, "s1", 1).value()->remote_id, 77);

  // The column now holds text that is no number. Reads that take client_id fail instead of
  // reporting no sale, though the cloud context read of this same row succeeded just above.
  ASSERT_TRUE(c.exec("UPDATE sales SET client_id = 'nadie' WHERE local_id = 's1'").ok());
  EXPECT_FALSE(read_sale_cloud_context(c, "s1", 1).ok());
  EXPECT_FALSE(read_sale_annulment_rules(c, "s1", 1).ok());
  EXPECT_TRUE(read_sale_deletion_guard(c, "s1", 1).value()) << "it does not read the client";
}

// Each read of a cloud action takes its own columns of a live sale.
TEST_F(SaleRowsTest, CloudActionReadsTakeTheirColumnsOfALiveSale) {
  add_sale("s1",
           "remote_id = 77, doc_name = '001-001-000000009', remote_ref = '00042', clave_acceso = 'K49', "
           "numero_autorizacion = 'N1', sub_total = 17.5, tax_net = 2.5");
  exec("INSERT INTO sale_documents (local_id, ride_pdf, xml_autorizado) VALUES ('s1', 'pdf', '<x/>')");
  // s2 has a cloud id as well, so its empty answers below do not come from lacking one.
  add_sale("s2", "remote_id = 78, deleted_at = 'x'");
  auto guard = database().lock();
  auto& c = guard.conn();

  const auto source = read_sale_retention_source(c, "s1").value();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->remote_id, 77);
  EXPECT_EQ(source->date, "2026-05-04T10:00:00Z");
  EXPECT_EQ(source->doc_name, "001-001-000000009");
  EXPECT_EQ(source->remote_ref, "00042");
  EXPECT_DOUBLE_EQ(source->sub_total, 17.5);
  EXPECT_DOUBLE_EQ(source->tax_net, 2.5);
  // The total is add_sale's default of 20, which the 17.5 and 2.5 stored above add up to.
  EXPECT_DOUBLE_EQ(source->grand_total, 20);

  const auto whatsapp = read_sale_whatsapp(c, "s1").value();
  ASSERT_TRUE(whatsapp);
  EXPECT_EQ(whatsapp->ride_pdf, "pdf");
  EXPECT_EQ(whatsapp->numero_autorizacion, "N1");
  EXPECT_DOUBLE_EQ(whatsapp->grand_total, 20);
  EXPECT_EQ(whatsapp->date, "2026-05-04T10:00:00Z");

  const auto xml = read_sale_xml_sri(c, "s1").value();
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->doc_name, "001-001-000000009");
  EXPECT_EQ(xml->xml_autorizado, "<x/>");
  EXPECT_EQ(xml->remote_id, 77);
  EXPECT_EQ(xml->clave_acceso, "K49");

  const auto doc = read_sale_remote_doc(c, "s1").value();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->remote_id, 77);
  EXPECT_EQ(doc->doc_name, "001-001-000000009");
  const auto key = read_sale_remote_access_key(c, "s1").value();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->clave_acceso, "K49");

  EXPECT_FALSE(read_sale_retention_source(c, "s2").value());
  EXPECT_FALSE(read_sale_whatsapp(c, "s2").value());
  EXPECT_FALSE(read_sale_xml_sri(c, "s2").value());
  EXPECT_FALSE(read_sale_remote_doc(c, "s2").value());
  EXPECT_FALSE(read_sale_remote_access_key(c, "s2").value());
}

}  // namespace
}  // namespace mq::sales
