// The local context through the command road: its written forms, what each
// part reads, and the fallbacks of values that cannot be read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/company/bootstrap/json_shape.hpp"
#include "commands/company/bootstrap/local_readers.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/failing_statement.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using OJson = nlohmann::ordered_json;

const RecordShapes kContextShapes = {
    {"BootstrapData",
     {{"sales_channels", "any"}, {"user", "UserInfo"}, {"company", "CompanyInfo"}, {"permissions", "[str]"},
      {"warehouses", "[WarehouseInfo]"}, {"default_warehouse_id", "int?"}, {"default_client", "ClientInfo?"},
      {"settings", "SettingsInfo"}, {"pos_settings", "PosSettingsInfo"}, {"payment_methods", "[PaymentMethodInfo]"},
      {"banks", "[BankInfo]"}, {"payphone", "PayphoneInfo"}, {"cash_register", "CashRegisterInfo"},
      {"desktop_users", "[DesktopUserInfo]"}, {"expense_categories", "[ExpenseCategoryInfo]"},
      {"issuers", "[IssuerInfo]"}, {"fe_establecimiento", "str?"}, {"fe_pto_emision", "str?"},
      {"pto_emision_sequences", "PtoEmisionSequences?"}, {"invoice_emission_mode", "str"}}},
    {"UserInfo", {{"id", "int"}, {"name", "str"}, {"email", "str"}, {"timezone", "str"}, {"user_type", "str?"}}},
    {"CompanyInfo",
     {{"id", "int"}, {"ruc", "str?"}, {"legal_name", "str?"}, {"commercial_name", "str?"}, {"logo_url", "str?"},
      {"phone", "str?"}, {"email", "str?"}, {"address", "str?"}, {"type_company", "[str]"},
      {"global_permissions", "any"}}},
    {"WarehouseInfo",
     {{"id", "int"}, {"name", "str"}, {"is_default", "bool"}, {"is_transactional", "bool"},
      {"fiscal_routing", "FiscalRoutingInfo?"}}},
    {"FiscalRoutingInfo",
     {{"emisor_type", "str"}, {"emisor_id", "int?"}, {"rucadicional_id", "int?"}, {"establecimiento_id", "int?"},
      {"ptoemision_id", "int?"}, {"emisor_ruc", "str?"}, {"emisor_nombre", "str?"}, {"establecimiento", "str?"},
      {"pto_emision", "str?"}, {"dir_establecimiento", "str?"}}},
    {"ClientInfo",
     {{"id", "int"}, {"name", "str"}, {"email", "str?"}, {"phone", "str?"}, {"dni", "str?"}, {"dni_kind", "str?"},
      {"adresse", "str?"}, {"is_credit_available", "bool"}, {"local_id", "str?"}}},
    {"SettingsInfo",
     {{"include_tax_in_cost", "int?"}, {"sales_channels", "any"}, {"currency", "str"}, {"decimal_number", "int"},
      {"show_all_products", "int"}, {"default_receipt_type", "str"}, {"price_configuration", "str?"},
      {"disc_methodology", "str?"}, {"inventory_methodology", "str?"}, {"control_caja", "int"},
      {"print_format", "str"}, {"copy_numbers", "int"}, {"lotes_enabled", "int"}, {"expiry_tracking_enabled", "int"},
      {"lot_tracking_enabled", "int"}, {"expiry_notification_days", "int"},
      {"auto_sale_price_margin_percent", "num?"}, {"mostrar_ordenes_prepago", "int"},
      {"desktop_offline_mode", "bool"}, {"nivel_control_caja", "str"}, {"cash_cycle_mode", "str"},
      {"default_sale_tax_id", "int?"}, {"show_active_ingredient_health_record", "int"}}},
    {"PosSettingsInfo",
     {{"sale_weight", "int"}, {"cambio_simple", "int"}, {"show_note", "int"}, {"show_command_normal", "int"},
      {"impresion_directa", "int"}, {"separate_product_lines", "int"}, {"mostrar_logo", "int"},
      {"mostrar_nombre_comercial", "int"}, {"mostrar_ruc", "int"}, {"mostrar_numero_venta", "int"},
      {"mostrar_metodos_pago", "int"}, {"pharmacy_mode", "int"}, {"show_command_movil", "int"},
      {"show_customer", "int"}, {"show_discount", "int"}, {"show_address", "int"}, {"show_phone", "int"},
      {"show_email", "int"}, {"show_seller", "int"}, {"show_savings", "int"}, {"show_message", "int"},
      {"note_customer", "str"}, {"default_sale_note", "str?"}}},
    {"PaymentMethodInfo",
     {{"id", "int"}, {"name", "str"}, {"tipo_pago", "str?"}, {"billing_method", "str?"},
      {"billing_method_code", "str?"}, {"is_payphone", "bool"}, {"requires_bank_account", "bool"},
      {"is_active", "bool"}}},
    {"BankInfo",
     {{"id", "int"}, {"nombre", "str"}, {"nombre_banco", "str?"}, {"tipo", "str?"}, {"is_gateway", "bool"},
      {"is_active", "bool"}}},
    {"PayphoneInfo", {{"feature_enabled", "bool"}, {"is_ready", "bool"}}},
    {"CashRegisterInfo",
     {{"control_enabled", "bool"}, {"is_open", "bool"}, {"open_box", "OpenBoxInfo?"},
      {"requires_cash_management_selection", "bool"}, {"cash_managements", "[CashManagementInfo]"}}},
    {"OpenBoxInfo", {{"id", "int"}, {"opened_at", "str"}, {"opening_amount", "num?"}, {"cash_management_id", "int?"}}},
    {"CashManagementInfo",
     {{"id", "int"}, {"name", "str"}, {"warehouse_id", "int?"}, {"treasury_account_id", "int?"},
      {"account_id", "int?"}}},
    {"DesktopUserInfo",
     {{"id", "int"}, {"name", "str"}, {"email", "str?"}, {"user_type", "str?"}, {"orders_context", "any"},
      {"pin_hash", "str"}, {"pin_lookup", "str"}}},
    {"ExpenseCategoryInfo", {{"remote_id", "int"}, {"name", "str"}, {"description", "str?"}}},
    {"IssuerInfo",
     {{"remote_id", "int"}, {"type", "str"}, {"ruc", "str"}, {"legal_name", "str"}, {"comercial_name", "str?"},
      {"tipo_sri", "str?"}, {"invoice_environment", "int?"}, {"dir_matriz", "str?"},
      {"mandatory_accounting", "str?"}, {"is_default", "bool"}, {"sync_state", "str"}, {"is_active", "bool"},
      {"sri_clave_configured", "bool"}}},
    {"PtoEmisionSequences",
     {{"secuencial_factura", "int"}, {"codigo_establecimiento", "str"}, {"codigo_pto_emision", "str"}}},
};

