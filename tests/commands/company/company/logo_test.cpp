// The company logo through the command road: chosen on the page, stored
// (scaled when large), uploaded, and refreshed from the cloud.
#include <gtest/gtest.h>

#include <future>

#include "cloud/data_url.hpp"
#include "commands/company/company/company_fixture.hpp"
#include "commands/company/company/test_images.hpp"
#include "core/text/base64.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Each test starts with company 42 without a logo, user 7 signed in with the permission to change
// settings, and the print switch off, so a later "1" in mostrar_logo can only come from the
// command.
class CompanyLogo : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    seed_company(42, "1790012345001");
    sign_in(7, 42, {"setting_system"});
    // The start-up seeds the settings row; the logo starts switched off.
    exec("UPDATE pos_settings_snapshot SET mostrar_logo = 0 WHERE id = 1");
    // An UPDATE that matches no row succeeds silently, so this confirms that the settings row
    // exists before a test relies on it.
    ASSERT_EQ(value("SELECT mostrar_logo FROM pos_settings_snapshot WHERE id = 1"), "0");
  }
  // A company without a logo reads as the text "NULL", which is what the tests compare with.
  std::string stored_logo(std::int64_t company = 42) {
    return value("SELECT logo_url FROM companies WHERE remote_id = " + std::to_string(company));
  }
  // The flag is taken as JSON and not as a bool so that a test can also send a wrongly typed
  // value, such as the text "true".
  json::Json cloud_logo(const json::Json& has, const std::string& url) {
    return {{"has_logo", has}, {"logo_data_url", url}};
  }
};

TEST_F(CompanyLogo, LargeLogoIsStoredScaledUploadedAndReadBack) {
  cloud.script("POST", "/company/logo", FakeReply::json(200, {{"ok", true}}));
  // The refresh after the upload finds the cloud busy and keeps the local copy.
  cloud.script("GET", "/company/logo", FakeReply::status(503));
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", data_url("image/jpeg", jpeg_bytes(2400, 1200))},
                                              {"logoName", "marca.jpg"}}),
            true);

  // A JPEG was sent, but scaling re-encodes it, so the type in the stored data URL has to change
  // along with the bytes: 2400 × 1200 becomes a PNG of 800 × 400.
  const auto stored = cloud::parse_data_url(stored_logo());
  EXPECT_EQ(stored.mime_type, "image/png");
  EXPECT_EQ(png_size(stored.bytes), (ImageSize{800, 400}));
  EXPECT_EQ(value("SELECT mostrar_logo FROM pos_settings_snapshot"), "1");

  const auto uploads = cloud.requests("POST", "/company/logo");
  // These are assertions that stop the test, because the lines below index into the lists.
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 3u);
  EXPECT_EQ(uploads[0].parts[0].name, "device_id");
  EXPECT_EQ(uploads[0].parts[1].name, "empresa_id");
  EXPECT_EQ(uploads[0].parts[1].data, "42");
  EXPECT_EQ(uploads[0].parts[2].name, "logo");
  // The file name follows the new format too: marca.jpg is sent as marca.png.
  EXPECT_EQ(uploads[0].parts[2].filename, "marca.png");
  EXPECT_EQ(uploads[0].parts[2].content_type, "image/png");
  // The cloud must receive the very bytes that were stored, so the local copy and the uploaded one
  // are the same image.
  EXPECT_EQ(std::vector<std::uint8_t>(uploads[0].parts[2].data.begin(), uploads[0].parts[2].data.end()),
            stored.bytes);
  EXPECT_EQ(uploads[0].header("authorization"), "Bearer hdr.payload.sig");
  // A successful upload refreshes from the cloud right away.
  EXPECT_EQ(cloud.requests("GET", "/company/logo").size(), 1u);
}

TEST_F(CompanyLogo, SmallLogoAndPlainBase64AreStoredExactlyAsSent) {
  cloud.script("POST", "/company/logo", FakeReply::status(503));
  // At 120 × 60 nothing needs scaling, so the stored text must equal the input character for
  // character, not just decode to the same image.
  const std::string small = data_url("image/png", png_bytes(120, 60));
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", small}, {"logoName", "logo.png"}}), true);
  EXPECT_EQ(stored_logo(), small);

  // Base64 without a "data:" prefix carries no type. It is stored without a prefix being added,
  // and the upload sends the decoded bytes as application/octet-stream.
  const std::string plain = text::base64_encode(std::string("no es una imagen"));
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", plain}, {"logoName", "logo.bin"}}), true);
  EXPECT_EQ(stored_logo(), plain);
  const auto uploads = cloud.requests("POST", "/company/logo");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].parts.at(2).content_type, "application/octet-stream");
  EXPECT_EQ(uploads[1].parts.at(2).data, "no es una imagen");
  // A refused upload does not refresh.
  EXPECT_TRUE(cloud.requests("GET", "/company/logo").empty());
  EXPECT_NE(log_text().find("[logo-upload] respuesta no-2xx de nube (status 503): "), std::string::npos);
}

