// The A4 box report read back by Python's HTML parser, as a browser shows it:
// the strip and the concept table against figures worked out by hand, the
// closing rows at the half-cent edges, payment lines with their method and
// bank totals, the movement sections, the heading, and the escaping of every
// text that comes from the database.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "commands/cash/cash_register/box_report_rows.hpp"
#include "support/html_tree.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

using json::Json;
using Cells = std::vector<std::string>;

// Seeds rows in the database, asks the command for the report's HTML and compares the texts found
// in the parsed page with expected cells. The document is built from the rows present at the call,
// so a test finishes its seeding before it calls html_of or tree_of. The static helpers narrow the
// parsed tree step by step, from page to section table, to table part, to rows of cell texts.
// Parsed texts are already unescaped, so escaping is checked apart, on the raw string.
class BoxReportDocumentTest : public testing::BoxReportRows {
 protected:
  // An answer that is not a string becomes an empty document, since get would throw on it. The
  // test then fails in its comparisons.
  std::string html_of(const std::string& box) {
    const Json answer = ok("build_box_report_a4_html", {{"boxLocalId", box}});
    return answer.is_string() ? answer.get<std::string>() : std::string();
  }
  nlohmann::json tree_of(const std::string& box) { return testing::parse_html_tree(html_of(box), m_dir); }

  // The texts of one row's cells.
  static Cells cells_of(const nlohmann::json& tr) {
    Cells cells;
    for (const auto& cell : tr["children"]) {
      // Children may also be plain text nodes, which have no tag to look up, so is_object has to
      // come first. Cells of head and body rows are taken alike.
      if (cell.is_object() && (cell["tag"] == "td" || cell["tag"] == "th")) cells.push_back(testing::html_text(cell));
    }
    return cells;
  }
  // The cell texts of every row under `node`.
  static std::vector<Cells> rows_of(const nlohmann::json& node) {
    std::vector<Cells> rows;
    for (const auto& tr : testing::html_by_tag(node, "tr")) rows.push_back(cells_of(tr));
    return rows;
  }
  // Uses EXPECT because a fatal assertion needs a function that returns void. When nothing was
  // found, the caller gets an empty stand-alone node, so it can go on walking and the test reports
  // plain differences instead of crashing. With several nodes the first one is used, after the
  // failure is recorded.
  static nlohmann::json only(const std::vector<nlohmann::json>& nodes) {
    EXPECT_EQ(nodes.size(), 1u);
    return nodes.empty() ? nlohmann::json::object({{"tag", "#none"}, {"children", nlohmann::json::array()}})
                         : nodes[0];
  }
  static std::vector<nlohmann::json> tables_of(const nlohmann::json& tree) { return testing::html_by_tag(tree, "table"); }
  // The table that follows the section title.
  static nlohmann::json section_table(const nlohmann::json& tree, const std::string& title) {
    // Titles and tables are paired by position: the first title belongs to the first table, and so
    // on. This holds only while each section has exactly one title and one table.
    const auto titles = testing::html_texts(testing::html_by_class(tree, "section-title"));
    auto tables = tables_of(tree);
    // The concept table has no section title of its own. Left in the list, it would shift the
    // pairing of titles and tables by one.
    std::erase_if(tables, [](const nlohmann::json& t) { return testing::html_has_class(t, "concepts"); });
    for (std::size_t i = 0; i < titles.size() && i < tables.size(); ++i) {
      if (titles[i] == title) return tables[i];
    }
    // Records the failure without leaving the function, which has to return a node. The empty one
    // leads to further failures in the caller, not to a bad access.
    ADD_FAILURE() << "no section " << title;
    return nlohmann::json::object({{"tag", "#none"}, {"children", nlohmann::json::array()}});
  }
  // The part is thead, tbody or tfoot. A table that lacks it, or has two of them, fails in only().
  static std::vector<Cells> part_rows(const nlohmann::json& table, const char* part) {
    return rows_of(only(testing::html_by_tag(table, part)));
  }

