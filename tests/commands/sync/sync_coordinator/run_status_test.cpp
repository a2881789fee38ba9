// The run record of the current sign-in scope: its key against Python's
// json and hashlib, the repair of a run that is gone, the strict reader.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/sync/sync_coordinator/operations.hpp"
#include "core/db/database.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Checks sync_run_key against a digest computed by a python3 child process, then runs the
// sync_run_status command on records stored under such a key. Text reaches Python as hex, so
// quotes, backslashes and control bytes pass through the shell unchanged. The fixture takes its
// key from Python too, so a stored record is found only if the command derives the same scope by
// itself. A record in state "syncing" is rewritten as interrupted, a finished one is returned as
// stored, and one that cannot be read is an error that leaves the row alone.
std::string hex_of(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) out += fmt::format("{:02x}", ch);
  return out;
}

// The key as Python's json.dumps (compact, UTF-8 kept) and sha256 make it.
std::string python_run_key(const sync_coordinator::RunScope& s) {
  // "-" marks a missing path and an empty argument an empty one. The two must stay apart because
  // they give null and "" in the array, and so different keys. "-" is not hex, so no real path can
  // produce it.
  return command_output(fmt::format(
      "/usr/bin/python3 -c 'import hashlib,json,sys; t=lambda h: bytes.fromhex(h).decode(); "
      "a=[None if sys.argv[1]==\"-\" else t(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), t(sys.argv[4]), "
      "t(sys.argv[5]), t(sys.argv[6])]; sys.stdout.write(\"sync_run:\" + hashlib.sha256(json.dumps(a, "
      "separators=(\",\", \":\"), ensure_ascii=False).encode()).hexdigest())' '{}' {} {} '{}' '{}' '{}'",
      s.database_path ? (s.database_path->empty() ? std::string("") : hex_of(*s.database_path)) : "-",
      s.empresa_id, s.user_id, hex_of(s.logged_in_at), hex_of(s.device_id), hex_of(s.cloud_base_url)));
}

TEST(SyncRunKey, MatchesPythonsArrayDigest) {
  using sync_coordinator::RunScope;
  const RunScope cases[] = {
      {"/home/ana/.local/share/merquelia/merquelia.db", 1, 7, "2025-01-01T00:00:00+00:00", "dev-1",
       "https://cloud.example/api/desktop-sync/v1"},
      {R"(C:\Users\Ana\AppData\merquelia.db)", 9, 41, "t", "dev", "http://127.0.0.1:9/"},
      {"", 1, 1, "", "", ""},
      {std::nullopt, -3, 9223372036854775807, "x", "y", "z"},
      {"/datos/josé \"tienda\"/\x01\n\tdb", 2, 3, "ñ/\x7f", "\u00e9\u20ac", "a\\b"},
  };
  for (const auto& scope : cases) {
    SCOPED_TRACE(scope.database_path.value_or("null"));
    EXPECT_EQ(sync_coordinator::sync_run_key(scope), python_run_key(scope));
  }
}

class SyncRunStatusTest : public CashFixture {
 protected:
  static constexpr const char* kBase = "http://127.0.0.1:9/api/desktop-sync/v1";
  static constexpr const char* kInterrupted =
      "La sincronización se interrumpió; las operaciones se conservan para reintentar.";

  void SetUp() override {
    CashFixture::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be checked
    // before using the database.
    if (HasFatalFailure()) return;
    exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '{}', 'x')",
                     kBase));
  }
  // These values must equal the session that the base fixture stores, or the record would land in
  // another scope. The path comes from the open connection, and the inner block gives the lock
  // back before Python is started.
  std::string run_key() {
    std::string path;
    {
      auto g = database().lock();
      path = g.conn().file_name();
    }
    return python_run_key({path, kCompany, kUser, "2025-01-01T00:00:00+00:00", kDeviceId, kBase});
  }
  // The extra text goes just before the closing brace, so it has to start with a comma.
  static std::string record_text(const char* state, const char* extra = "") {
    return fmt::format(
        R"({{"run_id":"r-1","empresa_id":1,"device_id":"{}","state":"{}","phase":"push","uploaded":3,"failed":1,)"
        R"("pending":2,"stuck":0,"errors":["e1"],"warnings":[],"products":5,"products_total":9,)"
        R"("products_pending":4,"clients":1,"sales":2,"accounting_pending":0{}}})",
        kDeviceId, state, extra);
  }
  // The text is placed between single quotes as it is, so it must not contain one. The "x" in
  // updated_at marks a row that the command has not written.
  void store(const std::string& key, const std::string& text) {
    exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('{}', '{}', 'x')", key, text));
  }
  // Value and time are read together, so one comparison shows both the content and whether the row
  // was written again.
  std::string stored(const std::string& key) {
    return text_of(fmt::format("SELECT value || ' ' || updated_at FROM app_meta WHERE key = '{}'", key));
  }
};

