// The backup screen's settings through the command road: what a fresh
// database answers, the save of every item in one transaction, and the keys
// and callers it refuses without writing anything.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/shop_fixture.hpp"

namespace mq::backup {
namespace {

using json::Json;

// Expected both when nobody is signed in and when the signed-in user lacks the permission.
constexpr const char* kAppConfigNoPermissionText = "No tienes permiso para modificar la configuración de la empresa.";

class AppConfigTest : public testing::ShopFixture {
 protected:
  // Covers the table as a whole, so that comparing it before and after a call also shows a write
  // to a key the test does not name.
  std::string settings() { return dump({"app_meta"}); }
  // Pairs in a vector keep their order and allow the same key twice, which a map would lose.
  // Values are always text here, so the tests of wrong types build their own JSON.
  static Json items(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Json list = Json::array();
    for (const auto& [key, value] : pairs) list.push_back({{"key", key}, {"value", value}});
    return Json{{"items", list}};
  }
  // The three values get_app_config answers, in its order.
  std::vector<std::string> config_values() {
    std::vector<std::string> values;
    const Json answer = ok("get_app_config");
    const char* keys[] = {"cloud_base_url", "backup_interval_hours", "backup_keep_days"};
    EXPECT_EQ(answer.size(), 3u) << answer.dump();
    // The size check above does not stop the test, so the second bound keeps keys[i] in range when
    // the answer is longer than three. A shorter answer gives fewer values.
    for (std::size_t i = 0; i < answer.size() && i < 3; ++i) {
      EXPECT_EQ(answer[i].size(), 2u) << answer[i].dump();
      EXPECT_EQ(answer[i]["key"], keys[i]);
      values.push_back(answer[i]["value"].get<std::string>());
    }
    return values;
  }
  // With active 0 the user exists but does not make the permission necessary. The id is stored as
  // remote_id, the number a test later signs in with.
  void add_active_user(std::int64_t id, int active = 1) {
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, updated_at) "
         "VALUES (" + std::to_string(id) + ", 1, 'Ana', 'x', 'x', " + std::to_string(active) + ", 'x')");
  }
};

TEST_F(AppConfigTest, ReadsTheThreeSettingsEmptyWhereNoTextIsStoredAndFailsOnAFailedRead) {
  // The template database holds what the schema seeds.
  const auto fresh = config_values();
  ASSERT_EQ(fresh.size(), 3u);
  // Compared with the seeded row and not with a fixed address, so a new seed does not break the
  // test; the next check rules out that both are empty.
  EXPECT_EQ(fresh[0], text_of("SELECT value FROM app_meta WHERE key = 'cloud_base_url'"));
  EXPECT_FALSE(fresh[0].empty());
  EXPECT_EQ(fresh[1], "24");
  EXPECT_EQ(fresh[2], "7");

  exec("UPDATE app_meta SET value = 'https://nube.example/api' WHERE key = 'cloud_base_url'");
  exec("DELETE FROM app_meta WHERE key = 'backup_keep_days'");
  // A value that is not text (a blob keeps its type in a TEXT column).
  exec("UPDATE app_meta SET value = X'3438' WHERE key = 'backup_interval_hours'");
  // The last value is empty because its row is gone, the middle one because it holds a blob:
  // neither is an error, unlike the refused read below.
  EXPECT_EQ(config_values(), (std::vector<std::string>{"https://nube.example/api", "", ""}));

  // Shown as empty, values that could not be read would be saved back empty.
  fail_reads_of("app_meta", "value");
  const auto answer = call("get_app_config");
  allow_reads();
  EXPECT_FALSE(answer.ok);
  // The answer is compared as raw JSON, so the quotes are part of the expected text.
  EXPECT_EQ(answer.json, R"("Error leyendo configuración: la base de datos no autorizó la operación.")");
}

TEST_F(AppConfigTest, SavesEveryItemInOrderWithOneTime) {
  // backup_keep_days comes twice, first 3 and then 30. Items are written in order, so 30 remains.
  // A key the screen does not know, otro_ajuste, is stored too.
  EXPECT_EQ(call("save_app_config",
                 items({{"cloud_base_url", "https://nube.example/api"}, {"backup_interval_hours", "12"},
                        {"backup_keep_days", "3"}, {"otro_ajuste", "libre"}, {"backup_keep_days", "30"}}))
                .json,
            "null");
  EXPECT_EQ(config_values(), (std::vector<std::string>{"https://nube.example/api", "12", "30"}));
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'otro_ajuste'"), "libre");
  // DISTINCT leaves a single time only if the four rows share it; two different times would come
  // back joined by a comma and not match.
  EXPECT_EQ(text_of("SELECT group_concat(DISTINCT updated_at) FROM app_meta WHERE key IN ('cloud_base_url', "
                    "'backup_interval_hours', 'backup_keep_days', 'otro_ajuste')"),
            kNowText);

  const std::string before = settings();
  // An empty list is a success that changes nothing, not a refusal.
  EXPECT_EQ(call("save_app_config", items({})).json, "null");
  EXPECT_EQ(settings(), before);
}

