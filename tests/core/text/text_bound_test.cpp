// Texts people type into stored records are bounded by their use: a text of
// a megabyte is refused in Spanish before anything is stored or put in the
// outbox, on every command that stores a name; a text at its bound, counted
// in characters, is taken.
#include "core/text/text_bound.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

// Tables whose contents are compared before and after each refused command. A write to a table not
// named here would go unnoticed, so a command added to the first test needs its table in this
// list.
const std::vector<std::string> kStoredNames = {
    "sync_events",     "clients_local",          "brands",         "categories",  "units_local",
    "suppliers_local", "expense_categories_local", "payment_methods_local", "spaces_local", "desktop_users",
    "auth_session"};

class StoredTextBounds : public testing::AppFixture {};

// Runs in three stages whose order matters: one refusal while no session exists, then the login,
// then a table of commands that each carry one oversized text. The last lines try the exact bound
// from both sides.
TEST_F(StoredTextBounds, AMegabyteTextIsRefusedBeforeAnythingIsStored) {
  // 1,048,576 ASCII letters, so bytes and characters agree and the text is far past the largest
  // bound in the table, 2000.
  const std::string huge(1 << 20, 'a');
  // Before any session: the display name of the start without an account.
  auto before = testing::table_dump(database(), kStoredNames);
  // The answer is compared as raw JSON text, which is why the expected sentence carries its own
  // quotes.
  EXPECT_EQ(call("auth_login_standalone", {{"displayName", huge}}).json,
            "\"El nombre de usuario no puede tener más de 150 caracteres.\"");
  EXPECT_EQ(testing::table_dump(database(), kStoredNames), before);
  // The later commands run in this session, so the test stops here if a short name is not
  // accepted.
  ASSERT_TRUE(call("auth_login_standalone", {{"displayName", "Ana"}}).ok);

  struct Case {
    const char* command;
    Json args;
    std::string refusal;
  };
  // Base record for the client and supplier rows. The optional members are null, which leaves the
  // one replaced by a row as the only text that can be over its bound.
  const Json client = {{"name", "Luis"}, {"dni", nullptr}, {"dni_kind", nullptr}, {"phone", nullptr},
                       {"email", nullptr}, {"adresse", nullptr}, {"device_id", ""}};
  // Takes the record by value, so the shared client stays as it is and calls can be nested: the
  // update_client row first sets local_id to c1, then makes phone huge.
  const auto with = [](Json record, const char* key, const std::string& value) {
    record[key] = value;
    return record;
  };
  // Each row pairs a command with the exact sentence expected, field name and bound included, so
  // changing a bound or its wording means changing the row. The update rows use id 1 without this
  // test having created such a record: the answer must be about the length, not about a missing
  // record.
  const std::vector<Case> cases = {
      {"create_client", {{"request", with(client, "name", huge)}}, "El nombre del cliente no puede tener más de 150 caracteres."},
      {"create_client", {{"request", with(client, "email", huge)}}, "El correo del cliente no puede tener más de 254 caracteres."},
      {"create_client", {{"request", with(client, "adresse", huge)}},
       "La dirección del cliente no puede tener más de 300 caracteres."},
      {"update_client", {{"request", with(with(client, "local_id", "c1"), "phone", huge)}},
       "El teléfono del cliente no puede tener más de 40 caracteres."},
      {"create_brand", {{"name", huge}}, "El nombre no puede tener más de 150 caracteres."},
      {"update_brand", {{"id", 1}, {"name", huge}}, "El nombre no puede tener más de 150 caracteres."},
      {"create_category", {{"name", huge}}, "El nombre no puede tener más de 150 caracteres."},
      {"update_category", {{"id", 1}, {"name", huge}}, "El nombre no puede tener más de 150 caracteres."},
      {"create_unit", {{"name", huge}}, "El nombre de la unidad no puede tener más de 150 caracteres."},
      {"create_unit", {{"name", "Kilo"}, {"shortName", huge}},
       "La abreviatura de la unidad no puede tener más de 20 caracteres."},
      {"update_unit", {{"id", 1}, {"name", huge}}, "El nombre de la unidad no puede tener más de 150 caracteres."},
      {"create_unit", {{"name", "Caja"}, {"baseUnit", 1}, {"operator", huge}, {"operatorValue", 12}},
       "El operador de la unidad no puede tener más de 50 caracteres."},
      {"add_sale_payment", {{"saleLocalId", "s-1"}, {"paymentMethodId", 1}, {"amount", 5}, {"change", 0}, {"notes", huge}},
       "La nota del pago no puede tener más de 2000 caracteres."},
      {"print_order_commands", {{"saleLocalId", "s-1"}, {"titulo", huge}},
       "El título de la comanda no puede tener más de 150 caracteres."},
      {"create_supplier", {{"request", with(client, "name", huge)}},
       "El nombre del proveedor no puede tener más de 150 caracteres."},
      {"create_expense_category", {{"name", huge}},
       "El nombre de la categoría de gasto no puede tener más de 150 caracteres."},
      {"create_payment_method", {{"name", huge}, {"tipoPago", "efectivo"}, {"billingMethodCode", "01"},
                                 {"requiresBankAccount", false}},
       "El nombre de la forma de pago no puede tener más de 150 caracteres."},
      {"create_space", {{"name", huge}}, "El nombre no puede tener más de 150 caracteres."},
      {"create_user", {{"name", huge}, {"pin", "4321"}, {"role", "cashier"}},
       "El nombre del usuario no puede tener más de 150 caracteres."},
  };
  // Taken again after the login, so whatever the login stored belongs to the baseline and is not
  // mistaken for a write by a refused command.
  before = testing::table_dump(database(), kStoredNames);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    // dump() turns the sentence into a quoted JSON string, the same form as the raw answer.
    EXPECT_EQ(answer.json, Json(c.refusal).dump());
    // Checked inside the loop, so a write is reported under the command that made it. The baseline
    // is not renewed, so later rows would fail as well.
    EXPECT_EQ(testing::table_dump(database(), kStoredNames), before);
  }
  // The bound counts characters, not bytes: 150 letters of two bytes each are a name.
  std::string at_bound;
  // 150 letters take 300 bytes in UTF-8. A bound counted in bytes would already refuse the 76th
  // letter.
  for (int i = 0; i < 150; ++i) at_bound += "ñ";
  EXPECT_TRUE(call("create_brand", {{"name", at_bound}}).ok);
  // 151 characters, one past the bound. The text also differs from the brand just stored, so it is
  // not a repeated name.
  EXPECT_FALSE(call("create_brand", {{"name", at_bound + "ñ"}}).ok);
}