constexpr const char* kSriPassword = "clave-del-portal-sri";

class LocalContextTest : public ShopFixture {
 protected:
  // A company written with SQL: three warehouses (one not transactional, one
  // routed), issuers active and inactive, cash managements, an open box of
  // the signed-in user and a default client.
  void seed_company() {
    sign_in();
    exec("DELETE FROM payment_methods_local WHERE 1; DELETE FROM banks_local WHERE 1; "
         "DELETE FROM permissions WHERE 1; DELETE FROM warehouses WHERE 1");
    exec("INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, type_company_json, "
         "global_permissions_json, updated_at) VALUES (1, '0990000000001', 'Comercial Uno S.A.', NULL, "
         "'[\"farmacia\", \"general\"]', '{\"a\": [1, 2]}', 'x')");
    exec("INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, currency, decimal_number, show_all_products, "
         "default_receipt_type, control_caja, print_format, copy_numbers, include_tax_in_cost, nivel_control_caja, "
         "auto_sale_price_margin_percent, default_sale_tax_id, updated_at) "
         "VALUES (1, 1, 'USD', 3, 1, '01', 2, '58mm', 2, 1, 'avanzado', 12.5, 4, 'x')");
    exec("INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, mostrar_logo, show_email, note_customer, "
         "default_sale_note, updated_at) VALUES (1, 1, 1, 1, 'Gracias', 'Nota', 'x')");
    add_warehouse(12, kCompany, false, false);
    add_warehouse(10, kCompany, true);
    add_warehouse(11);
    add_warehouse(20, 2, true);
    exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
         "rucadicional_id, establecimiento_code, pto_emision_code, emisor_ruc, is_active, updated_at) "
         "VALUES (10, 1, 'rucadicional', 7, 7, '002', '003', '0990000000002', 1, 'x')");
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
         "is_active, sri_password, updated_at) VALUES "
         "(1, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, '" +
         std::string(kSriPassword) +
         "', 'x'), (7, 'rucadicional', '0990000000002', 'Sucursal', NULL, 0, 1, '  ', 'x'), "
         "(8, 'rucadicional', '0990000000003', 'Cerrada', 1, 0, 0, 'otra', 'x')");
    exec("INSERT INTO cash_managements_local (remote_id, empresa_id, name, warehouse_id, statut) VALUES "
         "(31, 1, 'Caja B', 10, 1), (30, 1, 'Caja A', NULL, 1), (32, 1, 'Caja cerrada', 10, 0), "
         "(33, 2, 'Otra empresa', 20, 1)");
    exec("INSERT INTO boxes_local (local_id, remote_id, empresa_id, user_id, warehouse_id, cash_management_id, "
         "opening_amount, opened_at, status, created_at) VALUES "
         "('box-old', 90, 1, 7, 10, 30, 5, '2025-02-01T08:00:00+00:00', 0, 'x'), "
         "('box-new', NULL, 1, 7, 10, 31, 20.5, '2025-02-02T08:00:00+00:00', 0, 'x'), "
         "('box-closed', 92, 1, 7, 10, 31, 1, '2025-02-03T08:00:00+00:00', 1, 'x'), "
         "('box-other', 93, 1, 8, 10, 31, 1, '2025-02-04T08:00:00+00:00', 0, 'x')");
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, is_credit_available, updated_at) "
         "VALUES ('cli-1', 501, 1, 'Cliente Uno', '0912345678', 1, 'x'), ('cli-2', 502, 1, 'Cliente Dos', NULL, 0, 'x')");
    exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, is_active, updated_at) VALUES "
         "(1, 1, 'Efectivo', 'efectivo', 1, 'x'), (2, 1, 'Tarjeta', NULL, 0, 'x'), (3, 1, X'41', NULL, 1, 'x')");
    exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, tipo, updated_at) VALUES (1, 1, 'Pichincha', "
         "'ahorros', 'x')");
    grant({"Pos_view", "setting_system"});
    exec("INSERT INTO permissions (name, enabled) VALUES ('apagado', 0)");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_establecimiento', '001', 'x')");
  }

  OJson context() {
    const auto answer = call("load_local_context");
    EXPECT_TRUE(answer.ok) << answer.json;
    return OJson::parse(answer.json);
  }

  std::string context_error() {
    const auto answer = call("load_local_context");
    EXPECT_FALSE(answer.ok) << answer.json;
    return OJson::parse(answer.json).get<std::string>();
  }

  // The value form, as the LAN road writes it.
  std::string context_value_text() {
    auto g = database().lock();
    auto data = bootstrap::build_local_context(RequestCtx::local(), g);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message);
    return data.ok() ? json::write_value(json::encode(*data)) : std::string("null");
  }

  void set_meta(const std::string& key, const std::string& value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value + "', 'x')");
  }
};

