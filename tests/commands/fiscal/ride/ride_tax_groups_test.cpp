// The RIDE's rows per rate against the invoice request built for the same
// sale: a legal copy of the invoice shows the tax groups the invoice sent.
// The PDF goes through the program's A4 engine and is read back by poppler.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <regex>

#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "commands/fiscal/invoice/sign_request.hpp"
#include "commands/fiscal/ride/operations.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "support/escpos_oracle.hpp"
#include "support/html_tree.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

using RateRows = std::map<std::string, std::string>;  // "SUBTOTAL 5%:" -> "$4.10"

class RideTaxGroupsTest : public InvoiceFixture {
 protected:
  void SetUp() override {
    InvoiceFixture::SetUp();
    if (HasFatalFailure()) return;
    set_meta("cloud_access_token", "header.payload.sig");
  }
  // Lines at 15 %, 5 % and 0 %, each with the IVA the cart kept for it
  // (0.4995 and 0.205 kept rounded), and the sale's own sums.
  void mixed_rate_sale(const std::string& id, const std::string& snapshot) {
    add_sale(id, {.estab = std::nullopt, .pto = std::nullopt});
    exec(fmt::format("UPDATE sales SET date = '2026-03-10T03:00:00Z', receipt_type = '01', sub_total = 11.93, "
                     "tax_net = 1.01, grand_total = 12.94, calculation_snapshot_json = {} WHERE local_id = '{}'",
                     snapshot, id));
    int n = 0;
    for (const char* line : {"3, 1.11, 3.33, 3.83, 0.50, 15", "1, 2.0, 2.0, 2.3, 0.30, 15",
                             "2, 2.05, 4.10, 4.31, 0.21, 5", "1, 2.5, 2.5, 2.5, 0, 0"}) {
      exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                       "unit_price, total, total_price, tax_net, tax_percent, product_name, created_at, updated_at) "
                       "VALUES ('{0}-{1}', '{0}', 1, 1, {2}, 'Producto {1}', '2026-03-10T03:00:0{1}Z', 'x')",
                       id, ++n, line));
    }
  }
  // The rows the invoice request's tax groups call for: a subtotal per
  // rate, an IVA per rate that charges one.
  RateRows invoice_rate_rows(const std::string& id) {
    auto g = database().lock();
    auto sale = invoice::read_invoice_sale_row(RequestCtx::local(), g.conn(), id);
    EXPECT_TRUE(sale.ok()) << sale.error().message;
    if (!sale.ok()) return {};
    auto details = invoice::build_invoice_details(g.conn(), id, sale->grand_total);
    EXPECT_TRUE(details.ok()) << details.error().message;
    if (!details.ok()) return {};
    auto request = invoice::build_invoice_sign_request(RequestCtx::local(), g, *sale, *details, sale->date,
                                                       "2026-03-10T15:00:00+00:00");
    EXPECT_TRUE(request.ok()) << request.error().message;
    if (!request.ok()) return {};
    RateRows rows;
    for (const auto& group : request->body["total_con_impuestos"]) {
      const auto rate = group["tarifa"].get<std::int64_t>();
      rows[fmt::format("SUBTOTAL {}%:", rate)] = fmt::format("${:.2f}", group["base_imponible"].get<double>());
      if (rate > 0) rows[fmt::format("IVA {}%:", rate)] = fmt::format("${:.2f}", group["valor"].get<double>());
    }
    return rows;
  }
  // The rate rows of the sale's RIDE as poppler reads them from its PDF; a
  // label printed twice is a failure.
  RateRows ride_rate_rows(const std::string& id) {
    auto pdf = ride::generate_ride_pdf_base64(RequestCtx::local(), database(), id, ride::a4_engine_renderer(m_engine));
    EXPECT_TRUE(pdf.ok()) << (pdf.ok() ? "" : pdf.error().message);
    if (!pdf.ok()) return {};
    const auto bytes = text::base64_decode(*pdf);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    const auto path = m_out.path() / (id + ".pdf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
    const std::string text = run_capture("pdftotext -layout '" + path.string() + "' - 2>&1");
    static const std::regex rate_row(R"(((?:SUBTOTAL|IVA) \d+%:)\s+(\$-?\d+\.\d\d))");
    RateRows rows;
    for (std::sregex_iterator it(text.begin(), text.end(), rate_row), end; it != end; ++it) {
      EXPECT_TRUE(rows.emplace((*it)[1].str(), (*it)[2].str()).second) << (*it)[1].str() << " twice in\n" << text;
    }
    EXPECT_NE(text.find("VALOR TOTAL:"), std::string::npos) << text;
    return rows;
  }

  TempDir m_runtime;
  ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  TempDir m_out;
  a4::A4Engine m_engine;
};

