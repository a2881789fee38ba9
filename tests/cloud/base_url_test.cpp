#include "cloud/base_url.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "core/db/conn.hpp"

namespace mq::cloud {
namespace {

std::unique_ptr<db::Conn> open_memory() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return std::make_unique<db::Conn>(raw);
}

TEST(ResolveCloudBaseUrl, StoredValueUnlessBlank) {
  const std::string fallback = "https://app.merquelia.com/api/desktop-sync/v1";
  struct Case { const char* label; const char* value; std::string expected; };
  const Case cases[] = {
      {"stored", "http://127.0.0.1:9000/api/desktop-sync/v1", "http://127.0.0.1:9000/api/desktop-sync/v1"},
      {"trailing slash kept", "https://c.test/api/", "https://c.test/api/"},
      {"blanks around kept", " https://c.test/api ", " https://c.test/api "},
      {"three spaces", "   ", fallback},
      {"empty", "", fallback},
      {"no-break space only", "\xC2\xA0", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto conn = open_memory();
    ASSERT_TRUE(conn->exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)").ok());
    auto insert = conn->prepare("INSERT INTO app_meta VALUES ('cloud_base_url', ?1, '')");
    ASSERT_TRUE(insert.ok());
    ASSERT_TRUE(insert->bind(1, c.value).run().ok());
    EXPECT_EQ(resolve_cloud_base_url(*conn).value(), c.expected);
  }
}

TEST(ResolveCloudBaseUrl, FallsBackWithoutRowOrValueAndAFailedReadIsTheError) {
  const std::string fallback = "https://app.merquelia.com/api/desktop-sync/v1";
  auto conn = open_memory();
  // A read that fails is no absent address: the default would send the
  // shop's data to another cloud than its own.
  auto unreadable = resolve_cloud_base_url(*conn);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message, "Error leyendo la dirección de la nube: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  ASSERT_TRUE(conn->exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT)").ok());
  EXPECT_EQ(resolve_cloud_base_url(*conn).value(), fallback);
  ASSERT_TRUE(conn->exec("INSERT INTO app_meta VALUES ('cloud_base_url', NULL, '')").ok());
  EXPECT_EQ(resolve_cloud_base_url(*conn).value(), fallback);
}

TEST(DefaultCloudBaseUrl, IsASettingWithTheBuiltInDefault) {
  EXPECT_EQ(default_cloud_base_url(), "https://app.merquelia.com/api/desktop-sync/v1");
  set_default_cloud_base_url("http://127.0.0.1:5000/api/desktop-sync/v1");
  auto conn = open_memory();
  ASSERT_TRUE(conn->exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)").ok());
  const std::string with_setting = resolve_cloud_base_url(*conn).value();
  ASSERT_TRUE(conn->exec("INSERT INTO app_meta VALUES ('cloud_base_url', 'https://propia.test/api', '')").ok());
  const std::string stored_wins = resolve_cloud_base_url(*conn).value();
  set_default_cloud_base_url(std::nullopt);
  EXPECT_EQ(with_setting, "http://127.0.0.1:5000/api/desktop-sync/v1");
  EXPECT_EQ(stored_wins, "https://propia.test/api");
  EXPECT_EQ(default_cloud_base_url(), "https://app.merquelia.com/api/desktop-sync/v1");
}

}  // namespace
}  // namespace mq::cloud
