/*
 * Checks which printer a kitchen order goes to when it is sent for an area and a warehouse, and
 * what the caller gets when no printer can be settled on. The tests fill the area and mapping
 * tables, call print_comanda_for_logical, and then look at the spooled jobs, the rejection text
 * and the queue of pending deliveries. A rejection that offers a choice carries a prefix followed
 * by a JSON item, which the tests parse. The direct-print flag and the list of printer targets are
 * checked against the same tables.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/failing_statement.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// Marks a rejection as an offer to choose a printer; what follows it is JSON. A plain error text
// has no such prefix.
constexpr std::string_view kChoosePrefix = "[COMANDA_CHOOSE]";

// Areas 4 (Cocina) and 5 (Barra) of company 7, 6 of company 8; installed
// printers Caja, Cocina1, Barra1 and Suelta.
class ComandaRoutingTest : public ReceiptFixture {
 protected:
  // The base fixture is set up first, since the printers and area rows are added on top of what it
  // prepares.
  void SetUp() override {
    ReceiptFixture::SetUp();
    install_printers({"Caja", "Cocina1", "Barra1", "Suelta"});
    sql("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
        "(4, 7, 'Cocina', 't'), (5, 7, 'Barra', 't'), (6, 8, 'Ajena', 't')");
  }
  // Adds one comandas mapping. Warehouse 0 is the shared mapping, used where a warehouse has none
  // of its own. The printer name goes into the SQL as written, so it must not contain a quote.
  void map(int area, const std::string& printer, int warehouse, int copies = 1, int direct = 1) {
    sql("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
        "impresion_directa, copies, updated_at) VALUES (" + std::to_string(area) + ", '" + printer + "', " +
        std::to_string(warehouse) + ", 'comandas', " + std::to_string(direct) + ", " + std::to_string(copies) +
        ", 't')");
  }
  // Counts the deliveries waiting for a choice. It takes the database lock itself, so don't call
  // it while holding one; -1 means the count couldn't be read, which matches no expected number.
  int queued_rows() {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COUNT(*) FROM pending_comanda_deliveries");
    EXPECT_TRUE(st.ok());
    if (!st.ok() || !st->step().ok()) return -1;
    return static_cast<int>(st->int64(0));
  }
  // The time is given in UTC so that a choice item can show it was converted, and the two products
  // let a test check that the item lists them separately.
  static json routing_comanda(const std::string& platform = "") {
    json c = {{"tipo_orden", "mesa"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
              {"productos", json::array({{{"cantidad", 1}, {"nombre", "Pan"}}, {{"cantidad", 2}, {"nombre", "Sopa"}}})}};
    if (!platform.empty()) c["plataforma"] = platform;
    return c;
  }
};

// Each case runs against the same base mappings, changed by its own setup. An empty reason means
// the order must print; otherwise it must be refused with that reason.
TEST_F(ComandaRoutingTest, ChoosesThePrinterOrOffersAChoice) {
  struct Case {
    const char* label;
    std::string setup;  // SQL run before the call
    json args;          // besides the comanda
    std::string platform;
    std::string printer;   // where the job went; empty when none
    std::size_t copies;
    std::string reason;    // of the choice offered; empty when printed
    bool queued;
  };
  // The order of preference shows in the cases: a PedidosYa order goes to the general printer, an
  // installed printer given by name comes before the area, then the area's own mapping, then the
  // one remembered choice, then a sole area serving the warehouse. A named printer takes its
  // copies from its mapping even when that belongs to another warehouse, as with Suelta's 4.
  // Remembering both an area and a printer counts as remembering neither.
  const Case cases[] = {
      {"a named installed printer, copies of its mapping", "", {{"osPrinterName", " Suelta "}, {"warehouseId", 1}},
       "", "Suelta", 4, "", false},
      {"a named printer's copies from the settings, not held to five",
       "DELETE FROM printer_mappings_local WHERE os_printer_name = 'Suelta'; "
       "UPDATE printer_settings SET comanda_copies = 7", {{"osPrinterName", "Suelta"}, {"warehouseId", 1}}, "",
       "Suelta", 7, "", false},
      {"a named printer not installed is ignored", "", {{"osPrinterName", "Nadie"}, {"logicalPrinterId", 4},
       {"warehouseId", 1}}, "", "Cocina1", 2, "", false},
      {"the area's own mapping", "", {{"logicalPrinterId", 4}, {"warehouseId", 1}}, "", "Cocina1", 2, "", false},
      {"an area without printer here falls back on the remembered printer",
       "UPDATE printer_settings SET unassigned_comanda_os_printer = ' Suelta '",
       {{"logicalPrinterId", 9}, {"warehouseId", 1}}, "", "Suelta", 4, "", false},
      {"the remembered area", "UPDATE printer_settings SET unassigned_comanda_logical_printer_id = 5",
       {{"warehouseId", 1}}, "", "Barra1", 1, "", false},
      {"both remembered is nothing remembered",
       "UPDATE printer_settings SET unassigned_comanda_logical_printer_id = 5, "
       "unassigned_comanda_os_printer = 'Suelta'", {{"warehouseId", 1}}, "", "", 0, "several_printers", true},
      {"two areas and no area named", "", {{"warehouseId", 1}}, "", "", 0, "several_printers", true},
      {"two areas and an area not here", "", {{"logicalPrinterId", 9}, {"warehouseId", 1}}, "", "", 0,
       "area_not_here", true},
      {"one area serving the warehouse", "DELETE FROM printer_mappings_local WHERE logical_printer_id = 5",
       {{"warehouseId", 1}}, "", "Cocina1", 2, "", false},
      {"no comanda printer at all", "DELETE FROM printer_mappings_local", {{"warehouseId", 1}}, "", "", 0,
       "no_printers", true},
      {"forced direct is never queued", "DELETE FROM printer_mappings_local",
       {{"warehouseId", 1}, {"forceDirect", true}}, "", "", 0, "no_printers", false},
      {"a PedidosYa order goes to the general printer", "", {{"warehouseId", 1}}, "Pedidos Ya", "Caja", 1, "",
       false},
      {"PEDIDOSYA written otherwise too", "", {{"warehouseId", 1}}, "pedidos-YA", "Caja", 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case left in the tables and settings. This has to come before the
    // mappings are added, and the case's own setup after them, because some setups delete or
    // override those mappings.
    sql("DELETE FROM printer_mappings_local; DELETE FROM pending_comanda_deliveries;"
        "UPDATE printer_settings SET comanda_copies = 1, unassigned_comanda_logical_printer_id = NULL, "
        "unassigned_comanda_os_printer = NULL");
    // Area 4 has 2 copies in warehouse 1 and 3 in the shared mapping, so the number of jobs also
    // tells which mapping was used. Ajena1 belongs to the other company and must not count as a
    // printer for this warehouse.
    map(4, "Cocina1", 1, 2);
    map(4, "Cocina0", 0, 3);
    map(5, "Barra1", 0);
    map(6, "Ajena1", 1);
    map(7, "Suelta", 2, 4);
    if (!c.setup.empty()) sql(c.setup);
    json args = c.args;
    args["comanda"] = routing_comanda(c.platform);
    // Jobs pile up over the cases, so the checks compare with the count taken just before the
    // call.
    const std::size_t before = jobs().size();
    const auto a = call("print_comanda_for_logical", args);
    if (c.reason.empty()) {
      ASSERT_TRUE(a.ok) << a.json;
      ASSERT_EQ(jobs().size(), before + c.copies);
      EXPECT_EQ(jobs().back().printer, c.printer);
      EXPECT_EQ(queued_rows(), 0);
      continue;
    }
    EXPECT_EQ(jobs().size(), before);
    const std::string text = rejection_text(a);
    // This has to stop the test on a mismatch, because cutting the prefix off a shorter text would
    // throw.
    ASSERT_EQ(text.rfind(kChoosePrefix, 0), 0u) << text;
    const auto item = json::parse(text.substr(kChoosePrefix.size()));
    // No send was attempted in these cases, so the item carries no print intent and no failed
    // printer.
    EXPECT_EQ(item["print_intent"], false);
    EXPECT_FALSE(item.contains("failed_printer"));
    EXPECT_EQ(item["warehouse_id"], 1);
    EXPECT_EQ(item["comanda"]["fecha_hora"], "05/03/2026 10:30");
    ASSERT_EQ(item["products"].size(), 2u);
    // The reason is repeated on the products. The area name is null here because the request named
    // no area or one that isn't known.
    EXPECT_EQ(item["products"][1], (json{{"name", "Sopa"}, {"reason", c.reason}, {"area_name", nullptr}}));
    // The item has a delivery id exactly when a row was queued; with forceDirect the choice is
    // still offered, but there is nothing stored to refer to.
    EXPECT_EQ(item.contains("delivery_id"), c.queued);
    EXPECT_EQ(queued_rows(), c.queued ? 1 : 0);
  }
}

// A read of the area's printer that fails refuses, named: taken for "no
// mapping" (or no company), the comanda would go to a fallback printer or be
// queued for a choice.
TEST_F(ComandaRoutingTest, AnAreaWhosePrinterCannotBeReadRefusesNamingTheRead) {
  // With this mapping the order would print on Cocina1, so a refusal below can come only from the
  // failing read.
  map(4, "Cocina1", 1);
  // Covers the three reads on the way to a printer: the session's company, the comanda printers
  // and the mapping of one area. Their messages differ, so the error tells which one failed.
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"SELECT empresa_id FROM auth_session WHERE id = 1", "Error leyendo la sesión: "},
      {"FROM printer_mappings_local pm LEFT JOIN", "Error leyendo las impresoras de comandas: "},
      {"FROM printer_mappings_local WHERE logical_printer_id = ?1", "Error al leer asignaciones de impresora: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::size_t printed = jobs().size();
    std::string text;
    {
      // The failure lasts as long as this object. The block ends before the checks, so queued_rows
      // can query the database normally again.
      testing::FailingStatement failing(database(), c.statement);
      text = rejection_text(call("print_comanda_for_logical",
                                 {{"comanda", routing_comanda()}, {"logicalPrinterId", 4}, {"warehouseId", 1}}));
    }
    // The message joins the name of the read with the general database fault text.
    EXPECT_EQ(text, std::string(c.error) + db::kWriteFaultMessage);
    EXPECT_EQ(jobs().size(), printed);
    EXPECT_EQ(queued_rows(), 0);
  }
}

TEST_F(ComandaRoutingTest, FailedSendsAndTestPrints) {
  map(4, "Cocina1", 1);
  // The area's own printer: the plain failure, nothing queued.
  refuse_jobs_from(0);
  // The caller asked for this area and its printer was found, so there is no choice to offer: the
  // error is a plain text without the prefix.
  EXPECT_EQ(rejection_text(call("print_comanda_for_logical",
                                {{"comanda", routing_comanda()}, {"logicalPrinterId", 4}, {"warehouseId", 1}})),
            "Error al imprimir en 'Cocina1': sin papel");
  EXPECT_EQ(queued_rows(), 0);

  // Reached by the fallbacks: offered for a choice and queued once.
  const std::string text = rejection_text(
      call("print_comanda_for_logical", {{"comanda", routing_comanda()}, {"logicalPrinterId", 9}, {"warehouseId", 1}}));
  ASSERT_EQ(text.rfind(kChoosePrefix, 0), 0u) << text;
  const auto item = json::parse(text.substr(kChoosePrefix.size()));
  // Here a send was tried and failed, so the intent is true and the printer is named, unlike the
  // cases where no printer was found.
  EXPECT_EQ(item["print_intent"], true);
  EXPECT_EQ(item["failed_printer"], "Cocina1");
  EXPECT_EQ(item["products"][0], (json{{"name", "Pan"}, {"reason", "send_failed"}, {"area_name", nullptr}}));
  EXPECT_EQ(queued_rows(), 1);
  // The id in the rejection is the one the pending list shows, so the caller can find the queued
  // order again.
  EXPECT_EQ(answer_value(call("list_pending_comanda_deliveries"))[0]["id"], item["delivery_id"]);

  // A known area's name travels with its products.
  sql("DELETE FROM printer_mappings_local; DELETE FROM pending_comanda_deliveries");
  // Area 5 exists but has lost its mappings, so the order can't print, yet its name is still read
  // from the area table. forceDirect keeps this call from queuing anything.
  const std::string named = rejection_text(call("print_comanda_for_logical",
      {{"comanda", routing_comanda()}, {"logicalPrinterId", 5}, {"warehouseId", 1}, {"forceDirect", true}}));
  EXPECT_EQ(json::parse(named.substr(kChoosePrefix.size()))["products"][0]["area_name"], "Barra");

  // A test print that finds nothing says so and queues nothing.
  EXPECT_EQ(rejection_text(call("print_comanda_for_logical",
                                {{"comanda", routing_comanda()}, {"testPrint", true}, {"warehouseId", 1}})),
            "No se encontr\u00f3 la impresora de esta configuraci\u00f3n. Revisa Configuraci\u00f3n \u2192 Impresoras.");
  EXPECT_EQ(queued_rows(), 0);

  // A mapping naming a printer the spooler does not list.
  map(4, "Vieja", 1);
  // Jobs are still refused at this point, so getting this text instead of "sin papel" shows that
  // the printer's existence is checked before a send.
  EXPECT_EQ(rejection_text(call("print_comanda_for_logical",
                                {{"comanda", routing_comanda()}, {"logicalPrinterId", 4}, {"warehouseId", 1}})),
            "La impresora \u00abVieja\u00bb no existe en este equipo. Rev\u00edsela en Configuraci\u00f3n \u2192 "
            "Impresoras (si la renombr\u00f3 en el sistema, vuelva a guardar la configuraci\u00f3n para publicarla).");
  // A PedidosYa order with no general printer.
  sql("UPDATE printer_settings SET printer_name = ' '");
  // These orders use the general printer and don't fall back on the area mappings, so a blank name
  // there ends in a refusal although area 4 still has a mapping.
  EXPECT_EQ(rejection_text(call("print_comanda_for_logical",
                                {{"comanda", routing_comanda("PEDIDOSYA")}, {"warehouseId", 1}})),
            "Este equipo no tiene ninguna impresora configurada para comandas. Config\u00farela en "
            "Configuraci\u00f3n \u2192 Impresoras.");
}

TEST_F(ComandaRoutingTest, DirectPrintFlagOfAnAreaOrPrinter) {
  // Area 4 has opposite flags in warehouse 1 and in the shared mapping, so the answer reveals
  // which row was read.
  map(4, "Cocina1", 1, 1, 0);
  map(4, "Cocina0", 0, 1, 1);
  map(5, "Barra1", 0, 1, 0);
  struct Case {
    const char* label;
    json args;
    bool direct;
  };
  // A mapping that can't be found means direct printing. For area 4, warehouse 1 finds its own row
  // and answers false, while warehouse 2 has none and takes the shared true. The printer name is
  // matched without regard to spaces around it or capitals.
  const Case cases[] = {
      {"the warehouse's own mapping first", {{"logicalPrinterId", 4}, {"warehouseId", 1}}, false},
      {"the shared mapping elsewhere", {{"logicalPrinterId", 4}, {"warehouseId", 2}}, true},
      {"an unknown area without a name", {{"logicalPrinterId", 9}}, true},
      {"an unknown area falls back on the name", {{"logicalPrinterId", 9}, {"osPrinterName", "  BARRA1 "}}, false},
      {"nothing given", json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(answer_value(call("is_comanda_direct_print", c.args)), c.direct);
  }
  // A flag that cannot be read is an error: read as "direct", a comanda the
  // area keeps for the screen went to its printer.
  sql("ALTER TABLE printer_mappings_local RENAME COLUMN impresion_directa TO impresion_directa_gone");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("unreadable: ") + c.label);
    const auto answer = call("is_comanda_direct_print", c.args);
    // With no area and no name there is no mapping to look up, so the missing column doesn't
    // matter and the default still stands. The unknown area does fail, because its query names the
    // column whether or not a row would match.
    if (c.args.empty()) {
      EXPECT_EQ(answer_value(answer), true);
    } else {
      EXPECT_EQ(rejection_text(answer),
                "Error leyendo la impresión directa del área: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
    }
  }
  // Puts the column back so the table ends the test with the name it started with.
  sql("ALTER TABLE printer_mappings_local RENAME COLUMN impresion_directa_gone TO impresion_directa");
}

TEST_F(ComandaRoutingTest, PrinterTargetsOfAWarehouse) {
  map(4, "Cocina0", 0);
  map(4, "Cocina1", 1);
  map(5, "Barra2", 2);
  map(6, "Ajena1", 1);
  map(8, "SinArea", 0);
  map(5, "  ", 1);
  // The helper writes comandas mappings, so this row is changed afterwards to another type; it
  // must then be left out although it is shared and belongs to area 4.
  sql("UPDATE printer_mappings_local SET tipo_impresora = 'precuenta' WHERE os_printer_name = 'Cocina0'");
  map(4, "Cocina0b", 0);
  // The function is called directly on the connection rather than through a command, so the test
  // holds the lock itself for both calls. The mappings are added before that.
  auto guard = database().lock();
  const auto one = printer::list_comanda_printer_targets(guard.conn(), 7, 1);
  ASSERT_TRUE(one.ok());
  std::vector<std::string> seen;
  for (const auto& o : *one) seen.push_back(std::to_string(o.logical_printer_id) + " " + o.logical_name + " " + o.physical_name);
  // Warehouse 1 takes Cocina1 over the shared Cocina0b. Area 5 is missing because its row there
  // has a blank printer name and Barra2 belongs to warehouse 2, and area 6 because it is another
  // company's. Area 8 has no row in the area table, so it gets a general label instead of being
  // dropped.
  EXPECT_EQ(seen, (std::vector<std::string>{"4 Cocina Cocina1", "8 \u00c1rea de impresi\u00f3n SinArea"}));
  const auto every = printer::list_comanda_printer_targets(guard.conn(), 7, std::nullopt);
  ASSERT_TRUE(every.ok());
  seen.clear();
  for (const auto& o : *every) seen.push_back(std::to_string(o.logical_printer_id) + " " + o.physical_name);
  // Without a warehouse there is still one printer per area: area 4 now gives its shared Cocina0b,
  // and area 5, which has no shared mapping, gives the one from warehouse 2.
  EXPECT_EQ(seen, (std::vector<std::string>{"5 Barra2", "4 Cocina0b", "8 SinArea"}));
}

}  // namespace
}  // namespace mq::printer_tests
