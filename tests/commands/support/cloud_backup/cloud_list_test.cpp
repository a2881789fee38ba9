// cloud_backup_list through the fake cloud: the request it sends and how it
// words what comes back.
#include <gtest/gtest.h>

#include "commands/support/cloud_backup/cloud_backup_fixture.hpp"

namespace mq::testing {
namespace {

class CloudBackupList : public CloudBackupFixture {};

TEST_F(CloudBackupList, HandsTheCloudsAnswerOnUnchanged) {
  const json::Json backups = json::Json::array(
      {{{"id", 12}, {"created_at", "2026-12-14T03:00:00+00:00"}, {"size", 28012}}, {{"id", 11}, {"size", 1.5}}});
  cloud.script("GET", "/backup/list", FakeReply::json(200, backups).times(1));
  // A base with trailing "/" and a device id that needs escaping in a query.
  exec("UPDATE app_meta SET value = '" + cloud.base_url() + "///' WHERE key = 'cloud_base_url'");
  exec("UPDATE app_meta SET value = 'equipo 1&x=2' WHERE key = 'device_id'");

  EXPECT_EQ(ok("cloud_backup_list"), backups);
  const auto sent = cloud.requests("GET", "/backup/list");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/backup/list?device_id=equipo%201%26x%3D2&empresa_id=42");
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("accept"), "application/json");

  cloud.script("GET", "/backup/list", FakeReply::json(200, {{"backups", json::Json::array()}}).times(1));
  EXPECT_EQ(ok("cloud_backup_list"), (json::Json{{"backups", json::Json::array()}}));
  cloud.script("GET", "/backup/list", FakeReply::text(200, " 7 ", "application/json"));
  EXPECT_EQ(ok("cloud_backup_list"), 7);
}

TEST_F(CloudBackupList, FailuresAreWordedForTheUser) {
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // none: the cloud cannot be reached
    std::string answer;              // the start of the answer
  };
  const Case cases[] = {
      {"the cloud's message", FakeReply::json(401, {{"message", "Token expirado"}}), "Token expirado"},
      {"a 500 page", FakeReply::text(502, "<html>Bad gateway</html>", "text/html"),
       "La nube de Merquelia respondió con un error (HTTP 502)."},
      {"a 200 without a body", FakeReply::status(200),
       "El servidor aceptó la solicitud pero no devolvió ninguna respuesta."},
      {"no connection", std::nullopt,
       "Error conectando con la nube para listar respaldos: No se pudo conectar con el servidor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) {
      cloud.script("GET", "/backup/list", c.reply->times(1));
    } else {
      exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
    }
    const std::string answer = refused("cloud_backup_list");
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
  }
}

// A database that never stored the device id gets it made with the list's
// first read, and the cloud is asked for that device's backups.
TEST_F(CloudBackupList, WithoutAStoredDeviceIdTheListMakesItAndAsksForIt) {
  cloud.script("GET", "/backup/list", FakeReply::json(200, json::Json::array()).times(1));
  exec("UPDATE app_meta SET value = '" + cloud.base_url() + "' WHERE key = 'cloud_base_url'");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  EXPECT_EQ(ok("cloud_backup_list"), json::Json::array());
  const std::string made = value("SELECT value FROM app_meta WHERE key = 'device_id'");
  EXPECT_FALSE(made.empty());
  const auto sent = cloud.requests("GET", "/backup/list");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/backup/list?device_id=" + made + "&empresa_id=42");
}

TEST_F(CloudBackupList, WithoutTokenNothingIsAsked) {
  sign_in(7, kCompany, {"setting_system"}, "");
  EXPECT_EQ(refused("cloud_backup_list"), "No se encontró token de acceso a la nube.");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace mq::testing
