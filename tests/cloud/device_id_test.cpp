#include "cloud/device_id.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "core/db/conn.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::cloud {
namespace {

using device_identity::get_or_create_device_id;
using device_identity::read_device_id;

bool is_uuid_v4(const std::string& s) {
  static const RE2 pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return RE2::FullMatch(s, pattern);
}

class DeviceIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    c = std::make_unique<db::Conn>(raw);
    exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
  }
  void exec(const std::string& sql) { ASSERT_TRUE(c->exec(sql).ok()) << sql; }
  void store(const std::string& value) {
    auto s = c->prepare("INSERT OR REPLACE INTO app_meta VALUES ('device_id', ?1, 'antes')");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->bind(1, value).run().ok());
  }
  std::optional<std::string> stored() {
    auto s = c->prepare("SELECT value FROM app_meta WHERE key = 'device_id'");
    if (!s.ok() || !s->step().value()) return std::nullopt;
    return s->text(0);
  }
  std::unique_ptr<db::Conn> c;
};

TEST_F(DeviceIdTest, StoredIdentityIsAnsweredAsStored) {
  store(" 6f1c2d3e-0000-4000-8000-000000000001 ");
  EXPECT_EQ(read_device_id(*c).value(), " 6f1c2d3e-0000-4000-8000-000000000001 ");
  EXPECT_EQ(get_or_create_device_id(*c).value(), " 6f1c2d3e-0000-4000-8000-000000000001 ");
  EXPECT_EQ(current_device_id(*c).value(), " 6f1c2d3e-0000-4000-8000-000000000001 ");
}

TEST_F(DeviceIdTest, MissingOrEmptyIdentityIsCreatedOnceAndKept) {
  for (const char* before : {"missing", "", "   "}) {
    SCOPED_TRACE(before);
    exec("DELETE FROM app_meta WHERE 1");
    if (std::string(before) != "missing") store(before);
    EXPECT_EQ(read_device_id(*c).value(), std::nullopt);

    auto created = current_device_id(*c);
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(is_uuid_v4(*created)) << *created;
    EXPECT_EQ(stored(), *created);
    // Every reader gives the same one from now on.
    EXPECT_EQ(current_device_id(*c).value(), *created);
    EXPECT_EQ(get_or_create_device_id(*c).value(), *created);
  }
}

TEST_F(DeviceIdTest, BlankValuesOfAnyWhiteSpaceAreReplaced) {
  for (const char* blank : {"\t\n", "   ", "\u00A0\u3000", ""}) {
    SCOPED_TRACE(blank);
    store(blank);
    auto created = get_or_create_device_id(*c);
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(created->has_value());
    EXPECT_TRUE(is_uuid_v4(**created)) << **created;
    EXPECT_EQ(stored(), **created);
    EXPECT_EQ(current_device_id(*c).value(), **created);
  }
}

// Nothing stands in for an id that cannot be read or kept: no random id
// reaches a caller, so none can be stored with a sale or an event.
TEST_F(DeviceIdTest, DatabaseFailuresCarryTheirStep) {
  exec("DROP TABLE app_meta");
  auto unreadable = current_device_id(*c);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message, "Error leyendo el identificador del dispositivo: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");

  exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
  exec("CREATE TRIGGER no_device BEFORE INSERT ON app_meta BEGIN SELECT RAISE(ABORT, 'solo lectura'); END");
  auto unwritable = current_device_id(*c);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error().message, "Error guardando el identificador del dispositivo: solo lectura");
  EXPECT_FALSE(get_or_create_device_id(*c).ok());

  exec("DROP TRIGGER no_device");
  exec("CREATE TRIGGER skip_device BEFORE INSERT ON app_meta BEGIN SELECT RAISE(IGNORE); END");
  auto lost = current_device_id(*c);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().message, "El identificador del dispositivo no quedó guardado.");
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace mq::cloud
