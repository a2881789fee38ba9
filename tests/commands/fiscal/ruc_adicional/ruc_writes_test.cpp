/*
 * Drives the creation, editing, deletion and late upload of additional RUCs through the commands,
 * against a scripted fake cloud and a local SQLite database. A creation either takes the id the
 * cloud returns or keeps a negative provisional one; a pending RUC leaves the material for a later
 * upload in app_meta under pending_ruc_ keys. The tests look at both sides: the requests the cloud
 * recorded and the rows left behind. Replies limited by times(1) and provisional ids are used up
 * in call order, so calls within a test cannot be swapped freely. The reading of the upload's
 * answer is tested apart, without a fixture.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "commands/company/company/company.hpp"
#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"
#include "core/text/base64.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/secrets.hpp"
#include "support/failing_statement.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

// Starts signed in, permitted and pointed at the fake cloud, but without a cloud token: until a
// test calls keep_ruc_token, creations are not sent.
class RucWritesTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal failure in the base set-up returns from that function alone; without this check the
    // statements below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    sign_in();
    grant({"setting_system"});
    // The address is stored with a slash at its end, so the uploads also depend on address and
    // path being joined properly.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
         "/', 'x')");
  }
  // The token is stored protected and must go out readable, as the check for "Bearer t.o.k" shows.
  // ASSERT_TRUE leaves this helper alone, not the test that called it.
  void keep_ruc_token() {
    auto stored = platform::protect_secret("t.o.k");
    ASSERT_TRUE(stored.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
         "', 'x')");
  }
  // A valid form that carries several edge inputs at once: a blank point code, an empty address, a
  // .p12 behind a data URL prefix and a logo in bare base64. It names no environment; the stored
  // RUCs show 1.
  static json::Json ruc_form(const std::string& ruc = "0990000000001") {
    return {{"ruc", ruc},
            {"legalName", "Filial SA"},
            {"claveFirma", "frase-secreta"},
            {"claveSri", "portal-secreto"},
            {"codigoEstablecimiento", "2"},
            {"codigoPtoEmision", "  "},
            {"dirMatriz", ""},
            {"p12Data", "data:application/octet-stream;base64,UDEyLWJ5dGVz"},
            {"logoData", "aGVsbG8="},
            {"logoName", "marca.jpg"}};
  }
  json::Json create(json::Json form) { return ok("create_ruc_adicional", {{"args", std::move(form)}}); }
  std::string meta(const std::string& key) { return text_of("SELECT value FROM app_meta WHERE key = '" + key + "'"); }
  // One text for the additional RUCs, each as id:sync_state:is_active:environment, so
  // "-1:pending:0:1" is an inactive pending RUC in environment 1. A null environment would make
  // its row null, and group_concat leaves nulls out.
  std::string ruc_rows() {
    return text_of("SELECT group_concat(r, ' | ') FROM (SELECT remote_id || ':' || sync_state || ':' || is_active || "
                   "':' || invoice_environment AS r FROM issuers_local WHERE issuer_type = 'rucadicional' "
                   "ORDER BY remote_id)");
  }

  static std::string part_of(const RecordedRequest& r, const std::string& name) {
    for (const auto& p : r.parts) {
      if (p.name == name) return p.data;
    }
    return "<none>";
  }
  // The provisional id of the RUC a late upload sent ("1" was created first).
  static std::string provisional_of(const RecordedRequest& r) { return "-" + part_of(r, "ruc"); }

  // As a member it is built before SetUp runs, which already needs its address.
  FakeCloud cloud;
};

TEST_F(RucWritesTest, UploadSendsTheMultipartFormAndStoresTheCloudId) {
  keep_ruc_token();
  cloud.script("POST", "/ruc-adicional", FakeReply::json(201, {{"id", 77}}));
  const auto info = create(ruc_form());
  EXPECT_EQ(info["remote_id"], 77);
  EXPECT_EQ(info["sync_state"], "synced");
  EXPECT_EQ(info["sri_clave_configured"], true);
  EXPECT_EQ(info["invoice_environment"], 1);

  const auto sent = cloud.requests("POST", "/ruc-adicional");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer t.o.k");
  std::vector<std::string> parts;
  // Each part becomes name|filename|content type|data. A plain field has nothing in the middle
  // two, so the portal password reads "claveSri|||portal-secreto".
  for (const auto& p : sent[0].parts) parts.push_back(fmt::format("{}|{}|{}|{}", p.name, p.filename, p.content_type, p.data));
  // The fake lists the parts by name.
  const std::vector<std::string> expected = {
      "claveFirma|||frase-secreta", "claveSri|||portal-secreto", "dirMatriz|||",
      "firmaUrl|firma.p12|application/x-pkcs12|P12-bytes", "invoiceEnvironment|||1", "legalName|||Filial SA",
      "logoUrl|marca.jpg|application/octet-stream|hello", "ruc|||0990000000001"};
  // The whole list is compared, so it also proves what is not sent: the two series codes of the
  // form stay local. Both files arrive decoded, the .p12 without its data URL prefix.
  EXPECT_EQ(parts, expected);
  // The series settings of the cloud id; a blank code writes nothing.
  EXPECT_EQ(meta("fe_establecimiento:rucadicional:77"), "2");
  EXPECT_EQ(count("app_meta", "key = 'fe_pto_emision:rucadicional:77'"), 0);
  EXPECT_EQ(meta("fe_dir_establecimiento:rucadicional:77"), "");
  // No password readable in the file.
  EXPECT_EQ(count("issuers_local", "sri_password LIKE '%portal-secreto%'"), 0);
  // A RUC the cloud has accepted leaves no upload material behind.
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%'"), 0);
}

TEST_F(RucWritesTest, CreationKeepsTheRucPendingWithoutTokenOrAfterARefusal) {
  // An issuer of another type already holds -5, and the first provisional id must be -6: the
  // numbering takes in rows that are not additional RUCs.
  exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, updated_at) "
       "VALUES (-5, 'sridata', '1', 'x', 'x')");
  EXPECT_EQ(create(ruc_form())["remote_id"], -6);  // no token: the cloud is not asked
  EXPECT_TRUE(cloud.requests().empty());
  keep_ruc_token();
  // An id of 12.5 is no whole number, so this success keeps the RUC pending just as the 422 after
  // it does. Each reply serves one creation, which gives -7 and then -8.
  cloud.script("POST", "/ruc-adicional", FakeReply::json(200, {{"id", 12.5}}).times(1));
  cloud.script("POST", "/ruc-adicional", FakeReply::text(422, "<html>").times(1));
  EXPECT_EQ(create(ruc_form())["sync_state"], "pending");
  EXPECT_EQ(create(ruc_form())["remote_id"], -8);
  // The row -5 is not shown, being of type sridata.
  EXPECT_EQ(ruc_rows(), "-8:pending:1:1 | -7:pending:1:1 | -6:pending:1:1");
  // The pass phrase and the .p12 are kept protected; names and logo as sent.
  EXPECT_EQ(meta("pending_ruc_logo:-6"), "aGVsbG8=");
  EXPECT_EQ(meta("pending_ruc_logoname:-6"), "marca.jpg");
  // UDEy is how the form's .p12 begins in base64. The count of 2 that follows shows that the
  // protected values do exist, so the zero here is not owed to missing rows.
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%' AND (value LIKE '%frase-secreta%' OR value LIKE '%UDEy%')"), 0);
  EXPECT_EQ(count("app_meta", "key IN ('pending_ruc_pwd:-6', 'pending_ruc_p12:-6')"), 2);

  // Standalone: synced under a provisional id, never uploaded, no material.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'standalone', 'x')");
  const auto standalone = create(ruc_form());
  EXPECT_EQ(standalone["remote_id"], -9);
  EXPECT_EQ(standalone["sync_state"], "synced");
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%:-9'"), 0);
  // Two requests in all: the first creation had no token, and the standalone one was not sent
  // although a token was kept by then.
  EXPECT_EQ(cloud.requests().size(), 2u);
}

// The files are bounded by the bytes they carry: above, neither the cloud nor
// the database sees the form; at the bound it goes through.
TEST_F(RucWritesTest, FilesAboveTheirSizeAreRefusedBeforeAnythingIsSentOrKept) {
  keep_ruc_token();
  // Creates RUC 40 as the target of the update cases, before the dump and the request count are
  // taken.
  cloud.script("POST", "/ruc-adicional", FakeReply::json(201, {{"id", 40}}).times(1));
  create(ruc_form());
  // Base64 turns 3 bytes into 4 characters, so the text of a file exactly at the bound is a third
  // longer than the bound. The last part of the test would fail if the text were measured instead
  // of the bytes.
  const auto of_bytes = [](std::size_t n) { return text::base64_encode(std::string(n, 'x')); };
  struct Case {
    const char* member;
    std::string data;
    std::string refusal;
  };
  // Each file is one byte over its bound, the first behind a data URL prefix and the second bare.
  const Case cases[] = {
      {"p12Data", "data:application/x-pkcs12;base64," + of_bytes(company::kMaxSignatureFileBytes + 1),
       "El archivo de la firma no puede pesar más de 4 MB."},
      {"logoData", of_bytes(company::kMaxLogoFileBytes + 1), "El logo no puede pesar más de 10 MB."},
  };
  const std::string before = dump({"issuers_local", "app_meta", "remote_mappings"});
  const std::size_t sent = cloud.requests().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // Each case changes one member of a fresh valid form, so the other file cannot be the cause of
    // the refusal.
    json::Json form = ruc_form("0990000000002");
    form[c.member] = c.data;
    EXPECT_EQ(refused("create_ruc_adicional", {{"args", form}}), c.refusal);
    EXPECT_EQ(refused("update_ruc_adicional", {{"remoteId", 40}, {"args", form}}), c.refusal);
    EXPECT_EQ(dump({"issuers_local", "app_meta", "remote_mappings"}), before);
  }
  EXPECT_EQ(cloud.requests().size(), sent);

  cloud.script("PUT", "/ruc-adicional/40", FakeReply::json(200, {{"id", 40}}));
  json::Json at_bound = ruc_form();
  at_bound["p12Data"] = of_bytes(company::kMaxSignatureFileBytes);
  ok("update_ruc_adicional", {{"remoteId", 40}, {"args", at_bound}});
  const auto put = cloud.requests("PUT", "/ruc-adicional/40");
  ASSERT_EQ(put.size(), 1u);
  // The size received shows that the file arrives whole and decoded.
  EXPECT_EQ(part_of(put[0], "firmaUrl").size(), company::kMaxSignatureFileBytes);
}

TEST_F(RucWritesTest, AFailedPendingWriteLeavesNothing) {
  const std::string before = dump({"issuers_local"});
  // Just the pass phrase's key is refused. With no token kept the creation takes the pending path,
  // so the issuer row and any key written before the phrase must vanish with it. The trigger's
  // text comes back at the end of the refusal.
  exec("CREATE TRIGGER fail_pending BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'pending_ruc_pwd:%' "
       "BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  EXPECT_EQ(refused("create_ruc_adicional", {{"args", ruc_form()}}), "Error guardando el RUC pendiente: lleno");
  EXPECT_EQ(dump({"issuers_local"}), before);
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%' OR key LIKE 'fe_%rucadicional%'"), 0);
}

// The answer's read of the stored RUC, the step before the commit, fails:
// the creation or the edit is refused and keeps nothing.
TEST_F(RucWritesTest, AWriteWhoseAnswerCannotBeReadKeepsNothing) {
  create(ruc_form());  // -1, pending
  const std::pair<const char*, json::Json> calls[] = {
      {"create_ruc_adicional", json::Json{{"args", ruc_form()}}},
      {"update_ruc_adicional", json::Json{{"remoteId", -1}, {"args", ruc_form()}}}};
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    // The first run succeeds and counts its steps, reads included; the second fails at index steps
    // - 1, the last one counted. This rests on both runs taking the same number of steps.
    db::WriteFaults counted{.reads = true};
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &counted);
    }
    ok(command, args);
    // Disarmed before the dump, so that nothing else is counted, and before this pass ends,
    // because the armed pointer refers to a local of the loop.
    db::arm_write_faults(nullptr, nullptr);
    // Taken after the counting run, which did store its changes.
    const std::string before = dump({"issuers_local", "app_meta"});
    std::string failed;
    {
      // The block ends the fault before the dump below is read. The failed SQL is copied out
      // first, as it is asked of an object that dies with the block.
      FailingStep failing(database(), counted.steps - 1);
      EXPECT_FALSE(call(command, args).ok);
      failed = failing.failed_sql();
    }
    // Naming the statement proves that the fault struck the answer's read and not some other step.
    EXPECT_NE(failed.find("FROM issuers_local WHERE remote_id = ?1 AND issuer_type = ?2"), std::string::npos)
        << failed;
    EXPECT_EQ(dump({"issuers_local", "app_meta"}), before);
  }
}

TEST_F(RucWritesTest, LateUploadMovesTheRowMapsItAndNeverReusesTheId) {
  // The RUC numbers 1, 2 and 3 mirror the provisional ids -1, -2 and -3. A recorded request thus
  // tells which row it uploaded, whatever order the uploads took.
  create(ruc_form("1"));
  create(ruc_form("2"));
  create(ruc_form("3"));
  EXPECT_EQ(ok("retry_pending_ruc_uploads"), 0);  // no token
  keep_ruc_token();
  // The second of the three uploads fails. The third must still be tried, and the answer counts
  // successes: 2.
  cloud.script("POST", "/ruc-adicional", FakeReply::json(200, {{"id", 100}}).times(1));
  cloud.script("POST", "/ruc-adicional", FakeReply::json(500, {{"message", "caido"}}).times(1));
  cloud.script("POST", "/ruc-adicional", FakeReply::json(200, {{"id", 300}}).times(1));
  EXPECT_EQ(ok("retry_pending_ruc_uploads"), 2);
  const auto sent = cloud.requests("POST", "/ruc-adicional");
  ASSERT_EQ(sent.size(), 3u);
  // The stored material goes up readable; the portal password stays local.
  EXPECT_EQ(part_of(sent[0], "firmaUrl"), "P12-bytes");
  EXPECT_EQ(part_of(sent[0], "claveFirma"), "frase-secreta");
  EXPECT_EQ(part_of(sent[0], "claveSri"), "<none>");
  const std::string failed = provisional_of(sent[1]);
  EXPECT_EQ(count("issuers_local", "sync_state = 'pending' AND remote_id = " + failed), 1);
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%:" + failed + "'"), 4);  // no file name was given
  // The same 4 over all RUCs: the two uploads that succeeded cleared their own material.
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%'"), 4);
  // Each mapping reads provisional>cloud@company, for instance "-1>100@1" if RUC 1 went up first.
  EXPECT_EQ(text_of("SELECT group_concat(local_id || '>' || remote_id || '@' || empresa_id, ' ') FROM "
                    "(SELECT * FROM remote_mappings WHERE entity_type = 'rucadicional' ORDER BY remote_id)"),
            fmt::format("{}>100@1 {}>300@1", provisional_of(sent[0]), provisional_of(sent[2])));
  // The freed ids are not handed out again.
  exec("DELETE FROM app_meta WHERE key = 'sync_mode'");
  // Without a token the next creation needs a provisional id again. One negative row is left,
  // perhaps -2, below which -3 would be next; the expected -4 shows that ids already given up
  // still count.
  exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
  EXPECT_EQ(create(ruc_form("4"))["remote_id"], -4);
}

// The upload's answer: an id only from a success that names one that fits;
// a refusal always says something after its status.
TEST(RucUploadAnswer, AnIdFromASuccessAndARefusalThatSaysSomething) {
  struct Case {
    const char* label;
    std::uint16_t status;
    std::string body;
    std::optional<std::int64_t> id;
    std::string error;
  };
  // 18446744073709551615 fits an unsigned 64-bit number but not the signed id; converted, it would
  // become -1, which looks like a provisional id. A message made of zero-width characters counts
  // as blank, and a web page is not quoted in the refusal.
  const Case cases[] = {
      {"created", 201, R"({"id":12})", 12, ""},
      {"id too large", 200, R"({"id":18446744073709551615})", std::nullopt, "La nube no devolvió el id del RUC."},
      {"id as text", 200, R"({"id":"12"})", std::nullopt, "La nube no devolvió el id del RUC."},
      {"refusal with a message", 422, R"({"message":"RUC repetido"})", std::nullopt, "Error 422: RUC repetido"},
      {"message of zero-width characters", 422, "{\"message\":\"\u200b\ufeff\"}", std::nullopt,
       "Error 422: Error desconocido"},
      {"web page", 502, "<html>caído</html>", std::nullopt, "Error 502: Error desconocido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = ruc_adicional::detail::read_ruc_upload_answer(c.status, c.body);
    // The expected id decides which side is read; the fatal ASSERT before each keeps the test from
    // reading the side the result does not hold.
    if (c.id) {
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(*read, *c.id);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

TEST_F(RucWritesTest, ConcurrentCreationsGetDistinctIds) {
  std::vector<std::future<command::Answer>> calls;
  // No token is kept, so all four calls ask for a provisional id at once. Two of them settling on
  // the same number would break the list below.
  for (int i = 0; i < 4; ++i) {
    calls.push_back(start_call(app().dispatcher(), app().shell(), "create_ruc_adicional",
                               json::Json({{"args", ruc_form()}})));
  }
  // Waits for each call before the rows are read. Which call got which id is left open.
  for (auto& c : calls) EXPECT_TRUE(c.get().ok);
  EXPECT_EQ(ruc_rows(), "-4:pending:1:1 | -3:pending:1:1 | -2:pending:1:1 | -1:pending:1:1");
}

TEST_F(RucWritesTest, UpdateAndDeleteFollowTheRowsState) {
  keep_ruc_token();
  // The 503 leaves the first RUC pending as -1, and the second becomes 40. From then on the cloud
  // answers 500 to both the edit and the deletion of 40.
  cloud.script("POST", "/ruc-adicional", FakeReply::status(503).times(1));
  cloud.script("POST", "/ruc-adicional", FakeReply::json(200, {{"id", 40}}).times(1));
  cloud.script("PUT", "/ruc-adicional/40", FakeReply::status(500));
  cloud.script("DELETE", "/ruc-adicional/40", FakeReply::status(500));
  create(ruc_form());  // -1, pending
  create(ruc_form());  // 40
  const std::string before = dump({"issuers_local", "app_meta"});
  // An unknown id is refused locally: no row changes and no PUT leaves.
  EXPECT_EQ(refused("update_ruc_adicional", {{"remoteId", 99}, {"args", ruc_form()}}), "RUC adicional no encontrado.");
  EXPECT_EQ(dump({"issuers_local", "app_meta"}), before);
  EXPECT_TRUE(cloud.requests("PUT", "/ruc-adicional/99").empty());

  json::Json form = ruc_form();
  form["claveSri"] = "  ";
  form["comercialName"] = nullptr;
  form["p12Data"] = "bmV3";
  form["logoData"] = "b3Ry";
  const auto updated = ok("update_ruc_adicional", {{"remoteId", -1}, {"args", form}});
  EXPECT_EQ(updated["sri_clave_configured"], true);  // a blank password leaves it
  EXPECT_EQ(meta("pending_ruc_logo:-1"), "aGVsbG8=");  // the logo of the creation stays
  // The PUT is answered with 500, yet the edit succeeds: a cloud failure does not refuse the edit
  // of a synced RUC.
  EXPECT_EQ(ok("update_ruc_adicional", {{"remoteId", 40}, {"args", form}})["remote_id"], 40);
  EXPECT_EQ(cloud.requests("PUT", "/ruc-adicional/40").size(), 1u);

  // The flag is set by SQL to bring the RUC into the one state in which its deletion is refused.
  exec("UPDATE issuers_local SET is_default = 1 WHERE remote_id = 40");
  const std::string with_default = dump({"issuers_local", "app_meta"});
  EXPECT_EQ(refused("delete_ruc_adicional", {{"remoteId", 40}}),
            "No se puede eliminar el emisor predeterminado. Primero asigna otro como predeterminado.");
  EXPECT_EQ(refused("delete_ruc_adicional", {{"remoteId", 98}}), "RUC adicional no encontrado.");
  EXPECT_EQ(dump({"issuers_local", "app_meta"}), with_default);
  exec("UPDATE issuers_local SET is_default = 0 WHERE remote_id = 40");
  EXPECT_EQ(ok("delete_ruc_adicional", {{"remoteId", 40}}), nullptr);
  // One request in all: the deletion refused while 40 was the default sent none, and the 500 did
  // not stop the local one.
  EXPECT_EQ(cloud.requests("DELETE", "/ruc-adicional/40").size(), 1u);
  EXPECT_EQ(ok("delete_ruc_adicional", {{"remoteId", -1}}), nullptr);
  // Deleting a pending RUC removes its upload material as well.
  EXPECT_EQ(count("app_meta", "key LIKE 'pending_ruc_%'"), 0);
  // Deletion keeps the rows and clears is_active, the third figure; sync_state stays as it was.
  EXPECT_EQ(ruc_rows(), "-1:pending:0:1 | 40:synced:0:1");
  // A deleted RUC counts as not found, so a second deletion is refused although the row is still
  // there.
  EXPECT_EQ(refused("delete_ruc_adicional", {{"remoteId", -1}}), "RUC adicional no encontrado.");
}

// The RUC is read before anything is sent or written: a read that fails
// refuses with what it read and leaves the rows as they were.
TEST_F(RucWritesTest, AnUpdateWhoseIssuerCannotBeReadRefusesNamingIt) {
  keep_ruc_token();
  cloud.script("POST", "/ruc-adicional", FakeReply::json(200, {{"id", 40}}));
  create(ruc_form());
  const std::string before = dump({"issuers_local", "app_meta"});
  std::string sentence;
  {
    // Fails the statement that holds this text, and just while the block lasts: the dump after it
    // has to read issuers_local again.
    FailingStatement failing(database(), "FROM issuers_local WHERE remote_id = ?1 AND issuer_type = ?2");
    sentence = refused("update_ruc_adicional", {{"remoteId", 40}, {"args", ruc_form()}});
  }
  EXPECT_EQ(sentence, std::string("Error leyendo el emisor: ") + db::kWriteFaultMessage);
  EXPECT_EQ(dump({"issuers_local", "app_meta"}), before);
  EXPECT_TRUE(cloud.requests("PUT", "/ruc-adicional/40").empty());
}

// A cashier signed in by PIN neither sends nor keeps anything, also with a
// cloud token; an administrator creates, updates and deletes.
TEST_F(RucWritesTest, WritesNeedTheSettingsPermission) {
  keep_ruc_token();
  // The first creation gets 40, the id the update and delete cases name; later ones get 41.
  cloud.script("POST", "/ruc-adicional", FakeReply::json(201, {{"id", 40}}).times(1));
  cloud.script("POST", "/ruc-adicional", FakeReply::json(201, {{"id", 41}}));
  cloud.script("PUT", "/ruc-adicional/40", FakeReply::json(200, {{"id", 40}}));
  cloud.script("DELETE", "/ruc-adicional/40", FakeReply::status(204));
  struct Case {
    const char* command;
    json::Json args;
  };
  const Case cases[] = {
      {"create_ruc_adicional", {{"args", ruc_form("0990000000002")}}},
      {"update_ruc_adicional", {{"remoteId", 40}, {"args", ruc_form()}}},
      {"delete_ruc_adicional", {{"remoteId", 40}}},
  };
  sign_in_by_pin(10, "admin", "111111");
  create(ruc_form());
  ASSERT_EQ(ruc_rows(), "40:synced:1:1");

  sign_in_by_pin(30, "cashier", "333333");
  const std::string before = dump({"issuers_local", "app_meta", "remote_mappings"});
  // Counted after the administrator's creation, so the cashier's calls must add nothing to it.
  const std::size_t sent = cloud.requests().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(refused(c.command, c.args), "No tienes permiso para modificar la configuración de la empresa.");
    EXPECT_EQ(dump({"issuers_local", "app_meta", "remote_mappings"}), before);
  }
  EXPECT_EQ(cloud.requests().size(), sent);

  sign_in_by_pin(10, "admin", "111111");
  // The order of the cases matters here: the update needs 40 active, and the deletion comes last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ok(c.command, c.args);
  }
  // One request for each case: POST, PUT and DELETE.
  EXPECT_EQ(cloud.requests().size(), sent + 3);
  EXPECT_EQ(ruc_rows(), "40:synced:0:1 | 41:synced:1:1");
}

}  // namespace
}  // namespace mq::testing