TEST_F(RideTaxGroupsTest, PdfRowsPerRateAreTheInvoiceTaxGroups) {
  struct Case {
    const char* sale;
    const char* snapshot;  // SQL literal
  };
  const Case cases[] = {
      {"no-buckets", "'{}'"},
      {"bucket-missing-5", R"('{"accountingBuckets":{"subtotal15":5.33,"subtotal0":2.5}}')"},
      {"every-bucket", R"('{"accountingBuckets":{"subtotal15":5.33,"subtotal5":4.1,"subtotal0":2.5}}')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale);
    mixed_rate_sale(c.sale, c.snapshot);
    const RateRows ride = ride_rate_rows(c.sale);
    const RateRows invoice = invoice_rate_rows(c.sale);
    ASSERT_EQ(invoice.size(), 5u);  // subtotals at 15, 5 and 0 %; IVA at 15 and 5 %
    EXPECT_EQ(ride, invoice);
  }
}

// The 15 % pair is part of the document even when no line carries that rate;
// the other rates follow it in falling order.
TEST_F(RideTaxGroupsTest, TheFifteenPercentRowsStayWhenNoLineCarriesThatRate) {
  mixed_rate_sale("no-15", "'{}'");
  exec("DELETE FROM sale_details WHERE local_id IN ('no-15-1', 'no-15-2')");
  exec("UPDATE sales SET sub_total = 6.60, tax_net = 0.21, grand_total = 6.81 WHERE local_id = 'no-15'");
  auto g = database().lock();
  const auto html = ride::build_ride_html(RequestCtx::local(), g.conn(), "no-15");
  ASSERT_TRUE(html.ok()) << html.error().message;
  const auto page = parse_html_tree(*html, m_out);
  EXPECT_EQ(html_texts(html_by_tag(html_by_class(page, "totals-table").at(0), "tr")),
            (std::vector<std::string>{"SUBTOTAL 15%:$0.00", "SUBTOTAL 5%:$4.10", "SUBTOTAL 0%:$2.50",
                                      "SUBTOTAL NO OBJETO DE IVA:$0.00", "SUBTOTAL EXENTO DE IVA:$0.00",
                                      "SUBTOTAL SIN IMPUESTOS:$6.60", "TOTAL DESCUENTO:$0.00", "ICE:$0.00",
                                      "IVA 15%:$0.00", "IVA 5%:$0.21", "PROPINA:$0.00", "VALOR TOTAL:$6.81"}));
}

// Lines no invoice could carry leave the stored figures; a groups read the
// engine cannot run fails the document instead of printing other rows.
TEST_F(RideTaxGroupsTest, LinesWithoutInvoiceKeepTheStoredRowsAndEngineFailuresFail) {
  mixed_rate_sale("odd-rate", R"('{"accountingBuckets":{"subtotal15":5.33,"subtotal0":2.5}}')");
  exec("UPDATE sale_details SET tax_percent = 7 WHERE local_id = 'odd-rate-3'");
  auto html = [&](const std::string& id) {
    auto g = database().lock();
    return ride::build_ride_html(RequestCtx::local(), g.conn(), id);
  };
  const auto odd = html("odd-rate");
  ASSERT_TRUE(odd.ok()) << odd.error().message;
  const auto page = parse_html_tree(*odd, m_out);
  EXPECT_EQ(html_texts(html_by_tag(html_by_class(page, "totals-table").at(0), "tr")),
            (std::vector<std::string>{"SUBTOTAL 15%:$5.33", "SUBTOTAL 0%:$2.50", "SUBTOTAL NO OBJETO DE IVA:$0.00",
                                      "SUBTOTAL EXENTO DE IVA:$0.00", "SUBTOTAL SIN IMPUESTOS:$11.93",
                                      "TOTAL DESCUENTO:$0.00", "ICE:$0.00", "IVA 15%:$1.01", "PROPINA:$0.00",
                                      "VALOR TOTAL:$12.94"}));

  mixed_rate_sale("unread", "'{}'");
  exec("ALTER TABLE products_local RENAME TO products_local_away");
  const auto unread = html("unread");
  exec("ALTER TABLE products_local_away RENAME TO products_local");
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message.rfind("Error leyendo detalles: la base de datos no pudo hacer la consulta", 0), 0u)
      << unread.error().message;
}

}  // namespace
}  // namespace mq::testing
