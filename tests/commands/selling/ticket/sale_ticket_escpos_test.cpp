/*
 * Renders tickets to ESC/POS bytes and has a decoder from the test support turn them back into
 * printed rows and printer commands, so the checks are on what the paper would show. The tests
 * start from a sale with its optional sections switched off and turn on what they need. Rows are
 * compared as whole strings, which makes column alignment part of the expectation.
 */
#include <gtest/gtest.h>

#include "commands/selling/ticket/ticket.hpp"
#include "escpos/charset.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::ticket {
namespace {

// The grand total of 20 is not the sum of the lines, 7.5, which shows that totals are printed as
// given. The paid amount equals it, so no balance rows appear unless a test changes one of them.
SaleTicketData quiet_sale() {
  SaleTicketData d;
  d.mostrar_nombre_comercial = d.mostrar_ruc = d.mostrar_numero_venta = d.mostrar_metodos_pago = false;
  d.show_customer = d.show_discount = d.show_address = d.show_phone = false;
  d.date = "05/03/2026 10:30";
  d.grand_total = 20;
  d.paid_amount = 20;
  // A line holds name, unit, promotion, quantity, unit price, line total and whether it is a child
  // of the line above.
  d.lines = {{"Arroz", std::nullopt, std::nullopt, 3, 1.5, 4.5, false},
             {"Papas", std::nullopt, std::nullopt, 1, 1, 1, true},
             {"Queso", std::string("kg"), std::string("2x1"), 0.25, 8, 2, false}};
  return d;
}

// Keeps blank rows and the final cut, whose text is empty, so positions here match those in
// decoded["rows"].
std::vector<std::string> ticket_texts(const nlohmann::json& decoded) {
  std::vector<std::string> out;
  for (const auto& r : decoded["rows"]) out.push_back(r["text"]);
  return out;
}

TEST(SaleTicketEscposTest, PlainSaleOnBothPapers) {
  // Rendering takes no charset argument, so the state it uses is set beforehand.
  escpos::set_print_charset_state(escpos::PrintCharset::Cp850, escpos::kNoCodePage);
  testing::TempDir dir;
  for (std::int64_t paper : {58, 80}) {
    SCOPED_TRACE(paper);
    // A 58 mm roll takes 32 characters a row and an 80 mm roll 48.
    const std::size_t w = paper == 58 ? 32 : 48;
    const auto decoded = testing::decode_escpos(render_sale_ticket_escpos(quiet_sale(), escpos::plain_geometry(paper)), dir);
    const std::string sep(w, '-');
    // Both texts together must fit in w, as the subtraction is unsigned. "TOTAL" and "$20.00" take
    // 11 of 32 columns, leaving 21 spaces.
    auto pad = [w](const std::string& l, const std::string& r) { return l + std::string(w - l.size() - r.size(), ' ') + r; };
    const std::vector<std::string> expected = {
        sep, "NOTA DE VENTA", sep, "Fecha: 05/03/2026 10:30", sep, pad("3x Arroz", "$4.50"), pad("   - 1x Papas", "$1.00"),
        pad("0.25x Queso", "$2.00"), "   kg", "   * 2x1", sep, pad("TOTAL", "$20.00"), sep, "Gracias por su compra",
        "", "", "", ""};
    EXPECT_EQ(ticket_texts(decoded), expected);
    const auto& rows = decoded["rows"];
    // Row 1 is the title, row 11 the total and row 13 the closing thanks. Align 1 is centred.
    EXPECT_EQ(rows[1]["bold"], true);
    EXPECT_EQ(rows[1]["align"], 1);
    EXPECT_EQ(rows[11]["bold"], true);
    EXPECT_EQ(rows[13]["bold"], true);
    EXPECT_EQ(rows.back()["kind"], "cut");
  }
}

// The first rendering has a part payment and an authorised invoice; the second changes four fields
// to flip the rows that depend on them.
TEST(SaleTicketEscposTest, SectionsFollowTheirFlagsAndAmounts) {
  auto d = quiet_sale();
  d.mostrar_nombre_comercial = d.mostrar_ruc = d.mostrar_numero_venta = d.show_customer = d.show_discount = true;
  d.mostrar_metodos_pago = d.show_seller = d.show_note = true;
  d.company_name = "Tienda";
  d.company_ruc = "1712345678";
  d.is_invoice = true;
  d.sale_number = "001-001-9";
  d.environment = "PRUEBAS";
  d.sri_state = "Autorizado";
  d.client_name = "Ana";
  d.client_dni = "0999";
  d.taxes = {{15, 1.5}};
  d.discount = 2;
  d.paid_amount = 5;
  // Received is amounts plus change, 10 + 0 + 5 + 5 = 20. The balance is worked out from
  // paid_amount instead, 20 - 5 = 15.
  d.payments = {{"Efectivo", 10, 0}, {"Tarjeta", 5, 5}};
  d.seller_name = "Luis";
  d.notes = "Sin sal";
  testing::TempDir dir;
  const auto texts = ticket_texts(testing::decode_escpos(render_sale_ticket_escpos(d, escpos::plain_geometry(58)), dir));
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  for (const char* t : {"Tienda", "C.I.: 1712345678", "FACTURA", "FACT N: 001-001-9", "AMBIENTE: PRUEBAS",
                        "Cliente: Ana", "RUC/CI: 0999", "IVA 15%                    $1.50", "Descuento                 -$2.00",
                        "Pagado                     $5.00", "Saldo                     $15.00",
                        "Efectivo                  $10.00", "Recibido                  $20.00",
                        "Cambio                     $5.00", "Le atendio: Luis", "Nota: Sin sal"}) {
    EXPECT_TRUE(has(t)) << t;
  }
  EXPECT_FALSE(has("* PENDIENTE DE AUTORIZACION SRI *"));
  // No access key was set, so its heading is left out even on an invoice.
  EXPECT_FALSE(has("CLAVE DE ACCESO:"));
  d.sri_state = "PENDIENTE";
  // Thirteen digits change the label from C.I. to RUC.
  d.company_ruc = "1712345678001";
  d.retention_amount = 2;
  // 18 paid and 2 withheld cover the total of 20, so the paid row goes away.
  d.paid_amount = 18;
  const auto again = ticket_texts(testing::decode_escpos(render_sale_ticket_escpos(d, escpos::plain_geometry(58)), dir));
  EXPECT_NE(std::find(again.begin(), again.end(), "* PENDIENTE DE AUTORIZACION SRI *"), again.end());
  EXPECT_NE(std::find(again.begin(), again.end(), "RUC: 1712345678001"), again.end());
  EXPECT_NE(std::find(again.begin(), again.end(), "Retencion                 -$2.00"), again.end());
  EXPECT_EQ(std::find(again.begin(), again.end(), "Pagado                    $18.00"), again.end());
}

// Customer text must not reach the printer as commands. Control bytes become spaces and the
// printable bytes after them stay.
TEST(SaleTicketEscposTest, ControlBytesInDataPrintAsSpaces) {
  auto d = quiet_sale();
  d.show_customer = d.show_note = true;
  // ESC p is the cash drawer pulse. Its bytes come out as " p 22".
  d.client_name = "Ana\x1Bp\x01\x32\x32";
  // Spells GS V 66 0, the very cut that ends the ticket. The explicit length and the separate
  // one-character string keep the zero byte in the data.
  d.notes = std::string("abrir\x1DV\x42", 8) + std::string(1, '\0') + " caja";
  d.lines[0].name = "Arroz\x1B@";
  testing::TempDir dir;
  const auto bytes = render_sale_ticket_escpos(d, escpos::plain_geometry(80));
  const auto decoded = testing::decode_escpos(bytes, dir);
  std::vector<std::string> cmds = decoded["commands"];
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("ESC p", 0) == 0; }), 0);
  // One cut and one reset are the ticket's own; a second would have come from the notes or the
  // line name.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "GS V 66 0"), 1);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ESC @"), 1);
  const auto texts = ticket_texts(decoded);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Cliente: Ana p 22"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Nota: abrir VB  caja"), texts.end());
}

}  // namespace
}  // namespace mq::ticket
