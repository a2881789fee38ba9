// The quotation and return documents as a printer and a browser read them:
// the ESC/POS ticket through the independent decoder, the ticket page and the
// two A4 pages through Python's HTML parser; the logo rule and the titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/selling/quotation_return_screens/documents.hpp"
#include "escpos/builder.hpp"
#include "support/html_tree.hpp"

namespace mq {
namespace {

using HtmlNode = nlohmann::json;

// The baseline the ticket tests alter one field at a time. Its sums agree: 2 x 1.5 = 3 and 0.5 x
// 2.5 = 1.25 give the subtotal 4.25, and 4.25 + 0.51 = 4.76. The discount is left at its default,
// so no discount row is expected. A change here shifts the expected rows in both the ESC/POS and
// the HTML tests.
quotation_return_screens::DocumentTicket sample_document_ticket() {
  quotation_return_screens::DocumentTicket t;
  t.title = "COTIZACION";
  t.number = "COT-00012";
  t.client = "Rosa";
  t.date_text = "20/05/2026 10:00";
  t.lines = {{"Pan", 2, 1.5, 3}, {"Queso", 0.5, 2.5, 1.25}};
  t.subtotal = 4.25;
  t.iva = 0.51;
  t.total = 4.76;
  // Blanks instead of an empty string, so that every test on this sample also checks that blank
  // notes count as none.
  t.notes = "   ";
  t.company.name = "Tienda Norte";
  t.company.ruc = "1710034065";
  t.company.address = "Av. Quito 12";
  t.company.phone = "022";
  return t;
}

// The printed text rows, each with its runs of spaces made one.
std::vector<std::string> printed_rows(const quotation_return_screens::DocumentTicket& t) {
  // Scratch folder for the decoder; it has to exist for the whole decoding call.
  const testing::TempDir dir;
  const auto doc = testing::decode_escpos(
      quotation_return_screens::build_document_ticket_escpos(t, escpos::plain_geometry(80)), dir);
  std::vector<std::string> rows;
  for (const auto& row : doc["rows"]) {
    // The decoder also lists rows that are not text, such as the paper cut. Dropping them lets a
    // caller take the last entry as the last printed line.
    if (row["kind"] != "text") continue;
    std::string squeezed;
    for (const char ch : row["text"].get<std::string>()) {
      // A space is skipped at the start of a row or after another space, so the padding between a
      // label and its amount does not matter: "Subtotal", any fill, "$4.25" becomes "Subtotal
      // $4.25". A row of blanks alone ends up as an empty entry and still counts.
      if (ch == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += ch;
    }
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    rows.push_back(squeezed);
  }
  return rows;
}

// Matches the whole squeezed row; a fragment such as "TOTAL" does not count as found.
bool has_row(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(DocumentTicketEscpos, RowsInOrderWithTheirConditions) {
  // The separator's length is asked of a builder with the same geometry as printed_rows uses, so
  // the expectation follows the paper width instead of a fixed number of dashes.
  const std::string sep(
      escpos::EscposBuilder::begin_document(escpos::plain_geometry(80), escpos::current_print_charset())
          .chars_per_line(),
      '-');
  // Comparing the full list fixes the order and also rules out extra rows: the phone "022" and the
  // unit prices are in the sample but must not be printed.
  EXPECT_EQ(printed_rows(sample_document_ticket()),
            (std::vector<std::string>{"Tienda Norte", "C.I.: 1710034065", "Av. Quito 12", sep, "COTIZACION",
                                      "COT-00012", sep, "Fecha: 20/05/2026 10:00", "Cliente: Rosa", sep,
                                      "2x Pan $3.00", "0.50x Queso $1.25", sep, "Subtotal $4.25", "IVA $0.51",
                                      "TOTAL $4.76", sep, "Gracias por su compra!"}));

  // One alteration of the sample and its effect. The two lists are matched differently: an entry
  // of present must equal a whole row, while an entry of absent must not occur inside any row, so
  // "Subtotal" excludes that label with whatever amount.
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(quotation_return_screens::DocumentTicket&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Amounts are judged after rounding to cents: 4.7609 prints as 4.76 and equals the total, so the
  // subtotal goes; 4.755 prints as 4.76 against 4.75, so it stays. The identity is trimmed first:
  // exactly ten digits give "C.I.:", other text gives "RUC:", and an empty one gives no row.
  const Case cases[] = {
      {"subtotal equal to the total", [](quotation_return_screens::DocumentTicket& t) { t.subtotal = t.total = 4.76; t.iva = 0; },
       {"TOTAL $4.76"}, {"Subtotal $4.76", "IVA $0.00"}},
      // Compared as printed: a hair of binary residue does not repeat the
      // total, a subtotal and tax that print 0.00 are not shown.
      {"a subtotal a residue off the total",
       [](quotation_return_screens::DocumentTicket& t) { t.subtotal = 4.76 + 0.0009; t.total = 4.76; t.iva = 0.004; },
       {"TOTAL $4.76"}, {"Subtotal", "IVA"}},
      {"a subtotal that prints one cent off", [](quotation_return_screens::DocumentTicket& t) { t.subtotal = 4.755; t.total = 4.75; },
       {"Subtotal $4.76", "TOTAL $4.75"}, {}},
      {"a discount that prints 0.00", [](quotation_return_screens::DocumentTicket& t) { t.discount = 0.004; }, {}, {"Descuento"}},
      {"thirteen digits", [](quotation_return_screens::DocumentTicket& t) { t.company.ruc = "1790012345001"; }, {"RUC: 1790012345001"}, {}},
      {"ten with a letter", [](quotation_return_screens::DocumentTicket& t) { t.company.ruc = "17100340A5"; }, {"RUC: 17100340A5"}, {}},
      {"ten digits with spaces", [](quotation_return_screens::DocumentTicket& t) { t.company.ruc = " 1710034065 "; }, {"C.I.: 1710034065"}, {}},
      {"no identity, no address", [](quotation_return_screens::DocumentTicket& t) { t.company.ruc = ""; t.company.address = " "; }, {},
       {"RUC:", "C.I.:"}},
      {"a discount", [](quotation_return_screens::DocumentTicket& t) { t.discount = 0.25; }, {"Descuento -$0.25"}, {}},
      {"notes", [](quotation_return_screens::DocumentTicket& t) { t.notes = "Entregar el lunes"; }, {"Entregar el lunes"}, {}},
      {"a return title", [](quotation_return_screens::DocumentTicket& t) { t.title = "NOTA DE CREDITO"; }, {"NOTA DE CREDITO"}, {"COTIZACION"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new sample for each case, so that one case's change does not leak into the next.
    auto t = sample_document_ticket();
    c.change(t);
    const auto rows = printed_rows(t);
    for (const auto& row : c.present) EXPECT_TRUE(has_row(rows, row)) << row;
    for (const auto& row : c.absent) {
      for (const auto& printed : rows) EXPECT_EQ(printed.find(row), std::string::npos) << printed;
    }
    // The thanks line stays last in every case, also when notes are printed.
    EXPECT_EQ(rows.back(), "Gracias por su compra!");
  }
  // Blank notes add no separator of their own.
  auto noted = sample_document_ticket();
  // Real notes add two rows, their text and a separator: the sample prints 18 rows and this one
  // 20.
  noted.notes = "Entregar";
  EXPECT_EQ(printed_rows(noted).size(), printed_rows(sample_document_ticket()).size() + 2);
}

TEST(DocumentTitles, ReturnTitleAndLogoSourceRules) {
  struct TitleCase {
    const char* kind;
    const char* plain;
    const char* accented;
  };
  // Only the exact code "01" gives the credit note title; " 01" is not trimmed and falls to the
  // return title, as does an empty code. The flag chooses the spelling with or without accents.
  const TitleCase titles[] = {
      {"01", "NOTA DE CREDITO", "NOTA DE CRÉDITO"},
      {"04", "DEVOLUCION", "DEVOLUCIÓN"},
      {"", "DEVOLUCION", "DEVOLUCIÓN"},
      {" 01", "DEVOLUCION", "DEVOLUCIÓN"},
  };
  for (const auto& c : titles) {
    EXPECT_EQ(quotation_return_screens::return_document_title(c.kind, false), c.plain) << c.kind;
    EXPECT_EQ(quotation_return_screens::return_document_title(c.kind, true), c.accented) << c.kind;
  }

  struct LogoCase {
    std::optional<std::string> stored;
    std::optional<std::string> source;
  };
  // The stored value is trimmed and then kept or dropped whole. The scheme and image type are
  // matched without regard to case, yet the result keeps the original spelling. SVG, other data
  // types, other schemes, bare base64 and an image prefix with no data after it all give no logo.
  const LogoCase logos[] = {
      {"data:image/png;base64,iVBORw0=", "data:image/png;base64,iVBORw0="},
      {" DATA:image/JPEG;base64,/9j/ ", "DATA:image/JPEG;base64,/9j/"},
      {"data:image/gif;base64,R0lG", "data:image/gif;base64,R0lG"},
      {"https://cdn.example.ec/logo.png", "https://cdn.example.ec/logo.png"},
      {"http://example.ec/l.png", "http://example.ec/l.png"},
      {"data:image/svg+xml;base64,PHN2Zz4=", std::nullopt},
      {"data:text/html;base64,PGI+", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"iVBORw0KGgo=", std::nullopt},
      {"data:image/png;base64,", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : logos) {
    EXPECT_EQ(quotation_return_screens::document_logo_source(c.stored), c.source) << c.stored.value_or("(none)");
  }
}

// Parses each page into a tree, so the tests see elements, attributes and decoded text as a
// browser would, not the raw markup. That is what tells escaped text from a real element.
class DocumentHtmlTest : public ::testing::Test {
 protected:
  HtmlNode tree(const std::string& html) { return testing::parse_html_tree(html, m_scratch); }
  // One text per matching element. The tests compare the whole list, so a missing, extra or
  // reordered element fails them.
  static std::vector<std::string> texts_by_class(const HtmlNode& root, const std::string& cls) {
    std::vector<std::string> out;
    for (const auto& node : testing::html_by_class(root, cls)) out.push_back(testing::html_text(node));
    return out;
  }
  static std::vector<HtmlNode> images(const HtmlNode& root) { return testing::html_by_tag(root, "img"); }
  testing::TempDir m_scratch;
};

// Holds a tag, an ampersand and quotes. Unescaped it would create a b element; escaped twice it
// would read differently from the original, so comparing the parsed text catches both.
constexpr const char* kHostileText = R"(<b>Ana & "Hijos"</b>)";
// Passes the logo rule, as it begins like a PNG data URL with data after it. Its inner quote would
// close the src attribute and start an onerror one if it were written unescaped.
constexpr const char* kHostileLogo = R"(data:image/png;base64,AA"onerror="x)";

TEST_F(DocumentHtmlTest, TicketPageEscapesStoredTextAndShowsEveryTotal) {
  auto t = sample_document_ticket();
  t.client = kHostileText;
  t.date_text = "<i>20/05</i>";
  t.company.logo_url = kHostileLogo;
  // The page keeps the "RUC: " label for an empty identity, whereas the ESC/POS ticket leaves the
  // row out.
  t.company.ruc = "";
  // Equal amounts hide the subtotal on the ESC/POS ticket; the page is expected to show it all the
  // same.
  t.subtotal = t.total;
  const HtmlNode page = tree(quotation_return_screens::build_document_ticket_html(t));
  // Counts the elements of the whole page, so the page's own markup may not use b or i either, or
  // these checks fail.
  EXPECT_TRUE(testing::html_by_tag(page, "b").empty());
  EXPECT_TRUE(testing::html_by_tag(page, "i").empty());
  const std::string shown = testing::html_text(page);
  EXPECT_NE(shown.find(std::string("Cliente: ") + kHostileText), std::string::npos) << shown;
  EXPECT_NE(shown.find("Fecha: <i>20/05</i>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("RUC: "), std::string::npos) << shown;
  const auto imgs = images(page);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_EQ(imgs[0]["attrs"]["src"], kHostileLogo);
  EXPECT_FALSE(imgs[0]["attrs"].contains("onerror"));
  // Label and amount join without a gap because the text of neighbouring cells is run together.
  // 4.76 plus 0.51 is not 4.76: the page prints the given amounts and does not recompute them.
  std::vector<std::string> totals = texts_by_class(page, "tot");
  EXPECT_EQ(totals, (std::vector<std::string>{"Subtotal$4.76", "IVA$0.51", "TOTAL$4.76"}));
  // Two lines of four cells each, so cells 1 and 5 are the quantities. Here a whole quantity
  // prints as "2.00", while the ESC/POS ticket prints "2x".
  const auto cells = testing::html_by_tag(testing::html_by_tag(page, "tbody").at(0), "td");
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(testing::html_text(cells[1]), "2.00");
  EXPECT_EQ(testing::html_text(cells[5]), "0.50");

  // The switch hides a logo that was shown a moment ago. It is then turned on again, so that in
  // the last check only the refused address can be the reason for the missing image.
  t.logo_enabled = false;
  EXPECT_TRUE(images(tree(quotation_return_screens::build_document_ticket_html(t))).empty());
  t.logo_enabled = true;
  t.company.logo_url = "javascript:alert(1)";
  EXPECT_TRUE(images(tree(quotation_return_screens::build_document_ticket_html(t))).empty());
}

quotation_return_screens::QuotationDetail sample_quotation() {
  quotation_return_screens::QuotationDetail q;
  q.doc = "COT-00012";
  q.client_name = "Rosa";
  q.client_phone = "099";
  q.sub_total = 10;
  q.tax_net = 1.5;
  q.grand_total = 11.5;
  quotation_return_screens::QuotationLine with_code;
  with_code.product_code = " A-1 ";
  with_code.product_name = "Arroz";
  with_code.quantity = 2;
  with_code.unit_price = 5;
  with_code.total = 10;
  with_code.tax_net = 1.5;
  quotation_return_screens::QuotationLine bare;
  bare.product_code = "  ";
  bare.quantity = 1;
  bare.discount = 0.4;
  q.lines = {with_code, bare};
  return q;
}

TEST_F(DocumentHtmlTest, QuotationA4PiecesFollowTheirConditions) {
  quotation_return_screens::QuotationA4Company company;
  company.display_name = "Ñandú";
  company.ruc = "1790012345001";
  company.logo_url = "https://cdn.example.ec/logo.png";

  struct LegalCase {
    std::optional<std::string> legal;
    std::vector<std::string> shown;
  };
  // The legal name appears only when it differs from the display name after trimming. The
  // comparison minds case, so "ñandú" is shown beside "Ñandú", while "  Ñandú " is not.
  const LegalCase legal_cases[] = {
      {"Ñandú", {}},
      {"  Ñandú ", {}},
      {"ñandú", {"Razón Social: ñandú"}},
      {"Ferretería Ñandú S.A.", {"Razón Social: Ferretería Ñandú S.A."}},
      {std::nullopt, {}},
  };
  for (const auto& c : legal_cases) {
    SCOPED_TRACE(c.legal.value_or("(none)"));
    // The company is shared by the rounds and the last one leaves the legal name unset, which is
    // how the pages below receive it.
    company.legal_name = c.legal;
    EXPECT_EQ(texts_by_class(tree(quotation_return_screens::quotation_a4_html(sample_quotation(), company, true, "x")),
                             "company-legal"),
              c.shown);
  }

  auto q = sample_quotation();
  const HtmlNode plain = tree(quotation_return_screens::quotation_a4_html(q, company, true, "20/05/2026 10:00"));
  // A document discount or shipping of zero gets no row at all, unlike a line's zero discount,
  // which prints as "$0.00" in the table.
  EXPECT_EQ(texts_by_class(plain, "tot-label"), (std::vector<std::string>{"Subtotal:", "IVA:", "TOTAL:"}));
  EXPECT_EQ(texts_by_class(plain, "client-meta"), std::vector<std::string>{"Teléfono: 099"});
  EXPECT_EQ(texts_by_class(plain, "company-meta"), std::vector<std::string>{"RUC: 1790012345001"});
  std::vector<std::vector<std::string>> rows;
  for (const auto& tr : testing::html_by_tag(testing::html_by_tag(plain, "tbody").at(0), "tr")) {
    std::vector<std::string> cells;
    for (const auto& td : testing::html_by_tag(tr, "td")) cells.push_back(testing::html_text(td));
    rows.push_back(cells);
  }
  // The code is trimmed, a blank code becomes "-" and a missing name "Producto". A discount above
  // zero carries a minus sign, and the row number counts from 1.
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"1", "A-1", "Arroz", "2.00", "$5.00", "$0.00", "$1.50", "$10.00"},
                      {"2", "-", "Producto", "1.00", "$0.00", "-$0.40", "$0.00", "$0.00"}}));
  EXPECT_EQ(images(plain).size(), 1u);
  EXPECT_TRUE(images(tree(quotation_return_screens::quotation_a4_html(q, company, false, "x"))).empty());

  // Now every optional piece is set, so the same builder has to add the discount and shipping rows
  // and join phone and email on one line.
  q.discount = 0.4;
  q.shipping = 2;
  q.client_email = "r@x.ec";
  q.client_name = kHostileText;
  const HtmlNode full = tree(quotation_return_screens::quotation_a4_html(q, company, true, "<i>hoy</i>"));
  EXPECT_EQ(texts_by_class(full, "tot-label"),
            (std::vector<std::string>{"Subtotal:", "Descuento:", "IVA:", "Envío / Flete:", "TOTAL:"}));
  // The second line still has its own discount of 0.40, yet exactly one element of the page may
  // carry this class.
  EXPECT_EQ(texts_by_class(full, "text-danger"), std::vector<std::string>{"-$0.40"});
  EXPECT_EQ(texts_by_class(full, "client-meta"),
            std::vector<std::string>{"Teléfono: 099 \u00a0|\u00a0 Email: r@x.ec"});
  EXPECT_EQ(texts_by_class(full, "client-name"), std::vector<std::string>{kHostileText});
  EXPECT_TRUE(testing::html_by_tag(full, "i").empty());
  EXPECT_EQ(testing::html_text(testing::html_by_tag(full, "title").at(0)), "COTIZACION COT-00012");
}

// The return page has fewer conditions than the quotation page: the discount row and the notes
// block are there even when they hold nothing.
TEST_F(DocumentHtmlTest, ReturnA4AlwaysShowsDiscountAndNotes) {
  quotation_return_screens::SaleReturnDetail r;
  r.doc = "#r1";
  r.client_name = kHostileText;
  r.type_return = "parcial";
  r.doc_mod_kind = "01";
  r.sub_total = 3;
  r.grand_total = 3;
  quotation_return_screens::SaleReturnLine line;
  line.product_name = "Arroz";
  line.quantity = 1.5;
  line.unit_price = 2;
  line.total = 3;
  r.lines = {line};
  quotation_return_screens::CompanyDocHeader company;
  company.name = "Ferretería S.A.";
  company.ruc = "1710034065";
  company.logo_url = kHostileLogo;
  const HtmlNode page = tree(quotation_return_screens::sale_return_a4_html(r, company, "<i>hoy</i>"));
  EXPECT_EQ(testing::html_text(testing::html_by_tag(page, "h1").at(0)), "NOTA DE CRÉDITO");
  EXPECT_TRUE(testing::html_by_tag(page, "i").empty());
  const std::string shown = testing::html_text(page);
  EXPECT_NE(shown.find("C.I.: 1710034065"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string("Cliente: ") + kHostileText), std::string::npos) << shown;
  EXPECT_NE(shown.find("Fecha: <i>hoy</i>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Descuento$0.00"), std::string::npos) << shown;
  // With no notes the block remains with its label alone.
  EXPECT_EQ(texts_by_class(page, "notes"), std::vector<std::string>{"Notas:"});
  ASSERT_EQ(images(page).size(), 1u);
  EXPECT_EQ(images(page)[0]["attrs"]["src"], kHostileLogo);
  EXPECT_FALSE(images(page)[0]["attrs"].contains("onerror"));
  // One line of five cells. The first is empty, without the "-" that the quotation page puts for a
  // missing code.
  const auto cells = testing::html_by_tag(testing::html_by_tag(page, "tbody").at(0), "td");
  ASSERT_EQ(cells.size(), 5u);
  EXPECT_EQ(testing::html_text(cells[0]), "");
  EXPECT_EQ(testing::html_text(cells[2]), "1.50");

  // Any code but "01" has to change the heading, so the same return is built again under the other
  // title.
  r.doc_mod_kind = "00";
  r.notes = "a\nb";
  // An empty company header gives no image and the name "Empresa". The line break in the notes has
  // to survive as it is in the parsed text.
  const HtmlNode plain = tree(quotation_return_screens::sale_return_a4_html(r, {}, "x"));
  EXPECT_EQ(testing::html_text(testing::html_by_tag(plain, "h1").at(0)), "DEVOLUCIÓN");
  EXPECT_EQ(texts_by_class(plain, "notes"), std::vector<std::string>{"Notas:a\nb"});
  EXPECT_TRUE(images(plain).empty());
  EXPECT_NE(testing::html_text(plain).find("Empresa"), std::string::npos);
}

}  // namespace
}  // namespace mq
