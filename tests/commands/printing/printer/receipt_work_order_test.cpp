/*
 * Runs the two work order ticket commands on seeded orders and checks the printed ticket and the
 * HTML page. Each test stores records through the fixture's SQL helpers, calls a command and
 * compares texts, layout or refusals. Print output is read back from the recorded jobs through the
 * decoder, while the HTML command answers with the page itself. The two are expected to show the
 * same content for the same order, so a change in wording or rounding has to be made in both
 * expectations.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

class WorkOrderTicketTest : public ReceiptFixture {};

// Prints the same order at two font scales. The texts must be identical in both; only the row
// heights may differ.
TEST_F(WorkOrderTicketTest, EscposLayoutWithEachFont) {
  insert_work_order("ot1");
  struct Case {
    const char* label;
    int scale;
    int title_height;
    int body_height;
  };
  // At 100 % the title is 2 high and the body 1; at 130 % both double to 4 and 2. The title's
  // width stays 2 in either case, which is why it is not part of the table.
  const Case cases[] = {{"normal font", 100, 2, 1}, {"large font", 130, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("UPDATE printer_settings SET scale_percent = " + std::to_string(c.scale));
    // The number of jobs before the print is the index of the new job. Without it the second case
    // would decode the first case's ticket again.
    const std::size_t job = jobs().size();
    ASSERT_TRUE(call("print_work_order_ticket", {{"localId", "ot1"}}).ok);
    const auto doc = decoded(job);
    const auto texts = texts_of(doc);
    ASSERT_GT(texts.size(), 4u);
    // The separator is taken from the output, so the test does not fix the line width. The next
    // check makes sure it consists of dashes before it is used in the expected list.
    const std::string sep = texts[3];
    ASSERT_EQ(sep, std::string(sep.size(), '-'));
    // Shows the formatting rules on the fixture's numbers: 15:30 UTC prints as 10:30, mileage
    // 12345.6 as 12346, quantity 2 without decimals and 0.5 as 0.50. The line without a product
    // name becomes "Ítem". On paper '&' and '<' stay raw, unlike in the HTML page.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "ORDEN DE TRABAJO", "Taller Sur", "OT-58", sep, "Fecha: 05/03/2026 10:30",
                         "Vehiculo: PBA-1234", "Kia 2019", "Km ingreso: 12346", "Cliente: Luis & Hijos",
                         "Estado: En proceso", sep, "Problema reportado:", "Frenos <ruido>", sep,
                         "REPUESTOS Y SERVICIOS", "2 x Pastillas", "$50.00", "0.50 x Ítem", "$50.00", sep,
                         "Subtotal: $100.00", "IVA: $15.00", "TOTAL: $115.00", "", "", "_______________________",
                         "Firma del cliente", "", "Documento no tributario", "", "", ""}));
    // The indexes follow the list above: 5 is the vehicle, 14 the section heading, 15 and 16 a
    // line and its amount, 22 the total, 25 the signature rule. Alignment is 0 for left, 1 for
    // centre and 2 for right. Adding a row to the ticket shifts every index after it.
    const auto& rows = doc["rows"];
    EXPECT_EQ(rows[0]["height"], c.title_height);
    EXPECT_EQ(rows[0]["width"], 2);
    EXPECT_EQ(rows[1]["height"], c.body_height);
    EXPECT_EQ(rows[1]["bold"], true);
    EXPECT_EQ(rows[2]["bold"], false);
    EXPECT_EQ(rows[2]["align"], 1);
    EXPECT_EQ(rows[5]["bold"], true);
    EXPECT_EQ(rows[14]["bold"], true);
    EXPECT_EQ(rows[15]["align"], 0);
    EXPECT_EQ(rows[16]["align"], 2);
    EXPECT_EQ(rows[22]["bold"], true);
    EXPECT_EQ(rows[22]["align"], 2);
    EXPECT_EQ(rows[25]["align"], 1);
  }
}

TEST_F(WorkOrderTicketTest, HtmlPageWhole) {
  insert_work_order("ot1");
  // Only deposits count as advances: 50 + 80 = 130, and the withdrawal of 500 is left out. The
  // balance would be 115 - 130 = -15, but the page must show $0.00, never a negative amount.
  sql("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
      "reference_kind, reference_local_id, date, created_at) VALUES "
      "('a1', 7, 'client', 'cli-1', 'deposit', 50, 'work_order', 'ot1', 't', 't'),"
      "('a2', 7, 'client', 'cli-1', 'deposit', 80, 'work_order', 'ot1', 't', 't'),"
      "('a3', 7, 'client', 'cli-1', 'withdrawal', 500, 'work_order', 'ot1', 't', 't')");
  // Compares the complete page, shared head included, so any change to the markup or the style
  // sheet has to be repeated here.
  EXPECT_EQ(answer_text(call("build_work_order_ticket_html", {{"localId", "ot1"}})),
            std::string(kTicketPageHead) +
            "<div class=\"center bold big\">ORDEN DE TRABAJO</div><div class=\"center\">Taller Sur</div>"
            "<div class=\"center\">OT-58</div><div class=\"sep\"></div><div>Fecha: 05/03/2026 10:30</div>"
            "<div class=\"bold\">Vehiculo: PBA-1234</div><div>Kia 2019</div><div>Km ingreso: 12346</div>"
            "<div>Cliente: Luis &amp; Hijos</div><div>Estado: En proceso</div><div class=\"sep\"></div>"
            "<div>Problema reportado:</div><div class=\"note\">Frenos &lt;ruido&gt;</div><div class=\"sep\"></div>"
            "<div class=\"bold\">REPUESTOS Y SERVICIOS</div><div>2 x Pastillas</div><div class=\"r\">$50.00</div>"
            "<div>0.50 x Ítem</div><div class=\"r\">$50.00</div><div class=\"sep\"></div>"
            "<div class=\"r\">Subtotal: $100.00</div><div class=\"r\">IVA: $15.00</div>"
            "<div class=\"r bold\">TOTAL: $115.00</div><div class=\"r\">Anticipos: -$130.00</div>"
            "<div class=\"r\">Saldo: $0.00</div><div class=\"sep\"></div>"
            "<div class=\"center\">_______________________</div><div class=\"center\">Firma del cliente</div>"
            "<div class=\"center\">Documento no tributario</div>\n</body></html>");
}

TEST_F(WorkOrderTicketTest, OptionalPartsAndTheirFallbacks) {
  struct Case {
    const char* label;
    const char* changes;
    const char* more_sql;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  // A blank problem text drops the whole section, and client id 0 without a local id drops the
  // client line. A missing vehicle or status keeps its label with nothing after it. The company
  // name case stands last because the loop does not put the name back.
  const Case cases[] = {
      {"client by cloud id, no mileage, blank problem", "client_local_id = NULL, client_id = 41, mileage_in = NULL, "
       "problem_description = '  '", "", {"<div>Cliente: Luis &amp; Hijos</div>"}, {"Km ingreso", "Problema"}},
      {"no client at all", "client_local_id = NULL, client_id = 0", "", {"<div>Estado: En proceso</div>"},
       {"Cliente:"}},
      {"vehicle and status missing", "vehicle_local_id = 'none', status_local_id = 'none'",
       "PRAGMA foreign_keys = OFF", {"<div class=\"bold\">Vehiculo: </div><div>Km ingreso", "<div>Estado: </div>"},
       {"Kia"}},
      {"no lines", "", "DELETE FROM work_order_details_local WHERE work_order_local_id = '{id}'",
       {"<div class=\"bold\">REPUESTOS Y SERVICIOS</div><div class=\"sep\"></div>"}, {"Anticipos"}},
      {"no company name", "", "UPDATE auth_session SET company_name = NULL",
       {"<body>\n<div class=\"center bold big\">ORDEN DE TRABAJO</div><div class=\"center\">OT-58</div>"}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Orders of earlier cases stay in the database, so each case gets an id of its own: w0, w1 and
    // so on.
    const std::string id = "w" + std::to_string(n++);
    const std::string more = sql_for_record(c.more_sql, id);
    // Foreign keys have to be off before the order is pointed at the vehicle 'none'. The other
    // extra statements wait until after the insert, because deleting the order's lines needs the
    // lines to exist.
    const bool before = more.rfind("PRAGMA", 0) == 0;  // the order's own row needs it
    if (before) sql(more);
    insert_work_order(id, c.changes);
    if (!more.empty() && !before) sql(more);
    expect_html_parts(answer_text(call("build_work_order_ticket_html", {{"localId", id}})), c.has, c.lacks);
  }
}

TEST_F(WorkOrderTicketTest, PrinterNameAndRefusals) {
  insert_work_order("ot1");
  // The row is still in the table and only marked as deleted; the commands must treat it like an
  // id that was never there.
  insert_work_order("gone", "deleted_at = 't'");
  // A blank or null name counts as no choice and falls back to the general printer "Caja". A real
  // name is used as given, with no check against the installed printers, as this test installs
  // none.
  const std::pair<json, const char*> printers[] = {{json("  "), "Caja"}, {json(nullptr), "Caja"}, {json("Taller"), "Taller"}};
  for (const auto& [name, used] : printers) {
    SCOPED_TRACE(name.dump());
    ASSERT_TRUE(call("print_work_order_ticket", {{"localId", "ot1"}, {"printerName", name}}).ok);
    EXPECT_EQ(jobs().back().printer, used);
  }
  // Taken here so that the last check can show that none of the refused commands sent anything to
  // a printer.
  const std::size_t printed = jobs().size();
  for (const char* command : {"print_work_order_ticket", "build_work_order_ticket_html"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(rejection_text(call(command, {{"localId", "gone"}})), "Orden de trabajo no encontrada");
    EXPECT_EQ(rejection_text(call(command, {{"localId", "nada"}})), "Orden de trabajo no encontrada");
  }
  // SQLite lets the text 'x' into the total. One unreadable line must fail the whole ticket rather
  // than print without it or with a zero, and both commands must give the same error text.
  sql("UPDATE work_order_details_local SET total = 'x' WHERE local_id = 'ot1-b'");
  const std::string error = rejection_text(call("build_work_order_ticket_html", {{"localId", "ot1"}}));
  EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
  EXPECT_EQ(rejection_text(call("print_work_order_ticket", {{"localId", "ot1"}})), error);
  // The id does not exist either, yet the answer speaks of the printer: the printer is settled
  // before the order is looked up.
  sql("UPDATE printer_settings SET printer_name = ''");
  EXPECT_EQ(rejection_text(call("print_work_order_ticket", {{"localId", "nada"}})), "No hay impresora configurada");
  EXPECT_EQ(jobs().size(), printed);
}

}  // namespace
}  // namespace mq::printer_tests