// Every text member a storing request carries, each in turn a megabyte long:
// the request is refused in Spanish and nothing is stored. The members are
// found in the request, so a text added to one of these requests is swept
// without a new row.
TEST_F(StoredTextBounds, EveryTextOfTheseRequestsIsBounded) {
  // Needed before the update below, which changes the session row with id 1 and depends on it
  // being there.
  ASSERT_TRUE(call("auth_login_standalone", {{"displayName", "Ana"}}).ok);
  // A work order's change passes its module and rights before its order is
  // looked at; its texts are then bounded as a new order's are.
  ASSERT_TRUE(database()
                  .lock()
                  .conn()
                  .exec("UPDATE auth_session SET type_company_json = '[\"talleres\"]' WHERE id = 1; "
                        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('work_orders_edit', 1), "
                        "('work_orders_view', 1)")
                  .ok());
  // The watch list for this sweep, wider than the first test's because these requests also concern
  // vehicles, products, work orders and expenses.
  const std::vector<std::string> stored = {
      "sync_events",    "vehicles_local",       "work_order_statuses_local", "logical_printers_local",
      "products_local", "product_prices_local", "clients_local",             "suppliers_local",
      "units_local",    "work_orders_local",    "work_order_details_local",    "work_order_images_local",
      "advance_transactions_local", "payment_methods_local", "expenses_local"};
  const Json price = {{"name", "Mayorista"}, {"price", 2.5}};
  // The sweep finds strings only, so a null or a number here is passed over. A text member must
  // hold a real string to be tested. The nested price adds the path /request/prices/0/name.
  const Json product = {{"name", "Queso fresco"}, {"code", "Q1"},          {"category_id", nullptr},
                        {"tax_id", 4},            {"tax_method", "1"},     {"cost", 1.5},
                        {"unit_id", 1},           {"brand_id", nullptr},   {"codigo_aux", "AUX-1"},
                        {"ubicacion", "Pasillo 2"}, {"note", "Fresco"},    {"type_product", "1"},
                        {"stock_alert", nullptr}, {"price_configuration", "simple"},
                        {"active_ingredient", "ninguno"}, {"health_record", "RS-1"}, {"sin_lote", false},
                        {"prices", Json::array({price})}, {"device_id", "dev-1"}};
  // Filled in, unlike the client of the first test, because a null phone or email would drop out
  // of the sweep.
  const Json client = {{"name", "Luis"},          {"dni", "0912345678"},     {"dni_kind", "cedula"},
                       {"phone", "0991234567"},   {"email", "luis@correo.ec"}, {"adresse", "Av. 9 de Octubre"},
                       {"device_id", "dev-1"}};
  Json updated_client = client;
  updated_client["local_id"] = "c-1";
  const Json supplier = {{"name", "Distribuidora"}, {"dni", "0991234567001"}, {"dni_kind", "ruc"},
                         {"phone", "042345678"},    {"email", "ventas@dist.ec"}, {"adresse", "Km 5"},
                         {"city", "Guayaquil"}};
  const Json line = {{"local_id", "l-1"},      {"product_id", 1},      {"type_product", "1"},
                     {"product_name", "Aceite"}, {"product_code", "AC-1"}, {"quantity", 1},
                     {"unit_price", 10},         {"tax_method", "1"},      {"discount_method", "2"},
                     {"total", 10}};
  // The line sits in an array, so its texts are reached through paths such as
  // /request/lines/0/product_name. Both the create and the update command use this same order.
  const Json order = {{"local_id", "wo-1"},       {"vehicle_local_id", "v-1"},    {"client_id", 0},
                      {"client_local_id", "c-1"}, {"warehouse_id", 1},            {"problem_description", "Ruido"},
                      {"diagnosis", "Frenos"},    {"notes", "Urgente"},           {"sub_total", 10},
                      {"tax_net", 0},             {"discount", 0},                {"grand_total", 10},
                      {"lines", Json::array({line})}};
  const Json expense = {{"date", "2026-03-02"}, {"warehouse_id", 1},        {"expense_category_id", 1},
                        {"details", "Luz"},       {"amount", 12.5},          {"metodo_pago", "Efectivo"},
                        {"metodo_pago_id", nullptr}, {"bank_account_id", nullptr}};
  Json edited_expense = expense;
  edited_expense["local_id"] = "e-1";
  // The update request is derived from the create request: three members are taken out, and
  // remote_id and a single price are added. The texts left in product are therefore swept for both
  // commands.
  Json edited = product;
  for (const char* gone : {"ubicacion", "stock_alert", "price_configuration"}) edited.erase(gone);
  edited["remote_id"] = 1;
  edited["price"] = 2.0;
  // One ordinary request per command, with short texts throughout, so that after the sweep
  // enlarges one of them the length is what should be refused.
  const struct {
    const char* command;
    Json args;
    // Holds the JSON pointer of the member to skip, written as to_string() gives it, for example
    // /imageData. The default lets the other rows leave it out.
    std::string not_a_text = {};  // a member bounded otherwise, left out of the sweep
  } requests[] = {
      {"save_vehicle", {{"request", {{"local_id", "v-1"}, {"client_id", 0}, {"client_local_id", "c-1"},
                                     {"plate", "PBA1234"}, {"brand", "Chevrolet"}, {"model", "Aveo"},
                                     {"color", "Rojo"}, {"vin", "1HGCM82633A004352"}, {"engine_number", "M-77"},
                                     {"notes", "Golpe lateral"}}}}},
      {"save_work_order_status", {{"request", {{"local_id", "st-1"}, {"name", "En taller"}, {"color", "#ff0000"}}}}},
      {"create_logical_printer", {{"name", "Cocina"}, {"color", "#00ff00"}}},
      {"update_logical_printer", {{"remoteId", 1}, {"name", "Cocina"}, {"color", "#00ff00"}}},
      {"create_product", {{"request", product}}},
      {"update_product", {{"request", edited}}},
      {"create_client", {{"request", client}}},
      {"update_client", {{"request", updated_client}}},
      {"create_supplier", {{"request", supplier}}},
      {"create_unit", {{"name", "Kilo"}, {"shortName", "kg"}}},
      {"create_payment_method",
       {{"name", "Tarjeta"}, {"tipoPago", "tarjeta"}, {"billingMethodCode", "19"}, {"requiresBankAccount", false}}},
      {"update_payment_method",
       {{"id", 1}, {"name", "Tarjeta"}, {"tipoPago", "tarjeta"}, {"billingMethodCode", "19"},
        {"requiresBankAccount", false}}},
      {"create_expense", {{"request", expense}}},
      {"update_expense", {{"request", edited_expense}}},
      {"create_work_order", {{"request", order}}},
      {"update_work_order", {{"request", order}}},
      {"add_work_order_advance", {{"workOrderLocalId", "wo-1"}, {"paymentMethodId", 1}, {"amount", 5},
                                  {"notes", "Abono"}}},
      {"add_work_order_image",
       {{"workOrderLocalId", "wo-1"}, {"imageData", "data:image/png;base64,iVBORw0KGgo="}, {"caption", "Frente"}},
       "/imageData"},  // an image, bounded by its size
  };
  const std::string huge(1 << 20, 'a');
  // One baseline serves the whole sweep, since no request in it is expected to store anything.
  const auto before = testing::table_dump(database(), stored);
  for (const auto& r : requests) {
    // Each string member, in objects and arrays at any depth, made huge in turn.
    std::vector<Json::json_pointer> texts;
    // A lambda cannot name itself, so it receives itself as self. The explicit void return type is
    // needed because the body calls it before a return type could be deduced.
    const auto find = [&texts, &r](const auto& self, const Json& value, const Json::json_pointer& at) -> void {
      if (value.is_string() && at.to_string() != r.not_a_text) texts.push_back(at);
      if (value.is_object()) {
        // Extends the path by one member name, so each string is recorded with its full path from
        // the root of the arguments.
        for (const auto& [key, member] : value.items()) self(self, member, at / key);
      }
      if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) self(self, value[i], at / i);
      }
    };
    find(find, r.args, Json::json_pointer());
    // Without this check, a request in which no string was found would pass with nothing tested.
    ASSERT_FALSE(texts.empty()) << r.command;
    // One call per string found: save_vehicle has nine, from /request/local_id to /request/notes,
    // while its numeric client_id is skipped.
    for (const auto& at : texts) {
      SCOPED_TRACE(std::string(r.command) + " " + at.to_string());
      // A fresh copy each time, so the text enlarged in the previous round is short again and a
      // refusal can only concern the current path.
      Json args = r.args;
      args[at] = huge;
      const auto answer = call(r.command, args);
      EXPECT_FALSE(answer.ok);
      // The bound differs by member and is not known here, so only the fixed part of the sentence
      // is looked for. A refusal for another reason, such as a missing record, fails this. The
      // message is cut to 200 characters in case the answer is very long.
      EXPECT_NE(answer.json.find(" no puede tener más de "), std::string::npos) << answer.json.substr(0, 200);
      // The closing quote of the JSON string is part of the match, so the sentence must end the
      // answer.
      EXPECT_TRUE(answer.json.ends_with(" caracteres.\"")) << answer.json.substr(0, 200);
      EXPECT_EQ(testing::table_dump(database(), stored), before);
    }
  }
}

}  // namespace
}  // namespace mq
