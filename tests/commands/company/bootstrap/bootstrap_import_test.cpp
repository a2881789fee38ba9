// The import of the master data: all or nothing on every aborting failure,
// the values this desktop keeps over the cloud's, repeated imports, and the
// local context rebuilt from what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/bootstrap_test_support.hpp"
#include "core/db/write_faults.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Every test starts from a database that already holds the fixture's import, so each fetch in a
// test is a repeated one. Most tests prepare rows with SQL, fetch the fixture's answer or the
// renamed one, and then read the tables.
class BootstrapImportTest : public BootstrapImportFixture {
 protected:
  // Signed in and imported once, so an aborted import has rows to keep.
  void SetUp() override {
    // The base runs first because the sign-in and the import use what it sets up. A fatal failure
    // here keeps the test body from running on an empty database.
    BootstrapImportFixture::SetUp();
    const auto first = sign_in_and_bootstrap();
    ASSERT_TRUE(first.ok) << first.json;
  }

  // The stored answer with every name changed: a later import that lands
  // shows in every table.
  static Json renamed_answer() {
    // Ids stay as they are, so the changes fall on rows already stored rather than making new
    // ones; only the permission is an addition.
    Json answer = fixture_bootstrap_answer();
    answer["company"]["legal_name"] = "Otra Razón S.A.";
    answer["permissions"].push_back("reports_view");
    answer["settings"]["currency"] = "EUR";
    answer["pos_settings"]["mostrar_logo"] = 0;
    answer["warehouses"][0]["name"] = "Matriz Renombrada";
    answer["payment_methods"][0]["name"] = "Contado";
    answer["banks"][0]["nombre"] = "Cuenta nueva";
    answer["expense_categories"][0]["name"] = "Servicios";
    answer["issuers"][1]["legal_name"] = "Norte Renombrada";
    answer["desktop_users"][0]["name"] = "Carla Renombrada";
    answer["default_client"]["name"] = "CLIENTE FINAL";
    answer["cash_register"]["cash_managements"][0]["name"] = "Caja renombrada";
    // Above the stored revision 3, so this configuration counts as newer and is written.
    answer["sales_channels"]["revision"] = 4;
    // Above the stored 125, as the import only ever raises this number.
    answer["pto_emision_sequences"]["secuencial_factura"] = 900;
    answer["user"]["timezone"] = "America/Bogota";
    return answer;
  }
};