// The cases also fix the order of the checks: permission, then content and size, then the local
// write, then the building of the upload.
TEST_F(CompanyLogo, UploadRefusals) {
  const std::string small = data_url("image/png", png_bytes(10, 10));
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", "data:image/png;base64,"}, {"logoName", "a.png"}}),
            "El archivo de logo no es válido.");
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", data_url("image/png", png_bytes(5001, 1))},
                                                   {"logoName", "a.png"}}),
            "La imagen del logo es demasiado grande: el máximo es 10 MB y 5000 × 5000 píxeles.");
  // Both refusals above come before the write, so the column is still empty.
  EXPECT_EQ(stored_logo(), "NULL");

  // Saved locally before the upload is even built.
  EXPECT_EQ(refused("upload_company_logo_manual",
                    {{"logo", "data:imagen;base64," + text::base64_encode(std::string("x"))}, {"logoName", "a"}}),
            "No se pudo subir el logo: el tipo de archivo \"imagen\" no es válido.");
  // Here the command reports a failure although the logo was saved: "imagen" has no slash and
  // cannot serve as a content type, which is noticed only when the upload is built.
  EXPECT_EQ(stored_logo(), "data:imagen;base64," + text::base64_encode(std::string("x")));

  // A session without a company: nothing to write the logo to.
  sign_in(7, 0, {"setting_system"});
  // Company 42 is still in the table, yet a session whose company is 0 does not fall back to that
  // single row.
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}),
            "No hay empresa local registrada.");

  sign_in(7, 42, {"Pos_view"});
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  // With no session, an enabled row in permissions grants nothing. The companies table is empty as
  // well, so getting the permission message shows that this check runs before the company is
  // looked up.
  exec("DELETE FROM companies");
  exec("DELETE FROM auth_session");
  exec("INSERT INTO permissions (name, enabled) VALUES ('setting_system', 1)");
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  // None of the refusals sent a request, not even the one that had already stored its logo.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CompanyLogo, UploadThatCannotReachTheCloudKeepsTheLocalLogo) {
  // The cloud address is read from app_meta, so changing the row redirects the command. Here no
  // answer comes back at all, which is logged differently from an answer with a non-2xx status.
  exec("UPDATE app_meta SET value = '" + FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
  const std::string small = data_url("image/png", png_bytes(10, 10));
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}), true);
  EXPECT_EQ(stored_logo(), small);
  EXPECT_EQ(value("SELECT mostrar_logo FROM pos_settings_snapshot WHERE id = 1"), "1");
  EXPECT_NE(log_text().find("[logo-upload] fallo subida a nube (persistido localmente): "), std::string::npos);
}

TEST_F(CompanyLogo, UploadChoosesTheCompanyRowAndSkipsTheCloudWithoutAToken) {
  // The empty last argument signs in without a token: the command still succeeds locally but must
  // not contact the cloud.
  sign_in(7, 42, {"setting_system"}, "");
  const std::string small = data_url("image/png", png_bytes(10, 10));
  // With two companies in the table the session's company id decides, so only row 42 may change.
  seed_company(50, "0999999999001");
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}), true);
  EXPECT_EQ(stored_logo(42), small);
  EXPECT_EQ(stored_logo(50), "NULL");

  // With one company its row is written whatever its id.
  exec("DELETE FROM companies WHERE remote_id = 42");
  // The session still names company 42, which no longer exists. Row 50 is used because it is the
  // only one left.
  EXPECT_EQ(ok("upload_company_logo_manual", {{"logo", small}, {"logoName", "a.png"}}), true);
  EXPECT_EQ(stored_logo(50), small);
  EXPECT_TRUE(cloud.requests().empty());
}

