/*
 * Runs print_order_commands and print_comanda_lines against the order the fixture stores, then
 * checks where each comanda ended up: in the recorded printer jobs, in the answer's unrouted or
 * manual_comandas lists, or in the pending_comanda_deliveries table. The tests change the setup
 * with plain SQL before calling: printer mappings, the remembered printer in printer_settings,
 * extra orders and lines. The list behind jobs() keeps growing within a test, so a test that
 * prints more than once has to look past the earlier jobs. The refusal tests look at the jobs, the
 * queue or both, so that a call which stopped halfway would show.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/restaurant/order_comandas/order_comandas_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq::order_comandas_tests {
namespace {

using nlohmann::json;
using printer_tests::answer_value;
using printer_tests::rejection_text;

using PrintOrderTest = OrderComandasFixture;

TEST_F(PrintOrderTest, EachAreaPrintsItsOwnDishesAndTheRestIsQueued) {
  // The key joins the company and the order id, so the note belongs to ord-1 of company 7 alone.
  // Its customer_note comes back below as the comanda's order_note.
  sql("INSERT INTO app_meta (key, value, updated_at) VALUES ('order_presentation:7:ord-1', '{\"customer_note\":\"Sin prisa\"}', 't')");
  const auto r = answer_value(call("print_order_commands", {{"saleLocalId", "ord-1"}}));
  // Lines without area come first, then the areas by id.
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(jobs()[0].printer, "Cocina1");
  // Sopa (d2) and Postre (d4) share area 4 and so one ticket, although Cerveza (d3) lies between
  // them in the order. dishes_in looks for the names in its own fixed order, so this comparison
  // proves which dishes are on the ticket, not the order they are printed in.
  EXPECT_EQ(dishes_of(0), (std::vector<std::string>{"Sopa", "Postre"}));
  EXPECT_TRUE(job_has(0, "sin sal"));
  EXPECT_EQ(jobs()[1].printer, "Barra1");
  EXPECT_EQ(dishes_of(1), (std::vector<std::string>{"Cerveza"}));
  EXPECT_EQ(r["printed"], 2);
  EXPECT_EQ(r["skipped_no_printer"], 1);
  EXPECT_EQ(r["missing_printer"], 1);
  EXPECT_EQ(r["manual_comandas"], json::array());
  ASSERT_EQ(r["unrouted"].size(), 1u);
  const auto& item = r["unrouted"][0];
  // Pan has no area, no printer is remembered, and warehouse 1 has two comanda printers: Cocina1
  // by its own mapping and Barra1 by the mapping for warehouse 0, which serves every warehouse.
  // With two candidates none is picked, hence several_printers.
  EXPECT_EQ(item["products"], json::array({{{"name", "Pan"}, {"reason", "several_printers"}, {"area_name", nullptr}}}));
  EXPECT_EQ(item["print_intent"], false);
  EXPECT_FALSE(item.contains("failed_printer"));
  EXPECT_EQ(item["warehouse_id"], 1);
  // The header comes from the order, its time in company time.
  const auto& c = item["comanda"];
  EXPECT_EQ(c["tipo_orden"], "mesa");
  EXPECT_EQ(c["mesa_nombre"], "Mesa 9");
  EXPECT_EQ(c["mesa_espacio"], "Terraza");
  // The order is stored as 15:30 UTC and the company's clock runs five hours behind it, which
  // gives 10:30 on the same day, written day first.
  EXPECT_EQ(c["fecha_hora"], "05/03/2026 10:30");
  EXPECT_EQ(c["order_note"], "Sin prisa");
  EXPECT_EQ(c["es_baja"], nullptr);
  EXPECT_EQ(c["titulo"], nullptr);
  // Queued once, under the id the answer carries.
  const auto pending = answer_value(call("list_pending_comanda_deliveries"));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["id"], item["delivery_id"]);
  EXPECT_EQ(pending[0]["result"]["unrouted"][0]["products"], item["products"]);
}

// Each row calls print_order_commands on the same order, ord-1, with other arguments or printer
// settings. es_baja follows the title: true for an unaccented "anulacion" or "cancelacion" in
// either letter case, false for a title without them, null when no title is sent. It is compared
// only in rows that leave an unrouted comanda, so its value in the other rows has no effect.
TEST_F(PrintOrderTest, TitlesSelectionsAndPrinterSettings) {
  struct Case {
    const char* label;
    std::string setup;
    json args;                          // besides the order
    std::vector<std::string> printers;  // the jobs, in order
    std::size_t unrouted;
    std::size_t manual;
    json es_baja;  // of the first unrouted comanda
  };
  json many = json::array();
  // SQLite accepts 32766 bound variables in a statement by default, so these 33001 ids cannot be
  // bound one by one. The only real id, d3, goes last: a selection cut short at the limit would
  // lose it, and the Barra1 ticket expected from this row would not print.
  for (int i = 0; i < 33000; ++i) many.push_back("x" + std::to_string(i));
  many.push_back("d3");
  // With area 5's mapping deleted, Cocina1 is the only comanda printer left, so it gets three
  // separate tickets: Pan, then Sopa with Postre, then Cerveza. Remembering a printer changes just
  // the two that have none of their own, giving Caja, Cocina1, Caja. The stored ' Caja ' has
  // spaces around it and must still match the installed Caja.
  const Case cases[] = {
      {"a partial cancellation", "", {{"titulo", "Anulacion parcial"}}, {"Cocina1", "Barra1"}, 1, 0, true},
      {"any letter case", "", {{"titulo", "cancelacion total"}}, {"Cocina1", "Barra1"}, 1, 0, true},
      {"the accented word is not the one looked for", "", {{"titulo", "ANULACI\u00d3N"}}, {"Cocina1", "Barra1"}, 1, 0,
       false},
      {"a selection longer than SQLite's bound variables", "", {{"detailLocalIds", many}}, {"Barra1"}, 0, 0, nullptr},
      {"a printer not set to print directly leaves a manual comanda",
       "UPDATE printer_mappings_local SET impresion_directa = 0 WHERE logical_printer_id = 4", json::object(),
       {"Barra1"}, 1, 1, nullptr},
      {"the warehouse's only comanda printer takes what has no printer of its own",
       "DELETE FROM printer_mappings_local WHERE logical_printer_id = 5", json::object(),
       {"Cocina1", "Cocina1", "Cocina1"}, 0, 0, nullptr},
      {"the remembered printer before the only one",
       "DELETE FROM printer_mappings_local WHERE logical_printer_id = 5;"
       "UPDATE printer_settings SET unassigned_comanda_os_printer = ' Caja '",
       json::object(), {"Caja", "Cocina1", "Caja"}, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Rows delete or alter mappings, so each starts from the fixture's two mappings and no
    // remembered printer. The queue is emptied as well, because the count at the end of the loop
    // must cover this row's comandas alone.
    sql("DELETE FROM printer_mappings_local; DELETE FROM pending_comanda_deliveries;"
        "UPDATE printer_settings SET unassigned_comanda_os_printer = NULL;"
        "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
        "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 1, 'comandas', 1, 1, 't'), "
        "(5, 'Barra1', 0, 'comandas', 1, 1, 't');");
    if (!c.setup.empty()) sql(c.setup);
    // Jobs of earlier rows are still in the list; only those from this index on belong to the call
    // below.
    const std::size_t before = jobs().size();
    json args = c.args;
    args["saleLocalId"] = "ord-1";
    const auto r = answer_value(call("print_order_commands", args));
    std::vector<std::string> printers;
    for (std::size_t j = before; j < jobs().size(); ++j) printers.push_back(jobs()[j].printer);
    EXPECT_EQ(printers, c.printers);
    EXPECT_EQ(r["printed"], c.printers.size());
    ASSERT_EQ(r["unrouted"].size(), c.unrouted);
    ASSERT_EQ(r["manual_comandas"].size(), c.manual);
    if (c.unrouted > 0) EXPECT_EQ(r["unrouted"][0]["comanda"]["es_baja"], c.es_baja);
    if (c.manual > 0) {
      const auto& m = r["manual_comandas"][0];
      EXPECT_EQ(m["logical_printer_id"], 4);
      EXPECT_EQ(m["warehouse_id"], 1);
      EXPECT_EQ(m["os_printer_name"], "Cocina1");
      EXPECT_EQ(m["comanda"]["productos"].size(), 2u);
      EXPECT_TRUE(m.contains("delivery_id"));
    }
    // Comandas left for manual printing are queued just like unrouted ones. With Cocina1 not
    // printing directly, Pan is unrouted and Sopa with Postre is manual, which makes two rows.
    EXPECT_EQ(count("pending_comanda_deliveries"), static_cast<int>(c.unrouted + c.manual));
  }
}

TEST_F(PrintOrderTest, ACopyThatFailsMakesTheComandaUnprinted) {
  sql("UPDATE printer_mappings_local SET copies = 3 WHERE logical_printer_id = 4");
  // Counts jobs over all printers, from zero: job 0 is taken and everything from job 1 on is
  // refused. Of Cocina1's three copies one gets through, and Barra1 gets none.
  refuse_jobs_from(1);
  const auto r = answer_value(call("print_order_commands", {{"saleLocalId", "ord-1"}, {"esReimpresion", true}}));
  // The first copy went out; the second refused, so the comanda counts as not
  // printed and the Barra comanda finds the printer refusing too.
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].printer, "Cocina1");
  EXPECT_EQ(r["printed"], 0);
  // skipped_no_printer counts every comanda that did not print: Pan, which has no printer, and the
  // two whose sending failed. missing_printer counts only Pan's. print_intent makes the same
  // distinction for each item: true where a printer was chosen and refused.
  EXPECT_EQ(r["skipped_no_printer"], 3);
  EXPECT_EQ(r["missing_printer"], 1);
  ASSERT_EQ(r["unrouted"].size(), 3u);
  EXPECT_EQ(r["unrouted"][0]["print_intent"], false);
  const auto& failed = r["unrouted"][1];
  EXPECT_EQ(failed["print_intent"], true);
  EXPECT_EQ(failed["failed_printer"], "Cocina1");
  EXPECT_EQ(failed["comanda"]["es_reimpresion"], true);
  EXPECT_EQ(failed["products"], json::array({{{"name", "Sopa"}, {"reason", "send_failed"}, {"area_name", "Cocina"}},
                                             {{"name", "Postre"}, {"reason", "send_failed"}, {"area_name", "Cocina"}}}));
  EXPECT_EQ(r["unrouted"][2]["failed_printer"], "Barra1");
  EXPECT_EQ(count("pending_comanda_deliveries"), 3);
}

TEST_F(PrintOrderTest, RefusalsTouchNothing) {
  order("ajena", "empresa_id = 8");
  line("ajena", "a1", 101, 1);
  order("borrada", "deleted_at = 't'");
  line("borrada", "b1", 101, 1);
  // The leading space in the origin is deliberate: the order must still be recognised as a
  // platform order and get that order's own refusal text.
  order("py-anulada", "origin = ' PedidosYa', statut = 'Cancelled'");
  line("py-anulada", "c1", 101, 1);
  order("combo-roto");
  line("combo-roto", "e1", 101, 1, "combo_selections_json = 'no es json'");
  struct Case {
    const char* label;
    std::string command;
    json args;
    std::string error;  // empty: an empty result
  };
  const Case cases[] = {
      {"another company's order", "print_order_commands", {{"saleLocalId", "ajena"}}, "Orden no encontrada"},
      {"a deleted order", "print_order_commands", {{"saleLocalId", "borrada"}}, "Orden no encontrada"},
      {"a cancelled platform order", "print_order_commands", {{"saleLocalId", "py-anulada"}},
       "Orden de PedidosYa no disponible en esta empresa."},
      {"an empty selection reads nothing, not even the order", "print_order_commands",
       {{"saleLocalId", "ajena"}, {"detailLocalIds", json::array()}}, ""},
      {"lines of another company's order", "print_comanda_lines",
       {{"saleLocalId", "ajena"}, {"titulo", "Nuevo"}, {"lines", json::array({{{"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}}})}},
       "Orden no encontrada en esta empresa."},
      {"no lines at all", "print_comanda_lines", {{"saleLocalId", "ord-1"}, {"titulo", "Nuevo"}, {"lines", json::array()}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto a = call(c.command, c.args);
    if (c.error.empty()) {
      EXPECT_EQ(answer_value(a), (json{{"unrouted", json::array()}, {"printed", 0}, {"skipped_no_printer", 0},
                                       {"missing_printer", 0}, {"manual_comandas", json::array()}}));
    } else {
      EXPECT_EQ(rejection_text(a), c.error);
    }
    // Neither jobs nor queue is cleared between rows, so a row that printed or queued anything
    // would make the later ones fail too.
    EXPECT_EQ(jobs().size(), 0u);
    EXPECT_EQ(count("pending_comanda_deliveries"), 0);
  }
  // Combo choices that are not JSON fail the reading of the lines.
  const std::string broken = rejection_text(call("print_order_commands", {{"saleLocalId", "combo-roto"}}));
  EXPECT_EQ(broken.rfind("Error: ", 0), 0u) << broken;
  EXPECT_EQ(jobs().size(), 0u);
}

// Lines sent by the page come as [area, product] pairs or as objects, and the product itself as an
// object or an array; the four lines mix these forms. Cerveza and Te both name area 5 and share
// one ticket even though Pan stands between them. Area 2 is not among the stored areas, so Sopa is
// reported as area_not_here with no area name.
TEST_F(PrintOrderTest, PageLinesGroupByAreaInOrderOfFirstAppearance) {
  const json lines = json::array({
      json::array({5, {{"cantidad", 1}, {"nombre", "Cerveza"}}}),
      {{"logical_printer_id", nullptr}, {"producto", json::array({1, "Pan", nullptr, nullptr})}},
      {{"logical_printer_id", 5}, {"producto", {{"cantidad", 2}, {"nombre", "Te"}}}},
      {{"logical_printer_id", 2}, {"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}},
  });
  const auto r = answer_value(
      call("print_comanda_lines", {{"saleLocalId", "ord-1"}, {"titulo", "Anulacion parcial"}, {"lines", lines}}));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].printer, "Barra1");
  EXPECT_TRUE(job_has(0, "Cerveza"));
  // The bracket closes the quantity, as in "[x2] Sopa". Searching for "Te" alone could also match
  // the start of the space name "Terraza".
  EXPECT_TRUE(job_has(0, "] Te"));
  EXPECT_EQ(r["printed"], 1);
  ASSERT_EQ(r["unrouted"].size(), 2u);
  EXPECT_EQ(r["unrouted"][0]["products"],
            json::array({{{"name", "Pan"}, {"reason", "several_printers"}, {"area_name", nullptr}}}));
  EXPECT_EQ(r["unrouted"][1]["products"],
            json::array({{{"name", "Sopa"}, {"reason", "area_not_here"}, {"area_name", nullptr}}}));
  for (const auto& u : r["unrouted"]) {
    EXPECT_EQ(u["comanda"]["es_baja"], true);
    EXPECT_EQ(u["comanda"]["titulo"], "Anulacion parcial");
    EXPECT_EQ(u["comanda"]["es_reimpresion"], nullptr);
  }
}

// Neither line has an area: product 997 is not stored and Pan's area is null. Both therefore go on
// one ticket at the remembered Caja. The blank name of k1 prints as "Producto". The note of k2
// repeats its combo choices before the dot; the choices print from the JSON, and only "sin hielo"
// remains as the note.
TEST_F(PrintOrderTest, AnOrdinaryLinePrintsItsComboChoicesAndANameless) {
  sql("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja'");
  order("combo-1");
  line("combo-1", "k1", 997, 1, "product_name = '  '");
  line("combo-1", "k2", 103, 1,
       "nota_res = '2x Papas, 1x Cola \u00b7 sin hielo', combo_selections_json = "
       "'[{\"group_name\":\"G\",\"product_name\":\"Papas\",\"quantity\":2},"
       "{\"group_name\":\"G\",\"product_name\":\"Cola\"}]'");
  const auto r = answer_value(call("print_order_commands", {{"saleLocalId", "combo-1"}}));
  EXPECT_EQ(r["printed"], 1);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].printer, "Caja");
  EXPECT_TRUE(job_has(0, "] Producto"));
  EXPECT_TRUE(job_has(0, "Papas"));
  EXPECT_TRUE(job_has(0, "Cola"));
  EXPECT_TRUE(job_has(0, "NOTA: sin hielo"));
  EXPECT_FALSE(job_has(0, "NOTA: 2x"));
}

// A queue that refuses every row: after a print the kitchen has its tickets
// and the answer goes back without ids; with nothing printed the refusal is
// answered. Neither leaves a row.
TEST_F(PrintOrderTest, AQueueThatFailsLeavesNoRow) {
  sql("CREATE TRIGGER refuse_comanda_queue BEFORE INSERT ON pending_comanda_deliveries "
      "BEGIN SELECT RAISE(ABORT, 'cola llena'); END");
  const auto printed = answer_value(call("print_order_commands", {{"saleLocalId", "ord-1"}}));
  EXPECT_EQ(printed["printed"], 2);
  ASSERT_EQ(printed["unrouted"].size(), 1u);
  EXPECT_FALSE(printed["unrouted"][0].contains("delivery_id"));
  // d1 is Pan, which no printer takes, so this call prints nothing and the queue would be the
  // comanda's only trace. That is why the same failure is now a rejection.
  EXPECT_EQ(rejection_text(call("print_order_commands", {{"saleLocalId", "ord-1"}, {"detailLocalIds", {"d1"}}})),
            "No se pudo guardar la comanda pendiente en la estaci\u00f3n. Avisa a cocina.");
  EXPECT_EQ(count("pending_comanda_deliveries"), 0);
}

// A session or an order that cannot be read is the database's error: never
// an order of company 0 nor "not found", and nothing printed or queued.
TEST_F(PrintOrderTest, AReadThatFailsIsRefusedWithTheDatabaseError) {
  const struct {
    const char* away;
    const char* error;
  } cases[] = {
      {"auth_session", "Error leyendo la sesión: "},
      {"spaces_local", "No se pudo leer la orden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.away);
    // With the table renamed, every statement that names it fails. It is renamed back at the end
    // of each round, since the next round needs the name table_away free; the checks between are
    // EXPECTs, which do not leave the test early and skip that step.
    sql(std::string("ALTER TABLE ") + c.away + " RENAME TO table_away");
    const std::pair<const char*, json> calls[] = {
        {"print_order_commands", {{"saleLocalId", "ord-1"}}},
        {"print_comanda_lines",
         {{"saleLocalId", "ord-1"},
          {"titulo", "Nuevo"},
          {"lines", json::array({{{"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}}})}}},
    };
    for (const auto& [command, args] : calls) {
      const auto text = rejection_text(call(command, args));
      EXPECT_EQ(text.rfind(c.error, 0), 0u) << command << ": " << text;
    }
    EXPECT_EQ(jobs().size(), 0u);
    sql(std::string("ALTER TABLE table_away RENAME TO ") + c.away);
    EXPECT_EQ(count("pending_comanda_deliveries"), 0);
  }
}

// Each read of the plan that fails refuses the order, naming what it read:
// never the engine's text alone, nor a guess (the caller's company, an
// ordinary order, an area without its name, a comanda without the
// customer's note) that would route, queue or print otherwise.
TEST_F(PrintOrderTest, EachReadOfThePlanThatFailsRefusesNamingWhatItRead) {
  order("py-1", "origin = 'PedidosYa', table_id = NULL");
  line("py-1", "q1", 101, 1, "remote_id = 50");
  const struct {
    const char* statement;
    const char* order;
    const char* error;
  } cases[] = {
      {"SELECT empresa_id FROM sales WHERE local_id=?1", "ord-1", "Error leyendo la empresa de la orden: "},
      {"FROM sales WHERE local_id=?1 AND empresa_id=?2", "ord-1", "Error leyendo el origen de la orden: "},
      {"FROM sale_details sd JOIN sales s", "ord-1", "Error leyendo las líneas de la orden: "},
      {"FROM printer_mappings_local pm LEFT JOIN", "ord-1", "Error leyendo las impresoras de comandas: "},
      {"unassigned_comanda_logical_printer_id", "ord-1", "Error leyendo la impresora de las comandas sin área: "},
      {"SELECT name FROM logical_printers_local", "ord-1", "Error leyendo el nombre del área de impresión: "},
      {"FROM printer_mappings_local pm JOIN", "py-1", "Error leyendo las impresoras de comandas: "},
      {"un producto de PedidosYa", "py-1", "Error leyendo las líneas de la plataforma: "},
      {"SELECT value FROM app_meta WHERE key=?1", "ord-1", "Error leyendo la presentación de la orden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string text;
    {
      // The inner block ends this object before count() runs its own query. failed_sql() must not
      // be blank, which shows that the chosen statement was really reached and made to fail. No
      // job may exist afterwards, so all these reads have to come before the first ticket is sent.
      testing::FailingStatement failing(database(), c.statement);
      text = rejection_text(call("print_order_commands", {{"saleLocalId", c.order}}));
      EXPECT_NE(failing.failed_sql(), "");
    }
    EXPECT_EQ(text.rfind(c.error, 0), 0u) << text;
    EXPECT_EQ(jobs().size(), 0u);
    EXPECT_EQ(count("pending_comanda_deliveries"), 0);
  }
}

TEST_F(PrintOrderTest, APlatformOrderPrintsOnlyAtItsAreasAndIsNeverQueued) {
  // Remembered printer and a single-printer warehouse would take an ordinary
  // order's lines without area; a platform's stay unprinted.
  sql("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja';"
      "DELETE FROM printer_mappings_local WHERE logical_printer_id = 5");
  order("py-1", "origin = 'PedidosYa', table_id = NULL, type_order = 'delivery', order_time = NULL");
  line("py-1", "q1", 101, 2, "remote_id = 50");
  // q2 hangs from q1 through parent_remote_id 50 and prints on q1's ticket in area 4. Its own
  // product 999 is not stored, yet it is not reported as not_registered the way q4's product 998
  // is.
  line("py-1", "q2", 999, 4, "parent_remote_id = 50, product_name = ' + Queso '");
  line("py-1", "q3", 103, 1, "remote_id = 51, product_name = 'Pan'");
  line("py-1", "q4", 998, 1, "remote_id = 52, product_name = ''");
  line("py-1", "q5", 102, 1, "remote_id = 53, product_name = 'Cerveza'");
  const auto r = answer_value(call("print_order_commands", {{"saleLocalId", "py-1"}}));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].printer, "Cocina1");
  EXPECT_EQ(dishes_of(0), (std::vector<std::string>{"Sopa", "Queso"}));
  EXPECT_TRUE(job_has(0, "[x2] Sopa"));
  EXPECT_EQ(r["printed"], 1);
  EXPECT_EQ(r["missing_printer"], 2);
  ASSERT_EQ(r["unrouted"].size(), 2u);
  EXPECT_EQ(r["unrouted"][0]["comanda"]["tipo_orden"], "delivery");
  EXPECT_EQ(r["unrouted"][0]["comanda"]["fecha_hora"], nullptr);
  EXPECT_EQ(r["unrouted"][0]["products"],
            json::array({{{"name", "Pan"}, {"reason", "no_printer"}, {"area_name", nullptr}},
                         {{"name", "un producto de PedidosYa"}, {"reason", "not_registered"}, {"area_name", nullptr}}}));
  // Cerveza still has its area, Barra, but that area's mapping was deleted above. It therefore
  // forms a comanda of its own, apart from the two lines without area, and missing_printer is 2:
  // one for each comanda, not one for each of the three lines.
  EXPECT_EQ(r["unrouted"][1]["products"],
            json::array({{{"name", "Cerveza"}, {"reason", "area_not_here"}, {"area_name", "Barra"}}}));
  EXPECT_FALSE(r["unrouted"][0].contains("delivery_id"));
  EXPECT_EQ(count("pending_comanda_deliveries"), 0);

  // A selection naming only the attached line prints its main line with it.
  const auto picked = answer_value(call("print_order_commands", {{"saleLocalId", "py-1"}, {"detailLocalIds", {"q2"}}}));
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(dishes_of(1), (std::vector<std::string>{"Sopa", "Queso"}));
  EXPECT_EQ(picked["unrouted"], json::array());
}

}  // namespace
}  // namespace mq::order_comandas_tests
