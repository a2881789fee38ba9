// The sale's A4 document read back by Python's HTML parser over stored
// sales (title and weight format, number fallbacks, tax-id label, company
// fallbacks, logo, the two line layouts, totals), and its PDF: the source
// order of the base64 command, the A4 page as pdfinfo and pdftotext read
// it, and the file handed to the viewer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "core/text/base64.hpp"
#include "support/html_tree.hpp"

namespace mq {
namespace {

using json::Json;
using HtmlNode = nlohmann::json;

// Builds sales, lines and companies with direct SQL, runs the A4 commands and checks what comes
// out. HTML answers go through page(), which parses them into a tree that the static helpers cut
// into title, company block and table rows. PDF tests mostly use the scripted windows, whose
// recorded settings tell how many renderings ran and with which margins; one test uses a real
// browser. Companies are cleared during set-up, so a test that depends on the header must insert
// its own.
class SaleA4Test : public testing::SaleDocumentsFixture {
 protected:
  // A fatal assertion in the base set-up returns from that function alone, so it has to be checked
  // before the database is used.
  void SetUp() override {
    SaleDocumentsFixture::SetUp();
    if (HasFatalFailure()) return;
    exec("DELETE FROM companies WHERE 1");
  }
  // columns and values are SQL fragments that start with a comma and must list the same number of
  // entries; two empty strings store a company with just its id.
  void company(std::int64_t remote_id, const std::string& columns, const std::string& values) {
    exec("INSERT INTO companies (remote_id, updated_at" + columns + ") VALUES (" + std::to_string(remote_id) +
         ", 'x'" + values + ")");
  }
  // code, name and base are SQL text, so callers pass quoted literals or NULL. n makes the line's
  // id unique and is also the seconds of created_at, which gives the lines rising times; it must
  // stay below 60 to form a valid time. total fills both total and total_price.
  void a4_line(const std::string& sale, int n, const std::string& code, const std::string& name, double qty,
               double price, double discount, double tax, double total, const std::string& base = "NULL") {
    exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
                     "discount_net, tax_net, total, total_price, product_code, product_name, snapshot_base_original, "
                     "created_at, updated_at) VALUES ('{0}-{1}', '{0}', 1, 0, {2}, {3}, {4}, {5}, {6}, {6}, {7}, {8}, "
                     "{9}, '2025-03-01T14:00:{1:02}+00:00', 'x')",
                     sale, n, qty, price, discount, tax, total, code, name, base));
  }
  HtmlNode page(const std::string& sale) {
    const std::string html = ok("build_sale_a4_html", {{"saleLocalId", sale}}).get<std::string>();
    return testing::parse_html_tree(html, m_scratch);
  }
  // at(0) throws when the element is missing, so a lost class name fails the test instead of
  // comparing an empty text.
  static std::string title_of(const HtmlNode& tree) {
    return testing::html_text(testing::html_by_class(tree, "title").at(0));
  }
  // The header's left cell, line by line.
  static std::string company_block(const HtmlNode& tree) {
    return testing::html_text(testing::html_by_tag(testing::html_by_class(tree, "head").at(0), "td").at(0));
  }
  // section is a tag name inside the table, such as "tbody"; a section that is absent gives an
  // empty list. Children that are not objects are skipped, so loose text between cells does not
  // count as a cell.
  static std::vector<std::vector<std::string>> table_rows(const HtmlNode& table, const std::string& section) {
    std::vector<std::vector<std::string>> out;
    for (const auto& part : testing::html_by_tag(table, section)) {
      for (const auto& tr : testing::html_by_tag(part, "tr")) {
        std::vector<std::string> cells;
        for (const auto& cell : tr["children"]) {
          if (cell.is_object()) cells.push_back(testing::html_text(cell));
        }
        out.push_back(cells);
      }
    }
    return out;
  }
  testing::TempDir m_scratch;
};

