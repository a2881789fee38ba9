// One amount, one figure: half-cent amounts go through a sale (create_sale on
// the command road), its invoice request (as the fake cloud receives it), its
// ticket (ESC/POS and HTML), the box summary and report, the A4 box report and
// a return with its refund, and read the same everywhere. The figures are
// written by hand from each amount's decimal form, halves away from zero.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "commands/fiscal/invoice/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/ticket/ticket.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_sri.hpp"

namespace mq::testing {
namespace {

using json::Json;

class SaleCentsTest : public SaleFixture {
 protected:
  static constexpr std::int64_t kProduct = 10;

  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Sale_Returns_add"});  // the refund is a return
    add_product({.id = kProduct, .name = "Arroz", .stock = 100});
    add_client("c-1", 40, "Jose Perez", "0912345678");
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
         "is_active, updated_at) VALUES (1, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, 'x')");
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"cloud_access_token", "header.payload.sig"},
                                     {"cloud_base_url", cloud.base_url() + "/"},
                                     {"fe_enabled", "1"}}) {
      exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('{}', '{}', 'x')", key,
                       value));
    }
    exec("UPDATE settings_snapshot SET decimal_number = 2 WHERE id = 1");
    set_cash_control(1);
  }

  // Every "$" figure of a printed text, in order.
  static std::vector<std::string> dollar_figures(const std::string& text) {
    std::vector<std::string> figures;
    for (auto at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
      std::string figure;
      for (auto i = at + 1; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                                text[i] == '.' || text[i] == '-');
           ++i) {
        figure += text[i];
      }
      figures.push_back(figure);
    }
    return figures;
  }
  // A printed text whose figures are all `figure`, at least `at_least` of them.
  static void expect_only_figure(const std::string& text, const std::string& figure, std::size_t at_least) {
    const auto figures = dollar_figures(text);
    EXPECT_GE(figures.size(), at_least);
    EXPECT_EQ(figures, std::vector<std::string>(figures.size(), figure));
  }
  static bool has_concept(const std::string& html, const std::string& label, const std::string& value) {
    return html.find(fmt::format("<td>{}</td><td class=\"right\">{}</td>", label, value)) != std::string::npos;
  }

  FakeCloud cloud;
  FakeSri sri{cloud};
};