// Each row prepares the database, dumps the tables, fetches a changed answer and expects both its
// exact sentence and an identical dump. The rows share one database and run in order.
TEST_F(BootstrapImportTest, AnAbortedImportLeavesEveryTableAsItWas) {
  // Builds a trigger that refuses the matching statement with the message x. For example, "INSERT
  // ON banks_local" gives a BEFORE INSERT trigger on that table, and the sentence then ends in ":
  // x", which shows that the database's message is passed on. The fixed trigger name lets one DROP
  // clean up after every row.
  const auto fail = [](const std::string& when) {
    return "CREATE TRIGGER fail_import BEFORE " + when + " BEGIN SELECT RAISE(ABORT, 'x'); END";
  };
  struct Abort {
    const char* label;
    std::string before;  // SQL run before the fetch
    std::function<void(Json&)> change_answer;
    std::string error;
  };
  // Some rows first need a state in which the import makes the write at all. A payment code of 20
  // gives it something to keep, the default issuer is written only when none is marked, and the
  // emission point only when its key is absent. Triggers on app_meta name a key, so that the
  // import's other writes there still pass. Warehouse 44 is stored under company 77 before the
  // answer offers it for company 9.
  const std::vector<Abort> cases = {
      {"another company's answer", "", [](Json& a) { a["company"]["id"] = 10; },
       "La empresa cambió durante la descarga de configuración."},
      {"a warehouse of another company",
       "INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES (44, 77, 'Ajena', 'x')",
       [](Json& a) { a["warehouses"].push_back(Json::parse(R"({"id":44,"name":"W","is_default":0,"is_transactional":1})")); },
       "El catálogo contiene una identidad de almacén de otra empresa."},
      {"the company row", "CREATE TRIGGER fail_import BEFORE INSERT ON companies BEGIN SELECT RAISE(ABORT, 'x'); END",
       nullptr, "Error guardando empresa: x"},
      {"the settings row",
       "CREATE TRIGGER fail_import BEFORE INSERT ON settings_snapshot BEGIN SELECT RAISE(ABORT, 'x'); END", nullptr,
       "Error guardando settings: x"},
      {"the POS settings row",
       "CREATE TRIGGER fail_import BEFORE INSERT ON pos_settings_snapshot BEGIN SELECT RAISE(ABORT, 'x'); END",
       nullptr, "Error guardando pos_settings: x"},
      {"a warehouse row",
       "CREATE TRIGGER fail_import BEFORE INSERT ON warehouses WHEN NEW.remote_id = 5 BEGIN SELECT RAISE(ABORT, "
       "'x'); END",
       nullptr, "Error guardando almacén autorizado: x"},
      {"the import time",
       "CREATE TRIGGER fail_import BEFORE INSERT ON app_meta WHEN NEW.key = 'last_bootstrap_at' BEGIN SELECT "
       "RAISE(ABORT, 'x'); END",
       nullptr, "Error actualizando meta: x"},
      {"a channel configuration that would leave the per-warehouse mode", "",
       [](Json& a) { a["sales_channels"]["mode"] = "single"; }, "La empresa conserva sus canales por almacén."},
      // Every other row decides something later (a price, a sign-in, a
      // number, a box, a fiscal key), so losing one fails the import too.
      {"a permission", fail("INSERT ON permissions"), nullptr, "Error guardando permiso: x"},
      {"the time zone", fail("UPDATE OF timezone ON auth_session"), nullptr, "Error guardando zona horaria: x"},
      {"the kept payment code",
       "UPDATE settings_snapshot SET default_invoice_payment_code = '20'; " +
           fail("UPDATE OF default_invoice_payment_code ON settings_snapshot"),
       nullptr, "Error guardando forma de pago por defecto: x"},
      {"the kept point-of-sale choices",
       "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('pos_settings_local_dirty', '1', 'x'); " +
           fail("UPDATE OF control_caja ON settings_snapshot"),
       nullptr, "Error guardando ajustes locales del punto de venta: x"},
      {"the kept lot settings", fail("UPDATE OF lotes_enabled ON settings_snapshot"), nullptr,
       "Error guardando ajustes de lotes: x"},
      {"the default client row", fail("UPDATE ON clients_local"), nullptr, "Error guardando cliente por defecto: x"},
      {"the default client choice", fail("UPDATE OF default_client_id ON settings_snapshot"), nullptr,
       "Error guardando cliente por defecto: x"},
      {"the default client cleared", fail("UPDATE OF default_client_id ON settings_snapshot"),
       [](Json& a) { a.erase("default_client"); }, "Error guardando cliente por defecto: x"},
      {"the offline switch", fail("INSERT ON app_meta WHEN NEW.key = 'desktop_offline_mode'"), nullptr,
       "Error guardando modo sin conexión: x"},
      {"a cash management", fail("INSERT ON cash_managements_local"), nullptr,
       "Error guardando caja administrativa: x"},
      {"a payment method", fail("INSERT ON payment_methods_local"), nullptr, "Error guardando forma de pago: x"},
      {"a bank", fail("INSERT ON banks_local"), nullptr, "Error guardando banco: x"},
      {"an issuer", fail("UPDATE ON issuers_local"), nullptr, "Error guardando emisor: x"},
      {"the default issuer",
       "UPDATE issuers_local SET is_default = 0; " + fail("UPDATE OF is_default ON issuers_local WHEN NEW.is_default = 1"),
       nullptr, "Error guardando emisor por defecto: x"},
      {"the emission point",
       "DELETE FROM app_meta WHERE key = 'fe_establecimiento'; " +
           fail("INSERT ON app_meta WHEN NEW.key = 'fe_establecimiento'"),
       nullptr, "Error guardando punto de emisión: x"},
      {"the invoice sequential", fail("INSERT ON app_meta WHEN NEW.key LIKE 'fe_next_secuencial:%'"), nullptr,
       "Error guardando secuencial de factura: x"},
      {"a desktop user", fail("UPDATE ON desktop_users WHEN NEW.remote_id = 502"), nullptr,
       "Error guardando usuario de escritorio: x"},
  };
  // The renamed answer carries a newer channel configuration, saved before
  // the later faults: app_meta in the dump shows it rolled back with them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.before.empty()) exec(c.before);
    // Taken after the preparing SQL, so those changes are part of what must survive.
    const auto before = import_tables_dump();
    // Built anew for each row, because change_answer edits it in place.
    Json answer = renamed_answer();
    // nullptr gives an empty function, and calling one would throw.
    if (c.change_answer) c.change_answer(answer);
    EXPECT_EQ(error_of(fetch(answer)), c.error);
    EXPECT_EQ(import_tables_dump(), before);
    // IF EXISTS, because the rows that change only the answer or a warehouse create no trigger.
    exec("DROP TRIGGER IF EXISTS fail_import");
    // Other preparations, such as the payment code 20, stay in place for later rows; that is
    // harmless to the comparison because each row takes its own dump.
    exec("DELETE FROM warehouses WHERE remote_id = 44");
  }
  // The same answer without a fault lands, so each case above was stopped
  // by its own fault only.
  ASSERT_TRUE(fetch(renamed_answer()).ok);
  EXPECT_EQ(value("SELECT legal_name FROM companies WHERE remote_id = 9"), "Otra Razón S.A.");
}

