/*
 * Renders raffle tickets from a stub source into one ESC/POS document and reads it back row by
 * row. The renderer asks the source for each ticket by id and company, for the party lines and for
 * the formatted date, then prints the sections one after another and cuts. One prologue serves the
 * whole document, so every ticket has to set its own alignment and bold. An error from the source
 * fails the document as a whole.
 */
#include <map>

#include <gtest/gtest.h>

#include "escpos/raffle_ticket.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::escpos {
namespace {

// Stands in for the raffle unit: tickets by id, the dotted party lines of a
// manual layout and the day/month/year draw date.
class StubRaffleSource final : public RaffleTicketSource {
 public:
  std::map<std::string, RaffleTicketPrintData> tickets;
  Result<RaffleTicketPrintData> load_raffle_ticket_print_data(std::string_view id, std::int64_t company) override {
    // The map has no transparent comparator, so the view has to become a std::string before the
    // lookup.
    auto it = tickets.find(std::string(id));
    // Only company 7 owns tickets here. A known id under another company gives the same error as
    // an unknown id.
    if (it == tickets.end() || company != 7) return Error{"Boleto no encontrado"};
    return it->second;
  }
  RafflePartyFields raffle_ticket_party_fields(const RaffleTicketPrintData& t) override {
    // Only the "auto" layout shows the client. Otherwise dots are returned to be filled in by
    // hand, sized so that label and dots make 30 columns: 8 + 22, 5 + 25 and 8 + 22.
    if (t.ticket_layout == "auto") return {t.client_name.value_or(""), t.client_phone.value_or(""), t.client_dni.value_or("")};
    return {std::string(22, '.'), std::string(25, '.'), std::string(22, '.')};
  }
  std::string format_draw_date(std::string_view stored) override {
    // Only text shaped like 2025-12-24 is turned around, into 24/12/2025. Free text such as "24 de
    // diciembre" passes through as stored.
    if (stored.size() == 10 && stored[4] == '-' && stored[7] == '-') {
      return std::string(stored.substr(8, 2)) + "/" + std::string(stored.substr(5, 2)) + "/" +
             std::string(stored.substr(0, 4));
    }
    return std::string(stored);
  }
};

// Every optional section is filled, so a test removes what it wants to see missing. The code has
// 18 digits to force a wrap at double width, and the prizes carry CRLF ends, an empty line and
// padding that must not reach the paper.
RaffleTicketPrintData full_ticket() {
  RaffleTicketPrintData t;
  t.ticket_code = "000123456789012345";
  t.client_name = "Ana Pérez";
  t.client_phone = "0991234567";
  t.client_dni = "1712345678";
  t.ticket_layout = "auto";
  t.sale_amount = 12.5;
  t.name = "Gran sorteo navideño";
  t.prizes = "Una bicicleta\r\n\r\n  Un televisor  \r\n";
  t.draw_date = "2025-12-24";
  t.legal_text = "Válido hasta agotar stock";
  t.company_name = "Tienda Central";
  return t;
}

std::vector<std::string> texts_of(const nlohmann::json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["text"]);
  return out;
}