// The logo and the switch that prints it are one change.
TEST_F(CompanyLogo, UploadThatCannotSwitchTheLogoOnStoresNothing) {
  sign_in(7, 42, {"setting_system"}, "");
  // The snapshot is taken after signing in and before the trigger exists, so any difference later
  // comes from the command.
  const auto before = table_dump(database(), {"companies", "pos_settings_snapshot"});
  // RAISE(ABORT) undoes only the statement that fired it. A logo written earlier in the same
  // transaction disappears only if the command rolls the whole transaction back, which is what the
  // comparison below checks.
  exec("CREATE TRIGGER t BEFORE UPDATE ON pos_settings_snapshot BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  EXPECT_EQ(refused("upload_company_logo_manual", {{"logo", data_url("image/png", png_bytes(10, 10))},
                                                   {"logoName", "a.png"}}),
            "Error guardando logo local: lleno");
  EXPECT_EQ(table_dump(database(), {"companies", "pos_settings_snapshot"}), before);
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(CompanyLogo, SyncReplacesClearsOrKeepsTheLocalLogo) {
  const std::string theirs = data_url("image/png", png_bytes(30, 30));
  // The marker 'antes' is not a real time, so any write that refreshes updated_at is visible.
  exec("UPDATE companies SET logo_url = 'data:image/png;base64,AAAA', updated_at = 'antes'");
  struct Step {
    const char* label;
    FakeReply reply;
    // This is the value the command answers with: true only when the stored logo was replaced or
    // cleared, and false for failures of the cloud as well as for equal logos.
    bool changed;
    std::string logo_after;
    std::string log_line;  // empty: nothing logged
  };
  // The order matters, because each step starts from the logo the previous one left. "The same
  // logo" needs the new logo stored just before it, and "nothing on either side" needs the step
  // that cleared it.
  const Step steps[] = {
      {"has_logo without data", FakeReply::json(200, cloud_logo(true, "")), false, "data:image/png;base64,AAAA",
       "[logo-sync] empresa 42: has_logo=true pero logo_data_url vacío"},
      {"server error", FakeReply::json(500, {{"message", "x"}}), false, "data:image/png;base64,AAAA",
       R"( devolvió status 500 body={"message":"x"})"},
      {"not JSON", FakeReply::text(200, "<html>"), false, "data:image/png;base64,AAAA",
       "[logo-sync] empresa 42: respuesta no parseable como JSON: <html>"},
      {"a new logo", FakeReply::json(200, cloud_logo(true, theirs)), true, theirs,
       "[logo-sync] empresa 42: logo actualizado en cache local (" + std::to_string(theirs.size()) +
           " bytes de data URI)"},
      {"the same logo", FakeReply::json(200, cloud_logo(true, theirs)), false, theirs, ""},
      {"has_logo as text counts as no logo", FakeReply::json(200, cloud_logo("true", theirs)), true, "NULL",
       "[logo-sync] empresa 42: la nube ya no tiene logo y el cache local tenía uno — se limpió el local"},
      {"nothing on either side", FakeReply::json(200, cloud_logo(false, "")), false, "NULL",
       "[logo-sync] empresa 42: la nube no tiene logo configurado y el local tampoco — sin cambios"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.label);
    // Each reply is good for one request, so the next step gets its own and not a leftover.
    cloud.script("GET", "/company/logo", s.reply.times(1));
    const std::string updated_before = value("SELECT updated_at FROM companies");
    // Only the text added by this step is searched. Otherwise a line logged by an earlier step
    // could satisfy the check or break the step that must stay quiet.
    const std::size_t log_before = log_text().size();
    EXPECT_EQ(ok("sync_company_logo"), s.changed);
    EXPECT_EQ(stored_logo(), s.logo_after);
    if (!s.changed) {
      // An unchanged logo must leave the row untouched, its time stamp included.
      EXPECT_EQ(value("SELECT updated_at FROM companies"), updated_before);
    }
    const std::string logged = log_text().substr(log_before);
    if (s.log_line.empty()) {
      EXPECT_EQ(logged.find("[logo-sync]"), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find(s.log_line), std::string::npos) << logged;
    }
  }
  const auto gets = cloud.requests("GET", "/company/logo");
  // One request per step: neither the 500 nor the unreadable answer makes the command ask again.
  ASSERT_EQ(gets.size(), std::size(steps));
  EXPECT_EQ(gets[0].param("empresa_id"), "42");
  EXPECT_EQ(gets[0].header("authorization"), "Bearer hdr.payload.sig");
}

