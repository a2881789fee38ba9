// The support context built from the open database, the installation recorded
// for the active file, and the start-up's check of the support-key store.
#include "commands/support/support/support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "cloud/base_url.hpp"
#include "core/db/database.hpp"
#include "device_identity/device_identity.hpp"
#include "startup/startup_steps.hpp"
#include "support/app_fixture.hpp"
#include "support/file_text.hpp"
#include "remote_support/support_keys.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"

namespace mq::support {
namespace {

namespace fs = std::filesystem;
using remote_support::SupportContext;

// Every key these tests store has this one text, so two contexts can differ by device, address or
// confirmed flag, but never by the key itself.
constexpr const char* kSupportKey = "S0pp0rtK3yS0pp0rtK3yS0pp0rtK3yS0pp0rtK3yS0p";

// The helpers set the inputs of a support context by hand: rows in the open database and an entry
// in the key store of its data folder. Those that use the database hold its lock for their own
// body only, so it is free again when a test goes on to the code it checks.
class SupportContextTest : public testing::AppFixture {
 protected:
  // A failed ASSERT leaves only this helper, not the calling test: a bad statement is reported
  // with its SQL and the test runs on.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // The row id is fixed at 1, so a later call replaces the session: sign_in(0) and then
  // sign_in(12) leave company 12. The token goes into the SQL as it is and must hold no single
  // quote.
  void sign_in(std::int64_t company, const std::string& token = "eyJ.a.b") {
    exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
         "user_email) VALUES (1, 41, " +
         std::to_string(company) + ", '" + token + "', '2026-01-01T00:00:00+00:00', 'U', 'u@x')");
  }
  // The first call may create the id and write it to the database. ASSERT cannot be used in a
  // function that returns a value, so a failure is noted and an empty string returned.
  std::string device_id() {
    auto guard = database().lock();
    auto id = device_identity::get_or_create_device_id(guard.conn());
    EXPECT_TRUE(id.ok() && *id);
    return id.ok() && *id ? **id : std::string();
  }
  std::string base_url() {
    auto guard = database().lock();
    return cloud::resolve_cloud_base_url(guard.conn()).value();
  }
  // The key goes to the data folder, not to the database. Storing again for the same company
  // replaces the earlier key, which lets a loop try one device and address after another.
  void store_key(std::int64_t company, const std::string& device, const std::string& base, bool confirmed) {
    ASSERT_TRUE(remote_support::store_support_key(database().data_dir(), company,
                                                {kSupportKey, device, base, "2026-01-01T00:00:00+00:00", confirmed})
                    .ok());
  }
  // Looks through the steps of both start-up points for one with this name. There is no step to
  // refer to when none matches, so the failure is recorded first, to get the name printed, and the
  // program then stops.
  const startup::StartupStep& step(const std::string& name) {
    for (auto point : {startup::StepPoint::DatabaseOpened, startup::StepPoint::DeviceIdentified}) {
      for (const auto* s : app().steps.at(point)) {
        if (s->name == name) return *s;
      }
    }
    ADD_FAILURE() << "no step " << name;
    std::abort();
  }
};

TEST_F(SupportContextTest, TheContextNeedsACompanyAndNoTerminalRole) {
  EXPECT_FALSE(current_support_context(database()));  // nobody signed in
  sign_in(0);
  EXPECT_FALSE(current_support_context(database()));
  sign_in(12);
  struct Case {
    const char* role;  // nullptr: no row
    bool built;
  };
  // The role is compared exactly: "terminal" gives no context, while "Terminal", an empty role and
  // a missing row all give one.
  const Case cases[] = {{nullptr, true}, {"server", true}, {"", true}, {"terminal", false}, {"Terminal", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role ? c.role : "(none)");
    // Clears the row of the case before, so that the nullptr case really has none and the plain
    // INSERT meets no existing key.
    exec("DELETE FROM app_meta WHERE key = 'device_role'");
    if (c.role) {
      exec(std::string("INSERT INTO app_meta (key, value, updated_at) VALUES ('device_role', '") + c.role +
           "', '2026-01-01T00:00:00+00:00')");
    }
    EXPECT_EQ(current_support_context(database()).has_value(), c.built);
  }
}

// What the context is built from is read honestly: an unreadable role,
// company or device id gives no context, never one for company 0 or for a
// device id made up for it.
TEST_F(SupportContextTest, AnUnreadableRoleCompanyOrDeviceGivesNoContext) {
  sign_in(12);
  // Shows that a context can be built before anything is broken, so a missing one in the loop
  // comes from the break.
  ASSERT_TRUE(current_support_context(database()));
  struct Case {
    const char* label;
    const char* breaks;
    const char* mends;
  };
  // A renamed column makes a query that names it fail while the rows stay in place. For the device
  // id the stored row is deleted and the trigger aborts the insert of a new one, so it can be
  // neither read nor created; mending drops the trigger only.
  const Case cases[] = {
      {"role", "ALTER TABLE app_meta RENAME COLUMN value TO value_gone",
       "ALTER TABLE app_meta RENAME COLUMN value_gone TO value"},
      {"company", "ALTER TABLE auth_session RENAME COLUMN empresa_id TO empresa_gone",
       "ALTER TABLE auth_session RENAME COLUMN empresa_gone TO empresa_id"},
      {"device id",
       "DELETE FROM app_meta WHERE key = 'device_id'; CREATE TRIGGER no_device BEFORE INSERT ON app_meta WHEN "
       "NEW.key = 'device_id' BEGIN SELECT RAISE(ABORT, 'x'); END",
       "DROP TRIGGER no_device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec(c.breaks);
    EXPECT_FALSE(current_support_context(database()));
    exec(c.mends);
  }
}

TEST_F(SupportContextTest, TheKeyCountsOnlyForThisDeviceAndAddress) {
  sign_in(12);
  const std::string base = base_url();
  // No key is stored yet: the context is complete without one, and support_key is simply empty.
  auto plain = current_support_context(database());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->empresa_id, 12);
  EXPECT_EQ(plain->device_id, device_id());
  EXPECT_EQ(plain->base_url, base);
  EXPECT_EQ(plain->db_path, database_files::active_db_path(database().data_dir()));
  EXPECT_EQ(plain->access_token, "eyJ.a.b");
  EXPECT_FALSE(plain->support_key);
  EXPECT_FALSE(plain->log_dir);

  struct Case {
    const char* label;
    std::string device;
    std::string base;
    bool keyed;
  };
  // Slashes at the end of the address are ignored here, so base + "//" still matches, while one
  // more letter makes it another address.
  const Case cases[] = {
      {"same", device_id(), base, true},
      {"trailing slashes differ", device_id(), base + "//", true},
      {"other device", "other-device", base, false},
      {"other address", device_id(), base + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each key is stored as confirmed, so a false flag in the context shows that nothing is taken
    // over from a key that does not match.
    store_key(12, c.device, c.base, true);
    auto ctx = current_support_context(database());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->support_key.has_value(), c.keyed);
    EXPECT_EQ(ctx->support_key_confirmed, c.keyed);
    if (c.keyed) EXPECT_EQ(*ctx->support_key, kSupportKey);
  }
  // An empty token in the session must become no token at all, not an empty one, and must not
  // prevent the context.
  exec("UPDATE auth_session SET access_token = ''");
  auto tokenless = current_support_context(database());
  ASSERT_TRUE(tokenless);
  EXPECT_FALSE(tokenless->access_token);
}

TEST_F(SupportContextTest, EveryFieldTakesPartInTheComparison) {
  sign_in(12);
  const auto saved = current_support_context(database());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(support_context_unchanged(database(), *saved));

  // As std::filesystem paths these two differ, because the slash at the end adds an empty last
  // element; the comparison must still see one folder.
  auto with_slash = *saved;
  with_slash.data_dir = saved->data_dir.string() + "/";
  EXPECT_TRUE(remote_support::support_context_eq(with_slash, *saved));
  // No key was stored, so the saved flag is false and true is a change. Each of the three copies
  // differs from the saved context in one field.
  auto confirmed = *saved;
  confirmed.support_key_confirmed = true;
  auto token = *saved;
  token.access_token = std::nullopt;
  auto logs = *saved;
  logs.log_dir = fs::path("/logs");
  for (const auto* other : {&confirmed, &token, &logs}) EXPECT_FALSE(remote_support::support_context_eq(*other, *saved));

  sign_in(13);
  EXPECT_FALSE(support_context_unchanged(database(), *saved));
  // With no session there is no context to compare with, and that counts as changed.
  exec("DELETE FROM auth_session");
  EXPECT_FALSE(support_context_unchanged(database(), *saved));
}

TEST_F(SupportContextTest, TheActiveFilesInstallationIsRecordedAndFoundWithoutASession) {
  const fs::path data = database().data_dir();
  const std::string device = device_id();
  const std::string base = base_url();
  EXPECT_FALSE(support_data::stored_support_context(data, std::nullopt));
  EXPECT_FALSE(support_data::last_report_sent(data));

  // One profile and one key: the key's installation stands for the file.
  store_key(12, device, base, false);
  // Nobody has signed in, so this context comes from the key store alone: an unconfirmed key is
  // enough, the token stays empty and the log folder is the one passed in.
  auto derived = support_data::stored_support_context(data, fs::path("/logs"));
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->empresa_id, 12);
  EXPECT_EQ(derived->support_key, kSupportKey);
  EXPECT_EQ(derived->log_dir, fs::path("/logs"));
  EXPECT_FALSE(derived->access_token);

