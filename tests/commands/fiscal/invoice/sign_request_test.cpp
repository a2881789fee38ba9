/*
 * Builds the request that has an invoice signed from rows in a test database, then compares its
 * body, URL, token and document name with expected values. The fixture seeds issuer, client and
 * payment method, invoice_sale adds a sale with three lines, and build reads them back into a
 * request. Numbering depends on sync_mode: a local build stores the number it takes on the sale
 * row, where a later build of that sale finds it. Tests change rows between builds, so the order
 * of their statements matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>
#include <fmt/format.h>

#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "commands/fiscal/invoice/sign_request.hpp"
#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

class InvoiceSignRequestTest : public InvoiceFixture {
 protected:
  void SetUp() override {
    InvoiceFixture::SetUp();
    // A fatal assertion inside the base SetUp returns only from that function, so this one has to
    // check for it before writing to a database that may not be ready.
    if (HasFatalFailure()) return;
    set_meta("cloud_access_token", "header.payload.sig");
    // Both trailing slashes have to go before the path is joined, since the expected URL has a
    // single slash between api and invoice.
    set_meta("cloud_base_url", "http://127.0.0.1:9/api//");
    // The outer spaces and mixed case of tipo_sri must not matter: the body is still expected to
    // carry the full RIMPE wording in regimen.
    exec("UPDATE issuers_local SET comercial_name = 'Tienda', tipo_sri = ' rimpe Negocio Popular ', "
         "dir_matriz = 'Av. Ñ', mandatory_accounting = 'NO' WHERE issuer_type = 'sridata'");
    // dni_kind holds only spaces and gives no usable kind, yet the ten-digit dni is expected to
    // come out as tipo_identificacion 05.
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, adresse, created_at, updated_at) "
         "VALUES ('c-1', 40, 1, 'José Pérez', '0912345678', '  ', NULL, 'x', 'x')");
    exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, billing_method_code, updated_at) VALUES "
         "(3003, 1, 'Tarjeta', '19', 'x')");
  }
  // A sale with lines at 15 %, 0 % and 13 %, dated early on the 10th (the
  // 9th in Guayaquil), total `grand_total`.
  void invoice_sale(const std::string& local_id, double grand_total, const std::string& client = "NULL") {
    add_sale(local_id, {.estab = std::nullopt, .pto = std::nullopt});
    // The client is pasted in as raw SQL, so NULL stays a null and an id must arrive with its own
    // quotes, as 'c-1' does.
    exec(fmt::format("UPDATE sales SET date = '2026-03-10T03:00:00Z', grand_total = {}, client_local_id = {} "
                     "WHERE local_id = '{}'",
                     grand_total, client, local_id));
    int n = 0;
    // Each string fills total, tax_net and tax_percent, in that order. The nets add up to 15.0 and
    // the taxes to 1.63, which gives 16.63.
    for (const char* line : {"10.0, 1.5, 15", "4.0, 0, 0", "1.0, 0.13, 13"}) {
      exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                       "unit_price, total, tax_net, tax_percent, total_price, created_at, updated_at) "
                       "VALUES ('{0}-{1}', '{0}', 1, 1, 1, 0, {2}, 0, 'x', 'x')",
                       local_id, ++n, line));
    }
  }
  // Stops at the first step that fails and hands back its error. The guard is a local, so one lock
  // covers all three steps and is released before the caller runs its next statement.
  Result<invoice::InvoiceSignRequest> build(const std::string& local_id) {
    auto g = database().lock();
    auto sale = invoice::read_invoice_sale_row(RequestCtx::local(), g.conn(), local_id);
    if (!sale.ok()) return std::move(sale).error();
    auto details = invoice::build_invoice_details(g.conn(), local_id, sale->grand_total);
    if (!details.ok()) return std::move(details).error();
    return invoice::build_invoice_sign_request(RequestCtx::local(), g, *sale, *details, sale->date,
                                               "2026-03-10T15:00:00+00:00");
  }
  // Passes the text through a Python script and returns what it prints, so that a test can require
  // the writer's output to match it byte for byte. If the pipe cannot be opened the result is
  // empty and that comparison fails.
  static std::string python_dump(const std::string& text) {
    TempDir dir;
    const auto input = dir / "body.json";
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before Python reads it.
    std::ofstream(input, std::ios::binary) << text;
    const std::string command = fmt::format("/usr/bin/python3 {}/tests/commands/fiscal/invoice/python_json_dump.py < {}",
                                            MQ_SOURCE_DIR, input.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose waits for the command and yields its exit status, so a script that breaks off is
    // reported even when it has already printed something.
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
  }
};

TEST_F(InvoiceSignRequestTest, BodyInBothNumberingModes) {
  invoice_sale("local", 16.63, "'c-1'");
  exec("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, created_at, updated_at) VALUES "
       "('p1', 'local', 1, 'x', 3003, 10.333, 'x', 'x'), ('p2', 'local', 1, 'x', 99, 7.427, 'x', 'x')");
  auto local = build("local");
  ASSERT_TRUE(local.ok()) << local.error().message;
  const std::string text = json::write_value(local->body);
  EXPECT_EQ(text, python_dump(text));
  EXPECT_EQ(local->body.size(), 23u);
  EXPECT_EQ(local->body.begin().key(), "ambiente");
  EXPECT_EQ(local->url, "http://127.0.0.1:9/api/invoice/sign");
  EXPECT_EQ(local->token, "header.payload.sig");
  // Read back after the build, which stored the number on the sale. The body carries it unpadded,
  // while doc_name pads it to nine digits: 45 would become 000000045.
  const std::string number = text_of("SELECT sri_secuencial FROM sales WHERE local_id = 'local'");
  EXPECT_EQ(local->body["secuencial"], number);
  EXPECT_EQ(local->doc_name, fmt::format("001-001-{:0>9}", number));
  EXPECT_EQ(local->body["assign_sequential"], false);
  EXPECT_EQ(local->body["ambiente"], 2);
  EXPECT_EQ(local->body["regimen"], "CONTRIBUYENTE NEGOCIO POPULAR - RÉGIMEN RIMPE");
  // The day comes from the sale's date at UTC-5, where 03:00 on the 10th is 22:00 on the 9th. The
  // later timestamp given to the build would still fall on the 10th.
  EXPECT_EQ(local->body["fecha_emision"], "09/03/2026");
  EXPECT_EQ(json::write_value(local->body["comprador"]),
            R"({"direccion":"","identificacion":"0912345678","razon_social":"José Pérez","tipo_identificacion":"05"})");
  // Method 3003 maps to 19, and method 99, which this fixture does not insert, falls back to 01.
  // The amounts round to 10.33 and 7.43; their sum of 17.76 is well over the total and is sent
  // unadjusted.
  EXPECT_EQ(json::write_value(local->body["pagos"]),
            R"([{"forma_pago":"19","total":10.33},{"forma_pago":"01","total":7.43}])");
  // Groups are ordered by codigo_porcentaje as text, so 10 comes before 4, whatever the order of
  // the sale's lines.
  EXPECT_EQ(json::write_value(local->body["total_con_impuestos"]),
            R"([{"base_imponible":4.0,"codigo":"2","codigo_porcentaje":"0","tarifa":0,"valor":0.0},)"
            R"({"base_imponible":1.0,"codigo":"2","codigo_porcentaje":"10","tarifa":13,"valor":0.13},)"
            R"({"base_imponible":10.0,"codigo":"2","codigo_porcentaje":"4","tarifa":15,"valor":1.5}])");
  EXPECT_EQ(json::write_value(local->body["totales"]),
            R"({"importe_total":16.63,"propina":0,"total_descuento":0.0,"total_sin_impuestos":15.0})");

  // From here the service assigns the number: the body has fewer keys, secuencial is null, there
  // is no document name and the sale row must stay without a number.
  set_meta("sync_mode", "cloud");
  invoice_sale("cloud", 16.63);
  auto cloud = build("cloud");
  ASSERT_TRUE(cloud.ok()) << cloud.error().message;
  const std::string cloud_text = json::write_value(cloud->body);
  EXPECT_EQ(cloud_text, python_dump(cloud_text));
  EXPECT_EQ(cloud->body.size(), 18u);
  EXPECT_EQ(cloud->body.begin().key(), "assign_sequential");
  EXPECT_EQ(cloud->body["assign_sequential"], true);
  EXPECT_TRUE(cloud->body["secuencial"].is_null());
  EXPECT_EQ(cloud->body["establecimiento"], "");
  EXPECT_FALSE(cloud->doc_name.has_value());
  EXPECT_EQ(json::write_value(cloud->body["pagos"]), R"([{"forma_pago":"01","total":16.63}])");
  EXPECT_EQ(text_of("SELECT sri_secuencial FROM sales WHERE local_id = 'cloud'"), "NULL");

  // A cloud-numbered sale sends the number its document name places.
  exec("UPDATE sales SET sri_secuencial = 45, doc_name = '001-002-000000045' WHERE local_id = 'cloud'");
  auto numbered = build("cloud");
  ASSERT_TRUE(numbered.ok());
  EXPECT_EQ(numbered->body["secuencial"], "45");
  EXPECT_EQ(numbered->body["pto_emision"], "002");
  EXPECT_EQ(numbered->body["assign_sequential"], false);
}

TEST_F(InvoiceSignRequestTest, FinalConsumerLimitKeepsTheReservedNumber) {
  invoice_sale("at-limit", 50.00);
  invoice_sale("above", 50.01);
  // Raises the untaxed line so that the lines agree with grand_total: 16.63 + 33.37 = 50.00, and
  // 16.63 + 33.38 = 50.01 for the other sale.
  exec("UPDATE sale_details SET total = total + 33.37 WHERE local_id = 'at-limit-2'");
  exec("UPDATE sale_details SET total = total + 33.38 WHERE local_id = 'above-2'");
  EXPECT_TRUE(build("at-limit").ok());
  auto refused = build("above");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "El consumidor final solo permite ventas de hasta $50.00. Para montos mayores selecciona un cliente con "
            "cédula o RUC.");
  // The refusal comes after the number was stored. Once the sale has a client, the next build must
  // reuse that number, otherwise the refused attempt would leave a gap in the sequence.
  const std::string reserved = text_of("SELECT sri_secuencial FROM sales WHERE local_id = 'above'");
  ASSERT_NE(reserved, "NULL");
  exec("UPDATE sales SET client_local_id = 'c-1' WHERE local_id = 'above'");
  auto identified = build("above");
  ASSERT_TRUE(identified.ok()) << identified.error().message;
  EXPECT_EQ(identified->body["secuencial"], reserved);

  exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
  exec("UPDATE auth_session SET access_token = ''");
  auto no_token = build("above");
  ASSERT_FALSE(no_token.ok());
  EXPECT_EQ(no_token.error().message,
            "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet e "
            "inténtalo de nuevo.");
}

// Each payment by the money rule; what their rounding (or the cent a sale may
// be overpaid by) leaves between them and the total goes to the largest, so
// they add up to `importe_total`. A sale paid in part sends what was paid.
TEST_F(InvoiceSignRequestTest, PaymentsAddUpToTheTotal) {
  struct Case {
    const char* label;
    std::vector<double> payments;
    const char* pagos;
  };
  // A total of 16.625 is sent as 16.63. Two payments of 8.315 round to 8.32 each, 16.64 together,
  // so one cent comes off; on a tie the first listed gives it up. A payment of 10.004 stays at
  // 10.0 and is not raised to the total.
  const Case cases[] = {
      {"two halves, each rounded up", {8.315, 8.315},
       R"([{"forma_pago":"19","total":8.31},{"forma_pago":"19","total":8.32}])"},
      {"the larger takes the cent", {6.315, 10.315},
       R"([{"forma_pago":"19","total":6.32},{"forma_pago":"19","total":10.31}])"},
      {"a cent overpaid", {16.64}, R"([{"forma_pago":"19","total":16.63}])"},
      {"paid in part", {10.004}, R"([{"forma_pago":"19","total":10.0}])"},
      {"nothing paid", {}, R"([{"forma_pago":"01","total":16.63}])"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets a sale of its own, so payments of earlier cases cannot leak into its pagos.
    const std::string id = "pay-" + std::to_string(++n);
    invoice_sale(id, 16.625, "'c-1'");
    int k = 0;
    for (double amount : c.payments) {
      exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, "
                       "montant, created_at, updated_at) VALUES ('{0}-{1}', '{0}', 1, 'x', 3003, {2}, 'x', 'x')",
                       id, ++k, amount));
    }
    auto built = build(id);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(json::write_value(built->body["pagos"]), c.pagos);
    EXPECT_EQ(built->body["totales"]["importe_total"], 16.63);
  }
}

}  // namespace
}  // namespace mq::testing
