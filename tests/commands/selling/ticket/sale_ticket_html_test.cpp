/*
 * Renders tickets to HTML, parses the page into a tree and compares the text of elements picked by
 * tag or class. The tests change fields of one invoice and watch which sections and amounts
 * follow. Markup is checked from both ends: the raw page must hold entities, and the parsed text
 * must give back the original characters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/selling/ticket/ticket.hpp"
#include "support/html_tree.hpp"

namespace mq::ticket {
namespace {

using testing::html_by_class;
using testing::html_by_tag;
using testing::html_text;
using testing::html_texts;

SaleTicketData html_ticket_invoice() {
  SaleTicketData d;
  d.is_invoice = true;
  d.company_name = "Ferretería <Norte>";
  d.company_ruc = "1790011223001";
  d.company_address = "Av. Amazonas & Colón";
  d.company_phone = "022345678";
  d.sale_number = "001-002-000000045";
  d.date = "05/03/2026 10:30";
  d.environment = "PRUEBAS";
  d.access_key = "0503202601179001122300120010020000000451234567811";
  d.sri_state = "PENDIENTE";
  d.client_name = "Ana & Luis <VIP>";
  d.client_dni = "0912345678";
  d.client_address = "Calle \"Uno\"";
  // Three decimals set unit prices apart from the other amounts, which print with two.
  d.decimals = 3;
  d.lines = {{"Clavos 2\"", std::string("KG"), std::string("2x1"), 1.5, 2.5, 3.75, false},
             {"Bolsa", std::nullopt, std::nullopt, 2, 0.1, 0.2, true}};
  d.taxes = {{15, 0.5}};
  d.payments = {{"Efectivo", 3.95, 1.05}};
  d.discount = 0.25;
  d.grand_total = 3.95;
  d.paid_amount = 3.95;
  return d;
}

// Holds the temporary directory that the HTML parser is given for its work.
class SaleTicketHtmlTest : public ::testing::Test {
 protected:
  nlohmann::json tree(const SaleTicketData& d) { return testing::parse_html_tree(render_sale_ticket_html(d), m_dir); }
  testing::TempDir m_dir;
};

TEST_F(SaleTicketHtmlTest, InvoiceShowsItsSectionsAsText) {
  const auto d = html_ticket_invoice();
  const std::string html = render_sale_ticket_html(d);
  const auto page = testing::parse_html_tree(html, m_dir);
  // Searching within the body keeps the page's head out of the results; at(0) throws if there is
  // none.
  const auto body = html_by_tag(page, "body").at(0);
  const auto centred = html_texts(html_by_class(body, "center"));
  for (const char* expected : {"Ferretería <Norte>", "RUC: 1790011223001", "Av. Amazonas & Colón", "Tel: 022345678",
                               "FACTURA", "FACT N°: 001-002-000000045", "AMBIENTE: PRUEBAS", "CLAVE DE ACCESO:",
                               "* DOCUMENTO PENDIENTE DE AUTORIZACION SRI *", "Gracias por su compra"}) {
    EXPECT_NE(std::find(centred.begin(), centred.end(), expected), centred.end()) << expected;
  }
  // Comparing the whole list also proves that the access key is shown exactly once.
  EXPECT_EQ(html_texts(html_by_class(body, "clave")), std::vector<std::string>{d.access_key});
  // Text reaches the page as text: markup characters become entities, quotes stay.
  const auto body_text = html_text(body);
  EXPECT_NE(body_text.find("Cliente: Ana & Luis <VIP>"), std::string::npos);
  // Quotes need no entity in element text, so they stay as typed; in an attribute they matter, as
  // the logo case of the next test shows.
  EXPECT_NE(html.find("Ana &amp; Luis &lt;VIP&gt;"), std::string::npos);
  EXPECT_NE(html.find("Calle \"Uno\""), std::string::npos);
  EXPECT_NE(body_text.find("Direccion: Calle \"Uno\""), std::string::npos);
  EXPECT_EQ(body_text.find("Correo:"), std::string::npos);
  EXPECT_TRUE(html_by_tag(page, "img").empty());

  // Takes the rows of the table body, which leaves any heading row outside it uncounted.
  const auto rows = html_by_tag(html_by_tag(body, "tbody").at(0), "tr");
  ASSERT_EQ(rows.size(), 2u);
  const auto first = html_by_tag(rows[0], "td");
  // The quantity 1.5 prints as 1.50 and the unit price with the sale's three decimals. Unit and
  // promotion share the name's cell, so their texts run together here and are told apart by class
  // below.
  EXPECT_EQ(html_texts(first), (std::vector<std::string>{"Clavos 2\"KG★ 2x1", "1.50", "$2.500", "$3.75"}));
  EXPECT_EQ(html_texts(html_by_class(first[0], "unit")), (std::vector<std::string>{"KG", "★ 2x1"}));
  // No-break spaces make the indent, because a browser would collapse ordinary ones.
  EXPECT_EQ(html_text(html_by_tag(rows[1], "td").at(0)), "\u00a0\u00a0\u00a0- Bolsa");
  // A whole quantity prints without decimals.
  EXPECT_EQ(html_text(html_by_tag(rows[1], "td").at(1)), "2");

  EXPECT_EQ(html_texts(html_by_class(body, "tot")),
            (std::vector<std::string>{"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95"}));
  // Received is 3.95 + 1.05 = 5.00, the amount plus the change.
  EXPECT_EQ(html_texts(html_by_class(body, "pr")),
            (std::vector<std::string>{"Efectivo$3.95", "Recibido$5.00", "Cambio$1.05"}));
}

// Each case changes a fresh invoice and lists the full set of total and payment rows, so a row too
// many fails as surely as a missing one.
TEST_F(SaleTicketHtmlTest, FlagsAndStatesChooseTheSections) {
  struct Case {
    const char* label;
    std::function<void(SaleTicketData&)> change;
    std::vector<std::string> totals;
    std::vector<std::string> payments;
    bool pending_mark;
    std::size_t images;
  };
  // The state is compared without regard to case. Turning off the discount switch removes the tax
  // row as well as the discount, and hidden payments look the same as no payments.
  const Case cases[] = {
      {"authorised in any case", [](SaleTicketData& d) { d.sri_state = "AutoRIZADO"; },
       {"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95"}, {"Efectivo$3.95", "Recibido$5.00", "Cambio$1.05"}, false, 0},
      {"no discount section", [](SaleTicketData& d) { d.show_discount = false; }, {"TOTAL$3.95"},
       {"Efectivo$3.95", "Recibido$5.00", "Cambio$1.05"}, true, 0},
      {"no payments", [](SaleTicketData& d) { d.payments.clear(); },
       {"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95"}, {}, true, 0},
      {"payments hidden", [](SaleTicketData& d) { d.mostrar_metodos_pago = false; },
       {"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95"}, {}, true, 0},
      {"balance, retention and savings",
       [](SaleTicketData& d) {
         // The balance takes off both the payment and the retention: 3.95 - 1 - 0.5 = 2.45.
         d.paid_amount = 1;
         d.retention_amount = 0.5;
         d.show_savings = true;
         d.savings = 0.4;
       },
       {"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95", "Retención-$0.50", "Pagado$1.00", "Saldo$2.45",
        "Tu ahorro$0.40"},
       {"Efectivo$3.95", "Recibido$5.00", "Cambio$1.05"}, true, 0},
      {"logo as a data URL", [](SaleTicketData& d) { d.logo_src = "data:image/png;base64,iVBO\"x"; },
       {"IVA 15%$0.50", "Descuento-$0.25", "TOTAL$3.95"}, {"Efectivo$3.95", "Recibido$5.00", "Cambio$1.05"}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew in every round so that one case's change does not reach the next.
    auto d = html_ticket_invoice();
    c.change(d);
    const auto page = tree(d);
    EXPECT_EQ(html_texts(html_by_class(page, "tot")), c.totals);
    EXPECT_EQ(html_texts(html_by_class(page, "pr")), c.payments);
    const auto text = html_text(page);
    EXPECT_EQ(text.find("* DOCUMENTO PENDIENTE DE AUTORIZACION SRI *") != std::string::npos, c.pending_mark);
    const auto images = html_by_tag(page, "img");
    // Stops here on a wrong count, since images[0] is read next.
    ASSERT_EQ(images.size(), c.images);
    if (c.images) {
      // The stored address contains a quote, which would end the src attribute early if it were
      // not escaped. Parsing has to return it unchanged.
      EXPECT_EQ(images[0]["attrs"]["src"], "data:image/png;base64,iVBO\"x");
    }
  }
}

// The same data as a plain sale note: the access key is still set, but its section belongs to
// invoices and must not appear.
TEST_F(SaleTicketHtmlTest, SaleNoteWithNotesAndWholeUnitPrices) {
  auto d = html_ticket_invoice();
  d.is_invoice = false;
  d.decimals = 0;
  // With no decimals, 2.6 is rounded to $3 and not cut to $2.
  d.lines[0].unit_price = 2.6;
  // The label is chosen from the trimmed number, ten digits giving C.I., while the text is printed
  // with its spaces. That is why two spaces follow the colon in the expected text.
  d.company_ruc = " 0912345678 ";
  d.show_customer = false;
  d.show_seller = true;
  d.seller_name = "María";
  d.show_note = true;
  d.notes = "Entregar <mañana>";
  d.show_message = true;
  d.note_customer = "¡Vuelva pronto!";
  const auto page = tree(d);
  const auto text = html_text(page);
  EXPECT_NE(text.find("NOTA DE VENTA"), std::string::npos);
  EXPECT_NE(text.find("VENTA N°: 001-002-000000045"), std::string::npos);
  EXPECT_NE(text.find("C.I.:  0912345678 "), std::string::npos);
  EXPECT_EQ(text.find("FACTURA"), std::string::npos);
  EXPECT_EQ(text.find("CLAVE DE ACCESO"), std::string::npos);
  EXPECT_EQ(text.find("Cliente:"), std::string::npos);
  EXPECT_EQ(html_text(html_by_tag(html_by_tag(page, "tbody").at(0), "td").at(2)), "$3");
  // Seller, note and customer message print in this order, whichever order the fields were set in.
  EXPECT_EQ(html_texts(html_by_class(page, "note")),
            (std::vector<std::string>{"Le atendio: María", "Nota: Entregar <mañana>", "¡Vuelva pronto!"}));
}

}  // namespace
}  // namespace mq::ticket