TEST_F(SaleA4Test, TitleNumberAndCompanyHeader) {
  company(kCompany, ", legal_name, commercial_name, ruc, phone, email, address",
          ", 'Ferretería Ñandú S.A.', 'Ñandú', '1790012345001', '022345678', 'ventas@nandu.ec', 'Av. Amazonas'");
  struct Case {
    const char* label;
    std::string set;
    // A null pointer leaves the setting out of app_meta altogether, which differs from storing
    // another value.
    const char* weight;  // the company's formato_peso value, or none
    std::string title;
  };
  // The number is taken from doc_name, then from remote_ref, then from the local id behind a "#";
  // empty strings fall through like NULL. The weight format changes the title of a note of sale
  // but not of an invoice, and just the exact value "1" switches it on: "1 " and "si" do not.
  // Receipt types '1' and '001' are not read as '01', so they give a note of sale.
  const Case cases[] = {
      {"invoice keeps its title in the weight format", "receipt_type = '01', doc_name = '001-002-000000123'", "1",
       "FACTURA 001-002-000000123"},
      {"note of sale", "receipt_type = '00', doc_name = NULL, remote_ref = '00042'", nullptr, "NOTA DE VENTA 00042"},
      {"delivery note in the weight format", "receipt_type = '00', doc_name = '', remote_ref = '00043'", "1",
       "COMPROBANTE DE ENTREGA 00043"},
      {"a 1 and a blank is not the switch", "receipt_type = '1', remote_ref = ''", "1 ", "NOTA DE VENTA #a4-4"},
      {"a word is not the switch", "receipt_type = '001'", "si", "NOTA DE VENTA #a4-5"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The ids follow the row's position, and the titles "#a4-4" and "#a4-5" depend on it; a row
    // inserted earlier shifts them.
    const std::string id = "a4-" + std::to_string(++n);
    StoredSale sale;
    sale.local_id = id;
    store_sale(sale);
    update_sale(id, c.set);
    // The setting belongs to the company, not to the sale, so the previous row's value would carry
    // over.
    exec("DELETE FROM app_meta WHERE key = 'formato_peso:1'");
    if (c.weight) exec(std::string("INSERT INTO app_meta (key, value, updated_at) VALUES ('formato_peso:1', '") +
                       c.weight + "', 'x')");
    const HtmlNode tree = page(id);
    EXPECT_EQ(title_of(tree), c.title);
    // The document's own title element must agree with the visible heading.
    EXPECT_EQ(testing::html_text(testing::html_by_tag(tree, "title").at(0)), c.title);
    // The cell's text comes back with nothing between its lines, so the title runs straight into
    // "RUC:".
    EXPECT_EQ(company_block(tree), c.title +
                                       "RUC: 1790012345001Razon Social: Ferretería Ñandú S.A.Direccion: Av. "
                                       "AmazonasTelefono: 022345678Correo: ventas@nandu.ec");
  }
  // Numbers of pulled and unnumbered sales.
  for (const auto& [id, number] : std::vector<std::pair<std::string, std::string>>{
           {"remote-sale-9911", "#ORD-9911"}, {"abcdefghijk", "#abcdefgh"}}) {
    // An id of the form remote-sale-9911 is shown as #ORD-9911. Other ids are cut to eight
    // characters, so abcdefghijk becomes #abcdefgh, while the short a4-4 above stays whole.
    StoredSale sale;
    sale.local_id = id;
    store_sale(sale);
    // The lookup goes through the tables found under the meta element, since the document's number
    // and state sit in a table of their own.
    const auto meta = table_rows(testing::html_by_class(page(id), "meta").at(0), "table");
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta.at(0), (std::vector<std::string>{"Documento", number}));
    EXPECT_EQ(meta.at(1), (std::vector<std::string>{"Estado", "Emitido local"}));
  }
}

