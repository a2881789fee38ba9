/*
 * Runs the printer commands through the fixture and checks both what they answer and what they
 * leave in the database. Most tests save through one command, then look at the result either
 * through the matching read command or by plain SQL, so the stored form and the answered form are
 * checked apart. Rows that the commands would normalise or refuse are written with exec_sql, to
 * see how the read side treats them. The print charset also lives in escpos, outside the database,
 * so the fixture puts it back after each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/printer_test_support.hpp"
#include "db/db_test_support.hpp"
#include "escpos/builder.hpp"
#include "escpos/charset.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::printer {
namespace {

using nlohmann::json;
using printer_tests::answer_value;
using printer_tests::exec_sql;
using printer_tests::rejection_text;

// The base record carries padded text and copy counts of 0, -3 and 12, so even a save without
// changes goes through trimming and raising. It leaves out impresion_directa, which a save by key
// must accept.
json settings_with(json changes) {
  json s = {{"printer_name", " POS "},       {"paper_width_mm", 58},           {"content_width_mm", 48},
            {"margin_top_mm", 1.5},          {"margin_right_mm", 0},           {"margin_bottom_mm", 0},
            {"margin_left_mm", 0},           {"scale_percent", 100},           {"document_format", " A4 "},
            {"a4_printer_name", "  Laser "}, {"auto_print_sales", true},       {"auto_print_cash_movements", false},
            {"auto_print_expenses", true},   {"comanda_copies", 0},            {"precuenta_copies", -3},
            {"ticket_copies", 12}};
  // An argument of {} arrives as a null json, not as an empty object, and update() throws on
  // anything but an object.
  if (changes.is_object()) s.update(changes);
  return s;
}

class PrinterSettingsTest : public mq::testing::AppFixture {
 protected:
  // Answers as text whatever the column holds, hence comparisons with "0" or "234". The guard ends
  // with the query, so the next command can take the database.
  std::string one(const std::string& sql) {
    auto guard = database().lock();
    return mq::testing::value(guard.conn(), sql);
  }
  // Taken before and after a refused save; equal dumps show that none of the three tables was
  // touched.
  std::vector<std::string> dump() {
    return mq::testing::table_dump(database(), {"printer_settings", "printer_mappings_local", "app_meta"});
  }
  // The charset and page set by a test would otherwise still be in force for the next one in the
  // same process, whatever its database says.
  void TearDown() override {
    escpos::set_print_charset_state(escpos::PrintCharset::Cp850, escpos::kNoCodePage);
    AppFixture::TearDown();
  }
};

// Reading has a side effect here: the row count goes from 0 to 1 through the get command alone.
TEST_F(PrinterSettingsTest, FirstReadAnswersTheDefaultsAndCreatesTheRow) {
  const json expected = {{"printer_name", ""},          {"paper_width_mm", 80},
                         {"content_width_mm", 72.0},    {"margin_top_mm", 0.0},
                         {"margin_right_mm", 0.0},      {"margin_bottom_mm", 0.0},
                         {"margin_left_mm", 0.0},       {"scale_percent", 100},
                         {"document_format", "ticket"}, {"a4_printer_name", ""},
                         {"auto_print_sales", false},   {"auto_print_cash_movements", false},
                         {"auto_print_expenses", false}, {"comanda_copies", 1},
                         {"precuenta_copies", 1},       {"ticket_copies", 1},
                         {"impresion_directa", true}};
  EXPECT_EQ(one("SELECT COUNT(*) FROM printer_settings"), "0");
  const auto first = call("get_printer_settings");
  EXPECT_EQ(answer_value(first), expected);
  // Json objects compare equal whatever their key order, so the order is checked on the answer's
  // text. Position 1 is just after the opening brace.
  EXPECT_EQ(first.json.find("\"printer_name\""), 1u);  // record key order
  EXPECT_EQ(one("SELECT COUNT(*) FROM printer_settings"), "1");
  // This time the row exists, so the stored defaults are read back and must give the same record.
  EXPECT_EQ(answer_value(call("get_printer_settings")), expected);
}

TEST_F(PrinterSettingsTest, SaveStoresTheCanonicalFormsAndRaisesCopies) {
  ASSERT_TRUE(call("save_printer_settings", {{"settings", settings_with({})}}).ok);
  // Each kind of text has its own rule: " POS " keeps its spaces, " A4 " is trimmed and lowered to
  // a4, and "  Laser " is only trimmed. Copies of 0 and -3 are raised to 1 while 12 stays, and the
  // integer width 48 comes back as the real 48.0.
  EXPECT_EQ(one("SELECT printer_name || '|' || document_format || '|' || a4_printer_name || '|' || comanda_copies "
                "|| '|' || precuenta_copies || '|' || ticket_copies || '|' || auto_print_sales || '|' || "
                "content_width_mm FROM printer_settings"),
            " POS |a4|Laser|1|1|12|1|48.0");
}

TEST_F(PrinterSettingsTest, RefusalsChangeNothing) {
  // A row must exist first: it gives the dump something to lose, and the later trigger fires on
  // UPDATE only.
  ASSERT_TRUE(call("save_printer_settings", {{"settings", settings_with({})}}).ok);
  const auto before = dump();
  struct Case {
    const char* label;
    json args;
    // Only the start of the message is compared, as the text after it names details that differ by
    // case.
    std::string starts;
  };
  // The record has 17 fields, of which the first 13 are required in array form. The array of 12
  // lacks the last auto-print switch, and the one of 18 has a value too many. An unknown format
  // has its own message, while wrong types and lengths share the argument error.
  const Case cases[] = {
      {"unknown format", {{"settings", settings_with({{"document_format", "pdf"}})}},
       "Formato de comprobante inválido; use ticket o a4"},
      {"width with a fraction", {{"settings", settings_with({{"paper_width_mm", 80.5}})}},
       "Dato inválido en «settings"},
      {"missing switch", {{"settings", json::array({"P", 80, 72, 0, 0, 0, 0, 100, "ticket", "", true, false})}},
       "Dato inválido en «settings"},
      {"18 values",
       {{"settings", json::array({"P", 80, 72, 0, 0, 0, 0, 100, "ticket", "", true, false, true, 1, 1, 1, true, 1})}},
       "Dato inválido en «settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = rejection_text(call("save_printer_settings", c.args));
    // With a start position of 0, rfind can match only at the beginning, which makes it a prefix
    // test.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    EXPECT_EQ(dump(), before);
  }
  // These settings are valid, so the save gets as far as the database and fails there. The
  // trigger's text 'x' must come out after the command's own prefix.
  exec_sql(database(), "CREATE TRIGGER no_save BEFORE UPDATE ON printer_settings BEGIN SELECT RAISE(ABORT, 'x'); END");
  EXPECT_EQ(rejection_text(call("save_printer_settings", {{"settings", settings_with({{"printer_name", "B"}})}})),
            "Error al guardar configuracion: x");
  EXPECT_EQ(dump(), before);
}

// An array is read by position and may stop after the third auto-print switch. The 13 values here
// are the shortest form and 17 the longest.
TEST_F(PrinterSettingsTest, ArrayFormsAtBothLimits) {
  const auto short_form = json::array({"P", 80, 72, 0, 0, 0, 0, 100, "ticket", "", false, false, false});
  ASSERT_TRUE(call("save_printer_settings", {{"settings", short_form}}).ok);
  // The short form ends before the copy counts, so they take the default of 1.
  EXPECT_EQ(answer_value(call("get_printer_settings"))["ticket_copies"], 1);
  auto full = short_form;
  // Appends the three copy counts and then impresion_directa, in that order, bringing the array
  // from 13 to 17 values.
  for (const json& v : {json(2), json(3), json(4), json(false)}) full.push_back(v);
  ASSERT_TRUE(call("save_printer_settings", {{"settings", full}}).ok);
  // The three counts are joined without a separator; distinct digits show that no two positions
  // were swapped.
  EXPECT_EQ(one("SELECT comanda_copies || precuenta_copies || ticket_copies FROM printer_settings"), "234");
}

TEST_F(PrinterSettingsTest, WrongStorageClassFailsTheScreenButDocumentsUseDefaults) {
  // SQLite keeps 80.5 as a real even in an integer column, since converting it would lose the
  // fraction. The row therefore holds a value that the typed read cannot take as a whole number.
  exec_sql(database(), "INSERT INTO printer_settings (id, printer_name, paper_width_mm, updated_at) "
                       "VALUES (1, 'POS', 80.5, 't')");
  const std::string text = rejection_text(call("get_printer_settings"));
  EXPECT_EQ(text.rfind("Error al leer configuracion de impresora: ", 0), 0u) << text;
  auto guard = database().lock();
  // The same row read for a document gives no error. The name falls back to empty although 'POS'
  // is readable, so the defaults replace the whole record and not just the bad column.
  const auto settings = load_printer_settings(guard.conn());
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->printer_name, "");
  EXPECT_EQ(settings->paper_width_mm, 80);
}

// A mapping is found again by its logical printer, warehouse and use, not by the id that the
// caller sends. Saving the same three updates the row, and changing one of them adds a row.
TEST_F(PrinterSettingsTest, MappingsKeepTheirKeyNormaliseAndClamp) {
  const json base = {{"logical_printer_id", 7}, {"os_printer_name", "Cocina"}, {"paper_width_mm", 80},
                     {"content_width_mm", 72},  {"margin_top_mm", 0},          {"margin_right_mm", 0},
                     {"margin_bottom_mm", 0},   {"margin_left_mm", 0},         {"scale_percent", 100}};
  // Lays the changes over a complete mapping and wraps it as the command's argument. As in
  // settings_with, {} arrives as null and means no change.
  auto with = [&](json changes) {
    json m = base;
    if (changes.is_object()) m.update(changes);
    return json{{"mapping", m}};
  };
  ASSERT_TRUE(call("save_printer_mapping", with({})).ok);
  const std::string first_id = one("SELECT id FROM printer_mappings_local");
  // The id 999 is ignored: the row keeps first_id and takes the new name. Copies of 9 are cut to
  // 5.
  ASSERT_TRUE(call("save_printer_mapping", with({{"os_printer_name", "Cocina2"}, {"id", 999}, {"copies", 9}})).ok);
  // Fields left out of the mapping are stored as warehouse 0, use comandas and direct printing on.
  EXPECT_EQ(one("SELECT id || '|' || os_printer_name || '|' || warehouse_id || '|' || tipo_impresora || '|' || "
                "copies || '|' || impresion_directa FROM printer_mappings_local"),
            first_id + "|Cocina2|0|comandas|5|1");
  struct Case {
    json changes;
    const char* stored;  // use, copies, direct
  };
  // The use is trimmed but its case matters: "Tickets_venta" is not recognised and becomes
  // comandas. Copies below 1 become 1, and a null impresion_directa counts as on.
  const Case cases[] = {
      {{{"tipo_impresora", " precuenta "}, {"copies", 0}, {"impresion_directa", false}}, "precuenta|1|0"},
      {{{"tipo_impresora", "Tickets_venta"}, {"warehouse_id", 4}, {"copies", -2}}, "comandas|1|1"},
      {{{"tipo_impresora", "tickets_venta"}, {"impresion_directa", nullptr}, {"copies", 3}}, "tickets_venta|3|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(call("save_printer_mapping", with(c.changes)).ok);
    // Each case adds a row, so the latest one is its own. The id settles the order when two saves
    // share a timestamp.
    EXPECT_EQ(one("SELECT tipo_impresora || '|' || copies || '|' || impresion_directa FROM printer_mappings_local "
                  "ORDER BY updated_at DESC, id DESC LIMIT 1"),
              c.stored);
  }
  // Four different keys for printer 7: comandas, precuenta and tickets_venta at warehouse 0, and
  // comandas at warehouse 4.
  EXPECT_EQ(one("SELECT COUNT(*) FROM printer_mappings_local"), "4");
  // The shortest array has ten values, from a null id to the scale. A printer name of spaces is
  // accepted here.
  ASSERT_TRUE(call("save_printer_mapping",
                   {{"mapping", json::array({nullptr, 8, "  ", 58, 48, 0, 0, 0, 0, 100})}}).ok);
  // Nine values leave out the scale, which is required.
  EXPECT_FALSE(call("save_printer_mapping", {{"mapping", json::array({nullptr, 8, "x", 58, 48, 0, 0, 0, 0})}}).ok);
  // Copies may be left out but not sent as null, unlike impresion_directa.
  EXPECT_FALSE(call("save_printer_mapping", with({{"copies", nullptr}})).ok);
}

TEST_F(PrinterSettingsTest, MappingListOrderNamesAndDeletes) {
  // The rows hold what a save would not leave: copies of 7, a null warehouse and use in row 2, and
  // a logical printer 9 that does not exist in row 4.
  exec_sql(database(),
           "INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Centro', 't');"
           "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (1, 1, 'Bar', 't'),"
           "(2, 1, 'Atrio', 't');"
           "INSERT INTO printer_mappings_local (id, logical_printer_id, os_printer_name, warehouse_id, "
           "tipo_impresora, copies, impresion_directa, updated_at) VALUES (1, 1, 'A', 4, 'precuenta', 7, 0, 't'),"
           "(2, 1, 'B', NULL, NULL, 1, 1, 't'), (3, 2, 'C', 0, 'comandas', 2, 1, 't'), (4, 9, 'D', 0, 'comandas', "
           "1, 1, 't')");
  const auto list = answer_value(call("get_printer_mappings"));
  std::vector<std::string> seen;
  for (const auto& m : list) {
    // dump() keeps a missing name (null) apart from a name in quotes, so the joined text cannot
    // confuse the two.
    seen.push_back(m["os_printer_name"].get<std::string>() + "|" + m["warehouse_id"].dump() + "|" +
                   m["tipo_impresora"].get<std::string>() + "|" + m["warehouse_name"].dump() + "|" +
                   m["logical_printer_name"].dump() + "|" + m["copies"].dump() + "|" +
                   m["impresion_directa"].dump());
  }
  // The vectors are compared whole, so the order counts too. On reading, 7 copies become 5 and row
  // 2 gets warehouse 0 and comandas. Mapping D stays in the list with a null printer name,
  // although its logical printer is unknown.
  EXPECT_EQ(seen, (std::vector<std::string>{"D|0|comandas|null|null|1|true", "C|0|comandas|null|\"Atrio\"|2|true",
                                            "B|0|comandas|null|\"Bar\"|1|true",
                                            "A|4|precuenta|\"Centro\"|\"Bar\"|5|false"}));
  // Deleting an id that does not exist is answered with null and is no error.
  EXPECT_EQ(answer_value(call("delete_printer_mapping", {{"id", 999}})), nullptr);
  ASSERT_TRUE(call("delete_printer_mapping", {{"id", 2}}).ok);
  EXPECT_EQ(one("SELECT group_concat(id) FROM printer_mappings_local"), "1,3,4");
}

TEST_F(PrinterSettingsTest, MappingListFailureIsNotAShortList) {
  // Without its table the query itself fails. The screen must get a rejection, since an empty list
  // would look like a shop with no mappings.
  exec_sql(database(), "ALTER TABLE printer_mappings_local RENAME TO gone");
  const std::string text = rejection_text(call("get_printer_mappings"));
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
}

TEST_F(PrinterSettingsTest, RolesAndPolicy) {
  EXPECT_EQ(answer_value(call("get_printer_roles")),
            (json{{"precuenta_logical_printer_id", nullptr}, {"ticket_logical_printer_id", nullptr}}));
  ASSERT_TRUE(call("save_printer_roles", {{"precuentaLogicalPrinterId", 3}, {"ticketLogicalPrinterId", 5}}).ok);
  // A save replaces both roles: the one left out is cleared, so the earlier 3 does not survive.
  ASSERT_TRUE(call("save_printer_roles", {{"ticketLogicalPrinterId", 4}}).ok);
  EXPECT_EQ(answer_value(call("get_printer_roles")),
            (json{{"precuenta_logical_printer_id", nullptr}, {"ticket_logical_printer_id", 4}}));
  // No printer holds this role now, which is answered as null and not as false. Leaving the role
  // out altogether is an error.
  EXPECT_EQ(answer_value(call("role_direct_print", {{"role", "precuenta"}})), nullptr);
  EXPECT_FALSE(call("role_direct_print").ok);

  // Fresh database: no session (restaurant mode), no preference row.
  const json empty_policy = {{"lan_direct_print", nullptr},
                             {"auto_when_configured", false},
                             {"ticket_printer_configured", false},
                             {"ticket_config_direct", nullptr}};
  EXPECT_EQ(answer_value(call("get_print_policy")), empty_policy);
  ASSERT_TRUE(call("set_lan_print_direct_preference", {{"enabled", true}}).ok);
  EXPECT_EQ(answer_value(call("get_print_policy"))["lan_direct_print"], true);
  ASSERT_TRUE(call("set_lan_print_direct_preference", {{"enabled", false}}).ok);
  EXPECT_EQ(answer_value(call("get_print_policy"))["lan_direct_print"], false);
  // The preference has three states: on, off and unset. The text 'true' is not a form that the
  // read accepts, so it counts as unset and not as on.
  exec_sql(database(), "UPDATE app_meta SET value = 'true' WHERE key = 'lan_print_direct_preference'");
  EXPECT_EQ(answer_value(call("get_print_policy"))["lan_direct_print"], nullptr);

  // Station 3: the warehouse-3 mapping wins over a newer warehouse-0 one.
  exec_sql(database(),
           "INSERT INTO client_printer_config_local (id, warehouse_id) VALUES (1, 3);"
           "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
           "impresion_directa, updated_at) VALUES (1, 'V3', 3, 'tickets_venta', 0, 't'), "
           "(1, 'V0', 0, 'tickets_venta', 1, 't')");
  auto policy = answer_value(call("get_print_policy"));
  // False is V3's own impresion_directa of 0; V0 would have given true.
  EXPECT_EQ(policy["ticket_config_direct"], false);
  EXPECT_EQ(policy["ticket_printer_configured"], true);
  // The newer warehouse-3 row has only a space for a printer name. The flag becomes null, and V3's
  // false is no longer answered.
  exec_sql(database(), "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, "
                       "tipo_impresora, updated_at) VALUES (2, ' ', 3, 'tickets_venta', 't')");
  EXPECT_EQ(answer_value(call("get_print_policy"))["ticket_config_direct"], nullptr);
  // A shop with a general printer prints tickets there: no mapping flag.
  exec_sql(database(),
           "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
           "VALUES (1, 1, 1, 't', 't', 'u', 'e');"
           "UPDATE printer_settings SET printer_name = 'POS-80'");
  policy = answer_value(call("get_print_policy"));
  EXPECT_EQ(policy["ticket_config_direct"], nullptr);
  EXPECT_EQ(policy["ticket_printer_configured"], true);
}

// Setting the charset changes two places, the stored row and the state in escpos that documents
// start from; both are checked.
TEST_F(PrinterSettingsTest, StoredCharsetReachesTheNextDocument) {
  EXPECT_EQ(answer_value(call("get_print_charset")), (json{{"charset", "cp850"}, {"page", nullptr}}));
  // The name is trimmed and its case ignored, and wpc1252 is an alias that reads back as latin1.
  ASSERT_TRUE(call("set_print_charset", {{"charset", " WPC1252 "}, {"page", 16}}).ok);
  EXPECT_EQ(answer_value(call("get_print_charset")), (json{{"charset", "latin1"}, {"page", 16}}));
  ASSERT_TRUE(call("set_print_charset", {{"charset", "cp437"}, {"page", 2}}).ok);
  EXPECT_EQ(escpos::current_print_charset(), escpos::PrintCharset::Cp437);
  auto doc = escpos::EscposBuilder::begin_document(escpos::plain_geometry(80), escpos::current_print_charset());
  // finish() takes the builder as an rvalue, so doc must not be used after this.
  const auto bytes = std::move(doc).finish();
  // ESC t n is the ESC/POS command that selects code page n, here the 2 set above.
  const std::vector<std::uint8_t> esc_t_2 = {0x1B, 0x74, 0x02};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), esc_t_2.begin(), esc_t_2.end()), bytes.end());
  // 256 and -1 do not fit the command's single byte, so like null they leave no page set. The
  // unknown name utf8 falls back to cp850. The call still succeeds in all three passes, and the
  // first one also has to clear the earlier cp437 and page 2.
  for (const json& page : {json(256), json(-1), json(nullptr)}) {
    ASSERT_TRUE(call("set_print_charset", {{"charset", "utf8"}, {"page", page}}).ok);
    EXPECT_EQ(answer_value(call("get_print_charset")), (json{{"charset", "cp850"}, {"page", nullptr}}));
    EXPECT_EQ(escpos::code_page_override(), escpos::kNoCodePage);
  }
  // A failed store leaves the row and the documents' charset as they were.
  exec_sql(database(), "CREATE TRIGGER no_charset BEFORE UPDATE ON printer_settings BEGIN SELECT RAISE(ABORT, "
                       "'x'); END");
  EXPECT_EQ(rejection_text(call("set_print_charset", {{"charset", "ascii"}})),
            "Error al guardar el juego de caracteres: x");
  EXPECT_EQ(escpos::current_print_charset(), escpos::PrintCharset::Cp850);
}

TEST_F(PrinterSettingsTest, DrawerAndExclusionSwitches) {
  EXPECT_EQ(answer_value(call("get_cash_drawer_settings")), (json{{"enabled", false}, {"pin", 2}}));
  EXPECT_EQ(answer_value(call("get_auto_print_exclusions")),
            (json{{"sales", false}, {"cash", false}, {"expenses", false}}));
  // Pins 2 and 5 are kept as given; 3 is accepted without an error and becomes 2.
  ASSERT_TRUE(call("set_cash_drawer_settings", {{"enabled", true}, {"pin", 3}}).ok);
  EXPECT_EQ(answer_value(call("get_cash_drawer_settings")), (json{{"enabled", true}, {"pin", 2}}));
  ASSERT_TRUE(call("set_cash_drawer_settings", {{"enabled", true}, {"pin", 5}}).ok);
  EXPECT_EQ(answer_value(call("get_cash_drawer_settings"))["pin"], 5);
  // The pin is checked on reading as well: a 7 written straight to the row is answered as 2.
  exec_sql(database(), "UPDATE printer_settings SET cash_drawer_pin = 7");
  EXPECT_EQ(answer_value(call("get_cash_drawer_settings"))["pin"], 2);
  // The array order is sales, cash, expenses.
  ASSERT_TRUE(call("set_auto_print_exclusions", {{"exclusions", json::array({true, false, true})}}).ok);
  EXPECT_EQ(answer_value(call("get_auto_print_exclusions")),
            (json{{"sales", true}, {"cash", false}, {"expenses", true}}));
  // Expenses is missing, and all three switches are required.
  EXPECT_FALSE(call("set_auto_print_exclusions", {{"exclusions", {{"sales", true}, {"cash", true}}}}).ok);
}

// A stored value of another storage class reads as unset and leaves the rest
// of the row as stored.
TEST_F(PrinterSettingsTest, StoredSwitchesOfAnotherKindReadAsUnset) {
  // Creates the row that the updates below act on; without it they would change nothing.
  ASSERT_TRUE(call("set_cash_drawer_settings", {{"enabled", true}, {"pin", 5}}).ok);
  // The cases share one row, and each sets every column that its command answers, so no case leans
  // on an earlier one.
  const struct {
    const char* update;
    const char* command;
    json expected;
  } cases[] = {
      {"cash_drawer_enabled = 'si', cash_drawer_pin = 5", "get_cash_drawer_settings",
       {{"enabled", false}, {"pin", 5}}},
      {"cash_drawer_enabled = 1, cash_drawer_pin = 'cinco'", "get_cash_drawer_settings",
       {{"enabled", true}, {"pin", 2}}},
      {"auto_print_skip_sales = 'si', auto_print_skip_cash = 1, auto_print_skip_expenses = 2.5",
       "get_auto_print_exclusions", {{"sales", false}, {"cash", true}, {"expenses", false}}},
      {"charset = X'6370343337', charset_page = 16", "get_print_charset", {{"charset", "cp850"}, {"page", 16}}},
      {"charset = 'cp437', charset_page = 'dieciseis'", "get_print_charset", {{"charset", "cp437"}, {"page", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    // Text such as 'si' cannot be turned into a number, so SQLite stores it as text even in a
    // numeric column. Only the column at fault falls back to its default, as with page 16 beside
    // an unreadable charset.
    exec_sql(database(), std::string("UPDATE printer_settings SET ") + c.update);
    EXPECT_EQ(answer_value(call(c.command)), c.expected);
  }
}

// Paper of 80 mm prints 72 mm and paper of 58 prints 48. The character width is 1.5 mm times the
// scale, and cols is the content width divided by it, rounded down: 72 / 1.125 = 64 at 75 percent,
// and 46 / 1.5 = 30. A scale of 130 still gives 1.5.
TEST_F(PrinterSettingsTest, GeometryExamples) {
  struct Case {
    json changes;
    json expected;  // printable, char width, cols, content, left, right, top, bottom
  };
  // The right margin is what remains: 72 - 60 - 5 = 7. A content width of 0 fills the space beside
  // the left margin, 48 - 2 = 46. Top and bottom margins become whole lines by rounding: 10 / 4.23
  // gives 2 and 3 / 4.23 gives 1. In the last case the left margin of 100 is cut to 46.5, which
  // leaves one character, and the top stops at 20 lines.
  const Case cases[] = {
      {{{"paper_width_mm", 80}, {"content_width_mm", 72}}, {72.0, 1.5, 48, 72.0, 0.0, 0.0, 0, 0}},
      {{{"paper_width_mm", 80}, {"content_width_mm", 72}, {"scale_percent", 75}},
       {72.0, 1.125, 64, 72.0, 0.0, 0.0, 0, 0}},
      {{{"paper_width_mm", 58}, {"content_width_mm", 0}, {"margin_left_mm", 2}}, {48.0, 1.5, 30, 46.0, 2.0, 0.0, 0, 0}},
      {{{"paper_width_mm", 80}, {"content_width_mm", 60}, {"margin_left_mm", 5}, {"margin_top_mm", 10},
        {"margin_bottom_mm", 3}, {"scale_percent", 130}},
       {72.0, 1.5, 40, 60.0, 5.0, 7.0, 2, 1}},
      {{{"paper_width_mm", 80}, {"content_width_mm", 70}, {"margin_left_mm", 1}}, {72.0, 1.5, 46, 70.0, 1.0, 1.0, 0, 0}},
      {{{"paper_width_mm", 58}, {"margin_left_mm", 100}, {"margin_top_mm", 200}},
       {48.0, 1.5, 1, 1.5, 46.5, 0.0, 20, 0}},
  };
  // Same order as the expected values, which are matched by index.
  const char* keys[] = {"printable_width_mm", "char_width_mm",    "cols",
                        "content_width_mm",   "margin_left_mm",   "margin_right_mm",
                        "margin_top_lines",   "margin_bottom_lines"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes.dump());
    // Clears the base's 1.5 mm top margin and 48 mm content width, so only the values named in a
    // case shape its result.
    auto settings = settings_with({{"margin_top_mm", 0}, {"content_width_mm", 0}});
    settings.update(c.changes);
    const auto info = answer_value(call("describe_print_geometry", {{"settings", settings}}));
    for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(info[keys[i]], c.expected[i]) << keys[i];
    // The line height does not follow the scale: it is the same at 75 percent as at 100.
    EXPECT_EQ(info["line_height_mm"], 4.233333333333333);
  }
}

}  // namespace
}  // namespace mq::printer
