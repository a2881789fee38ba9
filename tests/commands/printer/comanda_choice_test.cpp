/*
 * Runs the commands that send a kitchen ticket to a printer picked by hand, and the lookup of an
 * area's printer for a warehouse, against a seeded database and a recorded list of print jobs. The
 * tests share one pattern: put rows in a known state, make a call, then compare its answer or
 * rejection, the jobs added and the rows left behind. In the table-driven command tests, cases
 * share one fixture, so the loop restores the columns that setups change and counts jobs from a
 * baseline taken just before the call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printer/receipt_test_support.hpp"
#include "core/db/database.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// Areas 4 (Cocina: Cocina1 for warehouse 1, three copies) and 5 (Barra:
// Barra2 for warehouse 2) of company 7; installed Caja, Cocina1, Barra2 and
// Suelta; a delivery platform's order "py-1" of company 7 in warehouse 1.
class ComandaChoiceTest : public ReceiptFixture {
 protected:
  // The base setup runs first because the inserts below need its database. Caja and Suelta are
  // installed but get no mapping, so they can only be reached by name or through the settings.
  void SetUp() override {
    ReceiptFixture::SetUp();
    install_printers({"Caja", "Cocina1", "Barra2", "Suelta"});
    // Area 5 has impresion_directa 0, which the platform-order test relies on to get a ticket
    // handed back instead of printed. Order "ord-1" has a NULL origin, so it stands for an order
    // that did not come from the platform.
    sql("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
        "(4, 7, 'Cocina', 't'), (5, 7, 'Barra', 't');"
        "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
        "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 1, 'comandas', 1, 3, 't'), "
        "(5, 'Barra2', 2, 'comandas', 0, 1, 't');"
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, origin, statut, date, "
        "created_at, updated_at) VALUES ('py-1', 7, 3, 1, 0, 'PedidosYa', 'pending', 't', 't', 't'), "
        "('ord-1', 7, 3, 1, 0, NULL, 'Ordenado', 't', 't', 't')");
  }
  // The UTC time is fixed because a later check expects it rendered as local time, five hours
  // earlier.
  static json choice_comanda() {
    return {{"tipo_orden", "mesa"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
            {"productos", json::array({{{"cantidad", 1}, {"nombre", "Sopa"}}})}};
  }
  // Both remembered columns of row 1.
  json remembered() {
    // The guard holds the database until the function returns, so callers must not depend on it
    // afterwards. A failed read gives a plain JSON null, which differs from [null, null], so it
    // cannot pass for "nothing remembered".
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "SELECT unassigned_comanda_logical_printer_id, unassigned_comanda_os_printer FROM printer_settings "
        "WHERE id = 1");
    EXPECT_TRUE(st.ok());
    if (!st.ok() || !st->step().ok()) return nullptr;
    const auto area = st->opt_int64(0);
    const auto name = st->opt_text(1);
    return json::array({area ? json(*area) : json(nullptr), name ? json(*name) : json(nullptr)});
  }
};

TEST_F(ComandaChoiceTest, PrintsOnThePickedPrinterAndRemembersIt) {
  struct Case {
    const char* label;
    std::string setup;
    json args;  // besides the comanda
    std::string error;
    std::string printer;
    // Number of jobs the call must add, since each copy is a job of its own. It is not read when
    // an error is expected.
    std::size_t copies;
    json stored;  // the remembered pick afterwards
  };
  // The choice is accepted as an object or as a two-element array of area and name. A blank name
  // counts as not given, so area 4 with "  " is a valid pick and is stored as [4, null]. Area 5
  // prints here although its mapping is not direct. For a printer without a mapping the settings'
  // copies are clamped to 1 through 5: 9 gives 5 jobs and 0 gives 1. Rejected cases ask to be
  // remembered too, so their null results show that a refused pick is not stored.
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
    // Undoes whatever the previous case stored or renamed; the last case, for instance, points
    // both mappings at 'Vieja'. The case's own setup must come after this, or it would be
    // overwritten.
    sql("UPDATE printer_settings SET comanda_copies = 1, unassigned_comanda_logical_printer_id = NULL, "
        "unassigned_comanda_os_printer = NULL;"
        "UPDATE printer_mappings_local SET os_printer_name = CASE logical_printer_id WHEN 4 THEN 'Cocina1' "
        "ELSE 'Barra2' END");
    if (!c.setup.empty()) sql(c.setup);
    json args = c.args;
    args["comanda"] = choice_comanda();
    const std::size_t before = jobs().size();
    const auto a = call("print_comanda_to_choice", args);
    if (c.error.empty()) {
      EXPECT_EQ(answer_value(a), nullptr);
      // The assertion ends the test on a mismatch, so back() below is only reached when this call
      // has added the expected jobs.
      ASSERT_EQ(jobs().size(), before + c.copies);
      EXPECT_EQ(jobs().back().printer, c.printer);
    } else {
      EXPECT_EQ(rejection_text(a), c.error);
      EXPECT_EQ(jobs().size(), before);
    }
    // Checked for successes and rejections alike: with remember false or an error, both columns
    // must still be null.
    EXPECT_EQ(remembered(), c.stored);
  }
}

// Printing and remembering fail differently: a refused job rejects the call and leaves the old
// pick in place, while a failed save after printing is still answered as success.
TEST_F(ComandaChoiceTest, APrintThatFailsIsRefusedAndAFailedRememberIsNot) {
  // An earlier pick is stored first, so an unwanted overwrite or clearing would show up in the
  // checks below.
  sql("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja'");
  refuse_jobs_from(0);
  EXPECT_EQ(rejection_text(call("print_comanda_to_choice",
                                {{"comanda", choice_comanda()}, {"choice", {{"logical_printer_id", 4}}},
                                 {"warehouseId", 1}, {"remember", true}})),
            "No se pudo imprimir en Cocina1. Revisa que est\u00e9 encendida y con papel, o elige otra.");
  EXPECT_EQ(remembered(), json::array({nullptr, "Caja"}));

  // Lets jobs through again, since no job index reaches this limit. The trigger then aborts
  // updates of the settings row, so the print can succeed while saving the pick cannot.
  refuse_jobs_from(SIZE_MAX);
  sql("CREATE TRIGGER keep_remembered BEFORE UPDATE ON printer_settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(answer_value(call("print_comanda_to_choice", {{"comanda", choice_comanda()},
                                                          {"choice", {{"logical_printer_id", 4}}},
                                                          {"warehouseId", 1}, {"remember", true}})),
            nullptr);
  // Exactly the three copies of area 4; the job refused earlier is not in the list.
  EXPECT_EQ(jobs().size(), 3u);
  EXPECT_EQ(remembered(), json::array({nullptr, "Caja"}));
  // Here the update is the whole purpose of the command, so the same trigger makes it a rejection.
  EXPECT_EQ(rejection_text(call("clear_unassigned_comanda_printer")), "No se pudo quitar la impresora recordada.");

  sql("DROP TRIGGER keep_remembered");
  EXPECT_EQ(answer_value(call("clear_unassigned_comanda_printer")), nullptr);
  EXPECT_EQ(remembered(), json::array({nullptr, nullptr}));
  // Clearing with no settings row is still a success, because there is nothing left to forget.
  sql("DELETE FROM printer_settings");
  EXPECT_EQ(answer_value(call("clear_unassigned_comanda_printer")), nullptr);
}

// The caller passes no warehouse here; the order's own warehouse, 1, decides which areas are
// valid. Area 5 is mapped to warehouse 2, so it is refused until a setup moves it to 1.
TEST_F(ComandaChoiceTest, APlatformOrdersComandaOnTheChosenArea) {
  struct Case {
    const char* label;
    std::string setup;
    json args;  // besides the order and the comanda
    std::string error;
    std::string printer;
    std::size_t copies;
    // True when the ticket is expected back in manual_comandas with no job made.
    bool manual;
  };
  const std::string prefix = "[PEDIDOSYA_NOT_SENT] ";
  // Area id 0 selects the main printer from the settings, and its copies are not clamped: 8 stored
  // gives 8 jobs, unlike the five-copy limit in the test above. A blank main printer name counts
  // as none. With area 5 moved to warehouse 1, the outcome depends on forceDirect: without it the
  // ticket is handed back, with it one job goes to Barra2.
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
    // A handed-back ticket adds no job, so the last one would belong to an earlier case.
    if (c.copies > 0) EXPECT_EQ(jobs().back().printer, c.printer);
    // Counts tickets, not copies: area 4 adds three jobs yet reports 1.
    EXPECT_EQ(r["printed"], c.manual ? 0 : 1);
    EXPECT_EQ(r["unrouted"], json::array());
    ASSERT_EQ(r["manual_comandas"].size(), c.manual ? 1u : 0u);
    if (c.manual) {
      // The ticket is copied from the answer itself, so this comparison pins the other fields and
      // the exact set of keys; the ticket's content is only checked through its date below.
      EXPECT_EQ(r["manual_comandas"][0], (json{{"comanda", r["manual_comandas"][0]["comanda"]},
                                               {"logical_printer_id", 5}, {"warehouse_id", 1},
                                               {"os_printer_name", "Barra2"}}));
      // The handed-back ticket is already formatted: 15:30 UTC becomes 10:30, day first.
      EXPECT_EQ(r["manual_comandas"][0]["comanda"]["fecha_hora"], "05/03/2026 10:30");
    }
  }
  // None of the outcomes above, whether printed, handed back or rejected, may leave a delivery
  // waiting.
  auto guard = database().lock();
  auto st = guard.conn().prepare("SELECT COUNT(*) FROM pending_comanda_deliveries");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().ok());
  EXPECT_EQ(st->int64(0), 0);
}

TEST_F(ComandaChoiceTest, ComandaMappingsOfAWarehouse) {
  // Each row tests one rule: Cocina1 is specific to warehouse 1, Recibo has another type, Ajena0
  // belongs to an area of company 8, and the blank name for warehouse 2 must not hide Cocina0. A
  // NULL type still counts as a ticket mapping.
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
  // Each area yields one printer. Cocina gives Cocina1 for warehouse 1 and falls back to Cocina0
  // for 0 and 2. Barra has no row for 1 or 2, so it gives Barra0b, the typed row with warehouse 0,
  // ahead of Barra0 with NULLs.
  const Case cases[] = {{1, {"Barra0b", "Cocina1"}}, {0, {"Barra0b", "Cocina0"}}, {2, {"Barra0b", "Cocina0"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warehouse);
    auto guard = database().lock();
    const auto options = printer::list_comanda_mappings(guard.conn(), 7, c.warehouse);
    ASSERT_TRUE(options.ok()) << options.error().message;
    std::vector<std::string> printers;
    for (const auto& o : *options) printers.push_back(o.physical_name);
    // Vector equality also checks the order and that no further area slipped in.
    EXPECT_EQ(printers, c.printers);
  }
}

}  // namespace
}  // namespace mq::printer_tests