  // Used by the parser on each call. GoogleTest builds a new fixture object for each test, so no
  // two tests share the directory.
  testing::TempDir m_dir;
};

TEST_F(BoxReportDocumentTest, StripAndConceptsShowTheHandFigures) {
  seed_mixed_box();
  const auto tree = tree_of("box-r");
  // Each amount in cents first. Opening 100.12; incomes: cash 20.00 + 15 +
  // ingresos 25 + deposits 4; outgoings: expenses 3 + retiros 5.5 + purchase
  // payments 2 + returns 1.
  const auto strip = only(testing::html_by_class(tree, "strip"));
  Cells figures;
  // Children that are not elements are skipped. Label and amount of one box run together without a
  // space, as in "Apertura$100.12".
  for (const auto& div : strip["children"]) {
    if (div.is_object()) figures.push_back(testing::html_text(div));
  }
  // 100.12 + 64.00 - 11.50 = 152.62. The sign between the boxes is the typographic minus U+2212,
  // while negative amounts in the concept table use a plain hyphen.
  EXPECT_EQ(figures, (Cells{"Apertura$100.12", "+", "Ingresos$64.00", "\u2212", "Egresos$11.50", "=",
                            "Saldo en Caja$152.62"}));
  // The collected total is 35.00 + 10.00 + 30.25 = 75.25. It includes 15.00 for earlier sales;
  // without them it is 60.25, which is the 80.25 sold less the 20.00 still owed.
  const auto concepts = only(testing::html_by_class(tree, "concepts"));
  EXPECT_EQ(rows_of(concepts), (std::vector<Cells>{{"Ventas realizadas", "2"},
                                                   {"Total ventas emitidas", "$80.25"},
                                                   {"Ventas a credito del turno (por cobrar)", "$20.00"},
                                                   {"Total cobrado", "$75.25"},
                                                   {"Efectivo", "$35.00"},
                                                   {"de lo cual, cobros de ventas anteriores", "$15.00"},
                                                   {"Transferencia", "$10.00"},
                                                   {"Tarjeta", "$30.25"},
                                                   {"Ingresos a caja", "$25.00"},
                                                   {"Anticipos recibidos en efectivo", "$4.00"},
                                                   {"Retiros desde caja", "-$5.50"},
                                                   {"Gastos en efectivo", "-$3.00"},
                                                   {"Pagos de compra en efectivo", "-$2.00"},
                                                   {"Devoluciones en efectivo", "-$1.00"}}));
  // Only this row is indented: its 15.00 is already inside the 35.00 of cash and must not be read
  // as one more amount.
  EXPECT_EQ(testing::html_texts(testing::html_by_class(concepts, "indent")),
            Cells{"de lo cual, cobros de ventas anteriores"});
  // The sales of user 8 and the sale of the day before are not the box's; the
  // unstamped card payment is, by its owner and time.
  EXPECT_EQ(rows_of(section_table(tree, "INGRESOS POR VENTAS Y COBROS GENERAL")).size(), 1u + 4u + 4u);
}

