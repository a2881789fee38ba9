/*
 * Checks which printer, and how many copies, the resolving commands answer. The result depends on
 * the general settings, the printer mappings, the station's warehouse and whether the session is
 * in restaurant mode. A table of cases covers the order of preference for roles: each case writes
 * its rows, calls resolve_role_printer once and compares the answer. Separate tests cover the
 * empty database, the receipt printer, how restaurant mode is detected and a query that fails.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/printer_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::printer {
namespace {

using printer_tests::answer_value;
using printer_tests::exec_sql;
using printer_tests::rejection_text;

// Not stored as such: arrange writes it as the list of business types in the session row.
enum class ShopMode { Shop, Restaurant };

// One situation and its expected answer. The copy numbers of the sources differ on purpose, so the
// answer shows where a printer came from: the general printer gives 1, 2, 3 and the role area
// gives 4, 2, 3.
struct ResolutionCase {
  const char* label;
  const char* role;
  ShopMode mode;
  const char* general_printer;  // "" leaves printer_settings without a name
  // Order matters, because a later row gets a higher id and counts as newer. An empty string adds
  // no rows.
  const char* mappings;         // rows of printer_mappings_local, in id order
  int role_area;                // 0: none; else ticket and pre-bill area
  // 0 writes no station row at all, and then mappings of every warehouse are candidates. With a
  // station, its own warehouse goes first, then warehouse 0; other warehouses are not seen.
  int station_warehouse;
  const char* printer;  // "" when the command refuses
  // A role mapping sets all three to its own number, held between 1 and 5: a mapping with 9 gives
  // 5, 5, 5 and one with 0 gives 1, 1, 1. The role area replaces only the comanda number.
  int comanda_copies, precuenta_copies, ticket_copies;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Failures then show the label instead of a byte dump.
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.label; }

// Settings copies are 2 (pre-bill) and 3 (ticket); the role area's comanda
// mapping "Area" has 4 copies.
const ResolutionCase kResolution[] = {
    {"shop ticket: general printer first", "ticket", ShopMode::Shop, "POS", "(1, 'Venta0', 0, 'tickets_venta', 4)", 9,
     0, "POS", 1, 2, 3},
    {"restaurant ticket: the mapping first", "ticket", ShopMode::Restaurant, "POS",
     "(1, 'Venta0', 0, 'tickets_venta', 4)", 9, 0, "Venta0", 4, 4, 4},
    {"shop ticket with a blank general printer: mapping", "ticket", ShopMode::Shop, "   ",
     "(1, 'Venta0', 0, 'tickets_venta', 2)", 0, 0, "Venta0", 2, 2, 2},
    {"station 3 prefers its warehouse over a newer warehouse 0", "precuenta", ShopMode::Shop, "",
     "(1, 'Pre3', 3, 'precuenta', 1), (1, 'Pre0', 0, 'precuenta', 1)", 0, 3, "Pre3", 1, 1, 1},
    {"no station: the newest of every warehouse", "precuenta", ShopMode::Shop, "",
     "(1, 'Pre3', 3, 'precuenta', 1), (1, 'Pre0', 0, 'precuenta', 1)", 0, 0, "Pre0", 1, 1, 1},
    {"no station, only a warehouse-3 row", "precuenta", ShopMode::Shop, "", "(1, 'Pre3', 3, 'precuenta', 5)", 0, 0,
     "Pre3", 5, 5, 5},
    {"station 4 does not see warehouse 3", "precuenta", ShopMode::Shop, "POS", "(1, 'Pre3', 3, 'precuenta', 1)", 0, 4,
     "POS", 1, 2, 3},
    {"blank newest role mapping falls to the role area", "precuenta", ShopMode::Restaurant, "POS",
     "(1, 'Pre0', 0, 'precuenta', 1), (2, '  ', 0, 'precuenta', 1)", 9, 0, "Area", 4, 2, 3},
    {"an unreadable newest role mapping names no printer: the role area", "precuenta", ShopMode::Restaurant, "POS",
     "(1, 'Pre0', 0, 'precuenta', 1), (2, 'PreX', 0, 'precuenta', 'dos')", 9, 0, "Area", 4, 2, 3},
    {"role area keeps the settings' pre-bill and ticket copies", "ticket", ShopMode::Restaurant, "", "", 9, 0, "Area",
     4, 2, 3},
    {"restaurant ticket without mapping or area: general printer", "ticket", ShopMode::Restaurant, " POS ", "", 0, 0,
     " POS ", 1, 2, 3},
    {"a role with a capital letter is the general printer", "Ticket", ShopMode::Restaurant, "POS",
     "(1, 'Venta0', 0, 'tickets_venta', 1)", 9, 0, "POS", 1, 2, 3},
    {"a role with spaces finds nothing without a general printer", " precuenta", ShopMode::Shop, "",
     "(1, 'Pre0', 0, 'precuenta', 1)", 9, 0, "", 0, 0, 0},
    {"mapping copies above five are five", "ticket", ShopMode::Shop, "", "(1, 'Venta0', 0, 'tickets_venta', 9)", 0, 0,
     "Venta0", 5, 5, 5},
    {"mapping copies of zero are one", "ticket", ShopMode::Shop, "", "(1, 'Venta0', 0, 'tickets_venta', 0)", 0, 0,
     "Venta0", 1, 1, 1},
};

class PrinterResolutionTest : public mq::testing::AppFixture,
                              public ::testing::WithParamInterface<ResolutionCase> {
 protected:
  // Writes the rows of one case. The settings row has to come before the role area, which is set
  // by updating it.
  void arrange(const ResolutionCase& c) {
    // The session is written for shop cases too, because without a session row the app counts as a
    // restaurant. The restaurant list has a second type in front, so the match cannot rest on the
    // first entry alone.
    exec_sql(database(),
             "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
             "type_company_json) VALUES (1, 1, 1, 't', 't', 'u', 'e', '" +
                 std::string(c.mode == ShopMode::Restaurant ? "[\"Tienda\",\"Restaurante\"]" : "[\"Tienda\"]") + "')");
    // The name is stored as given, blanks included. A name of blanks counts as none, but " POS "
    // is used with its spaces and must come back the same.
    exec_sql(database(),
             "INSERT INTO printer_settings (id, printer_name, precuenta_copies, ticket_copies, updated_at) "
             "VALUES (1, '" + std::string(c.general_printer) + "', 2, 3, 't')");
    if (c.role_area != 0) {
      const std::string area = std::to_string(c.role_area);
      exec_sql(database(), "UPDATE printer_settings SET ticket_logical_printer_id = " + area +
                               ", precuenta_logical_printer_id = " + area);
      // The area's mapping is for 'comandas' in warehouse 5, so it can be reached only through the
      // area id in the settings, not as a mapping for the ticket or pre-bill role.
      exec_sql(database(),
               "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, "
               "tipo_impresora, copies, updated_at) VALUES (" + area + ", 'Area', 5, 'comandas', 4, 't')");
    }
    // The temporary table lets a case list five values while the SELECT adds updated_at. Its
    // columns have no type, so the unreadable copies value 'dos' passes through as text. ORDER BY
    // rowid keeps the written order, on which "newest" depends.
    if (*c.mappings != '\0') {
      std::string rows = c.mappings;
      // Each row is (area, printer, warehouse, use, copies).
      exec_sql(database(), "CREATE TEMP TABLE m (a, p, w, t, c); INSERT INTO m VALUES " + rows +
                               "; INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, "
                               "warehouse_id, tipo_impresora, copies, updated_at) SELECT a, p, w, t, c, 't' FROM m "
                               "ORDER BY rowid; DROP TABLE m");
    }
    if (c.station_warehouse != 0) {
      exec_sql(database(), "INSERT INTO client_printer_config_local (id, warehouse_id) VALUES (1, " +
                               std::to_string(c.station_warehouse) + ")");
    }
  }
};

// Only the newest role mapping is considered. With 'Pre0' as row 1 and a blank name as row 2, the
// answer is not 'Pre0' but the role area's printer "Area" with 4, 2, 3 copies.
TEST_P(PrinterResolutionTest, RolePrinterAndCopies) {
  const auto& c = GetParam();
  arrange(c);
  const auto answer = call("resolve_role_printer", {{"role", c.role}});
  // A refusal carries no target, so the expected copies of such a case are not looked at.
  if (*c.printer == '\0') {
    EXPECT_EQ(rejection_text(answer), "No hay impresora configurada");
    return;
  }
  const auto target = answer_value(answer);
  EXPECT_EQ(target["printer_name"], c.printer);
  EXPECT_EQ(target["comanda_copies"], c.comanda_copies);
  EXPECT_EQ(target["precuenta_copies"], c.precuenta_copies);
  EXPECT_EQ(target["ticket_copies"], c.ticket_copies);
}

// Turns each table row into a test of its own with its own database, so rows cannot affect each
// other.
INSTANTIATE_TEST_SUITE_P(Table, PrinterResolutionTest, ::testing::ValuesIn(kResolution));

class PrinterLookupTest : public mq::testing::AppFixture {};

// Neither settings nor mappings exist here. That must end in the ordinary refusal, not in a
// database error.
TEST_F(PrinterLookupTest, AnEmptyDatabaseHasNoPrinter) {
  EXPECT_EQ(rejection_text(call("resolve_receipt_printer")), "No hay impresora configurada");
  EXPECT_EQ(rejection_text(call("resolve_role_printer", {{"role", "ticket"}})), "No hay impresora configurada");
  EXPECT_EQ(rejection_text(call("resolve_role_printer", {{"role", "precuenta"}})), "No hay impresora configurada");
}

TEST_F(PrinterLookupTest, ReceiptPrinterIsTheGeneralOneEvenInRestaurantMode) {
  // No session row: restaurant mode.
  exec_sql(database(),
           "INSERT INTO printer_settings (id, printer_name, updated_at) VALUES (1, 'POS', 't');"
           "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
           "updated_at) VALUES (1, 'Venta', 0, 'tickets_venta', 't')");
  // The same data gives two answers: a receipt goes to the general printer, while the ticket role
  // follows restaurant order and takes the mapping.
  EXPECT_EQ(answer_value(call("resolve_receipt_printer"))["printer_name"], "POS");
  EXPECT_EQ(answer_value(call("resolve_role_printer", {{"role", "ticket"}}))["printer_name"], "Venta");
  // Once the general name is blank, the receipt falls back to the ticket mapping instead of being
  // refused.
  exec_sql(database(), "UPDATE printer_settings SET printer_name = '  '");
  EXPECT_EQ(answer_value(call("resolve_receipt_printer"))["printer_name"], "Venta");
}

TEST_F(PrinterLookupTest, RestaurantModeFromBusinessTypesOrPermission) {
  struct Case {
    const char* types;
    bool permission;
    bool restaurant;
  };
  // The type must be spelled "Restaurante" with a capital; in lower case only the permission turns
  // the mode on. The number 1 in a list is skipped and does not spoil the entry after it. An
  // object or text that is not JSON counts as no types, without an error.
  const Case cases[] = {
      {"[\"restaurante\"]", false, false}, {"[\"restaurante\"]", true, true}, {"{\"a\":1}", false, false},
      {"[1, \"Restaurante\"]", false, true}, {"not json", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.types);
    // Clears what the previous case left, the permission above all, since it would switch the mode
    // on by itself.
    exec_sql(database(),
             "DELETE FROM auth_session; DELETE FROM permissions WHERE name = 'pos_restaurante';"
             "DELETE FROM printer_mappings_local;"
             "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
             "type_company_json) VALUES (1, 1, 1, 't', 't', 'u', 'e', '" + std::string(c.types) + "');"
             "INSERT OR REPLACE INTO printer_settings (id, printer_name, updated_at) VALUES (1, 'POS', 't');"
             "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
             "updated_at) VALUES (1, 'Venta', 0, 'tickets_venta', 't')");
    if (c.permission) exec_sql(database(), "INSERT INTO permissions (name, enabled) VALUES ('pos_restaurante', 1)");
    // The printer's name reveals the mode: with both sources present, the mapping wins only in a
    // restaurant.
    EXPECT_EQ(answer_value(call("resolve_role_printer", {{"role", "ticket"}}))["printer_name"],
              c.restaurant ? "Venta" : "POS");
  }
}

TEST_F(PrinterLookupTest, AFailingMappingQueryFailsTheCommand) {
  // With the table renamed, the query itself fails. This must be reported as an error and not
  // taken for "no mapping", which would hide a database problem behind the missing printer
  // message. A single unreadable row is different: it merely names no printer.
  exec_sql(database(), "DROP INDEX IF EXISTS idx_printer_mappings_config; ALTER TABLE printer_mappings_local "
                       "RENAME TO gone");
  const std::string text = rejection_text(call("resolve_role_printer", {{"role", "precuenta"}}));
  // Only the start of the text is fixed, because the rest comes from the database layer.
  EXPECT_EQ(text.rfind("Error al leer asignaciones de impresora: ", 0), 0u) << text;
}

}  // namespace
}  // namespace mq::printer
