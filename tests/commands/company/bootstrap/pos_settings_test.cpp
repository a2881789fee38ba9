// The point-of-sale settings record: the strict reading of a save, what a
// save stores, all-or-nothing saves and the read's group fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// The text stops short of the closing », so starts_with accepts whatever the error writes after
// the argument's name inside the quotes.
constexpr const char* kSettingsArgError = "Dato inválido en «settings";

class PosSettingsTest : public ShopFixture {
 protected:
  // A fatal ASSERT inside ShopFixture::SetUp returns only from that function, so the flag is
  // checked before signing in on a half-built shop. The setting_system grant lets the saves
  // through; a test below deletes it and gets the permission refusal.
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"setting_system"});
  }

  // Every required key; the defaulted ones left out.
  static Json required_settings() {
    // Ten of the fourteen values differ from what the read answers on empty tables (print_format
    // 58mm against 80mm, decimal_number 3 against 2), so a stored value can be told from a
    // fallback.
    return {{"mostrar_logo", 1},         {"mostrar_nombre_comercial", 0}, {"mostrar_ruc", 1},
            {"mostrar_numero_venta", 1}, {"mostrar_metodos_pago", 0},     {"separate_product_lines", 1},
            {"impresion_directa", 1},    {"cambio_simple", 0},            {"show_note", 1},
            {"default_receipt_type", "01"}, {"control_caja", 1},          {"print_format", "58mm"},
            {"show_all_products", 1},    {"decimal_number", 3}};
  }
  command::Answer save(const Json& settings) { return call("save_pos_local_settings", {{"settings", settings}}); }
  std::string all_rows() { return dump({"pos_settings_snapshot", "settings_snapshot", "app_meta"}); }
};