TEST_F(BoxReportDocumentTest, ClosingRowsTurnAtHalfACent) {
  // Opened with 100 and without payments or movements, so 100 is the expected cash that each
  // declared amount is measured against. The box keeps status 0 throughout: the closing rows
  // appear as soon as an amount or counts exist.
  insert_box("box-c", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 100);
  struct Case {
    const char* label;
    // Pasted into the UPDATE as SQL text, which is what allows NULL as a case.
    const char* closing_amount;
    bool counts;
    std::vector<Cells> concepts;  // empty: no concept table at all
  };
  // A difference of 0.004 rounds to zero cents and gets the neutral row, while a whole cent
  // already turns it into a surplus or a shortfall. Without a closing amount the counted pieces
  // stand in for it: they come to 40.50, and 40.50 - 100.00 = -59.50.
  const Case cases[] = {
      {"nothing declared", "NULL", false, {}},
      {"0.004 above", "100.004", false,
       {{"Total cierre declarado (usuario)", "$100.00"}, {"Diferencia", "$0.00"}}},
      {"a cent above", "100.01", false,
       {{"Total cierre declarado (usuario)", "$100.01"}, {"Excedente (sobrante)", "+$0.01"}}},
      {"a cent below", "99.99", false,
       {{"Total cierre declarado (usuario)", "$99.99"}, {"D\u00e9ficit (faltante)", "-$0.01"}}},
      {"counted only", "NULL", true,
       {{"Total cierre declarado (usuario)", "$40.50"}, {"D\u00e9ficit (faltante)", "-$59.50"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one box, so pieces added for one case must not reach the next.
    exec("DELETE FROM box_cash_counts WHERE 1");
    exec(fmt::format("UPDATE boxes_local SET closing_amount = {} WHERE local_id = 'box-c'", c.closing_amount));
    if (c.counts) add_counts("box-c");
    const auto tree = tree_of("box-c");
    // Looked up without only(), because in the first case a missing table is the right result.
    const auto concepts = testing::html_by_class(tree, "concepts");
    if (c.concepts.empty()) {
      EXPECT_TRUE(concepts.empty());
    } else {
      ASSERT_EQ(concepts.size(), 1u);
      EXPECT_EQ(rows_of(concepts[0]), c.concepts);
      // Exactly one row carries the separator class, and it is the declared total that opens the
      // closing rows.
      EXPECT_EQ(cells_of(only(testing::html_by_class(concepts[0], "sep"))), c.concepts[0]);
    }
    // No payments and no movements: the single empty row, the collected total
    // alone and no movement section.
    EXPECT_EQ(testing::html_texts(testing::html_by_class(tree, "section-title")),
              Cells{"INGRESOS POR VENTAS Y COBROS GENERAL"});
    const auto payments = section_table(tree, "INGRESOS POR VENTAS Y COBROS GENERAL");
    EXPECT_EQ(part_rows(payments, "tbody"), (std::vector<Cells>{{"No hay pagos registrados en esta caja."}}));
    // The single cell spans the seven columns of a payment line: date, client, number, method,
    // bank, amount and note. Attribute values are read as text, hence the quotes.
    EXPECT_EQ(only(testing::html_by_class(payments, "empty"))["attrs"]["colspan"], "7");
    EXPECT_EQ(part_rows(payments, "tfoot"), (std::vector<Cells>{{"", "Total cobrado", "$0.00"}}));
  }
}

TEST_F(BoxReportDocumentTest, PaymentLinesCarryTheirClientNumberMethodAndBank) {
  // Moved past the last payment, which is dated 03:30 UTC on 2 March, so that all four lie between
  // the box's opening and now.
  set_clock("2025-03-02T12:00:00+00:00");
  insert_box("box-p", kUser, "2025-03-01T20:00:00+00:00");
  // The trailing space belongs to the stored kind. It must not keep the method from counting as
  // cash, yet the totals row prints it as stored.
  add_method(901, "Efectivo", "Efectivo ");
  add_method(902, "Transferencia", "transferencia");
  add_method(904, "Cheque", "cheque");
  // The doubled quotes are SQL escapes; the stored name is D'Alba & <Hijos>. Only the first client
  // has a remote id, so the second can be reached by its local id alone.
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) VALUES "
       "('c-a', 44, 1, 'D''Alba & <Hijos>', 'x'), ('c-b', NULL, 1, 'Otro Cliente', 'x')");
  // The bank's first name column is empty, and the report is expected to show the second one,
  // "Pichincha".
  exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) "
       "VALUES (5, 1, '', 'Pichincha', 'x')");
  struct Sale {
    const char* id;
    const char* date;
    // Holds the SET part of an UPDATE, so each sale can fill just the columns its case is about.
    const char* columns;
  };
  // Each sale takes another way to its number: the document name, "#ORD-" with the tail of a
  // remote-sale id, "#" with the first eight characters of the local id, or the remote reference.
  // "sale-doc" names two different clients, and the one found through client_id is shown.
  for (const Sale& s : {Sale{"sale-doc", "2025-03-02T03:30:00+00:00",
                             "doc_name = '001-001-000000045', client_id = 44, client_local_id = 'c-b'"},
                        Sale{"remote-sale-9f8e7d", "2025-03-01T21:00:00+00:00", "notes = 'de la venta'"},
                        Sale{"abcdef1234567", "2025-03-01T22:00:00+00:00", "client_local_id = 'c-b'"},
                        Sale{"ref-sale", "2025-03-01T23:00:00+00:00", "remote_ref = 'R-55'"}}) {
    // Each sale is for 10 and gets 12.5, 7, -9 and 3 in turn. What is owed is worked out per sale,
    // 0 + 3 + 19 + 7 = 29, so the 2.5 paid too much on the first does not lower the debt of the
    // others.
    add_sale(s.id, kUser, s.date, 10);
    exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", s.columns, s.id));
  }
  add_payment({"pay-a", "sale-doc", 901, 12.5, "box-p", "2025-03-02T03:30:00+00:00", kUser});
  // Method 999 has no row: the line shows "N/A", and its total goes under "Sin metodo".
  add_payment({"pay-b", "remote-sale-9f8e7d", 999, 7, "box-p", "2025-03-01T21:00:00+00:00", kUser});
  add_payment({"pay-c", "abcdef1234567", 904, -9, "box-p", "2025-03-01T22:00:00+00:00", kUser});
  add_payment({"pay-d", "ref-sale", 902, 3, "box-p", "2025-03-01T23:00:00+00:00", kUser});
  // Bank 5 exists and is shown by name. The markup in the note is there to be escaped.
  exec("UPDATE payment_sales SET bank_account_id = 5, nota_pago = 'nota <b>' WHERE local_id = 'pay-a'");
  // Bank 77 has no row, so its number is shown as "Banco #77". With both note columns empty the
  // line falls back to the sale's own note, "de la venta".
  exec("UPDATE payment_sales SET bank_account_id = 77, notes = '', nota_pago = '' WHERE local_id = 'pay-b'");
  // A note of blanks counts as no note, and since this sale has none either, the cell shows a
  // dash.
  exec("UPDATE payment_sales SET notes = '  ' WHERE local_id = 'pay-c'");

  // The raw text is kept beside the tree, because the last two checks need the page before the
  // parser unescapes it.
  const std::string html = html_of("box-p");
  const auto tree = testing::parse_html_tree(html, m_dir);
  const auto payments = section_table(tree, "INGRESOS POR VENTAS Y COBROS GENERAL");
  // Times in the company's zone (UTC-5): the last payment is still 1 March.
  EXPECT_EQ(part_rows(payments, "tbody"),
            (std::vector<Cells>{
                {"01/03/2025 16:00:00", "CONSUMIDOR FINAL", "#ORD-9f8e7d", "N/A", "Banco #77", "$7.00", "de la venta"},
                {"01/03/2025 17:00:00", "Otro Cliente", "#abcdef12", "Cheque", "-", "$-9.00", "-"},
                {"01/03/2025 18:00:00", "CONSUMIDOR FINAL", "R-55", "Transferencia", "-", "$3.00", "-"},
                {"01/03/2025 22:30:00", "D'Alba & <Hijos>", "001-001-000000045", "Efectivo", "Pichincha", "$12.50",
                 "nota <b>"}}));
  // One row per method, in order of name, with the amounts of its banks run on behind the label
  // when a payment has one. The rows add up to the last: -9.00 + 12.50 + 7.00 + 3.00 = 13.50.
  EXPECT_EQ(part_rows(payments, "tfoot"),
            (std::vector<Cells>{{"", "Total por Cheque (cheque)", "$-9.00"},
                                {"", "Total por Efectivo (Efectivo )Pichincha: $12.50", "$12.50"},
                                {"", "Total por Sin metodoBanco #77: $7.00", "$7.00"},
                                {"", "Total por Transferencia (transferencia)", "$3.00"},
                                {"", "Total cobrado", "$13.50"}}));
  // "Efectivo " is cash once trimmed; the other methods add up to -2 and are
  // not shown.
  EXPECT_EQ(rows_of(only(testing::html_by_class(tree, "concepts"))),
            (std::vector<Cells>{{"Ventas realizadas", "4"},
                                {"Total ventas emitidas", "$40.00"},
                                {"Ventas a credito del turno (por cobrar)", "$29.00"},
                                {"Total cobrado", "$13.50"},
                                {"Efectivo", "$12.50"},
                                {"Transferencia", "$3.00"}}));
  // Unescaped, a name or note in angle brackets would be read as a tag and change the page, so
  // neither may occur literally in the source.
  EXPECT_EQ(html.find("<Hijos>"), std::string::npos);
  EXPECT_EQ(html.find("nota <b>"), std::string::npos);
}

