/*
 * Prints and renders expense receipts from rows in the test database and compares them with exact
 * text, row by row or as HTML. Each test inserts its expenses, may adjust settings or companies
 * with SQL, calls commands by name and then reads the captured jobs or the returned page. Jobs
 * accumulate within a test, so a loop that prints notes the job count before a call and looks at
 * what came after it. The two tickets and the A4 page differ in which empty values they drop and
 * how they show the date.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

class ExpenseReceiptTest : public ReceiptFixture {};

const json kExpenseG1 = {{"request", {{"local_id", "g1"}}}};

TEST_F(ExpenseReceiptTest, EscposLayoutOnEachPaperAndFont) {
  insert_expense("g1");
  struct Case {
    const char* label;
    int paper;
    int scale;
    int title_height;
    int body_height;
  };
  // A scale of 130 doubles the heights: the title goes from 2 to 4 and body text from 1 to 2,
  // while the paper width alone changes neither.
  const Case cases[] = {{"58 mm", 58, 100, 2, 1}, {"80 mm", 80, 100, 2, 1}, {"80 mm, large font", 80, 130, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("UPDATE printer_settings SET paper_width_mm = " + std::to_string(c.paper) +
        ", content_width_mm = " + std::to_string(c.paper - 8) + ", scale_percent = " + std::to_string(c.scale));
    const std::size_t before = jobs().size();
    ASSERT_TRUE(call("print_expense_ticket", kExpenseG1).ok);
    ASSERT_EQ(jobs().size(), before + 1);
    EXPECT_EQ(jobs().back().printer, "Caja");
    const auto doc = decoded(before);
    const auto texts = texts_of(doc);
    ASSERT_GT(texts.size(), 6u);
    // Five company rows come first, so index 5 is a separator. Its length is the line width in
    // characters for this paper and font, and padded_pair is given it, so one expected list serves
    // all three cases.
    const std::string sep = texts[5];
    const std::size_t w = sep.size();
    ASSERT_EQ(sep, std::string(w, '-'));
    // The date is stored as 15:30 UTC and printed as 10:30, five hours behind. Markup characters
    // appear raw on paper; the HTML tests expect them escaped.
    const std::vector<std::string> expected = {
        "Tienda Sur", "RUC: 1790012345001", "Av. 1", "Tel: 042", "sur@x.ec", sep, "COMPROBANTE DE GASTO", sep,
        padded_pair("Fecha:", "05/03/2026 10:30", w), padded_pair("Referencia:", "F-1", w),
        padded_pair("Categoria:", "Comida", w), padded_pair("Almacen:", "Bodega & Centro", w),
        padded_pair("Pago:", "Efectivo", w), padded_pair("Usuario:", "Ana <Caja>", w), sep, "Detalle:",
        "Cena & \"vino\"", sep, "TOTAL: $12.50", sep, "**Guarde su comprobante**", "", "", ""};
    EXPECT_EQ(texts, expected);
    const auto& rows = doc["rows"];
    EXPECT_EQ(rows[0]["bold"], true);
    EXPECT_EQ(rows[0]["align"], 1);
    EXPECT_EQ(rows[1]["bold"], false);
    // Rows 6 and 18 are the heading and the TOTAL line. They share weight and size but not
    // alignment: 1 for the heading, 2 for the total, against 0 for the Fecha row.
    for (int title : {6, 18}) {
      EXPECT_EQ(rows[title]["bold"], true);
      EXPECT_EQ(rows[title]["width"], 2);
      EXPECT_EQ(rows[title]["height"], c.title_height);
    }
    EXPECT_EQ(rows[6]["align"], 1);
    EXPECT_EQ(rows[18]["align"], 2);
    EXPECT_EQ(rows[8]["align"], 0);
    EXPECT_EQ(rows[8]["height"], c.body_height);
    EXPECT_EQ(rows[15]["bold"], true);
    EXPECT_EQ(rows[16]["bold"], false);
    EXPECT_EQ(rows[20]["bold"], true);
    EXPECT_EQ(rows[20]["align"], 1);
    EXPECT_EQ(rows.back()["kind"], "cut");
  }
}

// Text of only spaces counts as absent, just like NULL. The category is the exception that keeps
// its line, with N/A as the value.
TEST_F(ExpenseReceiptTest, BlankValuesLeaveTheirLinesOut) {
  // No category, reference, payment method; a NULL warehouse and user print
  // as empty names instead of hiding the expense.
  insert_expense("g2", "expense_category_id = NULL, ref = '  ', metodo_pago = NULL, details = '   ', amount = 1250, "
                 "warehouse_id = 99, user_id = 99");
  ASSERT_TRUE(call("print_expense_ticket", {{"request", {{"localId", "g2"}}}}).ok);
  auto texts = texts_of(decoded(0));
  const std::size_t w = texts[5].size();
  // Skips the five company rows, the heading and its two separators, so the comparison starts at
  // Fecha. With blank details the Detalle: block goes together with one separator, and a single
  // one stands ahead of TOTAL.
  const std::vector<std::string> body(texts.begin() + 8, texts.end());
  EXPECT_EQ(body, (std::vector<std::string>{padded_pair("Fecha:", "05/03/2026 10:30", w),
                                            padded_pair("Categoria:", "N/A", w), texts[5], "TOTAL: $1250.00",
                                            texts[5], "**Guarde su comprobante**", "", "", ""}));
}

// NULL ids are a different case from the unmatched id 99 above: here too the expense must still be
// found, by all three commands.
TEST_F(ExpenseReceiptTest, NullWarehouseAndUserStillPrint) {
  loosen_table("expenses_local");
  insert_expense("g3", "warehouse_id = NULL, user_id = NULL");
  for (const char* command : {"print_expense_ticket", "build_expense_ticket_html", "build_expense_a4_html"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(call(command, {{"request", {{"local_id", "g3"}}}}).ok);
  }
  const auto texts = texts_of(decoded(0));
  const auto w = texts[5].size();
  // Without the Almacen: line, Pago: moves up from index 12 to 11, and the separator follows at
  // once because Usuario: is gone too.
  EXPECT_EQ(texts[11], padded_pair("Pago:", "Efectivo", w));
  EXPECT_EQ(texts[12], texts[5]);  // no "Almacen:" and no "Usuario:" line
}

// An expense that is deleted or belongs to company 8 gets the same answer as an id that does not
// exist, so the reply does not tell them apart.
TEST_F(ExpenseReceiptTest, PrinterIsCheckedBeforeTheExpenseAndOthersAreNotFound) {
  insert_expense("mine");
  insert_expense("deleted", "deleted_at = 't'");
  insert_expense("other", "empresa_id = 8");
  struct Case {
    const char* label;
    const char* command;
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"unknown", "print_expense_ticket", "nada", "Gasto no encontrado"},
      {"deleted", "print_expense_ticket", "deleted", "Gasto no encontrado"},
      {"another company", "print_expense_ticket", "other", "Gasto no encontrado"},
      {"html deleted", "build_expense_ticket_html", "deleted", "Gasto no encontrado"},
      {"html another company", "build_expense_ticket_html", "other", "Gasto no encontrado"},
      {"a4 unknown", "build_expense_a4_html", "nada", "Gasto no encontrado"},
      {"a4 another company", "build_expense_a4_html", "other", "Gasto no encontrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rejection_text(call(c.command, {{"request", {{"local_id", c.id}}}})), c.error);
  }
  // A printer name of only spaces counts as none. The unknown id nada now gets the printer error
  // instead of the not-found one, which shows that the printer is looked at first.
  sql("UPDATE printer_settings SET printer_name = '   '");
  EXPECT_EQ(rejection_text(call("print_expense_ticket", {{"request", {{"local_id", "nada"}}}})),
            "No hay impresora configurada");
  EXPECT_EQ(rejection_text(call("print_expense_ticket", kExpenseG1)), "No hay impresora configurada");
  EXPECT_TRUE(jobs().empty());
}

TEST_F(ExpenseReceiptTest, CopiesAreSeparateJobsEachBehindThePulse) {
  insert_expense("g1");
  sql("UPDATE printer_settings SET cash_drawer_enabled = 1, cash_drawer_pin = 5");
  struct Case {
    const char* label;
    const char* setup;
    std::size_t copies;
  };
  // Rows build on each other because the database is kept between them. A copy count of 0 still
  // prints one, and in the last row the tickets_venta mapping brings 3 copies down to 1.
  const Case cases[] = {
      {"ticket copies 3", "UPDATE printer_settings SET ticket_copies = 3", 3},
      {"ticket copies 0", "UPDATE printer_settings SET ticket_copies = 0", 1},
      {"a sale-ticket mapping prints one",
       "UPDATE printer_settings SET ticket_copies = 3;"
       "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, tipo_impresora, warehouse_id, "
       "updated_at) VALUES (0, 'Ventas', 'tickets_venta', NULL, 't')",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql(c.setup);
    const std::size_t before = jobs().size();
    ASSERT_TRUE(call("print_expense_ticket", kExpenseG1).ok);
    ASSERT_EQ(jobs().size(), before + c.copies);
    for (std::size_t j = before; j < jobs().size(); ++j) {
      EXPECT_EQ(jobs()[j].printer, "Caja");  // the mapping never moves the receipt
      const std::vector<std::uint8_t> head(jobs()[j].bytes.begin(), jobs()[j].bytes.begin() + 5);
      EXPECT_EQ(head, (std::vector<std::uint8_t>{0x1B, 0x70, 0x01, 0x32, 0x32}));
      // Copies must match byte for byte, pulse included, so none carries a number or mark of its
      // own.
      EXPECT_EQ(jobs()[j].bytes, jobs()[before].bytes);
    }
  }
}

TEST_F(ExpenseReceiptTest, AFailingSecondCopyAnswersItsErrorAfterTheFirstPrinted) {
  insert_expense("g1");
  sql("UPDATE printer_settings SET ticket_copies = 3");
  // Jobs are counted from 0: the first copy passes and the second is refused. The caller gets an
  // error although one copy is out, and the third copy adds no job.
  refuse_jobs_from(1);
  EXPECT_EQ(rejection_text(call("print_expense_ticket", kExpenseG1)), "Error al imprimir en 'Caja': sin papel");
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(ExpenseReceiptTest, HtmlTicketWhole) {
  insert_expense("g1");
  sql("UPDATE companies SET logo_url = 'data:image/png;base64,AAAA' WHERE remote_id = 7");
  EXPECT_EQ(answer_text(call("build_expense_ticket_html", kExpenseG1)),
            std::string(kTicketPageHead) +
            "<div class=\"center\"><img class=\"logo\" src=\"data:image/png;base64,AAAA\" alt=\"Logo\"></div>"
            "<div class=\"center bold big\">Tienda Sur</div><div class=\"center\">RUC: 1790012345001</div>"
            "<div class=\"center\">Av. 1</div><div class=\"center\">Tel: 042</div><div class=\"center\">sur@x.ec</div>"
            "<div class=\"sep\"></div><div class=\"center bold big\">COMPROBANTE DE GASTO</div><div class=\"sep\"></div>"
            "<div class=\"pr\"><span>Fecha:</span><span>05/03/2026 10:30</span></div>"
            "<div class=\"pr\"><span>Referencia:</span><span>F-1</span></div>"
            "<div class=\"pr\"><span>Categoria:</span><span>Comida</span></div>"
            "<div class=\"pr\"><span>Almacen:</span><span>Bodega &amp; Centro</span></div>"
            "<div class=\"pr\"><span>Pago:</span><span>Efectivo</span></div>"
            "<div class=\"pr\"><span>Usuario:</span><span>Ana &lt;Caja&gt;</span></div><div class=\"sep\"></div>"
            "<div class=\"bold\">Detalle:</div><div class=\"note\">Cena &amp; &quot;vino&quot;</div>"
            "<div class=\"sep\"></div><div class=\"amount\">TOTAL: $12.50</div><div class=\"sep\"></div>"
            "<div class=\"center bold\">**Guarde su comprobante**</div>\n</body></html>");
}

TEST_F(ExpenseReceiptTest, HtmlTicketVariations) {
  struct Case {
    const char* label;
    const char* changes;
    const char* company_sql;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The tax id is classified without its outer spaces but printed as stored: ' 0912345678 ' counts
  // as ten digits and becomes C.I., with both spaces kept. When the session's company is missing
  // another company row is used, and with no rows at all the name is Empresa.
  const Case cases[] = {
      {"bare expense",
       "expense_category_id = NULL, ref = '', metodo_pago = NULL, details = '  ', warehouse_id = 99, user_id = 99", "",
       {"<span>Categoria:</span><span>N/A</span>", "<div class=\"amount\">TOTAL: $12.50</div>"},
       {"Referencia:", "Almacen:", "Pago:", "Usuario:", "Detalle:"}},
      {"ten-digit id with spaces, no logo", "",
       "UPDATE companies SET ruc = ' 0912345678 ', logo_url = '   ' WHERE remote_id = 7",
       {"<div class=\"center\">C.I.:  0912345678 </div>"}, {"<img"}},
      {"company name empty text", "",
       "UPDATE companies SET commercial_name = '', ruc = NULL, address = NULL, phone = NULL, email = NULL "
       "WHERE remote_id = 7",
       {"<body>\n<div class=\"sep\"></div>"}, {"center bold big\"></div>", "RUC"}},
      {"signed-in company missing: the first company", "", "DELETE FROM companies WHERE remote_id = 7",
       {"<div class=\"center bold big\">Otra</div><div class=\"center\">C.I.: 0912345678</div><div class=\"sep\">"},
       {"Tienda"}},
      {"no company at all", "", "DELETE FROM companies",
       {"<body>\n<div class=\"center bold big\">Empresa</div><div class=\"sep\">"}, {}},
      {"apostrophe kept", "details = 'D''Angelo'", "", {"<div class=\"note\">D'Angelo</div>"}, {"&#39;"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "v" + std::to_string(n++);
    // Undoes the company_sql of the case before, which may have changed or deleted companies.
    reset_companies();
    insert_expense(id, c.changes);
    if (*c.company_sql) sql(c.company_sql);
    expect_html_parts(answer_text(call("build_expense_ticket_html", {{"request", {{"local_id", id}}}})), c.present,
                      c.absent);
  }
}

// The A4 page keeps its rows when a value is missing: Referencia and Pago stay with an empty cell,
// where the ticket drops the line. The date appears as stored, without the five-hour shift.
TEST_F(ExpenseReceiptTest, A4DocumentShowsEveryRowAndTheStoredDate) {
  insert_expense("g2", "expense_category_id = NULL, ref = NULL, metodo_pago = NULL, details = 'Luz & <agua>'");
  const std::string html = answer_text(call("build_expense_a4_html", {{"request", {{"local_id", "g2"}}}}));
  const std::string head = "<h1>COMPROBANTE DE GASTO</h1><b>Tienda Sur</b><br>RUC: 1790012345001<br>Av. 1<br>042</div>";
  EXPECT_NE(html.find(head), std::string::npos) << html;
  const std::string body =
      "</header><div class=\"box\"><div class=\"row\"><span>Fecha</span><span>2026-03-05T15:30:00Z</span></div>"
      "<div class=\"row\"><span>Referencia</span><span></span></div>"
      "<div class=\"row\"><span>Categoría</span><span>N/A</span></div>"
      "<div class=\"row\"><span>Almacén</span><span>Bodega &amp; Centro</span></div>"
      "<div class=\"row\"><span>Pago</span><span></span></div>"
      "<div class=\"row\"><span>Usuario</span><span>Ana &lt;Caja&gt;</span></div>"
      "<div class=\"amount\">TOTAL: $12.50</div>"
      "<div class=\"notes\"><b>Detalle:</b><br>Luz &amp; &lt;agua&gt;</div></div></body></html>";
  EXPECT_NE(html.find(body), std::string::npos) << html;
}

TEST_F(ExpenseReceiptTest, RequestReaderLimits) {
  insert_expense("g1");
  struct Case {
    const char* label;
    json request;
    bool ok;
  };
  // The request may be an object under either field name or an array holding just the id. An
  // unknown field such as extra is ignored, but giving both names is refused even when the values
  // agree.
  const Case cases[] = {
      {"local_id", {{"local_id", "g1"}}, true},
      {"localId alias", {{"localId", "g1"}, {"extra", 1}}, true},
      {"array of one", json::array({"g1"}), true},
      {"both names", {{"local_id", "g1"}, {"localId", "g1"}}, false},
      {"number", {{"local_id", 5}}, false},
      {"missing", json::object(), false},
      {"empty array", json::array(), false},
      {"array of two", json::array({"g1", "g1"}), false},
      {"text", "g1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = jobs().size();
    // The other two commands get an id that is no purchase or movement, so for a well-formed
    // request their answer is left unchecked.
    for (const char* command : {"print_expense_ticket", "build_purchase_ticket_html", "build_cash_movement_a4_html"}) {
      const auto a = call(command, {{"request", c.request}});
      if (std::string(command) == "print_expense_ticket") {
        EXPECT_EQ(a.ok, c.ok) << a.json;
      } else if (!c.ok) {
        // The stem searched for next covers both "no encontrado" and "no encontrada"; either would
        // mean the lookup had already run.
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json.find("no encontrad"), std::string::npos) << a.json;  // refused before the body
      }
    }
    EXPECT_EQ(jobs().size(), before + (c.ok ? 1 : 0));
  }
}

TEST_F(ExpenseReceiptTest, ControlBytesInStoredTextPrintAsSpaces) {
  insert_expense("g1");
  // In ESC/POS, ESC p starts a drawer pulse and GS V cuts the paper; a NUL and a line feed are
  // mixed in too. Each control byte becomes one space, so the letters print as ordinary text and
  // the details stay on one row.
  sql("UPDATE companies SET commercial_name = 'Tienda' || char(27) || 'p' || char(0) || 'X' WHERE remote_id = 7;"
      "UPDATE expenses_local SET details = 'corte' || char(29) || 'V' || char(10) || 'fin' WHERE local_id = 'g1'");
  ASSERT_TRUE(call("print_expense_ticket", kExpenseG1).ok);
  const auto texts = texts_of(decoded(0));
  EXPECT_EQ(texts[0], "Tienda p X");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "corte V fin"), texts.end());
  EXPECT_EQ(pulses_in(0), 0);
}

}  // namespace
}  // namespace mq::printer_tests