TEST_F(CompanyLogo, SyncFitsALargeCloudLogoAndDropsAnOversizedOne) {
  cloud.script("GET", "/company/logo",
               FakeReply::json(200, cloud_logo(true, data_url("image/gif", gif_bytes(1600, 800)))).times(1));
  EXPECT_EQ(ok("sync_company_logo"), true);
  EXPECT_EQ(png_size(cloud::parse_data_url(stored_logo()).bytes), (ImageSize{800, 400}));
  const std::string kept = stored_logo();
  // The same large logo again: fitted the same way, so nothing changes.
  cloud.script("GET", "/company/logo",
               FakeReply::json(200, cloud_logo(true, data_url("image/gif", gif_bytes(1600, 800)))).times(1));
  // The comparison has to be made after fitting: the cloud sends a GIF of 1600 × 800 and the row
  // holds a PNG of 800 × 400, so comparing the raw texts would report a change on every sync.
  EXPECT_EQ(ok("sync_company_logo"), false);
  cloud.script("GET", "/company/logo",
               FakeReply::json(200, cloud_logo(true, data_url("image/png", png_bytes(6000, 1)))).times(1));
  // A side of 6000 is over the limit of 5000. On sync this is not an error as it is on upload: the
  // answer is false and the previous logo stays.
  EXPECT_EQ(ok("sync_company_logo"), false);
  EXPECT_EQ(stored_logo(), kept);
}

TEST_F(CompanyLogo, SyncDropsAnAnswerThatArrivesAfterTheSessionOrTheDeviceChanged) {
  struct Case {
    const char* label;
    const char* change;
    std::string error;
  };
  // Each case changes a single value. The second keeps the same user and moves only the sign-in
  // time, so comparing user ids alone would not be enough to notice it.
  const Case cases[] = {
      {"another user signed in", "UPDATE auth_session SET user_id = 8",
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
      {"a new sign-in of the same user", "UPDATE auth_session SET logged_in_at = '2025-03-01T00:00:00+00:00'",
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
      {"another device identity", "UPDATE app_meta SET value = '6f1c2a0e-0000-4000-8000-000000000001' "
                                  "WHERE key = 'device_id'",
       "Cambió el equipo durante la descarga del logo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Earlier cases altered the session row, so each one starts from a fresh sign-in.
    sign_in(7, 42, {"setting_system"});
    // Each case holds its answer on a cloud of its own until the change is
    // made; the cloud goes before the pending call, so a failed check cannot
    // leave that call waiting.
    std::future<command::Answer> pending;
    FakeCloud held_cloud;
    exec("UPDATE app_meta SET value = '" + held_cloud.base_url() + "' WHERE key = 'cloud_base_url'");
    held_cloud.script("GET", "/company/logo",
                      FakeReply::json(200, cloud_logo(true, data_url("image/png", png_bytes(20, 20)))).held());
    // The async policy is required: a deferred task would not start until get(), and the wait
    // below would never see its request.
    pending = std::async(std::launch::async, [this] { return call("sync_company_logo"); });
    // Once the request has arrived, the command has already started under the old identity. The
    // change must therefore come after this wait and before the release.
    ASSERT_TRUE(held_cloud.wait_for_requests(1));
    exec(c.change);
    held_cloud.release();
    const command::Answer answer = pending.get();
    EXPECT_FALSE(answer.ok);
    // A refusal is a JSON string, so it is parsed before being compared with the plain text.
    const auto message = json::parse(answer.json);
    ASSERT_TRUE(message.ok()) << answer.json;
    EXPECT_EQ(*message, c.error);
    // The cloud's answer was valid and carried a logo, so an empty column shows that it was
    // dropped and not stored late.
    EXPECT_EQ(stored_logo(), "NULL");
  }
}

// Without a token the cloud is not asked and the stored logo stays, though
// the cloud holds another one it would hand over.
TEST_F(CompanyLogo, SyncNeedsASessionAndAToken) {
  cloud.script("GET", "/company/logo", FakeReply::json(200, cloud_logo(true, data_url("image/png", png_bytes(20, 20)))));
  const std::string kept = data_url("image/png", png_bytes(4, 4));
  exec("UPDATE companies SET logo_url = '" + kept + "' WHERE remote_id = 42");
  // This session has neither permissions nor a token, and the sync answers false without refusing.
  sign_in(7, 42, {}, "");
  EXPECT_EQ(ok("sync_company_logo"), false);
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(stored_logo(), kept);
  exec("DELETE FROM auth_session");
  // A missing session is an error, unlike a missing token, which only means that there is nothing
  // to do.
  EXPECT_EQ(refused("sync_company_logo"), "La sesión de sincronización no está disponible.");
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(stored_logo(), kept);
}

}  // namespace
}  // namespace mq::testing