// A kind stored with spaces around it, in any case, is one kind: the box sums
// (summary, report figures, box list) and the A4 report count the same rows.
TEST_F(BoxReportDocumentTest, PaymentKindsWithSpacesCountAlikeInTheSumsAndTheReport) {
  insert_box("box-k", kUser, "2025-03-01T08:00:00+00:00");
  add_method(911, "Caja", "cash ");
  add_method(912, "Efectivo", " Efectivo");
  // A tab, capitals and a no-break space. SQL's one-argument trim removes only ordinary spaces, so
  // this method would be missed by a sum that relied on it.
  add_method(913, "Tarjeta", "\tTARJETA\u00a0");
  add_method(914, "Banco", " Transfer ");
  // A kind outside cash, card and transfer: its payment of 1 shows up as "Otros metodos", whatever
  // spaces surround it.
  add_method(915, "Cheque", " cheque ");
  add_sale("s-k", kUser, "2025-03-01T09:00:00+00:00", 60);
  const char* at = "2025-03-01T09:30:00+00:00";
  // Half a cent is rounded up on this payment before the sum: 10.01 + 5.00 = 15.01.
  add_payment({"k1", "s-k", 911, 10.005, "box-k", at, kUser});
  add_payment({"k2", "s-k", 912, 5, "box-k", at, kUser});
  add_payment({"k3", "s-k", 913, 20, "box-k", at, kUser});
  add_payment({"k4", "s-k", 914, 7.5, "box-k", at, kUser});
  add_payment({"k5", "s-k", 915, 1, "box-k", at, kUser});
  // Has no text of its own, so the kind comes from method 911, whose stored "cash " counts as
  // cash. The expense after it has no method row and is judged by its own text.
  add_expense("ke1", 2, 911, nullptr, "box-k", at);
  add_expense("ke2", 3, 999, " EFECTIVO ", "box-k", at);  // no method row: its own text
  add_purchase_payment("kp1", 1.5, 912, "box-k", at);
  add_advance("ka1", "deposit", 4, 911, "box-k", at);

  // cash 10.01 + 5, card 20, transfer 7.5; expenses 2 + 3.
  const Json summary = ok("cash_register_summary");
  const Json report = ok("get_box_report", {{"boxLocalId", "box-k"}});
  // The summary and the report must give the same figures for the same rows, so one set of
  // expectations serves both.
  for (const Json* figures : {&summary, &report}) {
    EXPECT_EQ((*figures)["cash_sales"], 15.01);
    EXPECT_EQ((*figures)["card_sales"], 20.0);
    EXPECT_EQ((*figures)["transfer_sales"], 7.5);
    EXPECT_EQ((*figures)["cash_expenses"], 5.0);
    EXPECT_EQ((*figures)["cash_purchase_payments"], 1.5);
    EXPECT_EQ((*figures)["cash_advance_deposits"], 4.0);
  }
  // Cash 15.01 + deposit 4.00 - expenses 5.00 - purchase payment 1.50 = 12.51, with nothing in the
  // opening.
  EXPECT_EQ(report["expected_close"], 12.51);
  const Json boxes = ok("list_boxes", Json::object())["boxes"];
  ASSERT_EQ(boxes.size(), 1u);
  // The list has its own names for some of these figures, total_expenses and total_close, but the
  // amounts have to be the same.
  EXPECT_EQ(boxes[0]["cash_sales"], 15.01);
  EXPECT_EQ(boxes[0]["total_expenses"], 5.0);
  EXPECT_EQ(boxes[0]["total_close"], 12.51);

  // Collected is 15.01 + 7.50 + 20.00 + 1.00 = 43.51, which leaves 60.00 - 43.51 = 16.49 of the
  // sale on credit.
  const auto tree = tree_of("box-k");
  EXPECT_EQ(rows_of(only(testing::html_by_class(tree, "concepts"))),
            (std::vector<Cells>{{"Ventas realizadas", "1"},
                                {"Total ventas emitidas", "$60.00"},
                                {"Ventas a credito del turno (por cobrar)", "$16.49"},
                                {"Total cobrado", "$43.51"},
                                {"Efectivo", "$15.01"},
                                {"Transferencia", "$7.50"},
                                {"Tarjeta", "$20.00"},
                                {"Otros metodos", "$1.00"},
                                {"Anticipos recibidos en efectivo", "$4.00"},
                                {"Gastos en efectivo", "-$5.00"},
                                {"Pagos de compra en efectivo", "-$1.50"}}));
}