TEST_F(LocalContextTest, BothFormsKeepTheLayoutOfEveryRecord) {
  seed_company();
  expect_json_shape(kContextShapes, context(), "BootstrapData", "page", KeyOrder::Declared);
  expect_json_shape(kContextShapes, OJson::parse(context_value_text()), "BootstrapData", "lan", KeyOrder::Sorted);
}

TEST_F(LocalContextTest, AStandaloneCompanyHasAWholeContext) {
  const auto started = call("auth_login_standalone", {{"displayName", "Ana"}});
  ASSERT_TRUE(started.ok) << started.json;
  const OJson c = context();
  expect_json_shape(kContextShapes, c, "BootstrapData", "page", KeyOrder::Declared);
  expect_json_shape(kContextShapes, OJson::parse(context_value_text()), "BootstrapData", "lan", KeyOrder::Sorted);
  EXPECT_EQ(c["company"]["id"], 1);
  EXPECT_EQ(c["user"]["id"], 1000);
  EXPECT_EQ(c["user"]["name"], "Ana");
  EXPECT_EQ(c["user"]["timezone"], "America/Guayaquil");
  ASSERT_EQ(c["warehouses"].size(), 1u);
  EXPECT_EQ(c["default_warehouse_id"], c["warehouses"][0]["id"]);
  EXPECT_EQ(c["permissions"].size(), 53u);
  EXPECT_EQ(c["invoice_emission_mode"], "ruc_selector");
  EXPECT_EQ(c["settings"]["cash_cycle_mode"], "legacy");
  EXPECT_TRUE(c["desktop_users"].empty());
  EXPECT_TRUE(c["pto_emision_sequences"].is_null());
}