TEST_F(AppConfigTest, AFailedWriteLeavesNoneWritten) {
  // ABORT undoes only the statement that failed. The first item is already written by then, so the
  // unchanged table shows that the command rolls back the whole transaction.
  exec("CREATE TEMP TRIGGER app_config_refuses_falla BEFORE INSERT ON app_meta WHEN NEW.key = 'falla' "
       "BEGIN SELECT RAISE(ABORT, 'escritura rechazada'); END");
  const std::string before = settings();
  EXPECT_EQ(refused("save_app_config",
                    items({{"backup_keep_days", "30"}, {"falla", "1"}, {"backup_interval_hours", "2"}})),
            "Error guardando configuración: escritura rechazada");
  EXPECT_EQ(settings(), before);
}

TEST_F(AppConfigTest, RefusesKeysOfCredentialsAndIdentityBeforeWriting) {
  const std::string before = settings();
  // The list mixes plain names, the passphrase prefix with and without a text after its colon,
  // upper case and a letter outside ASCII, so an exact comparison with a few names would not pass.
  const char* refused_keys[] = {
      "cloud_access_token", "device_id", "db_company_id", "cloud_token_issued_at", "signature_passphrase:empresa",
      "signature_passphrase:", "standalone_pin_hash", "sri_portal_password", "print_station_token", "API_KEY",
      "lan_pin", "contraseña", "firma", "support_password_hash",
  };
  for (const char* key : refused_keys) {
    SCOPED_TRACE(key);
    // The refused key comes after one that could be written.
    EXPECT_EQ(refused("save_app_config", items({{"backup_keep_days", "30"}, {key, "x"}})),
              std::string("Clave de configuración no permitida: ") + key);
    EXPECT_EQ(settings(), before);
  }
  // Names that only look alike are ordinary settings.
  EXPECT_EQ(call("save_app_config", items({{"pin_length", "6"}, {"device_name", "Caja 1"}, {"tokens", "2"}})).json,
            "null");
  // All three must be there: a key dropped silently would still have answered null.
  EXPECT_EQ(count("app_meta", "key IN ('pin_length', 'device_name', 'tokens')"), 3);
}

TEST_F(AppConfigTest, NeedsTheSettingsPermissionOnceAnActiveUserExists) {
  ASSERT_EQ(count("desktop_users", "is_active = 1"), 0);
  // A new machine: nobody can sign in yet.
  EXPECT_EQ(call("save_app_config", items({{"backup_keep_days", "10"}})).json, "null");
  // An inactive user does not count, so saving is still open to everyone.
  add_active_user(10, 0);
  EXPECT_EQ(call("save_app_config", items({{"backup_keep_days", "11"}})).json, "null");

  add_active_user(11);
  // Taken after the allowed saves, so the comparison below expects the value 11 to survive both
  // refusals.
  const std::string before = settings();
  EXPECT_EQ(refused("save_app_config", items({{"backup_keep_days", "12"}})), kAppConfigNoPermissionText);
  // Being signed in is not enough; only the grant further down opens the command.
  sign_in(kCompany, 11);
  EXPECT_EQ(refused("save_app_config", items({{"backup_keep_days", "12"}})), kAppConfigNoPermissionText);
  EXPECT_EQ(settings(), before);
  grant({"setting_system"});
  EXPECT_EQ(call("save_app_config", items({{"backup_keep_days", "12"}})).json, "null");
  EXPECT_EQ(config_values().back(), "12");
}

TEST_F(AppConfigTest, ItemsThatDoNotDecodeWriteNothing) {
  const std::string before = settings();
  // In turn: an item without its value, a number where text is expected, text in place of the
  // list, and no items at all.
  const Json bad[] = {
      Json{{"items", Json::array({Json{{"key", "backup_keep_days"}}})}},
      Json{{"items", Json::array({Json{{"key", "backup_keep_days"}, {"value", 30}}})}},
      Json{{"items", "backup_keep_days=30"}},
      Json::object(),
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.dump());
    // Searching backwards from position 0 can only match at the start. The quote after items is
    // left open, so the text may go on to name the exact place.
    EXPECT_EQ(refused("save_app_config", args).rfind("Dato inválido en «items", 0), 0u);
    EXPECT_EQ(settings(), before);
  }
}

}  // namespace
}  // namespace mq::backup
