// The support key's registration as the fake cloud receives it: the entry
// stored before the request, confirmed only by "registered": true, an entry
// of another installation left alone, and the answers that only warn.
#include "remote_support/key_registration.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/json/writer.hpp"
#include "db/db_test_support.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "remote_support/support_keys.hpp"

namespace mq::remote_support {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;

// Runs register_support_key against a fake cloud and judges each call by what it leaves behind:
// the requests the cloud recorded, the entry in the store and the warnings logged. The fixture's
// context points at a temporary data folder and at the fake server, while stored() and store() use
// the key store directly, so a test can plant an entry first and read the result without going
// through the registration. Tests that loop over cases share one folder and one request log, so
// they reset the folder, overwrite the entry or compare counts.
constexpr std::int64_t kRegisteringCompany = 7;
constexpr const char* kRegisteringToken = "eyJ.registration.token";
constexpr const char* kStoredKey = "StoredKeyStoredKeyStoredKeyStoredKeyStored1";

class KeyRegistrationTest : public ::testing::Test {
 protected:
  // Built afresh on each call. The context's own key fields stay unset, because the registration
  // takes the key from the store or creates one.
  SupportContext context() const {
    SupportContext ctx;
    ctx.empresa_id = kRegisteringCompany;
    ctx.device_id = "device-7";
    ctx.base_url = cloud.base_url();
    ctx.data_dir = m_home.path() / "data";
    ctx.access_token = kRegisteringToken;
    return ctx;
  }
  // Returns a value, so it cannot use ASSERT_*, which needs a void function. A failed read is
  // recorded here and comes back as no entry, which then stops the caller at its own ASSERT_TRUE.
  std::optional<Entry> stored() const {
    auto entry = support_key_for_company(context().data_dir, kRegisteringCompany);
    EXPECT_TRUE(entry.ok());
    return entry.ok() ? *entry : std::nullopt;
  }
  // A failed ASSERT leaves this helper, not the test that called it; the test is marked failed but
  // runs on.
  void store(const Entry& entry) const {
    ASSERT_TRUE(store_support_key(context().data_dir, kRegisteringCompany, entry).ok());
  }
  std::vector<testing::RecordedRequest> sent() const { return cloud.requests("POST", "/support/key"); }

  // Must stay above m_config, whose initialiser uses this path: members are built in declaration
  // order and destroyed in reverse.
  testing::TempDir m_home;
  testing::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home.path() / "config").string()};
  testing::FakeCloud cloud;
};