TEST_F(LocalContextTest, EachPartComesFromItsTable) {
  seed_company();
  set_meta("desktop_offline_mode", "1");
  exec("UPDATE settings_snapshot SET default_client_local_id = 'cli-1', default_client_id = 502");
  const OJson c = context();

  EXPECT_EQ(c["company"], OJson::parse(R"({"id":1,"ruc":"0990000000001","legal_name":"Comercial Uno S.A.",
      "commercial_name":null,"logo_url":null,"phone":null,"email":null,"address":null,
      "type_company":["farmacia","general"],"global_permissions":{"a":[1,2]}})"));
  EXPECT_EQ(c["user"], OJson::parse(R"({"id":7,"name":"Ana","email":"ana@example.com",
      "timezone":"America/Guayaquil","user_type":null})"));
  EXPECT_EQ(c["permissions"], OJson::parse(R"(["Pos_view","setting_system"])"));
  // Transactional warehouses of the company only, by id; the route of 10.
  EXPECT_EQ(c["warehouses"], OJson::parse(R"([
      {"id":10,"name":"Bodega 10","is_default":true,"is_transactional":true,"fiscal_routing":{
        "emisor_type":"rucadicional","emisor_id":7,"rucadicional_id":7,"establecimiento_id":null,
        "ptoemision_id":null,"emisor_ruc":"0990000000002","emisor_nombre":null,"establecimiento":"002",
        "pto_emision":"003","dir_establecimiento":null}},
      {"id":11,"name":"Bodega 11","is_default":false,"is_transactional":true,"fiscal_routing":null}])"));
  EXPECT_EQ(c["default_warehouse_id"], 10);
  EXPECT_EQ(c["default_client"], OJson::parse(R"({"id":501,"name":"Cliente Uno","email":null,"phone":null,
      "dni":"0912345678","dni_kind":null,"adresse":null,"is_credit_available":true,"local_id":"cli-1"})"));

  const OJson& s = c["settings"];
  EXPECT_EQ(s["include_tax_in_cost"], 1);
  EXPECT_EQ(s["decimal_number"], 3);
  EXPECT_EQ(s["print_format"], "58mm");
  EXPECT_EQ(s["auto_sale_price_margin_percent"], 12.5);
  EXPECT_EQ(s["nivel_control_caja"], "avanzado");
  EXPECT_EQ(s["default_sale_tax_id"], 4);
  EXPECT_EQ(s["desktop_offline_mode"], true);
  EXPECT_EQ(c["pos_settings"]["show_email"], 1);
  EXPECT_EQ(c["pos_settings"]["note_customer"], "Gracias");
  EXPECT_EQ(c["pos_settings"]["default_sale_note"], "Nota");

  // The unreadable method name leaves its row out; inactive methods stay.
  ASSERT_EQ(c["payment_methods"].size(), 2u);
  EXPECT_EQ(c["payment_methods"][1], OJson::parse(R"({"id":2,"name":"Tarjeta","tipo_pago":null,
      "billing_method":null,"billing_method_code":null,"is_payphone":false,"requires_bank_account":false,
      "is_active":false})"));
  EXPECT_EQ(c["banks"].size(), 1u);
  EXPECT_EQ(c["payphone"], OJson::parse(R"({"feature_enabled":false,"is_ready":false})"));

  // The newest open box of the user; its id is the cloud's, 0 while unknown.
  EXPECT_EQ(c["cash_register"], OJson::parse(R"({"control_enabled":true,"is_open":true,
      "open_box":{"id":0,"opened_at":"2025-02-02T08:00:00+00:00","opening_amount":20.5,"cash_management_id":31},
      "requires_cash_management_selection":true,"cash_managements":[
        {"id":30,"name":"Caja A","warehouse_id":null,"treasury_account_id":null,"account_id":null},
        {"id":31,"name":"Caja B","warehouse_id":10,"treasury_account_id":null,"account_id":null}]})"));

  ASSERT_EQ(c["issuers"].size(), 2u);
  EXPECT_EQ(c["issuers"][0]["sri_clave_configured"], true);
  EXPECT_EQ(c["issuers"][1]["sri_clave_configured"], false);
  EXPECT_EQ(c["fe_establecimiento"], "001");
  EXPECT_TRUE(c["fe_pto_emision"].is_null());
  EXPECT_TRUE(c["sales_channels"].is_null());

  EXPECT_EQ(c.dump().find(kSriPassword), std::string::npos);
  EXPECT_EQ(context_value_text().find(kSriPassword), std::string::npos);
}

