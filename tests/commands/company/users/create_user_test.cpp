/*
 * Creates users through the create_user command and checks both the JSON answer and the row
 * written. The tests follow the input from trimming and validation to the choice of id and the
 * stored PIN forms, and then the permission rule with its exception for a first user. Seeded rows
 * set up the conflicts, and a refused call is checked by comparing the table before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/company/users/users_fixture.hpp"
#include "core/time/rfc3339.hpp"
#include "support/pin_hash_cost.hpp"

namespace mq {
namespace {

using json::Json;

// sha256("1234") as printed by sha256sum.
constexpr const char* kLookup1234 = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";

class CreateUserTest : public testing::UsersFixture {
 protected:
  // Builds the three fields that the tests here vary; e-mail and phone are added by the one test
  // that needs them.
  Json args(std::string name, std::string pin, std::string role) {
    return Json{{"name", name}, {"pin", pin}, {"role", role}};
  }
};

TEST_F(CreateUserTest, StoresTrimmedFieldsAndBothPinFormsOfTheTrimmedPin) {
  // Named so that it lives until the end of the test: the hash is made inside create_user, and its
  // cost is checked below.
  const testing::ProgramPinHashCost program_cost;
  sign_in_as_manager();
  // The name ends in a no-break space, so trimming has to take Unicode blanks and not just ASCII
  // ones.
  Json a = args("  Ana Pérez\u00A0", " 1234 ", "cashier");
  // A blank e-mail is stored as null, not as an empty text.
  a["email"] = "   ";
  a["phone"] = " 0991234567 ";
  const auto answer = call("create_user", a);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"id":1001,"name":"Ana Pérez","email":null,"phone":"0991234567","role":"cashier",)"
            R"("is_active":true,"cloud_user_id":null,"sync_state":"pending"})");

  EXPECT_EQ(scalar("SELECT empresa_id FROM desktop_users WHERE remote_id = 1001"), "7");
  EXPECT_EQ(scalar("SELECT pin_lookup FROM desktop_users WHERE remote_id = 1001"), kLookup1234);
  const std::string hash = scalar("SELECT pin_hash FROM desktop_users WHERE remote_id = 1001");
  // The prefix names the bcrypt variant and the cost, 12; the salt after it differs from run to
  // run, so the rest is checked by verifying the PIN.
  EXPECT_EQ(hash.rfind("$2b$12$", 0), 0u) << hash;
  EXPECT_TRUE(verify_pin("1234", hash));
  EXPECT_TRUE(time::parse_rfc3339(scalar("SELECT updated_at FROM desktop_users WHERE remote_id = 1001")));
}

// An empty table starts at 1001. Otherwise the highest id counts, whatever the order of the rows:
// 1001 and 57 give 1002, and 5000 gives 5001.
TEST_F(CreateUserTest, IdIsOneAboveTheHighestPresent) {
  sign_in_as_manager();
  struct Case { const char* label; std::vector<std::int64_t> present; const char* expected; };
  const Case cases[] = {
      {"empty table", {}, "1001"},
      {"local and small ids", {1001, 57}, "1002"},
      {"cloud user", {5000}, "5001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the users go; the manager's session stays, and the later cases need its grant once
    // active users exist again.
    exec("DELETE FROM desktop_users WHERE 1");
    for (std::size_t i = 0; i < c.present.size(); ++i) {
      // The seeded PINs run from 5000 upwards, so they differ from each other and from the 9876
      // given below.
      add_user({.id = c.present[i], .name = "U", .pin = std::to_string(5000 + i)});
    }
    const auto answer = call("create_user", args("Nuevo", "9876", "supervisor"));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(parsed(answer)["id"].dump(), c.expected);
  }
}

TEST_F(CreateUserTest, BadInputIsRefusedAndWritesNothing) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Dueña", .pin = "1234"});
  add_user({.id = 1002, .name = "Ex", .pin = "5555", .is_active = 0});
  const std::string before = users_table();
  struct Case { const char* label; Json args; std::string error; };
  // The role is matched exactly, with neither trimming nor case folding, while the PIN is trimmed
  // first: " 1234" collides with the stored 1234. Full-width digits are refused although Unicode
  // counts them as digits. A PIN sent as a number is refused while the arguments are read and is
  // not turned into text.
  const Case cases[] = {
      {"blank name", args(" \t ", "4321", "admin"), "El nombre es requerido."},
      {"capitalised role", args("Luis", "4321", "Admin"), "Rol no válido."},
      {"role with blanks", args("Luis", "4321", " admin"), "Rol no válido."},
      {"unknown role", args("Luis", "4321", "owner"), "Rol no válido."},
      {"three digits", args("Luis", "123", "admin"), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"seven digits", args("Luis", "1234567", "admin"), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"letter", args("Luis", "12a4", "admin"), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"full-width digits", args("Luis", "\uFF11\uFF12\uFF13\uFF14", "admin"),
       "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"PIN of an active user", args("Luis", " 1234", "admin"), "Ese PIN ya está en uso por otro usuario."},
      {"PIN as a number", Json{{"name", "Luis"}, {"pin", 4321}, {"role", "admin"}},
       "Dato inválido en «pin» del comando create_user: se esperaba un texto y llegó un número"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(call("create_user", c.args)), c.error);
    // The whole table is compared, so a partly written user or a change to another row would show
    // as well.
    EXPECT_EQ(users_table(), before);
  }
}

TEST_F(CreateUserTest, PinOfAnInactiveUserMayBeGiven) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Activa", .pin = "1111"});
  add_user({.id = 1002, .name = "Inactiva", .pin = "2222", .is_active = 0});
  const auto answer = call("create_user", args("Nueva", "2222", "cashier"));
  ASSERT_TRUE(answer.ok) << answer.json;
  // The new user and the inactive one now share a lookup, hence the count of 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM desktop_users WHERE pin_lookup = (SELECT pin_lookup FROM "
                   "desktop_users WHERE remote_id = 1002)"),
            "2");
}

// Managing users needs `users_manage`, except for the very first user: with
// no active user there is nobody who could hold the grant.
TEST_F(CreateUserTest, NeedsTheGrantUnlessNoActiveUserExists) {
  const std::string refused = "No tienes permiso para gestionar usuarios.";
  struct Case {
    const char* label;
    bool signed_in;
    std::vector<testing::SeedUser> users;
    bool allowed;
  };
  // Inactive users do not count: a table that holds only them is as open as an empty one. One
  // active user closes it, both without a session and with a session that lacks the grant.
  const Case cases[] = {
      {"first set-up, no session", false, {}, true},
      {"only inactive users, no session", false, {{.id = 1001, .name = "Ex", .is_active = 0}}, true},
      {"active user, no session", false, {{.id = 1001, .name = "Jefa"}}, false},
      {"active user, session without the grant", true, {{.id = 1001, .name = "Jefa"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Session and permissions are cleared along with the users, or the grants of one case would
    // decide the next.
    exec("DELETE FROM desktop_users WHERE 1; DELETE FROM auth_session WHERE 1; DELETE FROM permissions WHERE 1");
    if (c.signed_in) sign_in({"Pos_view", "Sales_view"});
    for (const auto& u : c.users) add_user(u);
    const std::string before = users_table();
    // Name, PIN and role are all valid, so a refusal can only come from the permission check.
    const auto answer = call("create_user", args("Primera", "8642", "admin"));
    if (c.allowed) {
      ASSERT_TRUE(answer.ok) << answer.json;
      // Without a session the user belongs to company 0.
      EXPECT_EQ(scalar("SELECT empresa_id FROM desktop_users WHERE name = 'Primera'"), "0");
    } else {
      EXPECT_EQ(error_of(answer), refused);
      EXPECT_EQ(users_table(), before);
    }
  }
}

}  // namespace
}  // namespace mq