// Each case spoils one key of an otherwise valid record, so the refusal comes from that key, and
// then checks that no row changed.
TEST_F(PosSettingsTest, TheSaveReadsItsRecordStrictly) {
  struct Case {
    const char* label;
    const char* key;
    Json value;  // replaces the key; discarded marks a missing key
    const char* problem;
  };
  // The type counts, not the value: 1.0 is whole but is a JSON floating number and is refused for
  // a switch. 2147483648 is one above the largest signed 32-bit integer. note_customer may be left
  // out, yet once sent it is checked as strictly as the required keys.
  const Case cases[] = {
      {"missing required switch", "mostrar_logo", Json::value_t::discarded, "es obligatorio y no llegó"},
      {"boolean switch", "mostrar_logo", true, "se esperaba un número entero y llegó un valor lógico"},
      {"fractional switch", "mostrar_logo", 1.0, "se esperaba un número entero y llegó un número"},
      {"switch as text", "control_caja", "1", "se esperaba un número entero y llegó un texto"},
      {"switch beyond 32 bits", "decimal_number", 2147483648LL, "se esperaba un número entero de -2147483648 a 2147483647"},
      {"null text", "print_format", nullptr, "se esperaba un texto y llegó un valor nulo"},
      {"null defaulted text", "note_customer", nullptr, "se esperaba un texto y llegó un valor nulo"},
      {"margin as text", "auto_sale_price_margin_percent", "12", "se esperaba un número y llegó un texto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json settings = required_settings();
    // The discarded marker is needed because null is itself a tested value and can't also mean a
    // missing key.
    if (c.value.is_discarded()) {
      settings.erase(c.key);
    } else {
      settings[c.key] = c.value;
    }
    const std::string before = all_rows();
    const auto answer = save(settings);
    ASSERT_FALSE(answer.ok);
    const std::string error = Json::parse(answer.json).get<std::string>();
    EXPECT_TRUE(error.starts_with(kSettingsArgError)) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(all_rows(), before);
  }
  const auto not_a_record = save("ajustes");
  EXPECT_FALSE(not_a_record.ok);
  EXPECT_NE(not_a_record.json.find("se esperaba un objeto"), std::string::npos) << not_a_record.json;
}

TEST_F(PosSettingsTest, ASaveStoresWhatTheNextReadAnswers) {
  Json settings = required_settings();
  // The spaces round the code are trimmed: " 19 " is read back as "19".
  settings["default_invoice_payment_code"] = " 19 ";
  settings["formato_peso"] = 1;
  settings["auto_sale_price_margin_percent"] = 15;
  ASSERT_TRUE(save(settings).ok);
  const Json read = ok("get_pos_local_settings");
  // The whole object is compared, so a key added to or lost from the answer fails too. Keys the
  // record left out come back with defaults, such as show_customer 1 and expiry_notification_days
  // 30.
  EXPECT_EQ(read, Json::parse(R"({"formato_peso":1,"mostrar_logo":1,"mostrar_nombre_comercial":0,"mostrar_ruc":1,
      "mostrar_numero_venta":1,"mostrar_metodos_pago":0,"separate_product_lines":1,"impresion_directa":1,
      "cambio_simple":0,"show_note":1,"show_customer":1,"show_discount":1,"show_address":1,"show_email":0,
      "show_phone":1,"show_seller":0,"show_savings":0,"show_message":0,"note_customer":"",
      "default_receipt_type":"01","control_caja":1,"print_format":"58mm","show_all_products":1,"decimal_number":3,
      "price_configuration":null,"inventory_methodology":null,"lotes_enabled":0,"expiry_tracking_enabled":0,
      "lot_tracking_enabled":0,"expiry_notification_days":30,"auto_sale_price_margin_percent":15.0,
      "nivel_control_caja":"basico","show_active_ingredient_health_record":0,
      "default_invoice_payment_code":"19"})"));
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'pos_settings_local_dirty'"), "1");
  // The weight format goes to app_meta under a key that ends in the company's id, here 1; the
  // value is also 1, from formato_peso.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'formato_peso:1'"), "1");
}

TEST_F(PosSettingsTest, DaysAreClampedAndExpiryTrackingDrivesTheLotSwitches) {
  struct Case {
    int days;
    int expiry, lotes, lot_tracking;
    // There is no field for lot tracking because the expected text ends in a fixed 0: even the
    // first case, which sends 1, stores 0.
    int stored_days, stored_expiry, stored_lotes;
  };
  // Days are held between 1 and 365: 0 and -5 become 1, 1000 becomes 365, and the bounds
  // themselves pass unchanged. An expiry switch of 2 counts as on and is stored as 1.
  // lotes_enabled follows expiry whatever was sent: the second case sends 1 with expiry 0 and
  // stores 0.
  const Case cases[] = {
      {0, 1, 0, 1, 1, 1, 1}, {-5, 0, 1, 1, 1, 0, 0}, {1000, 2, 0, 0, 365, 1, 1}, {30, 0, 0, 0, 30, 0, 0},
      {365, 0, 0, 0, 365, 0, 0}, {1, 0, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    Json settings = required_settings();
    settings["expiry_notification_days"] = c.days;
    settings["expiry_tracking_enabled"] = c.expiry;
    settings["lotes_enabled"] = c.lotes;
    settings["lot_tracking_enabled"] = c.lot_tracking;
    ASSERT_TRUE(save(settings).ok);
    // One text is compared per case, such as "1|1|1|0" for the first. In SQLite a NULL in any
    // column makes the whole text NULL, so an unset column fails too.
    EXPECT_EQ(text_of("SELECT expiry_notification_days || '|' || expiry_tracking_enabled || '|' || lotes_enabled || "
                      "'|' || lot_tracking_enabled FROM settings_snapshot WHERE id = 1"),
              std::to_string(c.stored_days) + "|" + std::to_string(c.stored_expiry) + "|" +
                  std::to_string(c.stored_lotes) + "|0");
  }
}

TEST_F(PosSettingsTest, ARefusedSaveLeavesEveryRowAsItWas) {
  // Gives the tables a stored record, so that a partial write of "A4" or "cambiado" would show
  // against it.
  ASSERT_TRUE(save(required_settings()).ok);
  struct Case {
    const char* label;
    const char* code;
    const char* sql;  // run before the save
    const char* error;
  };
  // Order matters: the trigger made by the fourth case stays in the database until the fifth drops
  // it. An empty code is refused although leaving the key out is accepted, and "019" isn't read as
  // 19, while " 22 " appears trimmed in the error.
  const Case cases[] = {
      {"unknown payment form", " 22 ", "", "Forma de pago SRI inválida: 22"},
      {"payment form with a leading zero", "019", "", "Forma de pago SRI inválida: 019"},
      {"empty payment form", "", "", "Forma de pago SRI inválida: "},
      {"the last write fails", "01",
       "CREATE TRIGGER fail_weight BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'formato_peso:%' "
       "BEGIN SELECT RAISE(ABORT, 'x'); END",
       "Error guardando formato por peso: x"},
      {"a cashier", "01", "DROP TRIGGER IF EXISTS fail_weight; DELETE FROM permissions WHERE 1",
       "No tienes permiso para modificar la configuración de la empresa."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.sql) exec(c.sql);
    Json settings = required_settings();
    settings["default_invoice_payment_code"] = c.code;
    settings["print_format"] = "A4";
    settings["note_customer"] = "cambiado";
    const std::string before = all_rows();
    EXPECT_EQ(refused("save_pos_local_settings", {{"settings", settings}}), c.error);
    // RAISE(ABORT) undoes just the statement that fired the trigger. When the weight format fails,
    // the writes made before it go away only because the save rolls them back.
    EXPECT_EQ(all_rows(), before);
  }
}

// The weight format is kept under the company's key: read as company 0, it
// would be kept for no company.
TEST_F(PosSettingsTest, AnUnreadableSessionSavesNothing) {
  ASSERT_TRUE(save(required_settings()).ok);
  Json settings = required_settings();
  settings["note_customer"] = "cambiado";
  expect_refused_while_unreadable({"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, "save_pos_local_settings",
                                  {{"settings", settings}}, {"pos_settings_snapshot", "settings_snapshot", "app_meta"});
}

// Unmarked, the next pull would undo the save: the save fails whole.
TEST_F(PosSettingsTest, AnUnwritableMarkFailsTheWholeSave) {
  // WHEN limits the trigger to the mark's key, so other app_meta writes still pass and the failure
  // is the mark's own.
  exec("CREATE TRIGGER fail_mark BEFORE INSERT ON app_meta WHEN NEW.key = 'pos_settings_local_dirty' "
       "BEGIN SELECT RAISE(ABORT, 'x'); END");
  const std::string before = all_rows();
  EXPECT_EQ(refused("save_pos_local_settings", {{"settings", required_settings()}}),
            "Error marcando configuracion POS local: x");
  EXPECT_EQ(all_rows(), before);
}

TEST_F(PosSettingsTest, EachReadGroupFallsBackWhole) {
  exec("DELETE FROM pos_settings_snapshot WHERE 1; DELETE FROM settings_snapshot WHERE 1");
  const Json fresh = ok("get_pos_local_settings");
  EXPECT_EQ(fresh, Json::parse(R"({"formato_peso":0,"mostrar_logo":1,"mostrar_nombre_comercial":1,"mostrar_ruc":1,
      "mostrar_numero_venta":1,"mostrar_metodos_pago":1,"separate_product_lines":0,"impresion_directa":0,
      "cambio_simple":0,"show_note":0,"show_customer":1,"show_discount":1,"show_address":1,"show_email":0,
      "show_phone":1,"show_seller":0,"show_savings":0,"show_message":0,"note_customer":"",
      "default_receipt_type":"00","control_caja":0,"print_format":"80mm","show_all_products":0,"decimal_number":2,
      "price_configuration":null,"inventory_methodology":null,"lotes_enabled":0,"expiry_tracking_enabled":0,
      "lot_tracking_enabled":0,"expiry_notification_days":30,"auto_sale_price_margin_percent":null,
      "nivel_control_caja":"basico","show_active_ingredient_health_record":0,
      "default_invoice_payment_code":"01"})"));

  Json settings = required_settings();
  settings["expiry_notification_days"] = 90;
  settings["note_customer"] = "Hola";
  ASSERT_TRUE(save(settings).ok);
  // One strict column spoils its whole group; the other groups stay.
  exec("UPDATE settings_snapshot SET print_format = X'41'");
  exec("UPDATE pos_settings_snapshot SET show_phone = 'x'");
  Json read = ok("get_pos_local_settings");
  // The stored decimal_number 3 and days 90 are intact, yet they give way to 2 and 30 because
  // print_format in their group can't be read. The note Hola goes with show_phone in the same way.
  EXPECT_EQ(read["print_format"], "80mm");
  EXPECT_EQ(read["decimal_number"], 2);
  EXPECT_EQ(read["expiry_notification_days"], 30);
  EXPECT_EQ(read["note_customer"], "");
  EXPECT_EQ(read["mostrar_nombre_comercial"], 0);  // the ticket group is still read
  // A lenient column falls back alone.
  exec("UPDATE settings_snapshot SET print_format = '58mm', expiry_notification_days = 'x'");
  // Repairing print_format brings back the stored decimal_number 3: the fallback happened in the
  // answer and left the rows alone.
  read = ok("get_pos_local_settings");
  EXPECT_EQ(read["print_format"], "58mm");
  EXPECT_EQ(read["expiry_notification_days"], 30);
  EXPECT_EQ(read["decimal_number"], 3);
}

}  // namespace
}  // namespace mq::testing