TEST_F(LocalContextTest, TheDefaultClientIsLookedUpByLocalIdBeforeCloudId) {
  seed_company();
  struct Case {
    const char* label;
    const char* local_id;
    const char* client_id;
    OJson expected_id;
  };
  const Case cases[] = {
      {"by local id", "'cli-2'", "501", 502},
      {"by cloud id", "NULL", "501", 501},
      {"a local id of no client does not fall back", "'nadie'", "501", nullptr},
      {"neither", "NULL", "NULL", nullptr},
      {"a cloud id that is not a number", "NULL", "'doce'", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("UPDATE settings_snapshot SET default_client_local_id = ") + c.local_id +
         ", default_client_id = " + c.client_id);
    const OJson client = context()["default_client"];
    EXPECT_EQ(client.is_null() ? OJson(nullptr) : client["id"], c.expected_id);
  }
}

TEST_F(LocalContextTest, TheDefaultClientRowIsReadByItsOwnRules) {
  seed_company();
  struct Case {
    const char* label;
    const char* local_id;   // default_client_local_id, as SQL
    const char* change;     // applied to cli-1, as SQL
    OJson expected;         // id and credit flag, or null for no client
  };
  const Case cases[] = {
      {"an empty local id finds no client and does not fall back", "''", "", nullptr},
      {"credit flag 1", "'cli-1'", "is_credit_available = 1", OJson::array({501, true})},
      {"credit flag 7", "'cli-1'", "is_credit_available = 7", OJson::array({501, true})},
      {"credit flag 0", "'cli-1'", "is_credit_available = 0", OJson::array({501, false})},
      {"credit flag as a real", "'cli-1'", "is_credit_available = 1.5", OJson::array({501, false})},
      {"credit flag past 32 bits", "'cli-1'", "is_credit_available = 2147483648", OJson::array({501, false})},
      {"credit flag as text", "'cli-1'", "is_credit_available = 'si'", OJson::array({501, false})},
      {"no cloud id", "'cli-1'", "remote_id = NULL", OJson::array({0, true})},
      {"a name that is no text", "'cli-1'", "name = X'41'", nullptr},
      {"an e-mail that is no text", "'cli-1'", "email = X'41'", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("UPDATE clients_local SET remote_id = 501, name = 'Cliente Uno', email = NULL, is_credit_available = 1 "
         "WHERE local_id = 'cli-1'");
    if (*c.change) exec(std::string("UPDATE clients_local SET ") + c.change + " WHERE local_id = 'cli-1'");
    exec(std::string("UPDATE settings_snapshot SET default_client_local_id = ") + c.local_id +
         ", default_client_id = 501");
    const OJson client = context()["default_client"];
    EXPECT_EQ(client.is_null() ? OJson(nullptr) : OJson::array({client["id"], client["is_credit_available"]}),
              c.expected);
  }
}

TEST_F(LocalContextTest, UnreadableRowsFallBackWhole) {
  seed_company();
  set_meta("desktop_offline_mode", "1");
  // A blob where text is required fails the settings row.
  exec("UPDATE settings_snapshot SET print_format = X'41'");
  exec("UPDATE pos_settings_snapshot SET mostrar_ruc = 'x'");
  const OJson c = context();
  EXPECT_EQ(c["settings"], OJson::parse(R"({"include_tax_in_cost":null,"sales_channels":null,"currency":"USD",
      "decimal_number":2,"show_all_products":0,"default_receipt_type":"00","price_configuration":null,
      "disc_methodology":null,"inventory_methodology":null,"control_caja":0,"print_format":"80mm","copy_numbers":1,
      "lotes_enabled":0,"expiry_tracking_enabled":0,"lot_tracking_enabled":0,"expiry_notification_days":30,
      "auto_sale_price_margin_percent":null,"mostrar_ordenes_prepago":0,"desktop_offline_mode":false,
      "nivel_control_caja":"basico","cash_cycle_mode":"legacy","default_sale_tax_id":null,
      "show_active_ingredient_health_record":0})"));
  EXPECT_EQ(c["pos_settings"], OJson::parse(R"({"sale_weight":0,"cambio_simple":0,"show_note":0,
      "show_command_normal":0,"impresion_directa":0,"separate_product_lines":0,"mostrar_logo":0,
      "mostrar_nombre_comercial":0,"mostrar_ruc":0,"mostrar_numero_venta":0,"mostrar_metodos_pago":0,
      "pharmacy_mode":0,"show_command_movil":0,"show_customer":1,"show_discount":1,"show_address":1,
      "show_phone":1,"show_email":0,"show_seller":0,"show_savings":0,"show_message":0,"note_customer":"",
      "default_sale_note":null})"));
  EXPECT_EQ(c["cash_register"]["control_enabled"], false);
}

TEST_F(LocalContextTest, LenientColumnsFallBackAlone) {
  seed_company();
  set_meta("desktop_offline_mode", "yes");
  exec("UPDATE settings_snapshot SET expiry_notification_days = 'x', nivel_control_caja = X'41'");
  exec("UPDATE pos_settings_snapshot SET show_phone = 'x', show_email = 'x'");
  exec("UPDATE auth_session SET user_name = X'41'");
  const OJson c = context();
  EXPECT_EQ(c["settings"]["expiry_notification_days"], 30);
  EXPECT_EQ(c["settings"]["nivel_control_caja"], "basico");
  EXPECT_EQ(c["settings"]["print_format"], "58mm");
  EXPECT_EQ(c["settings"]["desktop_offline_mode"], false);
  EXPECT_EQ(c["pos_settings"]["show_phone"], 1);
  EXPECT_EQ(c["pos_settings"]["show_email"], 0);
  EXPECT_EQ(c["pos_settings"]["mostrar_logo"], 1);
  EXPECT_EQ(c["user"]["name"], "");
  EXPECT_EQ(c["user"]["id"], 7);
}

// Every column lands in the key of its name, whatever order the reader
// takes them in; distinct values show a column read into another's key.
TEST_F(LocalContextTest, EverySettingComesFromTheColumnOfItsName) {
  seed_company();
  struct Case {
    const char* column;
    OJson value;  // stored, and answered
  };
  const Case pos[] = {
      {"sale_weight", 2}, {"cambio_simple", 3}, {"show_note", 4}, {"show_command_normal", 5},
      {"impresion_directa", 6}, {"separate_product_lines", 7}, {"mostrar_logo", 8},
      {"mostrar_nombre_comercial", 9}, {"mostrar_ruc", 10}, {"mostrar_numero_venta", 11},
      {"mostrar_metodos_pago", 12}, {"pharmacy_mode", 13}, {"show_command_movil", 14}, {"show_customer", 15},
      {"show_discount", 16}, {"show_address", 17}, {"show_phone", 18}, {"show_email", 19}, {"show_seller", 20},
      {"show_savings", 21}, {"show_message", 22}, {"note_customer", "nota cliente"},
      {"default_sale_note", "nota venta"},
  };
  const Case settings[] = {
      {"currency", "EUR"}, {"decimal_number", 4}, {"show_all_products", 5}, {"default_receipt_type", "18"},
      {"price_configuration", "precio"}, {"disc_methodology", "descuento"}, {"inventory_methodology", "fifo"},
      {"control_caja", 6}, {"print_format", "a4"}, {"copy_numbers", 7}, {"mostrar_ordenes_prepago", 8},
      {"lotes_enabled", 9}, {"auto_sale_price_margin_percent", 10.5}, {"nivel_control_caja", "estricto"},
      {"default_sale_tax_id", 11}, {"expiry_tracking_enabled", 12}, {"lot_tracking_enabled", 13},
      {"expiry_notification_days", 14}, {"show_active_ingredient_health_record", 15},
  };
  const auto store = [&](const char* table, const auto& cases) {
    std::string sets;
    for (const Case& c : cases) {
      const std::string value = c.value.is_string() ? "'" + c.value.get<std::string>() + "'" : c.value.dump();
      sets += std::string(sets.empty() ? "" : ", ") + c.column + " = " + value;
    }
    exec(std::string("UPDATE ") + table + " SET " + sets);
  };
  store("pos_settings_snapshot", pos);
  store("settings_snapshot", settings);
  const OJson c = context();
  for (const Case& k : pos) EXPECT_EQ(c["pos_settings"][k.column], k.value) << k.column;
  for (const Case& k : settings) EXPECT_EQ(c["settings"][k.column], k.value) << k.column;
}

// A stored company that cannot be read is no missing one: the context names
// its column instead of asking for a first connection. Its two lists still
// read as empty when they hold no text.
TEST_F(LocalContextTest, AnUnreadableCompanyIsAnErrorNotMissingData) {
  seed_company();
  struct Case {
    const char* change;
    const char* column;  // named in the refusal; nullptr: the context answers
  };
  const Case cases[] = {
      {"ruc = X'41'", "ruc"},
      {"legal_name = X'41'", "legal_name"},
      {"address = X'41'", "address"},
      {"type_company_json = 5, global_permissions_json = X'41'", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change);
    exec("UPDATE companies SET ruc = '0990000000001', legal_name = 'Comercial Uno S.A.', address = NULL, "
         "type_company_json = '[\"farmacia\"]', global_permissions_json = '{}'");
    exec(std::string("UPDATE companies SET ") + k.change);
    if (k.column == nullptr) {
      const OJson c = context();
      EXPECT_EQ(c["company"]["type_company"], OJson::array());
      EXPECT_TRUE(c["company"]["global_permissions"].is_null());
      continue;
    }
    const std::string error = context_error();
    EXPECT_TRUE(error.starts_with("No se pudieron leer los datos locales de la empresa: ")) << error;
    EXPECT_NE(error.find(std::string("name: ") + k.column), std::string::npos) << error;
  }
}

TEST_F(LocalContextTest, WarehousesAreAllOrNothingWhileOtherListsSkipRows) {
  seed_company();
  exec("UPDATE warehouses SET name = X'41' WHERE remote_id = 11");
  const std::string error = context_error();
  EXPECT_TRUE(error.starts_with("No se pudo leer el catálogo completo de almacenes: ")) << error;
}

// The sale screen picks its issuer from the context: an issuer list whose
// statement fails is an error, not an empty list.
TEST_F(LocalContextTest, AFailedIssuerListFailsTheContext) {
  seed_company();
  fail_reads_of("issuers_local", "mandatory_accounting");
  const std::string error = context_error();
  allow_reads();
  EXPECT_EQ(error, "Error: la base de datos no autorizó la operación.");
}

// The box's choice of cash management comes from the context: a failed read
// of them is told as such, not as a bare engine text.
TEST_F(LocalContextTest, AFailedCashManagementListFailsTheContextNamingIt) {
  seed_company();
  std::string error;
  {
    FailingStatement failing(database(), "FROM cash_managements_local WHERE empresa_id = ?1 AND statut = 1");
    error = context_error();
  }
  EXPECT_EQ(error, std::string("Error leyendo las cuentas de gestión de caja: ") + db::kWriteFaultMessage);
}

TEST_F(LocalContextTest, WithoutTheCompanyRowThereIsNoContext) {
  sign_in();
  exec("DELETE FROM companies WHERE 1");
  const std::string before = dump({"settings_snapshot", "warehouses", "app_meta"});
  EXPECT_EQ(context_error(), "No hay datos locales. Conecte a la nube primero.");
  EXPECT_EQ(dump({"settings_snapshot", "warehouses", "app_meta"}), before);
}

TEST(DefaultWarehouseChoice, ResolvedThenFlaggedThenOnly) {
  using bootstrap::WarehouseInfo;
  const auto w = [](std::int64_t id, bool is_default) {
    WarehouseInfo info;
    info.id = id;
    info.is_default = is_default;
    return info;
  };
  struct Case {
    const char* label;
    std::optional<std::int64_t> resolved;
    std::vector<WarehouseInfo> list;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"resolved wins, listed or not", 99, {w(1, true)}, 99},
      {"the one flagged", std::nullopt, {w(1, false), w(2, true), w(3, false)}, 2},
      {"two flagged: none", std::nullopt, {w(1, true), w(2, true)}, std::nullopt},
      {"the only one", std::nullopt, {w(5, false)}, 5},
      {"several unflagged: none", std::nullopt, {w(1, false), w(2, false)}, std::nullopt},
      {"empty list", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(bootstrap::detail::choose_default_warehouse(c.resolved, c.list), c.expected);
  }
}

}  // namespace
}  // namespace mq::testing
