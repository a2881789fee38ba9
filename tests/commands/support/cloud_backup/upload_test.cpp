// cloud_backup_now through the fake cloud, and the status and frequency the
// backup screen reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands/support/cloud_backup/cloud_backup_fixture.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/writer.hpp"
#include "support/failing_statement.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

class CloudBackupUpload : public CloudBackupFixture {
 protected:
  json::Json status() { return ok("cloud_backup_status"); }
  void set_meta(const std::string& key, const std::string& sql_value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', " + sql_value + ", 'x')");
  }
  void point_cloud_at(const std::string& base) {
    exec("UPDATE app_meta SET value = '" + base + "' WHERE key = 'cloud_base_url'");
  }
};

TEST_F(CloudBackupUpload, SendsThePackageWithItsManifestAndRecordsTheSuccess) {
  set_meta("last_cloud_backup_error", "'Fallo anterior'");
  set_meta("cloud_backup_consecutive_failures", "'3'");
  cloud.script("POST", "/backup/upload", FakeReply::json(201, {{"id", 77}, {"stored", true}}));
  // The same upload address with trailing "/" on the base.
  point_cloud_at(cloud.base_url() + "//");

  EXPECT_EQ(ok("cloud_backup_now"), (json::Json{{"id", 77}, {"stored", true}}));

  const auto uploads = cloud.requests("POST", "/backup/upload");
  ASSERT_EQ(uploads.size(), 1u);
  const auto& upload = uploads[0];
  EXPECT_EQ(upload.target, "/api/desktop-sync/v1/backup/upload");
  EXPECT_EQ(upload.header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(upload.header("accept"), "application/json");
  const std::vector<std::string> names{"device_id", "empresa_id", "manifest", "captured_at", "app_version", "file"};
  EXPECT_EQ(upload.part_order, names);
  // The fake lists the parts by name.
  ASSERT_EQ(upload.parts.size(), 6u);
  const auto part = [&](const std::string& name) {
    return *std::find_if(upload.parts.begin(), upload.parts.end(), [&](const auto& p) { return p.name == name; });
  };
  EXPECT_EQ(part("device_id").data, kDeviceId);
  EXPECT_EQ(part("empresa_id").data, "42");
  EXPECT_EQ(part("captured_at").data, kNow);
  EXPECT_EQ(part("app_version").data, "0.3.124");
  const auto file = part("file");
  EXPECT_EQ(file.filename, "respaldo_20261215_130120.zip");
  EXPECT_EQ(file.content_type, "application/zip");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(part(names[i]).filename, "") << names[i];

  // The manifest part: the package's manifest plus its fingerprint, compact
  // with keys in ascending order.
  const std::string manifest_text = part("manifest").data;
  EXPECT_EQ(manifest_text, python_sorted_compact(home().path() / "manifest.json", manifest_text));
  auto manifest = json::parse(manifest_text);
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ((*manifest)["package_sha256"], crypto::sha256_hex(file.data));
  const auto package = home().path() / "subido.zip";
  std::ofstream(package, std::ios::binary) << file.data;
  const auto read = read_package(package, home().path() / "subido.db");
  json::Json packed = read["manifest"];
  packed["package_sha256"] = crypto::sha256_hex(file.data);
  EXPECT_EQ(manifest_text, json::write_value(packed));

  EXPECT_EQ(status(), (json::Json{{"last_backup_at", kNow}, {"last_error", nullptr}, {"frequency", "daily"},
                                  {"consecutive_failures", 0}}));
  EXPECT_EQ(value("SELECT value || '|' || updated_at FROM app_meta WHERE key = 'last_cloud_backup_at'"),
            std::string(kNow) + "|" + kNow);
  // Nothing of the package stays here.
  EXPECT_TRUE(backup_work_files().empty());
}

// The upload was accepted by the cloud, so a status that cannot be stored
// does not turn it into a failure; the answer says the status was not stored,
// and the screen's earlier status stays whole, never half of this one.
TEST_F(CloudBackupUpload, AnAcceptedUploadStaysAcceptedWhenItsStatusCannotBeStored) {
  struct Case {
    const char* refused_key;  // the status line whose write fails
    FakeReply reply;
    json::Json answer;  // without the two members the failure adds
  };
  const Case cases[] = {
      {"last_cloud_backup_at", FakeReply::json(201, {{"id", 78}, {"stored", true}}), {{"id", 78}, {"stored", true}}},
      {"cloud_backup_consecutive_failures", FakeReply::json(201, {{"id", 79}}), {{"id", 79}}},
      {"last_cloud_backup_error", FakeReply::json(200, json::Json::array({79})),
       {{"cloud_answer", json::Json::array({79})}}},
  };
  set_meta("last_cloud_backup_error", "'Fallo anterior'");
  set_meta("cloud_backup_consecutive_failures", "'3'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused_key);
    cloud.script("POST", "/backup/upload", c.reply.times(1));
    exec(std::string("CREATE TRIGGER no_status BEFORE INSERT ON app_meta WHEN NEW.key = '") + c.refused_key +
         "' BEGIN SELECT RAISE(ABORT, 'lleno'); END");
    const auto before = status();
    json::Json expected = c.answer;
    expected["local_state_persisted"] = false;
    expected["local_warning"] = "El respaldo se subió a la nube. Error guardando el estado del respaldo: lleno";
    EXPECT_EQ(ok("cloud_backup_now"), expected);
    exec("DROP TRIGGER no_status");
    EXPECT_EQ(status(), before);
    EXPECT_TRUE(backup_work_files().empty());
  }
  EXPECT_EQ(cloud.requests("POST", "/backup/upload").size(), 3u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM app_meta WHERE key = 'last_cloud_backup_at'"), "0");
}

TEST_F(CloudBackupUpload, FailuresAreAnsweredAndRecordedOnlyWhenTheUploadWasTried) {
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // none: the cloud cannot be reached
    std::string answer;              // the start of the answer
    bool recorded;
  };
  const Case cases[] = {
      {"500 with an HTML page",
       FakeReply::text(500, "<!DOCTYPE html><html><body>Error</body></html>", "text/html"),
       "La nube de Merquelia respondió con un error (HTTP 500).", true},
      {"refusal with the cloud's message", FakeReply::json(422, {{"message", "Cuota de respaldos agotada"}}),
       "Cuota de respaldos agotada", true},
      {"200 with an empty body", FakeReply::status(200),
       "El servidor aceptó la solicitud pero no devolvió ninguna respuesta.", false},
      {"200 with an HTML page", FakeReply::text(200, "<html>ok</html>", "text/html"),
       "El servidor no pudo completar la operación: uno de sus servicios", false},
      {"no connection", std::nullopt, "Fallo de conexión al subir respaldo: No se pudo conectar con el servidor",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_meta("last_cloud_backup_error", "'antes'");
    set_meta("last_cloud_backup_at", "'2026-01-01T00:00:00+00:00'");
    if (c.reply) {
      point_cloud_at(cloud.base_url());
      cloud.script("POST", "/backup/upload", c.reply->times(1));
    } else {
      point_cloud_at(FakeCloud::refused_base_url());
    }
    const std::string answer = refused("cloud_backup_now");
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
    const auto after = status();
    EXPECT_EQ(after["last_error"], c.recorded ? json::Json(answer) : json::Json("antes"));
    EXPECT_EQ(after["last_backup_at"], "2026-01-01T00:00:00+00:00");
    EXPECT_TRUE(backup_work_files().empty());
  }
}

// A backup without its signature files would be accepted as whole.
TEST_F(CloudBackupUpload, ASignatureListThatCannotBeReadSendsNothing) {
  point_cloud_at(cloud.base_url());
  cloud.script("POST", "/backup/upload", FakeReply::json(200, {{"id", 77}, {"stored", true}}));
  const auto before = status();
  std::string answer;
  {
    const FailingStatement failing(database(), "FROM signature_files_local", /*stays=*/true);
    answer = refused("cloud_backup_now");
    EXPECT_FALSE(failing.failed_sql().empty());
  }
  EXPECT_TRUE(answer.starts_with("Error leyendo las firmas electrónicas: ")) << answer;
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(backup_work_files().empty());
}

TEST_F(CloudBackupUpload, WithoutTokenOrCompanyNothingIsBuiltSentOrRecorded) {
  struct Case {
    const char* label;
    std::int64_t company;
    std::string token;
    std::string answer;
  };
  const Case cases[] = {
      {"no token", 42, "", "No se encontró token de acceso a la nube."},
      {"a token without a dot", 42, "sinpunto", "No se encontró token de acceso a la nube."},
      {"no company", 0, kToken, "No se encontró una empresa activa para respaldar."},
      {"a negative company", -3, kToken, "No se encontró una empresa activa para respaldar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sign_in(7, c.company, {"setting_system"}, c.token);
    EXPECT_EQ(refused("cloud_backup_now"), c.answer);
  }
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(database().data_dir() / "temp_cloud_backup"));
  EXPECT_EQ(status(), (json::Json{{"last_backup_at", nullptr}, {"last_error", nullptr}, {"frequency", "daily"},
                                  {"consecutive_failures", 0}}));
}

TEST_F(CloudBackupUpload, StatusReadsTheStoredTextsByTheirRules) {
  struct Case {
    const char* label;
    std::string sql_value;
    json::Json failures;
  };
  const Case counts[] = {
      {"plain", "'3'", 3},       {"plus sign", "'+3'", 3},     {"minus sign", "'-2'", -2},
      {"blank before", "' 3'", 0}, {"a fraction", "'3.0'", 0}, {"letters", "'abc'", 0},
      {"empty", "''", 0},        {"a sign alone", "'+'", 0},   {"two signs", "'+-3'", 0},
      {"beyond 64 bits", "'9223372036854775808'", 0},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.label);
    set_meta("cloud_backup_consecutive_failures", c.sql_value);
    EXPECT_EQ(status()["consecutive_failures"], c.failures);
  }
  set_meta("last_cloud_backup_at", "'   '");
  set_meta("last_cloud_backup_error", "'sin red'");
  set_meta("cloud_backup_frequency", "''");
  EXPECT_EQ(status(), (json::Json{{"last_backup_at", nullptr}, {"last_error", "sin red"}, {"frequency", ""},
                                  {"consecutive_failures", 0}}));
  set_meta("cloud_backup_frequency", "x'00'");
  EXPECT_EQ(status()["frequency"], "daily");
}

TEST_F(CloudBackupUpload, FrequencyIsOneOfFiveExactWords) {
  for (const char* word : {"hourly", "weekly", "monthly", "manual", "daily"}) {
    EXPECT_EQ(ok("cloud_backup_settings", {{"frequency", word}}), true);
    EXPECT_EQ(status()["frequency"], word);
  }
  EXPECT_EQ(value("SELECT updated_at FROM app_meta WHERE key = 'cloud_backup_frequency'"), kNow);
  for (const char* word : {"DAILY", "Weekly", " daily", "daily ", "yearly", ""}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(refused("cloud_backup_settings", {{"frequency", word}}), "Frecuencia no válida");
  }
  EXPECT_EQ(status()["frequency"], "daily");
}

TEST_F(CloudBackupUpload, FrequencyNeedsTheSettingsPermissionOnceAUserExists) {
  sign_in(7, kCompany, {"Pos_view"}, kToken);
  // Nobody could sign in to refuse it yet.
  EXPECT_EQ(ok("cloud_backup_settings", {{"frequency", "weekly"}}), true);
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, updated_at) "
       "VALUES (7, 42, 'Ana', 'x', 'y', 1, 'x')");
  EXPECT_EQ(refused("cloud_backup_settings", {{"frequency", "manual"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_EQ(status()["frequency"], "weekly");
  sign_in(7, kCompany, {"setting_system"}, kToken);
  EXPECT_EQ(ok("cloud_backup_settings", {{"frequency", "manual"}}), true);
}

}  // namespace
}  // namespace mq::testing