TEST_F(BoxReportDocumentTest, MovementsAreNumberedFromTheirIdsAndTotalled) {
  insert_box("box-m", kUser, "2025-03-01T08:00:00+00:00");
  // The number is built from the id without its dashes, cut to eight characters and put in
  // capitals: ING-ABCD1234. Inserted first but dated later, this movement has to come second in
  // the table.
  add_movement("ab-cd-1234-5678-9999", "box-m", "ingreso", 10, "2025-03-02T04:00:00+00:00");
  add_movement("zz", "box-m", "ingreso", 2.5, "2025-03-01T09:00:00+00:00");
  // Nothing is left of this id once the dashes are gone, so the number is the bare prefix "RET",
  // without a dash behind it.
  add_movement("----", "box-m", "retiro", 1, "2025-03-01T10:00:00+00:00");
  exec("UPDATE box_cash_movements SET description = '<caja> & ''x''' WHERE local_id = 'zz'");
  const auto tree = tree_of("box-m");
  const auto in = section_table(tree, "INGRESOS A CAJA");
  EXPECT_EQ(part_rows(in, "thead"), (std::vector<Cells>{{"FECHA", "DESCRIPCION", "NUMERO TRANSACCION", "MONTO INGRESO"}}));
  // Times are shown five hours behind UTC, so 04:00 on 2 March becomes 23:00 on 1 March. A
  // movement without a description keeps an empty cell.
  EXPECT_EQ(part_rows(in, "tbody"), (std::vector<Cells>{{"01/03/2025 04:00:00", "<caja> & 'x'", "ING-ZZ", "$2.50"},
                                                        {"01/03/2025 23:00:00", "", "ING-ABCD1234", "$10.00"}}));
  EXPECT_EQ(part_rows(in, "tfoot"), (std::vector<Cells>{{"", "Total", "$12.50"}}));
  const auto out = section_table(tree, "RETIROS DESDE CAJA");
  EXPECT_EQ(part_rows(out, "thead")[0].back(), "MONTO RETIRO");
  // The withdrawal is listed as a positive amount here, although the concept table shows
  // withdrawals with a minus.
  EXPECT_EQ(part_rows(out, "tbody"), (std::vector<Cells>{{"01/03/2025 05:00:00", "", "RET", "$1.00"}}));
  EXPECT_EQ(part_rows(out, "tfoot"), (std::vector<Cells>{{"", "Total", "$1.00"}}));
}