TEST_F(KeyRegistrationTest, NewKeysAreRandomBase64UrlOf43Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const auto key = new_support_key();
    ASSERT_TRUE(key);
    // Unpadded base64url of 32 bytes has this length: 256 bits at 6 bits a character is 42.7,
    // rounded up to 43.
    EXPECT_EQ(key->size(), 43u);
    // The alphabet has no "=", "+" or "/", so padding or plain base64 would fail here.
    EXPECT_EQ(key->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *key;
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST_F(KeyRegistrationTest, AFirstKeyIsStoredUnconfirmedBeforeItsRequestAndConfirmedOnlyByTrue) {
  struct Case {
    const char* label;
    FakeReply reply;
    bool confirmed;
  };
  // Confirmation needs both status 200 and a JSON true: the text "true" fails on its type, and the
  // 201 fails although its body is right.
  const Case cases[] = {
      {"registered true", FakeReply::json(200, {{"registered", true}}), true},
      {"registered false", FakeReply::json(200, {{"registered", false}}), false},
      {"registered as text", FakeReply::json(200, {{"registered", "true"}}), false},
      {"another 2xx", FakeReply::json(201, {{"registered", true}}), false},
      {"server error", FakeReply::status(500), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the key of the previous case would still be stored and would be sent with
    // "current_key", which the expected body below does not have.
    fs::remove_all(context().data_dir);
    std::optional<Entry> at_request;
    // The handler runs while the request is being answered, so at_request holds what the store
    // contained before any reply came. It captures this pass's locals by reference, so each pass
    // has to install its own handler before it registers.
    cloud.route("POST", "/support/key", [&](const testing::RecordedRequest&) {
      at_request = stored();
      return c.reply;
    });
    const std::size_t before = sent().size();
    register_support_key(context(), cloud::shared_http_client());
    ASSERT_EQ(sent().size(), before + 1);
    const auto request = sent().back();
    ASSERT_TRUE(at_request);
    EXPECT_FALSE(at_request->confirmed);
    EXPECT_EQ(at_request->device_id, "device-7");
    EXPECT_EQ(at_request->base_url, cloud.base_url());
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kRegisteringToken);
    // Comparing the whole serialised body also proves that a first key goes out without
    // "current_key".
    EXPECT_EQ(json::write_value(request.json()), json::write_value({{"empresa_id", kRegisteringCompany},
                                                                    {"device_id", "device-7"},
                                                                    {"key", at_request->key}}));
    const auto after = stored();
    ASSERT_TRUE(after);
    // The reply may change the confirmation but not the key: a new key at this point would differ
    // from the one the cloud was given.
    EXPECT_EQ(after->key, at_request->key);
    EXPECT_EQ(after->confirmed, c.confirmed);
  }
}

TEST_F(KeyRegistrationTest, AStoredKeyIsSentAgainAsTheCurrentKeyWhenItsInstallationMatches) {
  cloud.script("POST", "/support/key", FakeReply::json(200, {{"registered", true}}));
  // The stored address differs by a trailing "/" only: the same service.
  store({kStoredKey, "device-7", cloud.base_url() + "/", "2026-01-01T00:00:00+00:00", false});
  register_support_key(context(), cloud::shared_http_client());
  ASSERT_EQ(sent().size(), 1u);
  // A key already in the store is sent twice, as "key" and as "current_key"; a first key has just
  // "key".
  EXPECT_EQ(json::write_value(sent()[0].json()), json::write_value({{"empresa_id", kRegisteringCompany},
                                                                    {"device_id", "device-7"},
                                                                    {"key", kStoredKey},
                                                                    {"current_key", kStoredKey}}));
  const auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->key, kStoredKey);
  EXPECT_TRUE(after->confirmed);
  // The new time depends on the clock, so the test checks just that the planted one was replaced.
  EXPECT_NE(after->registered_at, "2026-01-01T00:00:00+00:00");
}

TEST_F(KeyRegistrationTest, AnEntryOfAnotherInstallationIsNeitherSentNorChanged) {
  cloud.script("POST", "/support/key", FakeReply::json(200, {{"registered", true}}));
  struct Case {
    const char* label;
    std::string device;
    std::string base;
  };
  // Each case differs in one field, so either mismatch is enough to stop the registration. The
  // added "/v2" is a different address, unlike the lone trailing "/" accepted in the test above.
  const Case cases[] = {
      {"other device", "device-8", cloud.base_url()},
      {"other address", "device-7", cloud.base_url() + "/v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Planted as confirmed, so that the last check of the loop would notice an entry reset to
    // unconfirmed.
    const Entry theirs{kStoredKey, c.device, c.base, "2026-01-01T00:00:00+00:00", true};
    store(theirs);
    testing::LogCapture log;
    register_support_key(context(), cloud::shared_http_client());
    // Covers the requests of the earlier pass too, since none is expected in either case.
    EXPECT_TRUE(sent().empty());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "app_lib::support_keys");
    EXPECT_EQ(lines[0].message, "[support] SUPPORT_KEY_CONTEXT_MISMATCH");
    const auto after = stored();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->device_id, theirs.device_id);
    EXPECT_EQ(after->base_url, theirs.base_url);
    EXPECT_TRUE(after->confirmed);
  }
}

TEST_F(KeyRegistrationTest, RefusalsOnlyWarnAndNeverCarryTheKey) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::vector<std::string> warnings;
  };
  // A 404 leaves the key unconfirmed like the others but logs nothing.
  const Case cases[] = {
      {"401", FakeReply::status(401), {"[support] SUPPORT_AUTH_FAILED"}},
      {"403", FakeReply::status(403), {"[support] SUPPORT_AUTH_FAILED"}},
      {"409", FakeReply::json(409, {{"error", "exists"}}), {"[support] SUPPORT_KEY_EXISTS"}},
      {"404", FakeReply::status(404), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(context().data_dir);
    cloud.script("POST", "/support/key", c.reply.times(1));
    testing::LogCapture log;
    register_support_key(context(), cloud::shared_http_client());
    // The full text of each message is compared, so a key added to a warning would fail here.
    EXPECT_EQ(log.messages(), c.warnings);
    for (const auto& line : log.lines()) EXPECT_EQ(line.target, "app_lib::support_keys");
    // The key was stored before the request, and a refusal does not remove it.
    const auto after = stored();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->confirmed);
  }
}

TEST_F(KeyRegistrationTest, AStoreThatCannotBeReadSendsNothing) {
  fs::create_directories(context().data_dir);
  { std::ofstream(context().data_dir / kSupportKeysFile) << "{not json"; }
  cloud.script("POST", "/support/key", FakeReply::json(200, {{"registered", true}}));
  register_support_key(context(), cloud::shared_http_client());
  // The entry has to be stored before its request, so a store that cannot be read ends the
  // registration before anything is sent, even with a successful reply waiting.
  EXPECT_TRUE(sent().empty());
}

TEST_F(KeyRegistrationTest, NoAnswerChangesNothing) {
  auto ctx = context();
  ctx.base_url = testing::FakeCloud::refused_base_url();
  register_support_key(ctx, cloud::shared_http_client());
  const auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->confirmed);
  // The entry keeps the address that was tried and stays unconfirmed, so a later call with the
  // same context finds a matching installation and can send the key again.
  EXPECT_EQ(after->base_url, ctx.base_url);
}

}  // namespace
}  // namespace mq::remote_support