  // The start-up step writes nothing while the database lock is held.
  const auto& remember = step("database_identity");
  {
    // The step runs on a second thread because this one holds the lock. It must give up and report
    // success: if it waited for the lock, join would never return.
    auto held = database().lock();
    std::thread([&] { ASSERT_TRUE(remember.run(app()).ok()); }).join();
  }
  auto store = support_data::load_report_store(data);
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->profiles.empty());
  ASSERT_TRUE(remember.run(app()).ok());
  store = support_data::load_report_store(data);
  ASSERT_TRUE(store.ok());
  // The store is keyed by the path of the database file, not by the profile's slug.
  const std::string active = database_files::active_db_path(data).string();
  ASSERT_TRUE(store->profiles.contains(active));
  EXPECT_EQ(store->profiles.at(active).company, 12);

  // A second profile: the recorded identity still serves the active file.
  auto profiles = database_files::load_db_profiles(data);
  profiles.profiles.push_back({"otra", "Otra", "databases/otra.db"});
  ASSERT_TRUE(database_files::save_db_profiles(data, profiles).ok());
  EXPECT_TRUE(support_data::stored_support_context(data, std::nullopt));
  remote_support::SupportContext ctx = *derived;
  // The time is in Unix seconds: 1'769'817'600 is midnight UTC on 2026-01-31, so five seconds more
  // give the 00:00:05 expected below.
  support_data::record_report_sent(ctx, "automatic", 1'769'817'605);
  auto last = support_data::last_report_sent(data);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at, "2026-01-31T00:00:05+00:00");
  EXPECT_EQ(last->kind, "automatic");

  // The key re-registered for the address with a "/" more no longer matches.
  store_key(12, device, base + "/", false);
  // Unlike the context of a signed-in session, which ignores slashes at the end, this lookup needs
  // the recorded address and the key's address to agree exactly.
  EXPECT_FALSE(support_data::stored_support_context(data, std::nullopt));

  // With the other profile active there is no recorded identity.
  profiles.active = "otra";
  ASSERT_TRUE(database_files::save_db_profiles(data, profiles).ok());
  EXPECT_FALSE(support_data::stored_support_context(data, std::nullopt));
  EXPECT_FALSE(support_data::last_report_sent(data));
  // The step succeeds but records nothing: an entry now would tie the open file's installation to
  // the path of another database. The store therefore keeps its single entry.
  ASSERT_TRUE(remember.run(app()).ok());  // the open file is not the active one
  store = support_data::load_report_store(data);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->profiles.size(), 1u);
}

TEST_F(SupportContextTest, TheStartUpChecksTheKeyStore) {
  const fs::path file = database().data_dir() / "support-keys.json";
  // The fixture's own start-up has already created the store, with no companies in it.
  EXPECT_EQ(testing::file_text(file), R"({"version":1,"companies":{}})");
  const std::string other_version = R"({"version":2,"companies":{}})";
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // step reads it.
  std::ofstream(file, std::ios::binary) << other_version;
  auto checked = step("support_key_store").run(app());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message, "[support] SUPPORT_KEY_STORE_FAILED");
  // A store of another version is refused and left byte for byte, not replaced by an empty one,
  // which would lose its keys.
  EXPECT_EQ(testing::file_text(file), other_version);
}

}  // namespace
}  // namespace mq::support
