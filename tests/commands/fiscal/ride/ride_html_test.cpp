/*
 * Builds the RIDE page of a sale with build_ride_html, parses it into a tree and compares the
 * visible texts block by block: issuer, document data, buyer, lines, totals and payments. Tests
 * insert rows through sql, sale and the ride row helpers, then call page for the parsed tree or
 * html where the raw text or an error matters. Many cases remove or blank a value to fix which
 * fallback takes its place. Database access goes through short-lived guards, so a guard taken by a
 * test sits in its own block and is released before the next helper locks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/fiscal/ride/operations.hpp"
#include "core/db/database.hpp"
#include "support/app_fixture.hpp"
#include "support/html_tree.hpp"
#include "support/ride_rows.hpp"

#include <fmt/format.h>

namespace mq::ride {
namespace {

using testing::html_by_class;
using testing::html_by_tag;
using testing::html_text;
using testing::html_texts;

class RideHtmlTest : public testing::AppFixture {
 protected:
  void sql(const std::string& text) {
    auto guard = database().lock();
    testing::exec_or_fail(guard.conn(), text);
  }
  void sale(const std::string& id, const std::string& set = "") {
    auto guard = database().lock();
    testing::insert_ride_sale(guard.conn(), id, set);
  }
  // Hands back the Result itself, so tests can look at the error or at the escaped source, both of
  // which are lost in the parsed tree.
  Result<std::string> html(const std::string& id) {
    auto guard = database().lock();
    return build_ride_html(RequestCtx::local(), guard.conn(), id);
  }
  // A failed build is reported and an empty page is parsed in its place, so the error's text is
  // shown without dereferencing a missing value.
  nlohmann::json page(const std::string& id) {
    auto text = html(id);
    EXPECT_TRUE(text.ok()) << text.error().message;
    return testing::parse_html_tree(text.ok() ? *text : std::string(), m_dir);
  }
  static bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static std::vector<std::string> paragraphs(const nlohmann::json& page) { return html_texts(html_by_tag(page, "p")); }
  // The cells come in page order, name, identification, date, guide and address, so a test can
  // pick the emission date by its index 2. The phone is not among them and is looked for in the
  // paragraphs.
  static std::vector<std::string> buyer_cells(const nlohmann::json& page) {
    return html_texts(html_by_tag(html_by_class(page, "buyer-card").at(0), "td"));
  }
  static std::vector<std::string> totals(const nlohmann::json& page) {
    return html_texts(html_by_tag(html_by_class(page, "totals-table").at(0), "tr"));
  }
  testing::TempDir m_dir;
};

TEST_F(RideHtmlTest, BuyerFallsBackInTurn) {
  // The second client has a blank name but its own identification, address and phone, which lets
  // the cases tell a fallback of the whole client from one of the name alone.
  sql("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, adresse, phone, email, updated_at) VALUES "
      "('c-vip', 44, 7, 'Ana & Luis <VIP>', '0912345678', 'Av. 9 de Octubre', '042000000', 'ana@x.ec', 'x'),"
      "('c-blank', NULL, 7, '  ', '1111111111', 'Otra', '1', 'b@x.ec', 'x')");
  struct Case {
    const char* id;
    const char* set;
    std::vector<std::string> cells;
    const char* phone;
  };
  // In turn: no client gives the final consumer; an unknown local id falls back to the remote id
  // 44; a local client with a blank name gives way to the remote one; and with no remote client
  // the blank one is used after all, where just the name is replaced and identification, address
  // and phone stay its own.
  const Case cases[] = {
      {"s-consumer", "",
       {"Razón Social / Nombres: CONSUMIDOR FINAL", "Identificación: 9999999999999", "Fecha Emisión: 05/03/2026",
        "Guía Remisión: —", "Dirección: "},
       "Teléfono: "},
      {"s-remote", "client_local_id = 'nobody', client_id = 44",
       {"Razón Social / Nombres: Ana & Luis <VIP>", "Identificación: 0912345678", "Fecha Emisión: 05/03/2026",
        "Guía Remisión: —", "Dirección: Av. 9 de Octubre"},
       "Teléfono: 042000000"},
      {"s-blank-local", "client_local_id = 'c-blank', client_id = 44",
       {"Razón Social / Nombres: Ana & Luis <VIP>", "Identificación: 0912345678", "Fecha Emisión: 05/03/2026",
        "Guía Remisión: —", "Dirección: Av. 9 de Octubre"},
       "Teléfono: 042000000"},
      {"s-blank-only", "client_local_id = 'c-blank', client_id = 0",
       {"Razón Social / Nombres: CONSUMIDOR FINAL", "Identificación: 1111111111", "Fecha Emisión: 05/03/2026",
        "Guía Remisión: —", "Dirección: Otra"},
       "Teléfono: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    sale(c.id, c.set);
    const auto p = page(c.id);
    EXPECT_EQ(buyer_cells(p), c.cells);
    EXPECT_TRUE(has(paragraphs(p), c.phone));
  }
  // The client's name is text, never markup.
  auto raw = html("s-remote");
  ASSERT_TRUE(raw.ok());
  // Parsing turns entities back into characters, so the escaping can be seen only in the raw text.
  EXPECT_NE(raw->find("Ana &amp; Luis &lt;VIP&gt;"), std::string::npos);
  EXPECT_EQ(raw->find("<VIP>"), std::string::npos);
}

TEST_F(RideHtmlTest, IssuerComesFromItsRucOrTheCompany) {
  // The company's logo is just blanks, which must count as no logo; the check for img below relies
  // on it.
  sql("INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, address, logo_url, updated_at) VALUES "
      "(1, '1790000000001', 'Compañía Matriz', NULL, 'Quito centro', '   ', 'x')");
  {
    auto guard = database().lock();
    // Three issuers: 1 is the active default, 9 an inactive additional RUC and 12 an active one.
    // Their regimes differ in spelling, which decides whether the regime line appears.
    testing::insert_ride_issuer(guard.conn(), 1, "sridata", "Emisor Principal", 1, "'REGIMEN general'", "'SI'");
    testing::insert_ride_issuer(guard.conn(), 9, "rucadicional", "RUC Inactivo", 0, "'RIMPE'", "'SI'");
    testing::insert_ride_issuer(guard.conn(), 12, "rucadicional", "RUC Activo", 1, "'RÉGIMEN GENERAL'");
  }
  struct Case {
    const char* id;
    const char* ruc_id;
    std::vector<std::string> paragraphs;
    const char* title;
  };
  // A sale pointing at the inactive RUC 9 shows the company's data and does not switch to the
  // default issuer 1. Without a RUC the default issuer is used, and with 12 that issuer. The
  // regime line appears for "RÉGIMEN GENERAL" but not for "REGIMEN general", which lacks the
  // accent.
  const Case cases[] = {
      {"s-inactive", "9",
       {"Nombre Comercial: Compañía Matriz", "RUC: 1790000000001", "Dir. Matriz: Quito centro",
        "Dir. Establecimiento: Quito centro", "Obligado a llevar contabilidad: NO"},
       "Compañía Matriz"},
      {"s-default", "NULL",
       {"Nombre Comercial: Emisor Principal", "RUC: 179001001", "Dir. Matriz: Matriz 1",
        "Dir. Establecimiento: Matriz 1", "Obligado a llevar contabilidad: SI"},
       "Emisor Principal"},
      {"s-active", "12",
       {"Nombre Comercial: RUC Activo", "RUC: 1790012001", "Dir. Matriz: Matriz 12", "Dir. Establecimiento: Matriz 12",
        "Obligado a llevar contabilidad: NO", "CONTRIBUYENTE RÉGIMEN: RÉGIMEN GENERAL"},
       "RUC Activo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    sale(c.id, std::string("rucadicional_id = ") + c.ruc_id);
    const auto p = page(c.id);
    const auto body = html_by_class(p, "company-body").at(0);
    EXPECT_EQ(html_text(html_by_class(body, "company-title").at(0)), c.title);
    EXPECT_EQ(html_texts(html_by_tag(body, "p")), c.paragraphs);
    // Neither the issuers nor the company with its blank logo may produce an image.
    EXPECT_TRUE(html_by_tag(p, "img").empty());
  }

  // With no issuer and no company left the page is still drawn: the name becomes "Empresa", RUC
  // and head address are empty, and the establishment's address comes from the sale.
  sql("DELETE FROM issuers_local WHERE 1");
  sql("DELETE FROM companies WHERE 1");
  sale("s-nobody", "dir_establecimiento = 'Sucursal Sur'");
  const auto body = html_by_class(page("s-nobody"), "company-body").at(0);
  EXPECT_EQ(html_texts(html_by_tag(body, "p")),
            (std::vector<std::string>{"Nombre Comercial: Empresa", "RUC: ", "Dir. Matriz: ",
                                      "Dir. Establecimiento: Sucursal Sur", "Obligado a llevar contabilidad: NO"}));
}

TEST_F(RideHtmlTest, DocumentKindKeyAndDates) {
  const std::string key = "0503202601179001122300110010020000000451234567811";
  // 03:30 UTC is 22:30 of the day before at UTC-5, so both the emission date and the authorization
  // time show 4 March. No authorization number is set, and the key appears in its place as well as
  // in its own.
  sale("s-note", "receipt_type = '04', doc_name = '001-002-000000045', clave_acceso = '" + key +
                     "', date = '2026-03-05T03:30:00Z', grand_total = -1.5");
  // The blank before 04 makes the type unknown, so the page is titled as an invoice and not as a
  // credit note. A date without a time is not shifted: 2024-03-05 stays 5 March. The authorization
  // already has the -05:00 offset and keeps its 12:00.
  sale("s-spaced", "receipt_type = ' 04', clave_acceso = 'ABC', numero_autorizacion = '9988', "
                   "fecha_autorizacion = '2026-03-06T12:00:00-05:00', date = '2024-03-05'");
  struct Case {
    const char* id;
    const char* title;
    const char* header;
    std::vector<std::string> rows;
    std::vector<std::string> monos;
    const char* emission;
    bool barcode;
  };
  const Case cases[] = {
      {"s-note", "RIDE - NOTA DE CRÉDITO 001-002-000000045", "NOTA DE CRÉDITO",
       {"R.U.C.:", "No.:001-002-000000045", "FECHA/HORA AUT.:04/03/2026 22:30:00", "AMBIENTE:PRUEBAS",
        "EMISIÓN:NORMAL"},
       {key, key}, "Fecha Emisión: 04/03/2026", true},
      {"s-spaced", "RIDE - FACTURA 001-001-000000001", "FACTURA",
       {"R.U.C.:", "No.:001-001-000000001", "FECHA/HORA AUT.:06/03/2026 12:00:00", "AMBIENTE:PRODUCCIÓN",
        "EMISIÓN:NORMAL"},
       {"9988", "ABC"}, "Fecha Emisión: 05/03/2024", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto p = page(c.id);
    EXPECT_EQ(html_text(html_by_tag(p, "title").at(0)), c.title);
    EXPECT_EQ(html_text(html_by_class(p, "card-header").at(0)), c.header);
    EXPECT_EQ(html_texts(html_by_class(p, "invoice-row")), c.rows);
    EXPECT_EQ(html_texts(html_by_class(p, "mono")), c.monos);
    EXPECT_EQ(buyer_cells(p).at(2), c.emission);
    // The barcode is drawn for the 49-digit key; 'ABC' has no digits to encode, so the page has no
    // svg.
    EXPECT_EQ(html_by_tag(p, "svg").size(), c.barcode ? 1u : 0u);
  }
  // The sign of a negative total stands after the currency symbol.
  EXPECT_TRUE(has(totals(page("s-note")), "VALOR TOTAL:$-1.50"));
}

TEST_F(RideHtmlTest, TotalsFollowTheSnapshotBuckets) {
  struct Case {
    const char* id;
    const char* snapshot;
    const char* tax_net;
    std::vector<std::string> subtotals;
  };
  // The 5% row appears just when its bucket is positive, so -2 hides it. A bucket sent as text,
  // "3", counts as 0, and so does a missing one. Without usable buckets the net of 1.00 goes to
  // one row by the tax: to 0% when tax_net is 0 and to 15% when it is not, even if the snapshot is
  // not valid JSON.
  const Case cases[] = {
      {"s-no5", "{\"accountingBuckets\":{\"subtotal15\":1,\"subtotal0\":0.5}}", "0.15",
       {"SUBTOTAL 15%:$1.00", "SUBTOTAL 0%:$0.50"}},
      {"s-with5", "{\"accountingBuckets\":{\"subtotal15\":1,\"subtotal5\":2.5,\"subtotal0\":\"3\"}}", "0.15",
       {"SUBTOTAL 15%:$1.00", "SUBTOTAL 5%:$2.50", "SUBTOTAL 0%:$0.00"}},
      {"s-negative5", "{\"accountingBuckets\":{\"subtotal5\":-2}}", "0.15", {"SUBTOTAL 15%:$0.00", "SUBTOTAL 0%:$0.00"}},
      {"s-empty-untaxed", "{}", "0", {"SUBTOTAL 15%:$0.00", "SUBTOTAL 0%:$1.00"}},
      {"s-broken-taxed", "{not json", "0.15", {"SUBTOTAL 15%:$1.00", "SUBTOTAL 0%:$0.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    sale(c.id, fmt::format("calculation_snapshot_json = '{}', tax_net = {}, discount = 0.2", c.snapshot, c.tax_net));
    // Built in page order, because the whole list of rows is compared: the bucket rows first, then
    // the fixed rows, the tax, the tip and the total.
    auto expected = c.subtotals;
    for (const char* fixed : {"SUBTOTAL NO OBJETO DE IVA:$0.00", "SUBTOTAL EXENTO DE IVA:$0.00",
                              "SUBTOTAL SIN IMPUESTOS:$1.00", "TOTAL DESCUENTO:$0.20", "ICE:$0.00"}) {
      expected.push_back(fixed);
    }
    // tax_net is a char pointer, so it is turned into a string first; comparing it with "0"
    // directly would compare addresses.
    expected.push_back(std::string("IVA 15%:$") + (std::string(c.tax_net) == "0" ? "0.00" : "0.15"));
    expected.push_back("PROPINA:$0.00");
    expected.push_back("VALOR TOTAL:$20.00");
    const auto p = page(c.id);
    EXPECT_EQ(totals(p), expected);
    const auto grand = html_by_class(p, "grand");
    ASSERT_EQ(grand.size(), 1u);
    EXPECT_EQ(html_text(grand[0]), "VALOR TOTAL:$20.00");
  }
}

TEST_F(RideHtmlTest, LinesInBothLayoutsShowTextAsText) {
  sale("s-lines");
  {
    auto guard = database().lock();
    // The name holds tags, an ampersand and quotes, and must come out as these same characters.
    testing::insert_ride_line(guard.conn(), "s-lines", 1, "<b>1</b> & \"2\"", 0.5, 2, 0.1, 0.9, "1");
    testing::insert_ride_line(guard.conn(), "s-lines", 2, "Queso", 1.234, 3, 0.5, 3.2, "0");
    testing::insert_ride_line(guard.conn(), "s-lines", 3, "Pan", 3, 0.25, 0, -1.5);
  }
  // A line without a product name is shown as "Producto".
  sql("UPDATE sale_details SET product_name = NULL WHERE local_id = 's-lines-r3'");
  // Reads the table body alone, one list of cell texts for each row, so the header does not shift
  // the comparison.
  const auto cells = [&](const nlohmann::json& p) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& tr : html_by_tag(html_by_tag(html_by_class(p, "items-table").at(0), "tbody").at(0), "tr")) {
      rows.push_back(html_texts(html_by_tag(tr, "td")));
    }
    return rows;
  };
  const auto standard = page("s-lines");
  EXPECT_EQ(html_texts(html_by_tag(html_by_class(standard, "items-table").at(0), "th")),
            (std::vector<std::string>{"Cod. Principal", "Cant", "Descripción", "P. Unitario", "Descuento", "Total"}));
  // This layout rounds quantities to two decimals, so 1.234 is shown as 1.23.
  EXPECT_EQ(cells(standard), (std::vector<std::vector<std::string>>{
                                 {"P1", "0.50", "<b>1</b> & \"2\"", "$2.00", "$0.10", "$0.90"},
                                 {"P2", "1.23", "Queso", "$3.00", "$0.50", "$3.20"},
                                 {"P3", "3.00", "Producto", "$0.25", "$0.00", "$-1.50"}}));
  // Had the name been taken as markup, its b tag would be an element of the table.
  EXPECT_TRUE(html_by_tag(html_by_class(standard, "items-table").at(0), "b").empty());

  // The setting is added after the first page was built, so the same sale is drawn in both
  // layouts.
  sql("INSERT INTO app_meta (key, value, updated_at) VALUES ('formato_peso:0', '1', 'x')");
  const auto weight = page("s-lines");
  EXPECT_EQ(html_texts(html_by_tag(html_by_class(weight, "items-table").at(0), "th")),
            (std::vector<std::string>{"PESO", "CANT", "COD", "DESCRIPCIÓN", "V. UNIT.", "DTO %", "V. TOTAL"}));
  EXPECT_EQ(cells(weight), (std::vector<std::vector<std::string>>{
                               {"0.50", "1", "P1", "<b>1</b> & \"2\"", "$2.00", "10.00", "$0.90"},
                               {"1.234", "1", "P2", "Queso", "$3.00", "0.00", "$3.20"},
                               {"3.00", "1", "P3", "Producto", "$0.25", "0.00", "$-1.50"}}));
}

TEST_F(RideHtmlTest, PaymentsOrTheDefaultForm) {
  sql("INSERT INTO payment_methods_local (remote_id, empresa_id, name, updated_at) VALUES (3003, 7, 'Tarjeta & Co', 'x')");
  sale("s-none");
  sale("s-paid");
  // p1 has a known method, p2 an id with no method behind it, and p3 is deleted. The first two add
  // up to the sale's 20.00, and the 100 of p3 must not appear.
  sql("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, created_at, "
      "updated_at, deleted_at) VALUES "
      "('p1', 's-paid', 7, 'x', 3003, 12.5, 'x', 'x', NULL), ('p2', 's-paid', 7, 'x', 99099, 7.5, 'x', 'x', NULL), "
      "('p3', 's-paid', 7, 'x', 3003, 100, 'x', 'x', 'x')");
  // The payments are in the second info-card. A row's text joins its cells without a space, hence
  // "Tarjeta & Co$12.50".
  const auto rows = [&](const std::string& id) {
    const auto p = page(id);
    const auto table = html_by_tag(html_by_class(p, "info-card").at(1), "tbody").at(0);
    return html_texts(html_by_tag(table, "tr"));
  };
  // A sale without payments gets one row for its whole total, in capitals; a payment with an
  // unknown method keeps its own amount and has the same words in mixed case.
  EXPECT_EQ(rows("s-none"), std::vector<std::string>{"SIN UTILIZACION DEL SISTEMA FINANCIERO$20.00"});
  EXPECT_EQ(rows("s-paid"),
            (std::vector<std::string>{"Tarjeta & Co$12.50", "Sin utilización del sistema financiero$7.50"}));
}

TEST_F(RideHtmlTest, FailuresNameTheirStep) {
  // A deleted sale must answer exactly like one that never existed.
  sale("s-gone", "deleted_at = '2026-03-06T00:00:00Z'");
  sale("s-ok");
  auto gone = html("s-gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "Venta no encontrada");
  EXPECT_EQ(html("nothing-here").error().message, "Venta no encontrada");

  // A table that cannot be read fails the document instead of drawing it
  // with another issuer's or nobody's values.
  sql("ALTER TABLE companies RENAME TO companies_away");
  // Renaming the table makes the query itself fail, which differs from finding no row: an empty
  // companies table still gives a page with default values.
  auto company = html("s-ok");
  ASSERT_FALSE(company.ok());
  EXPECT_EQ(company.error().message, "Error leyendo empresa: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  // The table is put back first, so that the next failure can come from sale_details alone.
  sql("ALTER TABLE companies_away RENAME TO companies");
  sql("ALTER TABLE sale_details RENAME TO sale_details_away");
  auto lines = html("s-ok");
  ASSERT_FALSE(lines.ok());
  // rfind with position 0 tests for a prefix, so this message may go on after the part given here.
  EXPECT_EQ(lines.error().message.rfind("Error preparando detalles: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.", 0), 0u)
      << lines.error().message;
  sql("ALTER TABLE sale_details_away RENAME TO sale_details");

  // A sale that cannot be read is no missing sale.
  sql("ALTER TABLE sales RENAME TO sales_away");
  auto unreadable = html("s-ok");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message, "Error leyendo la venta del RIDE: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

}  // namespace
}  // namespace mq::ride
