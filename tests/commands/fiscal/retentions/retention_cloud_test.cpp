/*
 * Runs create_sale_retention and sync_tax_codes against a scripted fake cloud and compares the
 * answers, the requests sent and the database rows. SetUp signs in, grants permissions and points
 * cloud_base_url at the fake; a test then adds a token with keep_token and a sale with
 * add_cloud_sale where the command needs them. Replies must be scripted before the call that uses
 * them, and those marked times(1) are used up in the order they were added. Creating a voucher
 * leaves the local sale and retention tables as they were, while the code download changes
 * tax_codes_local as a whole or not at all.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/fake_cloud.hpp"
#include "platform/secrets.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

class RetentionCloudTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // looked for here before the database is used.
    if (HasFatalFailure()) return;
    sign_in();
    grant({"sales_retention_manage", "record_view"});
    // The document services live beside the sync path, which is dropped.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
         "/desktop-sync/v1/', 'x')");
  }
  // The row holds the protected form of the token, while the tests expect "Bearer a.b.c" in the
  // header, so the command has to recover the plain text. The function is void because ASSERT_TRUE
  // returns from it, which keeps a failed result from being dereferenced.
  void keep_token() {
    auto stored = platform::protect_secret("a.b.c");
    ASSERT_TRUE(stored.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
         "', 'x')");
  }
  // The amounts agree with each other: 86.96 net plus 13.04 tax is the 100 of the total. `columns`
  // is pasted after SET, so it must be valid SQL assignments; when empty the UPDATE is skipped, as
  // SET with nothing after it would not parse.
  void add_cloud_sale(const std::string& id, const std::string& columns) {
    exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, sub_total, tax_net, "
                     "grand_total, date, created_at, updated_at) VALUES ('{}', 1, 7, 2, 0, 86.96, 13.04, 100, "
                     "'2025-02-27T21:10:00+00:00', 'x', 'x')",
                     id));
    if (!columns.empty()) exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", columns, id));
  }
  // The value is the test's choice and is not worked out from the base: 1.75% of 86.96 would be
  // 1.52, while the cases pass 1, 0.125 or 0.5.
  static json::Json retention_line(std::int64_t code, double value) {
    return {{"tax_code_id", code}, {"base", 86.96}, {"percentage", 1.75}, {"value", value}};
  }

  // gtest builds a new fixture for each test, so scripted replies and recorded requests do not
  // carry over from one test to the next.
  FakeCloud cloud{"/api"};
};

TEST_F(RetentionCloudTest, CreateRefusesBeforeAnyRequest) {
  add_cloud_sale("abcdef1234567", "");
  add_cloud_sale("pushed", "remote_id = 55");
  const json::Json one = json::Json::array({retention_line(3, 1)});
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  // Each row gets past the checks of the rows above it. The first one also names an unknown sale,
  // so its message shows that the lines are checked before the sale is looked up; the last has a
  // remote id and lacks just the token.
  const Case cases[] = {
      {"no lines", {{"saleLocalId", "nope"}, {"income", json::Json::array()}, {"iva", json::Json::array()}},
       "Agregue al menos una línea de retención."},
      {"unknown", {{"saleLocalId", "nope"}, {"income", one}, {"iva", json::Json::array()}}, "Venta no encontrada"},
      {"never pushed", {{"saleLocalId", "abcdef1234567"}, {"income", one}, {"iva", json::Json::array()}},
       "La venta aún no está sincronizada con la nube."},
      {"no token", {{"saleLocalId", "pushed"}, {"income", one}, {"iva", json::Json::array()}},
       "No hay conexión con la nube. La creación de retención requiere internet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("create_sale_retention", c.args), c.error);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(RetentionCloudTest, CreatePostsTheVoucherAndAnswersTheConfirmation) {
  keep_token();
  // A doc_name of blanks and a NULL remote_ref leave no number to send, so the first eight
  // characters of the local id stand in: abcdef1234567 goes as abcdef12.
  add_cloud_sale("abcdef1234567", "remote_id = 55, doc_name = '  ', remote_ref = NULL");
  const std::string before = dump({"sales", "sale_retentions_local", "sale_retention_lines_local"});
  // Four one-shot replies for four calls: success without a message gives the default text, a
  // message is passed on, success false is a refusal even with status 200, and a message that is
  // not text gives way to a general one with the status.
  cloud.script("POST", "/Retention/store", FakeReply::json(200, {{"success", true}}).times(1));
  cloud.script("POST", "/Retention/store", FakeReply::json(200, {{"message", "Registrada"}}).times(1));
  cloud.script("POST", "/Retention/store", FakeReply::json(200, {{"success", false}, {"error", "Duplicada"}}).times(1));
  cloud.script("POST", "/Retention/store", FakeReply::json(401, {{"message", 5}}).times(1));
  const json::Json args = {{"saleLocalId", "abcdef1234567"},
                           {"income", {retention_line(3, 0.125)}},
                           {"iva", {retention_line(9, 0.5)}}};
  EXPECT_EQ(ok("create_sale_retention", args), "Retención creada correctamente");
  EXPECT_EQ(ok("create_sale_retention", args), "Registrada");
  EXPECT_EQ(refused("create_sale_retention", args), "Duplicada");
  EXPECT_EQ(refused("create_sale_retention", args), "La nube rechazó la solicitud (401)");

  const auto sent = cloud.requests("POST", "/Retention/store");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer a.b.c");
  // Every amount by the money rule: the line's 0.125 goes as 0.13, which the
  // total of 0.63 is made of.
  const json::Json expected = json::Json::parse(R"({
    "accessKey":"abcdef12","dateInvoice":"2025-02-27","dateRetention":"2025-03-01","documentNumber":"abcdef12",
    "iva":13.04,"ivaExempt":13.04,"listIncomeWithholdings":[{"codigo":3,"retentionPor":1.75,"subTotalBase0":0,
    "subTotalDif0":86.96,"valueIncome":0.13}],"listIvaWithholdings":[{"codigo":9,"retentionIva15":86.96,
    "retentionPor":1.75,"valueIncome":0.5}],"netoPayment":99.37,"noObjTax":0,"subTotal0":0,"subTotalDif0":86.96,
    "total":100.0,"totalRetention":0.63,"transaction_id":55})");
  // The net payment is 100 - 0.63 = 99.37, and the sale's remote_id goes out as transaction_id.
  // The arguments hold no retention date, so the command supplies it.
  EXPECT_EQ(sent[0].json(), expected);
  // Two accepted and two refused calls have left the local tables alike: the voucher is not
  // recorded here.
  EXPECT_EQ(dump({"sales", "sale_retentions_local", "sale_retention_lines_local"}), before);

  // The number is the document name, else the remote reference even when blank.
  exec("UPDATE sales SET remote_ref = ''");
  // Without times(1) this reply serves both calls below. An empty object with status 200 still
  // counts as success.
  cloud.script("POST", "/Retention/store", FakeReply::json(200, json::Json::object()));
  ok("create_sale_retention", args);
  exec("UPDATE sales SET doc_name = 'FAC-001-001-9'");
  ok("create_sale_retention", args);
  const auto later = cloud.requests("POST", "/Retention/store");
  // The recorder still holds the first four requests, so the new ones are at 4 and 5; the size is
  // asserted first because those indexes are read next.
  ASSERT_EQ(later.size(), 6u);
  EXPECT_EQ(later[4].json()["documentNumber"], "");
  EXPECT_EQ(later[5].json()["accessKey"], "FAC-001-001-9");
}

TEST_F(RetentionCloudTest, TaxCodesDownloadAllOrNothing) {
  EXPECT_EQ(refused("sync_tax_codes"), "No hay conexión con la nube para sincronizar códigos.");
  keep_token();
  // Id 1 is also in the download and must be overwritten; id 99 is not and must survive untouched.
  exec("INSERT INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) "
       "VALUES (1, 'viejo', 1, 'renta', 'Viejo', 'x'), (99, 'queda', 2, 'iva', 'Queda', 'x')");
  // The odd entries fix the decoding: a percentage sent as text is read as a number, "doce"
  // becomes 0, and a missing type or name becomes an empty string. An id of 5.0, an id sent as
  // text and a missing id are skipped, so three of the six entries count.
  const json::Json data = json::Json::parse(R"([
    {"id":1,"code":"303","percentage":10,"type":"renta","name":"Honorarios"},
    {"id":2,"code":"725","percentage":"12.5","type":"iva"},
    {"id":3,"code":"x","percentage":"doce"},
    {"id":5.0,"code":"skipped"},{"id":"6","code":"skipped"},{"code":"skipped"}])");
  // The 500 reply carries both fields and shows that error wins over message. A 200 that is not
  // JSON yields 0 codes and no refusal. The last reply has no limit, since both the failing and
  // the good download use it.
  cloud.script("GET", "/Retention/ActiveTaxCodes", FakeReply::json(401, {{"message", "Token vencido"}}).times(1));
  cloud.script("GET", "/Retention/ActiveTaxCodes",
               FakeReply::json(500, {{"message", "m"}, {"error", "Fallo interno"}}).times(1));
  cloud.script("GET", "/Retention/ActiveTaxCodes", FakeReply::text(200, "<html>").times(1));
  cloud.script("GET", "/Retention/ActiveTaxCodes", FakeReply::json(200, {{"data", data}}));
  EXPECT_EQ(refused("sync_tax_codes"), "Token vencido (401)");
  EXPECT_EQ(refused("sync_tax_codes"), "Fallo interno (500)");
  EXPECT_EQ(ok("sync_tax_codes"), 0);

  const std::string before = dump({"tax_codes_local"});
  // Id 3 comes after 1 and 2 in the answer, so the abort strikes a download that has other rows to
  // store; the equal dump shows that none of them stays.
  exec("CREATE TRIGGER fail_code BEFORE INSERT ON tax_codes_local WHEN NEW.remote_id = 3 "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  EXPECT_EQ(refused("sync_tax_codes"), "Error guardando el código de retención: sin espacio");
  EXPECT_EQ(dump({"tax_codes_local"}), before);
  exec("DROP TRIGGER fail_code");

  EXPECT_EQ(ok("sync_tax_codes"), 3);
  // Downloaded rows carry the current time, while row 99 keeps its 'x', so the update did not
  // reach it.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || code || ':' || percentage || ':' || type || ':' || "
                    "name || ':' || updated_at, ' | ') FROM (SELECT * FROM tax_codes_local ORDER BY remote_id)"),
            fmt::format("1:303:10.0:renta:Honorarios:{0} | 2:725:12.5:iva::{0} | 3:x:0.0:::{0} | 99:queda:2.0:iva:Queda:x",
                        kNowText));
  EXPECT_EQ(cloud.requests().back().header("authorization"), "Bearer a.b.c");
}

TEST_F(RetentionCloudTest, TaxCodesAnsweredAfterASessionChangeWriteNothing) {
  keep_token();
  cloud.script("GET", "/Retention/ActiveTaxCodes",
               FakeReply::json(200, {{"data", {{{"id", 1}, {"code", "303"}, {"percentage", 1}}}}}).held());
  // The call runs in the background with its reply held. The session may change once the request
  // has arrived and before the release; in another order the answer would not straddle the change.
  auto pending = start_call(app().dispatcher(), app().shell(), "sync_tax_codes");
  ASSERT_TRUE(cloud.wait_for_requests(1));
  sign_in(2, kUser);
  cloud.release();
  const auto answer = pending.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(json::Json::parse(answer.json),
            "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.");
  EXPECT_EQ(count("tax_codes_local"), 0);
}

}  // namespace
}  // namespace mq::testing