TEST_F(BoxReportDocumentTest, HeadingShowsTheCompanyWithItsIdentificationLabel) {
  // Opened at 08:00 UTC, which the heading shows as 03:00 local time. As the box has not been
  // closed, "En curso" stands where the closing time would be.
  insert_box("box-h", kUser, "2025-03-01T08:00:00+00:00");
  struct Case {
    const char* label;
    // Ten digits are labelled C.I. and thirteen RUC. The first case ends in a space, which must
    // not count towards the length but is still printed as stored.
    const char* ruc;
    const char* commercial;  // written inside an SQL literal
    Cells heading;
    Cells grid;
  };
  // When the commercial name equals the legal one, the grid leaves out the "Nombre comercial"
  // line. When they differ, the heading uses the commercial name and the grid lists both.
  const Case cases[] = {
      {"ten digits, commercial name as the legal one", "0912345678 ", "D''Alba & <Hijos>",
       {"REPORTE DE CAJA", "01/03/2025 03:00:00 - En curso", "Generado por: D'Alba & <Hijos>", "Cajero: Ana"},
       {"C.I.: 0912345678 ", "Razon social: D'Alba & <Hijos>", "Direccion: Av. 1 & \"2\"", "Telefono: 099",
        "Correo: a@b.ec"}},
      {"RUC and another commercial name", "0912345678001", "Tienda <Sol>",
       {"REPORTE DE CAJA", "01/03/2025 03:00:00 - En curso", "Generado por: Tienda <Sol>", "Cajero: Ana"},
       {"RUC: 0912345678001", "Razon social: D'Alba & <Hijos>", "Nombre comercial: Tienda <Sol>",
        "Direccion: Av. 1 & \"2\"", "Telefono: 099", "Correo: a@b.ec"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both cases insert company 1, so the row already there has to go first.
    exec("DELETE FROM companies WHERE 1");
    exec(fmt::format("INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, phone, email, address, "
                     "updated_at) VALUES (1, '{}', 'D''Alba & <Hijos>', '{}', '099', 'a@b.ec', 'Av. 1 & \"2\"', 'x')",
                     c.ruc, c.commercial));
    const auto header = only(testing::html_by_tag(tree_of("box-h"), "header"));
    Cells heading;
    // Looks at direct children only. The paragraphs of the company grid lie deeper in the header
    // and are compared on their own below.
    for (const auto& child : header["children"]) {
      if (child.is_object() && (child["tag"] == "h1" || child["tag"] == "p")) heading.push_back(testing::html_text(child));
    }
    EXPECT_EQ(heading, c.heading);
    EXPECT_EQ(testing::html_texts(testing::html_by_tag(only(testing::html_by_class(header, "company-grid")), "p")),
              c.grid);
  }
}

TEST_F(BoxReportDocumentTest, UnreadableListsFailTheDocument) {
  seed_mixed_box();
  EXPECT_EQ(refused("build_box_report_a4_html", {{"boxLocalId", "no-such-box"}}), "Caja no encontrada");
  // Each entry makes one column unreadable, so just the list that needs it fails, and the sentence
  // says which list it was.
  const testing::UnreadableColumn reads[] = {
      {"payment lines", "payment_sales", "nota_pago",
       "Error preparando detalle de pagos: la base de datos no autorizó la operación."},
      {"movements", "box_cash_movements", "description",
       "Error preparando movimientos de caja: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    // The whole document is refused. A report with the list left empty would look like a box
    // without payments or movements.
    expect_refused_while_unreadable(read, "build_box_report_a4_html", {{"boxLocalId", "box-r"}}, {"boxes_local"});
  }
}

}  // namespace
}  // namespace mq
