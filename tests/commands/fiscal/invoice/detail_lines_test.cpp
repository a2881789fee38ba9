/*
 * Checks how the stored lines of a sale become an invoice's detail block and its totals in cents.
 * add_lines() writes raw rows, details() builds from them against a grand total, and the tests
 * compare the JSON, the sums and the tax groups, or the refusal. The grand total is an input in
 * its own right: the bases come from the lines, and when the stored IVA disagrees, what the total
 * leaves above the bases is the tax to share out.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "commands/fiscal/invoice/sign_request.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

class InvoiceDetailLinesTest : public InvoiceFixture {
 protected:
  struct Line {
    std::string quantity;  // SQL literals, so a line can hold a text
    std::string total;
    std::string tax_net;
    std::string tax_percent;
    std::string discount_net = "0";
    std::int64_t product_id = 1;
    std::string code = "NULL";
    std::string name = "NULL";
  };
  // Line ids join the sale id and a counter, as in s1-1. unit_price and total_price are stored as
  // 0, so an expected unit price can only come from the total, the discount and the quantity.
  void add_lines(const std::string& sale, const std::vector<Line>& lines) {
    add_sale(sale, {});
    int n = 0;
    for (const auto& l : lines) {
      exec(fmt::format(
          "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
          "total_price, tax_net, tax_percent, discount_net, product_code, product_name, created_at, updated_at) "
          "VALUES ('{}-{}', '{}', 1, {}, {}, 0, {}, 0, {}, {}, {}, {}, {}, 'x', 'x')",
          sale, ++n, sale, l.product_id, l.quantity, l.total, l.tax_net, l.tax_percent, l.discount_net, l.code,
          l.name));
    }
  }
  Result<invoice::InvoiceDetails> details(const std::string& sale, double grand_total) {
    auto g = database().lock();
    return invoice::build_invoice_details(g.conn(), sale, grand_total);
  }
};

TEST_F(InvoiceDetailLinesTest, LinesAsTheSriReadsThem) {
  // Product 9 has a blank name and an empty code, which sends its line to the fallbacks SIN_CODIGO
  // and Producto.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, code, local_id, updated_at) VALUES "
       "(5, 1, 'Cafe remoto', 'C-REM', 'p-5', 'x'), (6, 1, 'Cafe local', 'C-LOC', '5', 'x'), "
       "(9, 1, '  ', '', 'p-9', 'x')");
  add_lines("s1", {
                      {"3", "9.0", "1.08", "12", "1.0", 5},                 // remote id wins over local id "5"
                      {"0", "2.0", "0", "0", "-1", 9},                      // no code anywhere, negative discount
                      {"1.1234567", "1.5", "0.18", "12.004", "0", 1, "' A1 '", "char(9)"},
                  });
  auto built = details("s1", 12.5 + 0.18 + 1.08);  // the stored IVA adds up
  ASSERT_TRUE(built.ok()) << built.error().message;
  ASSERT_EQ(built->detalles.size(), 3u);
  // The unit price is the one before discount: (9.0 + 1.0) / 3 = 3.333333 at six decimals, while
  // the line total stays at 9.0.
  EXPECT_EQ(json::write_value(built->detalles[0]),
            R"({"cantidad":3.0,"codigo_principal":"C-REM","descripcion":"Cafe remoto","descuento":1.0,)"
            R"("impuestos":[{"base_imponible":9.0,"codigo":"2","codigo_porcentaje":"2","tarifa":12.0,"valor":1.08}],)"
            R"("precio_total_sin_impuesto":9.0,"precio_unitario":3.333333})");
  // Quantity 0 cannot divide, so the total 2.0 stands as the unit price. The discount of -1 counts
  // as 0.
  EXPECT_EQ(json::write_value(built->detalles[1]),
            R"({"cantidad":0.0,"codigo_principal":"SIN_CODIGO","descripcion":"Producto","descuento":0.0,)"
            R"("impuestos":[{"base_imponible":2.0,"codigo":"2","codigo_porcentaje":"0","tarifa":0.0,"valor":0.0}],)"
            R"("precio_total_sin_impuesto":2.0,"precio_unitario":2.0})");
  // A name of a tab alone: the code describes the line.
  EXPECT_EQ(json::write_value(built->detalles[2]),
            R"({"cantidad":1.123457,"codigo_principal":"A1","descripcion":"A1","descuento":0.0,)"
            R"("impuestos":[{"base_imponible":1.5,"codigo":"2","codigo_porcentaje":"2","tarifa":12.004,"valor":0.18}],)"
            R"("precio_total_sin_impuesto":1.5,"precio_unitario":1.335165})");
  // 9.00 + 2.00 + 1.50 = 12.50. The discounts give 100 because the -1 is raised to 0 before
  // adding; otherwise they would cancel out.
  EXPECT_EQ(built->base_cents, 1250);
  EXPECT_EQ(built->discount_cents, 100);
  ASSERT_EQ(built->tax_groups.size(), 2u);
  EXPECT_EQ(built->tax_groups.at(0).base_cents, 200);
  // The rate 12.004 joins group 12, giving bases 900 + 150 and taxes 108 + 18, though its own line
  // still shows tarifa 12.004.
  EXPECT_EQ(built->tax_groups.at(12).base_cents, 1050);
  EXPECT_EQ(built->tax_groups.at(12).tax_cents, 126);
}

TEST_F(InvoiceDetailLinesTest, TaxGroupsAndApportionment) {
  // The stored IVA is 1.50 + 0.83 = 2.33 over bases of 19.50, so a total of 21.83 agrees to the
  // cent and the taxes are kept.
  add_lines("s1", {{"1", "10.0", "1.5", "15"}, {"1", "5.5", "0.83", "15"}, {"1", "4.0", "0", "0"}});
  auto kept = details("s1", 21.83);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->tax_groups.at(15).base_cents, 1550);
  EXPECT_EQ(kept->tax_groups.at(15).tax_cents, 233);
  EXPECT_EQ(kept->base_cents, 1950);

  // The stored IVA does not add up to the total: the total decides, the bases stay.
  auto apportioned = details("s1", 21.82);
  ASSERT_TRUE(apportioned.ok()) << apportioned.error().message;
  // 2182 - 1950 = 232, one cent below the stored 233.
  EXPECT_EQ(apportioned->tax_groups.at(15).tax_cents, 232);
  EXPECT_EQ(apportioned->tax_groups.at(15).base_cents, 1550);
  // The missing cent has to come off a line too, or the lines would no longer add up to their
  // group. The sum is of doubles, hence the tolerance.
  double line_taxes = 0;
  for (const auto& d : apportioned->detalles) line_taxes += d["impuestos"][0]["valor"].get<double>();
  EXPECT_NEAR(line_taxes, 2.32, 1e-9);
}

TEST_F(InvoiceDetailLinesTest, Refusals) {
  // Two rates are unknown here, 7 and 12.5, and the error names the one on the earlier line. The
  // total of 3 equals the bases, so it gives no other reason to refuse.
  add_lines("seven", {{"1", "1", "0", "15"}, {"1", "1", "0", "7"}, {"1", "1", "0", "12.5"}});
  add_lines("half", {{"1", "1", "0", "12.5"}});
  // Just outside what passes for 12%: 12.004 is accepted above, so the margin ends between the
  // two.
  add_lines("near", {{"1", "1", "0", "12.006"}});
  add_lines("text", {{"'dos'", "1", "0", "15"}});
  // A base of 10 against a total of 5 would leave a tax of -5.
  add_lines("short", {{"1", "10", "0", "15"}});
  // SQLite reads 9e999 as infinity, which is a number but has no value in cents.
  add_lines("endless discount", {{"1", "1", "0", "0", "9e999"}});
  // With no lines the sums are 0 and match the total of 0, so the refusal has to come from the
  // missing lines themselves.
  add_sale("empty", {});
  struct Case {
    const char* sale;
    double grand_total;
    const char* error;
  };
  const Case cases[] = {
      {"seven", 3, "La tarifa IVA 7% no tiene un código SRI conocido. Corrige el impuesto antes de enviar."},
      {"half", 1, "La tarifa IVA 12.5% no tiene un código SRI conocido. Corrige el impuesto antes de enviar."},
      {"near", 1, "La tarifa IVA 12.006% no tiene un código SRI conocido. Corrige el impuesto antes de enviar."},
      {"text", 1, "No se pudo leer la cantidad de un detalle de la venta: no es un número."},
      {"short", 5, "El total es menor que las bases fiscales."},
      {"endless discount", 1, "Importe del detalle fuera de rango."},
      {"empty", 0, "La venta no tiene detalles."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale);
    auto built = details(c.sale, c.grand_total);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message, c.error);
  }
}

}  // namespace
}  // namespace mq::testing