TEST_F(SaleCentsTest, OneAmountReadsTheSameEverywhere) {
  struct Case {
    const char* label;
    double amount;          // the line's price and total, the payment and the refund
    double discount;        // the line's net discount
    const char* figure;     // the amount as every figure shows it
    const char* discount_figure;
  };
  const Case cases[] = {
      {"half a cent", 0.005, 0, "0.01", "0.00"},
      {"a cent and a half", 0.015, 0, "0.02", "0.00"},
      {"1.005, stored a hair below", 1.005, 0, "1.01", "0.00"},
      {"2.675, stored a hair below", 2.675, 0, "2.68", "0.00"},
      {"10.125, exact", 10.125, 0, "10.13", "0.00"},
      {"a million and half a cent", 1000000.005, 0, "1000000.01", "0.00"},
      {"a negative discount", 10.125, -2.675, "10.13", "-2.68"},
  };
  int day = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++day;
    const std::string id = fmt::format("v{}", day);
    const double figure = std::stod(c.figure);
    const std::string dollars = std::string("$") + c.figure;
    // A box of its own a day, so its figures are this sale's alone.
    exec("UPDATE boxes_local SET status = 1 WHERE status = 0");
    const std::string box = "box-" + id;
    insert_box(box, kUser, fmt::format("2026-03-0{}T08:00:00+00:00", day));
    set_clock(fmt::format("2026-03-0{}T10:00:00+00:00", day).c_str());

    Json line = SaleFixture::line((id + "-d").c_str(), kProduct, 1, c.amount);
    line["discount_net"] = c.discount;
    Json args = sale_request(id.c_str(), {line}, {payment((id + "-p").c_str(), kCash, c.amount)});
    Json& sale = args["request"]["sale"];
    sale["date"] = fmt::format("2026-03-0{}T09:00:00+00:00", day);
    sale["receipt_type"] = "01";
    sale["client_id"] = 40;
    sale["client_local_id"] = "c-1";
    const Json created = ok("create_sale", args);
    EXPECT_EQ(created["grand_total"], figure);
    const std::string where = fmt::format(" WHERE sale_local_id = '{}'", id);
    EXPECT_EQ(real_of("SELECT grand_total FROM sales WHERE local_id = '" + id + "'"), figure);
    EXPECT_EQ(real_of("SELECT total_price FROM sale_details" + where), figure);
    EXPECT_EQ(real_of("SELECT montant FROM payment_sales" + where), figure);
    EXPECT_EQ(text_of("SELECT printf('%.2f', discount_net) FROM sale_details" + where), c.discount_figure);
    // The price keeps its decimals.
    EXPECT_EQ(real_of("SELECT unit_price FROM sale_details" + where), c.amount);
    const std::string event = "FROM sync_events WHERE type = 'sale.created' AND local_entity_id = '" + id + "'";
    EXPECT_EQ(real_of("SELECT json_extract(payload_json, '$.sale.grand_total') " + event), figure);
    EXPECT_EQ(real_of("SELECT json_extract(payload_json, '$.details[0].total_price') " + event), figure);
    EXPECT_EQ(real_of("SELECT json_extract(payload_json, '$.payments[0].amount') " + event), figure);
    EXPECT_EQ(text_of("SELECT printf('%.2f', json_extract(payload_json, '$.details[0].discount')) " + event),
              c.discount_figure);

    // The invoice request: its total, payment, base and tax add up to the figure.
    auto signed_invoice = invoice::sign_invoice(RequestCtx::local(), database(), id, std::nullopt);
    ASSERT_TRUE(signed_invoice.ok()) << signed_invoice.error().message;
    const auto sent = cloud.requests("POST", "/invoice/sign");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(day));
    const Json body = sent.back().json();
    EXPECT_EQ(body["totales"]["importe_total"], figure);
    EXPECT_EQ(body["totales"]["total_sin_impuestos"], figure);
    ASSERT_EQ(body["pagos"].size(), 1u);
    EXPECT_EQ(body["pagos"][0]["total"], figure);
    ASSERT_EQ(body["total_con_impuestos"].size(), 1u);
    EXPECT_EQ(body["total_con_impuestos"][0]["base_imponible"], figure);
    EXPECT_EQ(body["total_con_impuestos"][0]["valor"], 0.0);
    EXPECT_EQ(body["detalles"][0]["precio_total_sin_impuesto"], figure);

    // The ticket: every amount on it is the figure (the line and the total at
    // least; the unit price on the page; the payment when shown).
    {
      auto g = database().lock();
      auto data = ticket::load_sale_ticket_data(g, id);
      ASSERT_TRUE(data.ok()) << data.error().message;
      const auto bytes = ticket::render_sale_ticket_escpos(*data, escpos::plain_geometry(80));
      expect_only_figure(std::string(bytes.begin(), bytes.end()), c.figure, 2);
      expect_only_figure(ticket::render_sale_ticket_html(*data), c.figure, 3);
    }

    // The return of the line with its refund in cash.
    Json header{{"local_id", id + "-ret"}, {"date", fmt::format("2026-03-0{}", day)}, {"warehouse_id", kWarehouse},
                {"sale_local_id", id}, {"client_id", 40}, {"receipt_type", "x"}, {"doc_mod_kind", "x"},
                {"sub_total", 0.0}, {"tax_net", 0.0}, {"grand_total", 0.0}, {"tax_rate", 0.0},
                {"discount", 0.0}, {"shipping", 0.0}, {"statut", "x"}, {"type_return", "x"},
                {"refund_payment_method_id", kCash}, {"refund_amount", c.amount}};
    Json returned_line{{"local_id", id + "-rd"}, {"sale_detail_local_id", id + "-d"}, {"product_id", kProduct},
                       {"sale_unit_id", nullptr}, {"quantity", 1.0}, {"unit_price", c.amount},
                       {"total", c.amount}, {"tax_net", 0.0}, {"tax_method", "1"}, {"discount", 0.0},
                       {"discount_method", "2"}};
    const Json returned = ok("create_sale_return", Json{{"request", {{"sale_return", header},
                                                                     {"details", Json::array({returned_line})},
                                                                     {"is_total", true},
                                                                     {"device_id", "x"}}}});
    EXPECT_EQ(returned["grand_total"], figure);
    EXPECT_EQ(returned["paid_amount"], figure);
    EXPECT_EQ(real_of("SELECT montant FROM payment_sale_returns_local WHERE sale_return_local_id = '" + id + "-ret'"),
              figure);
    EXPECT_EQ(real_of("SELECT total FROM sale_return_details_local WHERE sale_return_local_id = '" + id + "-ret'"),
              figure);
    EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = '" + id + "'"), 0.0);

    // The box: the summary, the report's figures and the A4 report.
    const Json summary = ok("cash_register_summary");
    const Json report = ok("get_box_report", {{"boxLocalId", box}});
    for (const Json* figures : {&summary, &report}) {
      EXPECT_EQ((*figures)["total_sales"], figure);
      EXPECT_EQ((*figures)["cash_sales"], figure);
      EXPECT_EQ((*figures)["cash_refunds"], figure);
    }
    EXPECT_EQ(report["expected_close"], 0.0);
    const Json html = ok("build_box_report_a4_html", {{"boxLocalId", box}});
    ASSERT_TRUE(html.is_string());
    const std::string a4 = html.get<std::string>();
    EXPECT_TRUE(has_concept(a4, "Total ventas emitidas", dollars)) << a4;
    EXPECT_TRUE(has_concept(a4, "Total cobrado", dollars));
    EXPECT_TRUE(has_concept(a4, "Efectivo", dollars));
    EXPECT_TRUE(has_concept(a4, "Devoluciones en efectivo", "-" + dollars));
    EXPECT_NE(a4.find("<td class=\"right\">" + dollars + "</td><td>-</td></tr>"), std::string::npos);
  }
}

}  // namespace
}  // namespace mq::testing