TEST_F(SaleA4Test, TaxIdLabelCompanyFallbacksAndLogo) {
  StoredSale sale;
  sale.local_id = "a4-c";
  store_sale(sale);
  struct Case {
    const char* label;
    // The values are, in order, remote_id, ruc, legal_name, commercial_name and logo_url.
    std::string companies;  // rows inserted for the case
    std::string first_line;
    std::string name;
    std::optional<std::string> logo;  // the img src the parser reads
  };
  // The label is C.I. when the trimmed tax id is ten digits, and RUC otherwise; a letter among the
  // ten is enough for RUC. The value itself is printed untrimmed, hence the two blanks in "C.I.:
  // 1712345678 ". The name falls back from legal to commercial to "Empresa". With company 1
  // missing, company 3 is used although 5 was inserted before it, so the lowest id wins and not
  // the insertion order. A blank logo counts as none.
  const Case cases[] = {
      {"ten digits", "(1, '1712345678', 'Ana Ruiz', NULL, NULL)", "C.I.: 1712345678", "Ana Ruiz", std::nullopt},
      {"ten digits with blanks", "(1, ' 1712345678 ', 'Ana Ruiz', NULL, '   ')", "C.I.:  1712345678 ", "Ana Ruiz",
       std::nullopt},
      {"a letter among ten", "(1, '17123A5678', NULL, 'Comercial', NULL)", "RUC: 17123A5678", "Comercial",
       std::nullopt},
      {"thirteen digits, logo with a quote",
       "(1, '1790012345001', 'Uno', NULL, 'https://cdn.ec/l.png?a=\"b\"&c=<d>')", "RUC: 1790012345001", "Uno",
       "https://cdn.ec/l.png?a=\"b\"&c=<d>"},
      {"first company when the session's is missing", "(5, '0990000000001', 'Cinco', NULL, NULL), (3, "
       "'0990000000003', 'Tres', NULL, 'data:image/png;base64,iVBORw0KGgo=')",
       "RUC: 0990000000003", "Tres", "data:image/png;base64,iVBORw0KGgo="},
      {"no company", "", "RUC: ", "Empresa", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Several rows reuse remote id 1, so the previous case's company has to go first.
    exec("DELETE FROM companies WHERE 1");
    if (!c.companies.empty()) {
      // A bare VALUES list names its columns column1 to column5, which lets a case supply one or
      // several companies in one string.
      exec("INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, updated_at) SELECT "
           "column1, column2, column3, column4, column5, 'x' FROM (VALUES " + c.companies + ")");
    }
    const HtmlNode tree = page("a4-c");
    const std::string block = company_block(tree);
    const std::string title = "NOTA DE VENTA #a4-c";
    // Compares just the start of the block, up to the end of the tax id line.
    EXPECT_EQ(block.substr(0, title.size() + c.first_line.size()), title + c.first_line);
    // Address, phone and mail are not stored here; their labels must still appear, with nothing
    // after them.
    EXPECT_NE(block.find("Razon Social: " + c.name + "Direccion: Telefono: Correo: "), std::string::npos) << block;
    const auto head_cells = testing::html_by_tag(testing::html_by_class(tree, "head").at(0), "td");
    const auto images = testing::html_by_tag(head_cells.at(1), "img");
    if (c.logo) {
      ASSERT_EQ(images.size(), 1u);
      // The parser undoes the HTML escaping, so quotes, "&" and "<" coming back intact show that
      // the address was escaped inside the attribute.
      EXPECT_EQ(images[0]["attrs"]["src"], *c.logo);
      EXPECT_EQ(images[0]["attrs"]["alt"], "Logo");
    } else {
      // Without a logo the cell has no children at all, not even a blank image.
      EXPECT_TRUE(head_cells.at(1)["children"].empty());
    }
  }
}

TEST_F(SaleA4Test, LinesInBothLayoutsAndTotals) {
  company(kCompany, ", legal_name", ", 'Tienda'");
  add_client("cli-amp", 777, "Pérez & <Hijos>", "1790012345001");
  StoredSale sale;
  sale.local_id = "a4-l";
  sale.client_id = 777;
  store_sale(sale);
  // The sale's amounts agree among themselves (12.5 + 1.875 - 1.5 = 12.875) but not with the
  // lines, whose totals add up to 14.8. The footer must therefore show the stored columns and not
  // a sum.
  update_sale("a4-l", "sub_total = 12.5, tax_net = 1.875, discount = 1.5, grand_total = 12.875, paid_amount = 20, "
                      "notes = 'Entregar <mañana>'");
  // The three lines differ in their original base: 10, zero and NULL. That choice has no effect on
  // the standard layout and drives the discount percentage in the weight layout.
  a4_line("a4-l", 1, "'P-1'", "'Clavos & tornillos'", 1.5, 10, 1.5, 1.875, 13.5, "10");
  a4_line("a4-l", 2, "NULL", "NULL", 2, 0.5, 0, 0, 1, "0");
  a4_line("a4-l", 3, "'P-3'", "'Cable'", 0.125, 4, 0.2, 0, 0.3);

  HtmlNode tree = page("a4-l");
  const HtmlNode meta = testing::html_by_class(tree, "meta").at(0);
  EXPECT_EQ(testing::html_text(testing::html_by_tag(meta, "td").at(0)),
            "Cliente: Pérez & <Hijos>Fecha: 2025-03-01T14:00:00+00:00");
  EXPECT_EQ(testing::html_text(testing::html_by_class(tree, "terms").at(0)), "Notas:Entregar <mañana>");
  const HtmlNode items = testing::html_by_class(tree, "items").at(0);
  EXPECT_EQ(table_rows(items, "thead").at(0),
            (std::vector<std::string>{"Codigo", "Descripcion", "Cant.", "P.Unit", "Desc.", "IVA", "Total"}));
  // A line without code or name shows an empty code and "Producto". Halves round away from zero:
  // the quantity 0.125 becomes 0.13, where rounding to even would give 0.12.
  const std::vector<std::vector<std::string>> standard = {
      {"P-1", "Clavos & tornillos", "1.50", "$10.00", "$1.50", "$1.88", "$13.50"},
      {"", "Producto", "2.00", "$0.50", "$0.00", "$0.00", "$1.00"},
      {"P-3", "Cable", "0.13", "$4.00", "$0.20", "$0.00", "$0.30"},
  };
  EXPECT_EQ(table_rows(items, "tbody"), standard);
  const std::vector<std::vector<std::string>> totals = {
      {"", "Subtotal", "$12.50"}, {"", "IVA", "$1.88"}, {"", "Descuento", "$1.50"},
      {"", "Total", "$12.88"},    {"", "Pagado", "$20.00"},
  };
  EXPECT_EQ(table_rows(items, "tfoot"), totals);
  // The empty first cell spans five columns, which with the label and the amount fills the seven
  // columns of the item table.
  for (const auto& td : testing::html_by_tag(testing::html_by_tag(items, "tfoot").at(0), "td")) {
    if (td["attrs"].contains("colspan")) EXPECT_EQ(td["attrs"]["colspan"], "5");
  }

  // Switched on after the standard page was read, so the same stored sale is shown in both
  // layouts.
  weight_format_on();
  tree = page("a4-l");
  const HtmlNode weight_items = testing::html_by_class(tree, "items").at(0);
  EXPECT_EQ(table_rows(weight_items, "thead").at(0),
            (std::vector<std::string>{"PESO", "CANT", "COD", "DESCRIPCION", "V. UNIT.", "DTO %", "V. TOTAL"}));
  // The quantity moves to PESO, where 0.125 keeps its third decimal, and CANT is 1. The discount
  // percentage is taken over the original base: 1.5 / 10 = 15.00. Without a base it is taken over
  // quantity times price: 0.2 / (0.125 x 4) = 40.00. A base of zero with no discount gives 0.00
  // and no division error.
  const std::vector<std::vector<std::string>> weight = {
      {"1.50", "1", "P-1", "Clavos & tornillos", "$10.00", "15.00", "$13.50"},
      {"2.00", "1", "", "Producto", "$0.50", "0.00", "$1.00"},
      {"0.125", "1", "P-3", "Cable", "$4.00", "40.00", "$0.30"},
  };
  EXPECT_EQ(table_rows(weight_items, "tbody"), weight);
  for (const auto& tr : testing::html_by_tag(testing::html_by_tag(weight_items, "tbody").at(0), "tr")) {
    const auto cells = testing::html_by_tag(tr, "td");
    // The class is checked by column position, so reordering the columns means changing these
    // indexes too.
    for (std::size_t i : {0u, 1u, 4u, 5u, 6u}) EXPECT_EQ(cells.at(i)["attrs"]["class"], "r");
    EXPECT_FALSE(cells.at(2)["attrs"].contains("class"));
  }
  EXPECT_EQ(table_rows(weight_items, "tfoot"), totals);

  // A sale without lines still gets its five total rows under an empty body.
  StoredSale empty;
  empty.local_id = "a4-empty";
  store_sale(empty);
  const HtmlNode empty_items = testing::html_by_class(page("a4-empty"), "items").at(0);
  EXPECT_TRUE(table_rows(empty_items, "tbody").empty());
  EXPECT_EQ(table_rows(empty_items, "tfoot").size(), 5u);
  EXPECT_EQ(refused("build_sale_a4_html", {{"saleLocalId", "nada"}}), "Venta no encontrada");
}

TEST_F(SaleA4Test, PdfBase64PrefersTheRideOfAnAuthorisedInvoice) {
  // Its content differs from the engine's PDF, so the answer alone tells which source was used.
  const std::string stored = text::base64_encode(std::string_view("%PDF-1.4 RIDE guardado"));
  const std::string engine_pdf = text::base64_encode(std::string_view(kEnginePdf));
  struct Case {
    const char* label;
    std::string state;
    std::optional<std::string> ride;
    std::string answer;
    double margin_in;  // of the one rendering, 0 when none
    std::optional<std::string> ride_after;
  };
  // A stored RIDE is returned just for an authorised invoice, stripped of its data URL prefix or
  // surrounding blanks, while the stored text stays as it was. The state ignores case but not
  // blanks: "autorizado" counts and " AUTORIZADO" does not. A blank RIDE of an authorised invoice
  // is rendered with 8 mm margins and saved. The last two rows get the A4 document with 12 mm
  // margins, and their stored RIDE is neither used nor overwritten.
  const Case cases[] = {
      {"data URL", "AUTORIZADO", "data:application/pdf;base64," + stored, stored, 0,
       "data:application/pdf;base64," + stored},
      {"bare with blanks", "autorizado", "  " + stored + "\n", stored, 0, "  " + stored + "\n"},
      {"blank: made and kept", "AUTORIZADO", std::string("   "), engine_pdf, 8.0 / 25.4, engine_pdf},
      {"state with a leading blank", " AUTORIZADO", stored, engine_pdf, 12.0 / 25.4, stored},
      {"not authorised", "PENDIENTE", stored, engine_pdf, 12.0 / 25.4, stored},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "pdf-" + std::to_string(++n);
    store_invoice(id, "sri_state = '" + c.state + "'");
    if (c.ride) exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('" + id + "', '" + *c.ride + "')");
    // The windows keep the settings of earlier cases, so the count before the call is what shows
    // whether a new rendering ran.
    const std::size_t renderings = windows->settings().size();
    EXPECT_EQ(ok("render_sale_a4_pdf_base64", {{"saleLocalId", id}}), c.answer);
    const auto settings = windows->settings();
    if (c.margin_in == 0) {
      EXPECT_EQ(settings.size(), renderings);
    } else {
      ASSERT_EQ(settings.size(), renderings + 1);
      EXPECT_DOUBLE_EQ(settings.back().margin_in, c.margin_in);
      // The page is given in inches: 210 / 25.4 wide and 297 / 25.4 high.
      EXPECT_DOUBLE_EQ(settings.back().page_width_in, 8.267716535433072);
      EXPECT_DOUBLE_EQ(settings.back().page_height_in, 11.692913385826772);
      EXPECT_TRUE(settings.back().print_backgrounds);
    }
    EXPECT_EQ(stored_ride(id), c.ride_after.value_or("NULL"));
    // The answer carries the PDF itself, so no rendered file may remain after it.
    EXPECT_TRUE(temp_files().empty());
  }
  EXPECT_EQ(refused("render_sale_a4_pdf_base64", {{"saleLocalId", "nada"}}), "Venta no encontrada");
}

// The answer carries the PDF whole: one over its bound is refused unread and
// its file is gone.
TEST_F(SaleA4Test, APdfOverItsBoundIsRefusedAndRemoved) {
  // The invoice is not authorised, so the command has to render and cannot answer from a stored
  // RIDE.
  store_invoice("pdf-big", "sri_state = 'PENDIENTE'");
  engine->use_windows(std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesOversizedPdf));
  EXPECT_EQ(refused("render_sale_a4_pdf_base64", {{"saleLocalId", "pdf-big"}}),
            "El PDF generado supera el límite permitido (32 MB)");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(SaleA4Test, SavedPdfIsTheA4DocumentOfAnA4Page) {
  // From here the PDF is real, so this test depends on a browser, pdfinfo and pdftotext being
  // installed.
  engine->use_windows(nullptr);  // the headless browser, as the headless program makes it
  engine->for_test_use_browsers(a4::default_browser_candidates());
  company(kCompany, ", legal_name, ruc", ", 'Ferretería Ñandú', '1790012345001'");
  store_invoice("inv-pdf");
  a4_line("inv-pdf", 1, "'P-1'", "'Martillo de acero'", 2, 6.25, 0, 1.88, 12.5);
  EXPECT_EQ(ok("save_and_open_sale_a4", {{"saleLocalId", "inv-pdf"}}), "PDF generado y abierto correctamente");
  const auto paths = opened();
  ASSERT_EQ(paths.size(), 1u);
  const std::filesystem::path pdf = paths[0];
  EXPECT_EQ(pdf.parent_path(), temp_folder());
  // The name carries the sale's id; what follows the last underscore is left open, as it varies
  // from one save to the next.
  EXPECT_TRUE(pdf.filename().string().starts_with("merquelia_sale_inv-pdf_")) << pdf;
  const std::string info = testing::run_capture("pdfinfo '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::string text = testing::run_capture("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  // The texts checked come from different tables: the title from the sale, the product and $12.50
  // from its line, the name from the company. Accented letters must survive the rendering as well.
  EXPECT_NE(text.find("FACTURA 001-002-000000123"), std::string::npos) << text;
  EXPECT_NE(text.find("Martillo de acero"), std::string::npos) << text;
  EXPECT_NE(text.find("Ferretería Ñandú"), std::string::npos) << text;
  EXPECT_NE(text.find("$12.50"), std::string::npos) << text;
}

TEST_F(SaleA4Test, TwoSavesAtOnceMakeTwoFiles) {
  store_invoice("inv-2x");
  // The invoice gets a stored RIDE so that a save which wrongly preferred it could be noticed.
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('inv-2x', 'c3RvcmVk')");
  // Both calls are started before either result is awaited, so they can overlap; waiting for the
  // first before starting the second would lose the point of the test.
  auto first = testing::start_call(app().dispatcher(), app().shell(), "save_and_open_sale_a4",
                                   Json{{"saleLocalId", "inv-2x"}});
  auto second = testing::start_call(app().dispatcher(), app().shell(), "save_and_open_sale_a4",
                                    Json{{"saleLocalId", "inv-2x"}});
  ASSERT_TRUE(first.get().ok);
  ASSERT_TRUE(second.get().ok);
  const auto paths = opened();
  ASSERT_EQ(paths.size(), 2u);
  // Both files belong to the same sale, so its id is not enough to tell them apart; a shared name
  // would let one save overwrite the other.
  EXPECT_NE(paths[0], paths[1]);
  for (const auto& p : paths) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  // The A4 document, not the stored RIDE, also for an authorised invoice.
  for (const auto& s : windows->settings()) EXPECT_DOUBLE_EQ(s.margin_in, 12.0 / 25.4);
  // Unlike the base64 command, saving leaves its files in place, because the viewer still has to
  // read them.
  EXPECT_EQ(temp_files().size(), 2u);
}

}  // namespace
}  // namespace mq
