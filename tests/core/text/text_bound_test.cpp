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

const std::vector<std::string> kStoredNames = {
    "sync_events",     "clients_local",          "brands",         "categories",  "units_local",
    "suppliers_local", "expense_categories_local", "payment_methods_local", "spaces_local", "desktop_users",
    "auth_session"};

class StoredTextBounds : public testing::AppFixture {};

TEST_F(StoredTextBounds, AMegabyteTextIsRefusedBeforeAnythingIsStored) {
  const std::string huge(1 << 20, 'a');
  // Before any session: the display name of the start without an account.
  auto before = testing::table_dump(database(), kStoredNames);
  EXPECT_EQ(call("auth_login_standalone", {{"displayName", huge}}).json,
            "\"El nombre de usuario no puede tener más de 150 caracteres.\"");
  EXPECT_EQ(testing::table_dump(database(), kStoredNames), before);
  ASSERT_TRUE(call("auth_login_standalone", {{"displayName", "Ana"}}).ok);

  struct Case {
    const char* command;
    Json args;
    std::string refusal;
  };
  const Json client = {{"name", "Luis"}, {"dni", nullptr}, {"dni_kind", nullptr}, {"phone", nullptr},
                       {"email", nullptr}, {"adresse", nullptr}, {"device_id", ""}};
  const auto with = [](Json record, const char* key, const std::string& value) {
    record[key] = value;
    return record;
  };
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
  before = testing::table_dump(database(), kStoredNames);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, Json(c.refusal).dump());
    EXPECT_EQ(testing::table_dump(database(), kStoredNames), before);
  }
  // The bound counts characters, not bytes: 150 letters of two bytes each are a name.
  std::string at_bound;
  for (int i = 0; i < 150; ++i) at_bound += "ñ";
  EXPECT_TRUE(call("create_brand", {{"name", at_bound}}).ok);
  EXPECT_FALSE(call("create_brand", {{"name", at_bound + "ñ"}}).ok);
}

}  // namespace
}  // namespace mq