TEST(RaffleTicketTest, TicketsFollowEachOtherWithTheirSections) {
  set_print_charset_state(PrintCharset::Cp850, kNoCodePage);
  StubRaffleSource source;
  source.tickets["a"] = full_ticket();
  // The second ticket turns off what the first one shows. Prizes made of blanks count as none, so
  // even the PREMIOS heading goes, and the ESC in the name prints as a blank.
  auto manual = full_ticket();
  manual.ticket_layout = "manual";
  manual.voided = true;
  manual.sale_amount.reset();
  manual.prizes = "   ";
  manual.draw_date = "24 de diciembre";
  manual.legal_text.reset();
  manual.company_name.reset();
  manual.name = "Rifa\x1B" "p";
  source.tickets["b"] = manual;
  auto bytes = render_raffle_tickets_escpos_doc(source, 7, {"a", "b"}, plain_geometry(58));
  ASSERT_TRUE(bytes.ok());
  testing::TempDir dir;
  const auto decoded = testing::decode_escpos(bytes.value(), dir);
  const auto rows = texts_of(decoded["rows"]);
  // At double width a 32-column line holds 16 characters, so the code breaks into 16 and 2 digits.
  // Each ticket ends with three feed rows and an empty row for the cut, which puts the cuts at
  // rows 24 and 41.
  const std::vector<std::string> expected = {
      "GRAN SORTEO NAVIDEÑO", std::string(32, '-'), "N", "0001234567890123", "45", "", "PREMIOS", "Una bicicleta",
      "Un televisor", "", "SORTEO: 24/12/2025", "", std::string(32, '-'), "Nombre: Ana Pérez", "Tel: 0991234567",
      "Cedula: 1712345678", "Compra:                   $12.50", std::string(32, '-'), "Válido hasta agotar stock", "",
      "Tienda Central", "", "", "", "",
      "RIFA P", std::string(32, '-'), "N", "0001234567890123", "45", "*** ANULADO ***", "", "SORTEO: 24 de diciembre", "",
      std::string(32, '-'), "Nombre: ......................", "Tel: .........................",
      "Cedula: ......................", "", "", "", ""};
  EXPECT_EQ(rows, expected);
  const auto& r = decoded["rows"];
  EXPECT_EQ(r[2]["width"], 2);
  EXPECT_EQ(r[2]["height"], 2);
  EXPECT_EQ(r[30]["bold"], true);  // *** ANULADO ***
  EXPECT_EQ(r[24]["kind"], "cut");
  EXPECT_EQ(r[41]["kind"], "cut");
  std::vector<std::string> cmds = decoded["commands"];
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ESC @"), 1);  // one prologue
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "GS V 66 0"), 2);
  // Tickets must not open the cash drawer; rfind with position 0 tests for the prefix "ESC p".
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("ESC p", 0) == 0; }), 0);
  const auto cut = std::find(cmds.begin(), cmds.end(), "GS V 66 0");
  // Ensures that two commands follow the cut before they are dereferenced.
  ASSERT_LT(cut + 2, cmds.end());
  // No ESC @ comes between tickets, so the second one has to ask for centring and bold again
  // instead of relying on what the first left behind.
  EXPECT_EQ(*(cut + 1), "ESC a 1");
  EXPECT_EQ(*(cut + 2), "ESC E 1");
}

TEST(RaffleTicketTest, LargeGeometryDoublesTheHeightAndUnknownTicketsFail) {
  StubRaffleSource source;
  source.tickets["a"] = full_ticket();
  const auto large = compute_print_geometry(58, 0, 0, 0, 0, 130);
  auto bytes = render_raffle_tickets_escpos_doc(source, 7, {"a"}, large);
  ASSERT_TRUE(bytes.ok());
  const std::string s(bytes.value().begin(), bytes.value().end());
  // The low half of the GS ! operand is the height and the high half the width, each stored less
  // one. 0x13 is therefore double width and four times the height, twice the base of the large
  // font.
  EXPECT_NE(s.find("\x1D\x21\x13N\n000"), std::string::npos);
  // After the code the size returns to 0x01, the double height of the large font, and not to 0x00.
  EXPECT_NE(s.find("45\n\x1D\x21\x01"), std::string::npos);
  // The second list starts with a valid ticket, which shows that an unknown id later on discards
  // the tickets already rendered.
  for (const auto& ids : {std::vector<std::string>{"x"}, std::vector<std::string>{"a", "x"}}) {
    auto failed = render_raffle_tickets_escpos_doc(source, 7, ids, plain_geometry(80));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Boleto no encontrado");
  }
  EXPECT_FALSE(render_raffle_tickets_escpos_doc(source, 8, {"a"}, plain_geometry(80)).ok());
}

}  // namespace
}  // namespace mq::escpos
