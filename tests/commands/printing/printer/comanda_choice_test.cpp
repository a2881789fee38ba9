/*
 * Checks how a kitchen ticket reaches a printer picked by hand, from listing the choices to
 * printing on one and remembering the pick. The tests call the commands by name against seeded
 * areas, mappings and orders, then look at the answer, the recorded jobs and the settings row.
 * Most are tables of cases that share one database, so a loop first puts back the rows its cases
 * change and then applies the case's own setup. Jobs pile up across cases and are therefore
 * counted from a starting point. Tests that rename a table do so at the end, because nothing
 * renames it back.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "core/db/database.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// Has no closing semicolon, so whoever joins it to further statements adds one. Tests that delete
// or alter the mappings insert it again for each case. Area 4 prints directly and area 5 does not,
// which decides whether a platform order's comanda is printed or handed back.
constexpr const char* kChoiceMappings =
    "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
    "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 1, 'comandas', 1, 3, 't'), "
    "(5, 'Barra2', 2, 'comandas', 0, 1, 't')";

// Areas 4 (Cocina: Cocina1 for warehouse 1, three copies) and 5 (Barra:
// Barra2 for warehouse 2) of company 7; installed Caja, Cocina1, Barra2 and
// Suelta; a delivery platform's order "py-1" of company 7 in warehouse 1.
class ComandaChoiceTest : public ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    install_printers({"Caja", "Cocina1", "Barra2", "Suelta"});
    // The order 'ord-1' has no origin and serves as the ordinary order that the platform commands
    // must refuse, while 'py-1' is the one they accept.
    sql("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
        "(4, 7, 'Cocina', 't'), (5, 7, 'Barra', 't');"
        + std::string(kChoiceMappings) + ";"
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, origin, statut, date, "
        "created_at, updated_at) VALUES ('py-1', 7, 3, 1, 0, 'PedidosYa', 'pending', 't', 't', 't'), "
        "('ord-1', 7, 3, 1, 0, NULL, 'Ordenado', 't', 't', 't')");
  }
  // The two areas as offered.
  const json cocina = {{"logical_printer_id", 4}, {"logical_name", "Cocina"}, {"physical_name", "Cocina1"}};
  const json barra = {{"logical_printer_id", 5}, {"logical_name", "Barra"}, {"physical_name", "Barra2"}};
  // The time is given in UTC. The test of platform orders relies on this value when it checks the
  // local time in a comanda that is handed back.
  static json choice_comanda() {
    return {{"tipo_orden", "mesa"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
            {"productos", json::array({{{"cantidad", 1}, {"nombre", "Sopa"}}})}};
  }
  // Both remembered columns of row 1.
  json remembered() {
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "SELECT unassigned_comanda_logical_printer_id, unassigned_comanda_os_printer FROM printer_settings "
        "WHERE id = 1");
    EXPECT_TRUE(st.ok());
    // A missing row gives a plain null, which differs from the pair of nulls that an existing row
    // without a pick gives.
    if (!st.ok() || !st->step().ok()) return nullptr;
    const auto area = st->opt_int64(0);
    const auto name = st->opt_text(1);
    return json::array({area ? json(*area) : json(nullptr), name ? json(*name) : json(nullptr)});
  }
};

TEST_F(ComandaChoiceTest, PrintsOnThePickedPrinterAndRemembersIt) {
  // An empty error means the print must succeed. The printer and copies are then checked against
  // the recorded jobs, and with an error the job count must stay as it was.
  struct Case {
    const char* label;
    std::string setup;
    json args;  // besides the comanda
    std::string error;
    std::string printer;
    std::size_t copies;
    json stored;  // the remembered pick afterwards
  };
  // Copies come from the mapping when an area is picked, so area 4 gives three jobs. A printer
  // picked by name with no area takes them from the settings, held between one and five: 9 becomes
  // 5 and 0 becomes 1. Exactly one kind of pick is accepted, and a blank name counts as none,
  // which is why area 4 with "  " still prints. The name " Suelta " prints on Suelta but is
  // remembered with its spaces.
  const Case cases[] = {
      {"an area with a blank printer name", "", {{"choice", {{"logical_printer_id", 4}, {"os_printer_name", "  "}}},
       {"warehouseId", 1}, {"remember", true}}, "", "Cocina1", 3, json::array({4, nullptr})},
      {"an area with any warehouse's mapping when none is given", "",
       {{"choice", {{"logical_printer_id", 5}}}, {"warehouseId", nullptr}, {"remember", false}}, "", "Barra2", 1,
       json::array({nullptr, nullptr})},
      {"a printer by name, as an array, kept untrimmed", "", {{"choice", json::array({nullptr, " Suelta "})},
       {"remember", true}}, "", "Suelta", 1, json::array({nullptr, " Suelta "})},
      {"a printer without mapping takes the settings' copies held to five", "UPDATE printer_settings SET comanda_copies = 9",
       {{"choice", {{"os_printer_name", "Caja"}}}, {"remember", false}}, "", "Caja", 5, json::array({nullptr, nullptr})},
      {"and at least one", "UPDATE printer_settings SET comanda_copies = 0",
       {{"choice", {{"os_printer_name", "Caja"}}}, {"remember", false}}, "", "Caja", 1, json::array({nullptr, nullptr})},
      {"both kinds picked", "", {{"choice", {{"logical_printer_id", 4}, {"os_printer_name", "Caja"}}},
       {"remember", true}}, "Elige una impresora para esta comanda.", "", 0, json::array({nullptr, nullptr})},
      {"neither kind picked", "", {{"choice", json::object()}, {"remember", true}},
       "Elige una impresora para esta comanda.", "", 0, json::array({nullptr, nullptr})},
      {"an area not serving this warehouse", "", {{"choice", {{"logical_printer_id", 5}}}, {"warehouseId", 1},
       {"remember", true}}, "La impresora elegida ya no est\u00e1 disponible en este local. Elige otra.", "", 0,
       json::array({nullptr, nullptr})},
      {"a printer that is not installed, even when mapped", "UPDATE printer_mappings_local SET os_printer_name = 'Vieja'",
       {{"choice", {{"os_printer_name", "Vieja"}}}, {"remember", true}},
       "No se pudo imprimir en Vieja. Revisa que est\u00e9 encendida y con papel, o elige otra.", "", 0,
       json::array({nullptr, nullptr})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes what an earlier case left behind: the copies, the remembered pick, and the mapped
    // names, which one case overwrites with 'Vieja'.
    sql("UPDATE printer_settings SET comanda_copies = 1, unassigned_comanda_logical_printer_id = NULL, "
        "unassigned_comanda_os_printer = NULL;"
        "UPDATE printer_mappings_local SET os_printer_name = CASE logical_printer_id WHEN 4 THEN 'Cocina1' "
        "ELSE 'Barra2' END");
    if (!c.setup.empty()) sql(c.setup);
    json args = c.args;
    args["comanda"] = choice_comanda();
    // Earlier cases have already left jobs, so only the difference says what this call printed.
    const std::size_t before = jobs().size();
    const auto a = call("print_comanda_to_choice", args);
    if (c.error.empty()) {
      EXPECT_EQ(answer_value(a), nullptr);
      // Stops the test if the count is wrong, so the last job is read only when this call added
      // one. The accepted cases here print at least one copy.
      ASSERT_EQ(jobs().size(), before + c.copies);
      EXPECT_EQ(jobs().back().printer, c.printer);
    } else {
      EXPECT_EQ(rejection_text(a), c.error);
      EXPECT_EQ(jobs().size(), before);
    }
    // Checked after refusals too: they ask to be remembered, yet both columns must still be null.
    EXPECT_EQ(remembered(), c.stored);
  }
}

TEST_F(ComandaChoiceTest, APrintThatFailsIsRefusedAndAFailedRememberIsNot) {
  // An earlier pick is stored first, so the test can tell a pick left alone from one that was
  // cleared or replaced.
  sql("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja'");
  // Refuses from the first job on. SIZE_MAX further down puts the limit out of reach, so jobs are
  // accepted again.
  refuse_jobs_from(0);
  EXPECT_EQ(rejection_text(call("print_comanda_to_choice",
                                {{"comanda", choice_comanda()}, {"choice", {{"logical_printer_id", 4}}},
                                 {"warehouseId", 1}, {"remember", true}})),
            "No se pudo imprimir en Cocina1. Revisa que est\u00e9 encendida y con papel, o elige otra.");
  // The pick is stored only after a successful print, so the failed one leaves 'Caja' in place.
  EXPECT_EQ(remembered(), json::array({nullptr, "Caja"}));

  refuse_jobs_from(SIZE_MAX);
  // Makes any update that touches a settings row abort while printing still works. The failure to
  // remember therefore comes after the paper is out, and the call must answer success, since an
  // error would invite a second print.
  sql("CREATE TRIGGER keep_remembered BEFORE UPDATE ON printer_settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(answer_value(call("print_comanda_to_choice", {{"comanda", choice_comanda()},
                                                          {"choice", {{"logical_printer_id", 4}}},
                                                          {"warehouseId", 1}, {"remember", true}})),
            nullptr);
  // Three jobs are the three copies of Cocina1 from the second call; the refused first call
  // recorded none.
  EXPECT_EQ(jobs().size(), 3u);
  EXPECT_EQ(remembered(), json::array({nullptr, "Caja"}));
  // Clearing has no printed result to protect, so here the database failure is reported, ending in
  // the trigger's own text, "no".
  EXPECT_EQ(rejection_text(call("clear_unassigned_comanda_printer")), "No se pudo quitar la impresora recordada: no");

  sql("DROP TRIGGER keep_remembered");
  EXPECT_EQ(answer_value(call("clear_unassigned_comanda_printer")), nullptr);
  EXPECT_EQ(remembered(), json::array({nullptr, nullptr}));
  // With no settings row there is nothing to clear, and that counts as success.
  sql("DELETE FROM printer_settings");
  EXPECT_EQ(answer_value(call("clear_unassigned_comanda_printer")), nullptr);
}

TEST_F(ComandaChoiceTest, APlatformOrdersComandaOnTheChosenArea) {
  // The manual flag marks the case where the call succeeds without printing and gives the comanda
  // back in the answer. Its copies are 0, so the job count must not move.
  struct Case {
    const char* label;
    std::string setup;
    json args;  // besides the order and the comanda
    std::string error;
    std::string printer;
    std::size_t copies;
    bool manual;
  };
  // Refusals from print_pedidosya_unrouted start with this marker. The listing command refuses the
  // same orders with the bare message.
  const std::string prefix = "[PEDIDOSYA_NOT_SENT] ";
  // Logical printer 0 stands for the main printer. Its copies are used as stored, so 8 gives eight
  // jobs, whereas print_comanda_to_choice holds the same setting to five. Area 5 normally serves
  // warehouse 2, so the two cases that need it for 'py-1' first move it to warehouse 1. It is not
  // set to print directly, so it is handed back unless forceDirect is given.
  const Case cases[] = {
      {"an area of the order's warehouse", "", {{"saleLocalId", "py-1"}, {"logicalPrinterId", 4}}, "", "Cocina1", 3,
       false},
      {"the main printer with its copies as stored", "UPDATE printer_settings SET comanda_copies = 8",
       {{"saleLocalId", "py-1"}, {"logicalPrinterId", 0}}, "", "Caja", 8, false},
      {"an area not printing directly is handed back",
       "UPDATE printer_mappings_local SET warehouse_id = 1 WHERE logical_printer_id = 5",
       {{"saleLocalId", "py-1"}, {"logicalPrinterId", 5}}, "", "", 0, true},
      {"unless forced", "UPDATE printer_mappings_local SET warehouse_id = 1 WHERE logical_printer_id = 5",
       {{"saleLocalId", "py-1"}, {"logicalPrinterId", 5}, {"forceDirect", true}}, "", "Barra2", 1, false},
      {"an area of another warehouse", "", {{"saleLocalId", "py-1"}, {"logicalPrinterId", 5}},
       prefix + "La impresora elegida ya no est\u00e1 disponible para este pedido.", "", 0, false},
      {"no main printer", "UPDATE printer_settings SET printer_name = ' '",
       {{"saleLocalId", "py-1"}, {"logicalPrinterId", 0}},
       prefix + "La impresora elegida ya no est\u00e1 disponible para este pedido.", "", 0, false},
      {"an ordinary order", "", {{"saleLocalId", "ord-1"}, {"logicalPrinterId", 4}},
       prefix + "Orden de PedidosYa no disponible en esta empresa.", "", 0, false},
      {"a rejected order", "UPDATE sales SET statut = 'REJECTED' WHERE local_id = 'py-1'",
       {{"saleLocalId", "py-1"}, {"logicalPrinterId", 4}},
       prefix + "Orden de PedidosYa no disponible en esta empresa.", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts area 5 back in warehouse 2, the main printer back to Caja and the order back to
    // pending, as single cases change each of these.
    sql("UPDATE printer_settings SET comanda_copies = 1, printer_name = 'Caja';"
        "UPDATE printer_mappings_local SET warehouse_id = 2 WHERE logical_printer_id = 5;"
        "UPDATE sales SET statut = 'pending' WHERE local_id = 'py-1'");
    if (!c.setup.empty()) sql(c.setup);
    json args = c.args;
    args["comanda"] = choice_comanda();
    const std::size_t before = jobs().size();
    const auto a = call("print_pedidosya_unrouted", args);
    if (!c.error.empty()) {
      EXPECT_EQ(rejection_text(a), c.error);
      EXPECT_EQ(jobs().size(), before);
      continue;
    }
    const auto r = answer_value(a);
    ASSERT_EQ(jobs().size(), before + c.copies);
    // A comanda handed back adds no job, so the last one would belong to an earlier case.
    if (c.copies > 0) EXPECT_EQ(jobs().back().printer, c.printer);
    // Counts comandas and not copies: the three jobs on Cocina1 still answer 1.
    EXPECT_EQ(r["printed"], c.manual ? 0 : 1);
    EXPECT_EQ(r["unrouted"], json::array());
    ASSERT_EQ(r["manual_comandas"].size(), c.manual ? 1u : 0u);
    if (c.manual) {
      // The expected value borrows the comanda from the answer itself, so this comparison only
      // proves the other keys. The comanda's date is checked on its own afterwards.
      EXPECT_EQ(r["manual_comandas"][0], (json{{"comanda", r["manual_comandas"][0]["comanda"]},
                                               {"logical_printer_id", 5}, {"warehouse_id", 1},
                                               {"os_printer_name", "Barra2"}}));
      // The date comes back formatted and in local time: 15:30 UTC on 5 March is shown as 10:30,
      // five hours behind.
      EXPECT_EQ(r["manual_comandas"][0]["comanda"]["fecha_hora"], "05/03/2026 10:30");
    }
  }
  // Nothing was queued for later delivery, not even the comanda that was handed back in the
  // answer.
  auto guard = database().lock();
  auto st = guard.conn().prepare("SELECT COUNT(*) FROM pending_comanda_deliveries");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().ok());
  EXPECT_EQ(st->int64(0), 0);
}

TEST_F(ComandaChoiceTest, ComandaMappingsOfAWarehouse) {
  // Gives each area rival mappings, with noise that must not show up: a 'ticket' mapping, an area
  // of company 8 and a blank printer name.
  sql("DELETE FROM printer_mappings_local;"
      "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (6, 8, 'Ajena', 't');"
      "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
      "updated_at) VALUES (4, 'Cocina0', NULL, NULL, 't'), (4, 'Cocina1', 1, 'comandas', 't'), "
      "(5, 'Barra0', NULL, NULL, 't'), (5, 'Barra0b', 0, 'comandas', 't'), (5, 'Recibo', 0, 'ticket', 't'), "
      "(6, 'Ajena0', 0, 'comandas', 't'), (4, ' ', 2, 'comandas', 't')");
  struct Case {
    std::int64_t warehouse;
    std::vector<std::string> printers;  // by area name: Barra, Cocina
  };
  // Area 4 takes its own mapping in warehouse 1 and falls back to Cocina0 in warehouse 0. In
  // warehouse 2 its own mapping is blank, so it falls back to Cocina0 as well. Area 5 has no
  // mapping of its own in these warehouses, and its 'comandas' row for warehouse 0 wins over the
  // untyped one with a null warehouse.
  const Case cases[] = {{1, {"Barra0b", "Cocina1"}}, {0, {"Barra0b", "Cocina0"}}, {2, {"Barra0b", "Cocina0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warehouse);
    auto guard = database().lock();
    const auto options = printer::list_comanda_mappings(guard.conn(), 7, c.warehouse);
    ASSERT_TRUE(options.ok()) << options.error().message;
    std::vector<std::string> printers;
    for (const auto& o : *options) printers.push_back(o.physical_name);
    // Compares whole lists, so a duplicate area, a foreign one or a different order fails as well.
    EXPECT_EQ(printers, c.printers);
  }
}

TEST_F(ComandaChoiceTest, ListsTheChoicesForAComandaHandedBack) {
  // Same names and order as in SetUp, since the answer is compared as a list.
  const json installed = json::array({"Caja", "Cocina1", "Barra2", "Suelta"});
  struct Case {
    const char* label;
    std::string setup;
    json args;
    // Set together with an expected answer, it proves that the spooler was not needed: had the
    // command depended on it, the failure would show.
    bool list_fails;
    json answer;  // null: refused
    std::string error;
  };
  // The installed printers are offered only when no area has a usable printer. With one area
  // found, "windows" stays empty. A null warehouse and an absent one behave alike, and both list
  // Barra before Cocina, by area name.
  const Case cases[] = {
      {"the areas of the warehouse, the spooler not asked", "", {{"warehouseId", 1}}, true,
       {{"comandas", json::array({cocina})}, {"windows", json::array()}}, ""},
      {"no warehouse: the areas of every warehouse", "", {{"warehouseId", nullptr}}, false,
       {{"comandas", json::array({barra, cocina})}, {"windows", json::array()}}, ""},
      {"warehouse absent", "", json::object(), false,
       {{"comandas", json::array({barra, cocina})}, {"windows", json::array()}}, ""},
      {"a blank mapped printer is no area printer: the installed ones",
       "UPDATE printer_mappings_local SET os_printer_name = '  '", {{"warehouseId", 1}}, false,
       {{"comandas", json::array()}, {"windows", installed}}, ""},
      {"no area printers and the spooler unreadable", "DELETE FROM printer_mappings_local", {{"warehouseId", 1}}, true,
       nullptr,
       "No se pudieron leer las impresoras del sistema. Revisa Configuraci\u00f3n \u2192 Impresoras."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("DELETE FROM printer_mappings_local;" + std::string(kChoiceMappings));
    if (!c.setup.empty()) sql(c.setup);
    // Set for each case, as the setting would otherwise carry over from the one before.
    fail_printer_list(c.list_fails);
    const auto a = call("list_comanda_printer_choices", c.args);
    if (c.answer.is_null()) {
      EXPECT_EQ(rejection_text(a), c.error);
    } else {
      EXPECT_EQ(answer_value(a), c.answer);
    }
  }
  // A failed read of the area printers is no "none": the installed printers
  // would be offered instead of the kitchen's.
  fail_printer_list(false);
  // Renaming the table makes the query itself fail, which is different from finding no rows. It
  // comes last because the table is not put back.
  sql("ALTER TABLE printer_mappings_local RENAME TO printer_mappings_gone");
  EXPECT_NE(rejection_text(call("list_comanda_printer_choices", {{"warehouseId", 1}}))
                .find("la base de datos no pudo hacer la consulta"),
            std::string::npos);
}

TEST_F(ComandaChoiceTest, ShowsTheRememberedPrinter) {
  struct Case {
    const char* label;
    // Spliced into the UPDATE as it stands, so it can hold SQL such as NULL or a blob literal.
    std::string stored;  // area, printer (SQL)
    json answer;
  };
  // A name with spaces around it is returned unchanged, but one made only of spaces counts as no
  // pick. The blob x'00ff' is not readable text and also answers null instead of an error.
  const Case cases[] = {
      {"nothing", "NULL, NULL", nullptr},
      {"an area", "4, NULL", {{"logical_printer_id", 4}, {"os_printer_name", nullptr}}},
      {"a printer kept as picked", "NULL, ' Suelta '",
       {{"logical_printer_id", nullptr}, {"os_printer_name", " Suelta "}}},
      {"a blank printer alone is nothing", "NULL, '   '", nullptr},
      {"an unreadable printer is nothing", "NULL, x'00ff'", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("UPDATE printer_settings SET (unassigned_comanda_logical_printer_id, unassigned_comanda_os_printer) = (" +
        c.stored + ")");
    EXPECT_EQ(answer_value(call("get_unassigned_comanda_printer")), c.answer);
  }
  // A missing settings row answers null like an empty pick. A failed read, forced by the rename
  // below, must be an error, or the caller would take it for "nothing remembered".
  sql("DELETE FROM printer_settings");
  EXPECT_EQ(answer_value(call("get_unassigned_comanda_printer")), nullptr);
  sql("ALTER TABLE printer_settings RENAME TO printer_settings_gone");
  EXPECT_NE(rejection_text(call("get_unassigned_comanda_printer")).find("la base de datos no pudo hacer la consulta"),
            std::string::npos);
}

TEST_F(ComandaChoiceTest, ListsThePrintersAPlatformOrderMayTake) {
  // The main printer is offered as an entry with id 0, the same id that print_pedidosya_unrouted
  // accepts for it.
  const json main = {{"logical_printer_id", 0}, {"logical_name", "Impresora principal de este equipo"},
                     {"physical_name", "Caja"}};
  const std::string refused = "Orden de PedidosYa no disponible en esta empresa.";
  struct Case {
    const char* label;
    std::string setup;
    std::string sale;
    json answer;  // null: refused
  };
  // Areas come first and the main printer last. In the case for warehouse 0 only area 5 is moved
  // there, so area 4, still mapped to warehouse 1, drops out. Orders that belong to another
  // company, are deleted, do not exist or did not come from the platform get one and the same
  // refusal.
  const Case cases[] = {
      {"the order's warehouse, then the main printer", "", "py-1", json::array({cocina, main})},
      {"an order of the other warehouse", "UPDATE sales SET warehouse_id = 2 WHERE local_id = 'py-1'", "py-1",
       json::array({barra, main})},
      {"an order of no particular warehouse: the mappings for every warehouse",
       "UPDATE sales SET warehouse_id = 0 WHERE local_id = 'py-1';"
       "UPDATE printer_mappings_local SET warehouse_id = 0 WHERE logical_printer_id = 5",
       "py-1", json::array({barra, main})},
      {"a blank main printer is not offered", "UPDATE printer_settings SET printer_name = '  '", "py-1",
       json::array({cocina})},
      {"an order of another company", "UPDATE sales SET empresa_id = 8 WHERE local_id = 'py-1'", "py-1", nullptr},
      {"not a platform order", "", "ord-1", nullptr},
      {"a deleted order", "UPDATE sales SET deleted_at = 't' WHERE local_id = 'py-1'", "py-1", nullptr},
      {"no such order", "", "py-9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The last update has no WHERE and resets both orders. Mappings are inserted afresh because
    // one case moves area 5 to warehouse 0.
    sql("DELETE FROM printer_mappings_local;" + std::string(kChoiceMappings) +
        ";UPDATE printer_settings SET printer_name = 'Caja';"
        "UPDATE sales SET empresa_id = 7, warehouse_id = 1, deleted_at = NULL");
    if (!c.setup.empty()) sql(c.setup);
    const auto a = call("list_pedidosya_comanda_printers", {{"saleLocalId", c.sale}});
    if (c.answer.is_null()) {
      EXPECT_EQ(rejection_text(a), refused);
    } else {
      EXPECT_EQ(answer_value(a), c.answer);
    }
  }
  // A failed read of the order answers its error, not that there is no order.
  sql("ALTER TABLE sales RENAME TO sales_gone");
  // Both commands report the failed read in the same words, and printing adds its marker in front.
  EXPECT_EQ(rejection_text(call("list_pedidosya_comanda_printers", {{"saleLocalId", "py-1"}})),
            "Error leyendo la orden: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  EXPECT_EQ(rejection_text(call("print_pedidosya_unrouted", {{"saleLocalId", "py-1"}, {"logicalPrinterId", 0},
                                                             {"comanda", choice_comanda()}})),
            "[PEDIDOSYA_NOT_SENT] Error leyendo la orden: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  // Covers the whole test: listing prints nothing, and neither does the print call that could not
  // read its order.
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace mq::printer_tests