TEST_F(SyncRunStatusTest, ARunThatIsGoneComesBackInterruptedOnce) {
  EXPECT_TRUE(ok("sync_run_status").is_null());
  const std::string key = run_key();
  // The additional member "later" does not survive the repair: the record is written again from
  // the members the reader knows.
  store(key, record_text("syncing", R"(,"later":{"a":1})"));
  const std::string repaired =
      R"({"run_id":"r-1","empresa_id":1,"device_id":")" + std::string(kDeviceId) +
      R"(","state":"interrupted","phase":"push","uploaded":3,"failed":1,"pending":2,"stuck":0,"errors":["e1",")" +
      kInterrupted +
      R"("],"warnings":[],"products":5,"products_total":9,"products_pending":4,"clients":1,"sales":2,)"
      R"("accounting_pending":0})";
  EXPECT_EQ(call("sync_run_status").json, repaired);
  EXPECT_EQ(stored(key), repaired + " " + kNowText);
  EXPECT_EQ(stored("sync_run_history:" + key + ":r-1"), repaired + " " + kNowText);

  // A day later the answer is the same and updated_at still holds the first time. The record is
  // already interrupted, so it is neither written again nor given the message twice.
  set_clock("2025-03-02T00:00:00+00:00");
  EXPECT_EQ(call("sync_run_status").json, repaired);
  EXPECT_EQ(stored(key), repaired + " " + kNowText);
}

TEST_F(SyncRunStatusTest, OtherStatesAndOtherScopesAreLeftAlone) {
  const std::string key = run_key();
  store(key, record_text("done"));
  EXPECT_EQ(call("sync_run_status").json, record_text("done"));
  EXPECT_EQ(stored(key), record_text("done") + " x");

  // A new sign-in is another scope.
  exec("UPDATE auth_session SET logged_in_at = '2025-03-01T14:00:00+00:00'");
  EXPECT_TRUE(ok("sync_run_status").is_null());
  exec("UPDATE auth_session SET logged_in_at = '2025-01-01T00:00:00+00:00'");
  // One slash more at the end makes another scope: the address enters the key exactly as stored.
  exec("UPDATE app_meta SET value = 'http://127.0.0.1:9/api/desktop-sync/v1/' WHERE key = 'cloud_base_url'");
  EXPECT_TRUE(ok("sync_run_status").is_null());
  EXPECT_EQ(stored(key), record_text("done") + " x");

  sign_out();
  EXPECT_EQ(refused("sync_run_status"), "La sesión de sincronización no está disponible.");
}

// A database that never stored the device id gets it made by the status's
// first read, as the run's scope asks for it.
TEST_F(SyncRunStatusTest, WithoutAStoredDeviceIdTheStatusMakesIt) {
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  EXPECT_TRUE(ok("sync_run_status").is_null());
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_meta WHERE key = 'device_id' AND TRIM(value) <> ''"), 1);
}

TEST_F(SyncRunStatusTest, AStoredRecordIsReadStrictly) {
  const std::string key = run_key();
  // Used only to find positions. The cases build the same text again, so an offset found here fits
  // there; 12 and 13 are the lengths of "products":5 and "warnings":[] with their quotes.
  const std::string whole = record_text("syncing");
  struct Case { const char* label; std::string text; };
  // The first record lacks only accounting_pending. The repeated "sales" has the same value both
  // times and is still refused, so a duplicate is an error in itself.
  const Case cases[] = {
      {"member missing", fmt::format(R"({{"run_id":"r-1","empresa_id":1,"device_id":"{}","state":"syncing",)"
                                     R"("phase":"p","uploaded":0,"failed":0,"pending":0,"stuck":0,"errors":[],)"
                                     R"("warnings":[],"products":0,"products_total":0,"products_pending":0,)"
                                     R"("clients":0,"sales":0}})",
                                     kDeviceId)},
      {"count as text", record_text("syncing", "").replace(whole.find("\"products\":5"), 12, "\"products\":\"5\"")},
      {"count with a fraction", record_text("syncing", "").replace(whole.find("\"products\":5"), 12, "\"products\":5.0")},
      {"null list", record_text("syncing", "").replace(whole.find("\"warnings\":[]"), 13, "\"warnings\":null")},
      {"member twice", record_text("syncing", R"(,"sales":2)")},
      {"no JSON", "{roto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    store(key, c.text);
    const auto answer = call("sync_run_status");
    EXPECT_FALSE(answer.ok) << answer.json;
    // Each readable text here says "syncing", so a lenient reader would repair it. The unchanged
    // text and the "x" show that nothing was written.
    EXPECT_EQ(stored(key), c.text + " x");
  }
}

TEST_F(SyncRunStatusTest, StartIsRefusedWheneverItsArgumentDecodes) {
  for (const json::Json& args : {json::Json::object(), json::Json{{"manual", nullptr}}, json::Json{{"manual", true}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(refused("sync_run_start", args), "La sincronización coordinada no está disponible en esta versión.");
  }
  // A text is no boolean, so decoding fails first and names the argument, before the general
  // refusal is reached. rfind with position 0 tests only whether the message begins this way.
  EXPECT_EQ(refused("sync_run_start", {{"manual", "sí"}}).rfind("Dato inválido en «manual» del comando sync_run_start", 0),
            0u);
}

}  // namespace
}  // namespace mq::testing