// The fetch reads the device and the session before it asks the cloud and must compare them again
// before it writes. Holding the reply opens that gap for the test to change one of them.
TEST_F(BootstrapImportTest, ChangesWhileTheCloudHoldsTheAnswerDropIt) {
  struct Change {
    const char* label;
    std::string sql;
    std::string error;
  };
  // The second row changes nothing but logged_in_at, so a sign-in time alone is enough to tell one
  // session from another.
  const std::vector<Change> cases = {
      {"the device", "UPDATE app_meta SET value = 'otro-equipo' WHERE key = 'device_id'",
       "El equipo cambió durante la descarga; el catálogo anterior se conserva."},
      {"the session", "UPDATE auth_session SET logged_in_at = '2030-01-01T00:00:00+00:00' WHERE id = 1",
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case's release lets held replies go for good.
    cloud.hold_again();
    // Requests from the sign-in and the earlier imports are already counted, so the wait below is
    // for one more than this.
    const auto requests_before = cloud.requests().size();
    // Good for one request, so the next row scripts its own held reply.
    cloud.script("GET", "/bootstrap", FakeReply::json(200, renamed_answer()).held().times(1));
    // The call has to run apart from the test's thread, which changes the database while the call
    // waits for its reply.
    auto pending = start_call(app().dispatcher(), app().shell(), "bootstrap_fetch");
    // Changing the row before the request has gone out could let the fetch start from the new
    // value and find no difference.
    ASSERT_TRUE(cloud.wait_for_requests(requests_before + 1));
    exec(c.sql);
    // Dumped after the change, which itself must remain.
    const auto before = import_tables_dump();
    // Must come before pending.get(), which would otherwise wait for a reply that is still held.
    cloud.release();
    EXPECT_EQ(error_of(pending.get()), c.error);
    EXPECT_EQ(import_tables_dump(), before);
  }
}

// Each row sets local values, fetches the fixture's answer with at most one change, and reads back
// a single value. The expected text shows whether the desktop or the cloud wins for that field.
TEST_F(BootstrapImportTest, ValuesThisDesktopKeeps) {
  struct Kept {
    const char* label;
    std::vector<std::string> before;
    std::function<void(Json&)> change_answer;
    std::string query;
    std::string expected;
  };
  // Returns an edit for one path: answer_sets("/company/logo_url", v) sets
  // a["company"]["logo_url"] to v. Both arguments are captured by value, because the edit is
  // stored in the table and runs long after this call.
  const auto answer_sets = [](const char* pointer, Json v) {
    return [pointer, v](Json& a) { a[Json::json_pointer(pointer)] = v; };
  };
  const std::string logo = "SELECT logo_url FROM companies WHERE remote_id = 9";
  const std::string set_local_logo = "UPDATE companies SET logo_url = 'data:image/png;base64,AAAA' WHERE remote_id = 9";
  // Left open on purpose: each row appends the value and the closing part, as in mark + "'1',
  // 'x')".
  const std::string mark = "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('pos_settings_local_dirty', ";
  const std::string sequence_key = "SELECT value FROM app_meta WHERE key = 'fe_next_secuencial:sridata:7:1:001:002'";
  // 120 lies between the two cloud numbers tried below: against 100 the local 120 stays, against
  // 150 the cloud's number is stored.
  const std::string set_sequence =
      "UPDATE app_meta SET value = '120' WHERE key = 'fe_next_secuencial:sridata:7:1:001:002'";
  // A local value wins only under its own rule. A default tax of 8 stays, but NULL takes the
  // cloud's 4. The mark must be exactly '1': with 'true', 58mm is overwritten by 80mm. A pending
  // issuer is left alone, while an edited one keeps its commercial name and still takes the
  // cloud's ruc. Issuer 71 arrives as default and is stored as 0, since the default is chosen
  // here; only when none is marked does issuer 7 get it. The sequential ' 900' has a leading
  // space, so it is read as 0 and the cloud's 125 is stored.
  const std::vector<Kept> cases = {
      {"a local data logo over a cloud address", {set_local_logo}, nullptr, logo, "data:image/png;base64,AAAA"},
      {"a cloud data logo replaces it", {set_local_logo}, answer_sets("/company/logo_url", "data:image/gif;base64,BB"),
       logo, "data:image/gif;base64,BB"},
      {"a blank cloud logo keeps a local address",
       {"UPDATE companies SET logo_url = 'https://local.example/l.png' WHERE remote_id = 9"},
       answer_sets("/company/logo_url", "  "), logo, "https://local.example/l.png"},
      {"a cloud address replaces a local one",
       {"UPDATE companies SET logo_url = 'https://local.example/l.png' WHERE remote_id = 9"}, nullptr, logo,
       "https://cdn.example.com/logo.png"},
      {"the payment code", {"UPDATE settings_snapshot SET default_invoice_payment_code = '20'"}, nullptr,
       "SELECT default_invoice_payment_code FROM settings_snapshot", "20"},
      {"the local default tax", {"UPDATE settings_snapshot SET default_sale_tax_id = 8"}, nullptr,
       "SELECT default_sale_tax_id FROM settings_snapshot", "8"},
      {"no local default tax", {"UPDATE settings_snapshot SET default_sale_tax_id = NULL"}, nullptr,
       "SELECT default_sale_tax_id FROM settings_snapshot", "4"},
      {"the lot settings",
       {"UPDATE settings_snapshot SET lotes_enabled = 0, expiry_notification_days = 10, "
        "auto_sale_price_margin_percent = 12.5"},
       nullptr,
       "SELECT lotes_enabled || '|' || expiry_notification_days || '|' || auto_sale_price_margin_percent || '|' || "
       "expiry_tracking_enabled FROM settings_snapshot",
       "0|10|12.5|0"},
      {"include tax in cost when the cloud sends none", {"UPDATE settings_snapshot SET include_tax_in_cost = 0"},
       [](Json& a) { a["settings"].erase("include_tax_in_cost"); }, "SELECT include_tax_in_cost FROM settings_snapshot",
       "0"},
      {"the five choices under the mark", {mark + "'1', 'x')", "UPDATE settings_snapshot SET print_format = '58mm'"},
       nullptr, "SELECT print_format FROM settings_snapshot", "58mm"},
      {"a mark that is not exactly 1", {mark + "'true', 'x')", "UPDATE settings_snapshot SET print_format = '58mm'"},
       nullptr, "SELECT print_format FROM settings_snapshot", "80mm"},
      {"direct printing under the mark", {mark + "'1', 'x')", "UPDATE pos_settings_snapshot SET impresion_directa = 0"},
       nullptr, "SELECT impresion_directa FROM pos_settings_snapshot", "0"},
      {"direct printing preserved",
       {"INSERT INTO app_meta (key, value, updated_at) VALUES ('print_direct_local_preserved', '1', 'x')",
        "UPDATE pos_settings_snapshot SET impresion_directa = 0"},
       nullptr, "SELECT impresion_directa FROM pos_settings_snapshot", "0"},
      {"direct printing without a mark", {"UPDATE pos_settings_snapshot SET impresion_directa = 0"}, nullptr,
       "SELECT impresion_directa FROM pos_settings_snapshot", "1"},
      {"a display switch saved here resets", {"UPDATE pos_settings_snapshot SET show_customer = 0"}, nullptr,
       "SELECT show_customer FROM pos_settings_snapshot", "1"},
      {"a pending issuer", {"UPDATE issuers_local SET sync_state = 'pending', ruc = 'local' WHERE remote_id = 70"},
       nullptr, "SELECT ruc || '|' || sync_state FROM issuers_local WHERE remote_id = 70", "local|pending"},
      {"an edited issuer",
       {"UPDATE issuers_local SET locally_edited = 1, comercial_name = 'Mío', ruc = 'x' WHERE remote_id = 70"},
       nullptr, "SELECT ruc || '|' || comercial_name FROM issuers_local WHERE remote_id = 70", "0998765432001|Mío"},
      {"a new issuer is not default",
       {}, [](Json& a) { a["issuers"].push_back(Json::parse(R"({"id":71,"type":"rucadicional","is_default":true})")); },
       "SELECT is_default FROM issuers_local WHERE remote_id = 71", "0"},
      {"the local default issuer", {"UPDATE issuers_local SET is_default = (remote_id = 70)"}, nullptr,
       "SELECT group_concat(remote_id) FROM issuers_local WHERE is_default = 1", "70"},
      {"the company's issuer when none is default", {"UPDATE issuers_local SET is_default = 0"}, nullptr,
       "SELECT group_concat(remote_id) FROM issuers_local WHERE is_default = 1", "7"},
      {"the emission point seeded once", {"UPDATE app_meta SET value = '003' WHERE key = 'fe_establecimiento'"}, nullptr,
       "SELECT value FROM app_meta WHERE key = 'fe_establecimiento'", "003"},
      {"a higher local sequential stays", {set_sequence}, answer_sets("/pto_emision_sequences/secuencial_factura", 100),
       sequence_key, "120"},
      {"a higher cloud sequential raises it", {set_sequence},
       answer_sets("/pto_emision_sequences/secuencial_factura", 150), sequence_key, "150"},
      {"an unreadable local sequential counts as 0",
       {"UPDATE app_meta SET value = ' 900' WHERE key = 'fe_next_secuencial:sridata:7:1:001:002'"}, nullptr,
       sequence_key, "125"},
      {"the default client is cleared", {}, [](Json& a) { a.erase("default_client"); },
       "SELECT COALESCE(default_client_id, 'NULL') FROM settings_snapshot", "NULL"},
      {"a blank time zone", {"UPDATE auth_session SET timezone = 'America/Lima'"},
       answer_sets("/user/timezone", "   "), "SELECT timezone FROM auth_session", "America/Lima"},
      {"a permission the cloud removed", {"INSERT INTO permissions (name, enabled) VALUES ('old_grant', 1)"}, nullptr,
       "SELECT enabled FROM permissions WHERE name = 'old_grant'", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& sql : c.before) exec(sql);
    Json answer = fixture_bootstrap_answer();
    if (c.change_answer) c.change_answer(answer);
    const auto fetched = fetch(answer);
    // Fatal, because after a refused import the query would read the value just set by hand and
    // could match by chance.
    ASSERT_TRUE(fetched.ok) << fetched.json;
    // A NULL or missing result is compared as the text NULL, so it cannot be mistaken for an empty
    // string.
    EXPECT_EQ(value(c.query).value_or("NULL"), c.expected);
    // Back to the fixture's state for the next row.
    exec("DELETE FROM app_meta WHERE key IN ('pos_settings_local_dirty', 'print_direct_local_preserved')");
    // In SQLite the comparison gives 1 for issuer 7 and 0 for the others, so one statement
    // restores the single default.
    exec("UPDATE issuers_local SET sync_state = 'synced', locally_edited = 0, is_default = (remote_id = 7)");
    exec("DELETE FROM issuers_local WHERE remote_id = 71");
    // These are values the import keeps, so a later fetch would not undo them: a tax of 8 would
    // still be there in the next row. The print format and the display switches need no reset,
    // since without a mark the next import writes the cloud's values over them.
    exec("UPDATE settings_snapshot SET default_sale_tax_id = 4, default_invoice_payment_code = NULL, "
         "lotes_enabled = 1, expiry_notification_days = 45, auto_sale_price_margin_percent = 25.5");
    // The import never lowers this number, so 150 would otherwise remain for the rows that follow.
    exec("UPDATE app_meta SET value = '125' WHERE key = 'fe_next_secuencial:sridata:7:1:001:002'");
    // An existing emission point is never overwritten, so '003' has to be put back by hand.
    exec("UPDATE app_meta SET value = '001' WHERE key = 'fe_establecimiento'");
  }
}

TEST_F(BootstrapImportTest, ARepeatedImportUpdatesInPlace) {
  // This desktop made Carla a cashier, gave her a phone and keeps the default
  // client under its own local id with a code.
  exec("UPDATE desktop_users SET role = 'cashier', phone = '0991111111' WHERE remote_id = 501");
  // With a local id unlike the one the import would derive, the row can be found only by its
  // remote id; a match on the local id would add a second client and change the counts.
  exec("UPDATE clients_local SET local_id = 'mi-consumidor', code = 'CF' WHERE remote_id = 15");
  // Counts the tables in a fixed order so that two results compare directly. Permissions are left
  // out because the renamed answer adds one.
  const auto counts = [&] {
    std::vector<std::int64_t> out;
    for (const char* table : {"companies", "warehouses", "payment_methods_local", "banks_local",
                              "expense_categories_local", "issuers_local", "desktop_users", "clients_local",
                              "cash_managements_local"}) {
      out.push_back(count(std::string("SELECT COUNT(*) FROM ") + table));
    }
    return out;
  };
  const auto before = counts();
  ASSERT_TRUE(fetch(renamed_answer()).ok);
  EXPECT_EQ(counts(), before);
  // The name comes from the cloud, the role and the phone from this desktop.
  EXPECT_EQ(value("SELECT name || '|' || role || '|' || phone FROM desktop_users WHERE remote_id = 501"),
            "Carla Renombrada|cashier|0991111111");
  EXPECT_EQ(value("SELECT role FROM desktop_users WHERE remote_id = 502"), "admin");
  // Again only the name is new; the local id and the code set above must survive.
  EXPECT_EQ(value("SELECT local_id || '|' || name || '|' || code || '|' || empresa_id FROM clients_local WHERE "
                  "remote_id = 15"),
            "mi-consumidor|CLIENTE FINAL|CF|9");
  // The setting holds the client's remote id, so the changed local id does not affect it.
  EXPECT_EQ(value("SELECT default_client_id FROM settings_snapshot"), "15");
  EXPECT_EQ(value("SELECT name FROM cash_managements_local WHERE remote_id = 21"), "Caja renombrada");
  EXPECT_EQ(value("SELECT timezone FROM auth_session"), "America/Bogota");
  // Raised from 125, as the cloud's 900 is the higher number.
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'fe_next_secuencial:sridata:7:1:001:002'"), "900");
}

// A lookup key stored by a sign-in survives an import that sends the same
// hash without one; the import's own key, or a new hash, replaces it.
TEST_F(BootstrapImportTest, AStoredPinLookupFollowsTheHash) {
  // Read from the table, so the "same hash" rows send exactly what is stored.
  const std::string stored_hash = value("SELECT pin_hash FROM desktop_users WHERE remote_id = 501").value_or("");
  struct Case {
    const char* label;
    std::string hash;
    const char* lookup;
    const char* expected;
  };
  // In the last row the old key must go: 'firmado' was stored with the previous hash and would no
  // longer belong to the new one.
  const Case cases[] = {
      {"same hash, no key", stored_hash, "", "firmado"},
      {"same hash, its own key", stored_hash, "de-la-nube", "de-la-nube"},
      {"new hash, no key", "$2b$04$otrohash", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both columns are set again for every row, because the import before it has replaced them.
    exec("UPDATE desktop_users SET pin_hash = '" + stored_hash + "', pin_lookup = 'firmado' WHERE remote_id = 501");
    Json answer = fixture_bootstrap_answer();
    answer["desktop_users"][0]["pin_hash"] = c.hash;
    // An empty string is sent, not a missing field.
    answer["desktop_users"][0]["pin_lookup"] = c.lookup;
    ASSERT_TRUE(fetch(answer).ok);
    EXPECT_EQ(value("SELECT pin_lookup FROM desktop_users WHERE remote_id = 501"), c.expected);
    // Whatever happens to the key, the cloud's hash is the one stored.
    EXPECT_EQ(value("SELECT pin_hash FROM desktop_users WHERE remote_id = 501"), c.hash);
  }
}

// An expense category's name is only printed: the one row the import may
// lose when the database refuses it, and the rest still lands. A failure of
// the engine on that same row is no fault of the row: the import is refused
// whole, as for every other write.
TEST_F(BootstrapImportTest, ARefusedCategoryIsSkippedButAnEngineFailureFailsTheImport) {
  {
    SCOPED_TRACE("the database refuses the row");
    // The same kind of refusal that fails the whole import on the other tables. SQLite reports
    // RAISE(ABORT) as a constraint failure, which concerns this row and not the engine.
    exec("CREATE TRIGGER skip_category BEFORE INSERT ON expense_categories_local BEGIN SELECT RAISE(ABORT, 'x'); "
         "END");
    ASSERT_TRUE(fetch(renamed_answer()).ok);
    // The name from the import in SetUp is still there, so skipping the row also leaves the old
    // one in place.
    EXPECT_EQ(value("SELECT name FROM expense_categories_local WHERE remote_id = 61"), "Servicios básicos");
    EXPECT_EQ(value("SELECT name FROM desktop_users WHERE remote_id = 501"), "Carla Renombrada");
    EXPECT_EQ(value("SELECT nombre FROM banks_local WHERE remote_id = 11"), "Cuenta nueva");
    // Dropped so that the injected fault is the only cause of failure in the second half.
    exec("DROP TRIGGER skip_category");
  }
  {
    SCOPED_TRACE("the engine fails on the row");
    // Puts the fixture's names back. Without this the renamed answer would already be stored, and
    // an equal dump would prove little.
    ASSERT_TRUE(fetch(fixture_bootstrap_answer()).ok);
    const auto before = import_tables_dump();
    // Chosen by statement text: only a write containing this text is made to fail.
    db::WriteFaults faults{.fail_matching = "INSERT OR REPLACE INTO expense_categories_local"};
    {
      // The lock is held just long enough to arm the connection and is released before the fetch
      // uses the database.
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const auto answer = fetch(renamed_answer());
    // Disarmed before the checks below use the database, and before faults, a local that the hook
    // points to, goes out of scope.
    db::arm_write_faults(nullptr, nullptr);
    // Shows that the fault really struck; otherwise the refusal could have come from elsewhere.
    EXPECT_NE(faults.failed_sql, "");
    EXPECT_EQ(error_of(answer), std::string("Error guardando la categoría de gasto: ") + db::kWriteFaultMessage);
    EXPECT_EQ(import_tables_dump(), before);
  }
}

// Turns the fetch's answer step by step into what the local context should give back, then
// compares the two key by key. A field that starts to differ must either be corrected or get its
// own adjustment here.
TEST_F(BootstrapImportTest, TheLocalContextAgreesWithTheFetch) {
  const auto fetched = fetch(fixture_bootstrap_answer());
  ASSERT_TRUE(fetched.ok);
  const auto local = call("load_local_context");
  ASSERT_TRUE(local.ok) << local.json;
  Json expected = Json::parse(fetched.json);
  Json rebuilt = Json::parse(local.json);

  // Where the two differ, each as the import and the local context say.
  // Granted locally stay granted, and the always-granted names are added.
  for (const auto& name : expected["permissions"]) {
    EXPECT_NE(std::find(rebuilt["permissions"].begin(), rebuilt["permissions"].end(), name),
              rebuilt["permissions"].end()) << name;
  }
  // Done only after the loop above has found each fetched name in the rebuilt list; copied
  // earlier, the list would be checked against itself.
  expected["permissions"] = rebuilt["permissions"];
  // Only transactional warehouses, with the routes of the local route table
  // (the import does not store the answer's routes).
  Json warehouses = Json::array();
  // Each w is a copy, so the edits reach only the new array, which replaces the old one below.
  for (auto w : expected["warehouses"]) {
    // get<bool>() throws on a number, so this also relies on the answer carrying a real boolean,
    // although the cloud sends 0 or 1.
    if (!w["is_transactional"].get<bool>()) continue;
    w["fiscal_routing"] = nullptr;
    warehouses.push_back(w);
  }
  expected["warehouses"] = warehouses;
  // The client is stored under its derived local id.
  expected["default_client"]["local_id"] = "cloud-cli-15";
  // The stored channel configuration is added to the settings; the lot
  // settings of the row the sign-in made are kept over the cloud's.
  expected["settings"]["sales_channels"] = expected["sales_channels"];
  for (const char* key : {"lotes_enabled", "expiry_tracking_enabled", "expiry_notification_days",
                          "auto_sale_price_margin_percent"}) {
    // Copied from the rebuilt side, so the final comparison can no longer catch a wrong value in
    // these four.
    expected["settings"][key] = rebuilt["settings"][key];
  }
  // Fixes one of the copied values by its number, to show that it is the kept one.
  EXPECT_EQ(rebuilt["settings"]["expiry_notification_days"], 30);
  // The display switches the import does not store read back as their
  // column defaults, and the customer note empty.
  for (const char* key : {"show_discount", "show_address", "show_phone"}) expected["pos_settings"][key] = 1;
  expected["pos_settings"]["note_customer"] = "";
  // Payment methods stored before stay listed beside the cloud's.
  for (const auto& m : expected["payment_methods"]) {
    EXPECT_NE(std::find(rebuilt["payment_methods"].begin(), rebuilt["payment_methods"].end(), m),
              rebuilt["payment_methods"].end()) << m;
  }
  // As with the permissions, the copy follows the check that every fetched method is listed.
  expected["payment_methods"] = rebuilt["payment_methods"];
  // Not stored by the import: the Payphone state, the desktop users and
  // expense categories of the record, the issuers' SRI key flag and the
  // sequences; the cash managements come back by name.
  expected["payphone"] = Json::parse(R"({"feature_enabled":false,"is_ready":false})");
  expected["desktop_users"] = Json::array();
  expected["expense_categories"] = Json::array();
  for (auto& issuer : expected["issuers"]) issuer["sri_clave_configured"] = false;
  expected["pto_emision_sequences"] = nullptr;
  // A reference, so the sort changes expected itself.
  auto& managements = expected["cash_register"]["cash_managements"];
  // Arrays compare in order, so the fetched list must be put in the same order by name.
  std::sort(managements.begin(), managements.end(),
            [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });

  // Goes through the keys of the fetch's answer; a key found only in the local context is not
  // compared.
  for (const auto& [key, value] : expected.items()) {
    SCOPED_TRACE(key);
    // On a non-const object, operator[] adds a missing key as null, so an absent key matches only
    // where null is expected, as for pto_emision_sequences.
    EXPECT_EQ(rebuilt[key], value);
  }
}

}  // namespace
}  // namespace mq::testing
