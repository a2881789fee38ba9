#include "startup/lan_autostart.hpp"

#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::startup {
namespace {

TEST(LanAutostart, OnlyAnExactServerRoleWithLanOneStartsTheServer) {
  struct Case {
    const char* label;
    const char* role;     // nullptr: no row
    const char* enabled;  // nullptr: no row
    bool wanted;
  };
  const Case cases[] = {
      {"server and 1", "server", "1", true},
      {"capital letter", "Server", "1", false},
      {"leading blank", " server", "1", false},
      {"true is not 1", "server", "true", false},
      {"terminal", "terminal", "1", false},
      {"no role", nullptr, "1", false},
      {"no switch", "server", nullptr, false},
      {"blank switch", "server", "  ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir tmp;
    auto opened = db::open_database(tmp / "m.db", tmp.path());
    ASSERT_TRUE(opened.ok());
    auto& database = *opened.value();
    {
      auto guard = database.lock();
      auto& conn = guard.conn();
      ASSERT_TRUE(conn.exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                            "updated_at TEXT NOT NULL)")
                      .ok());
      for (auto [key, value] : {std::pair{"device_role", c.role}, std::pair{"lan_enabled", c.enabled}}) {
        if (value == nullptr) continue;
        auto stmt = conn.prepare("INSERT INTO app_meta VALUES (?1, ?2, 'x')");
        ASSERT_TRUE(stmt.ok());
        ASSERT_TRUE(stmt->bind(1, key).bind(2, value).run().ok());
      }
    }
    const auto wanted = lan_autostart_wanted(database);
    ASSERT_TRUE(wanted.ok()) << wanted.error().message;
    EXPECT_EQ(*wanted, c.wanted);
  }
}

// Not "no server wanted": the start-up logs why the server did not start.
TEST(LanAutostart, ASettingsTableThatCannotBeReadIsAnError) {
  testing::TempDir tmp;
  auto opened = db::open_database(tmp / "m.db", tmp.path());
  ASSERT_TRUE(opened.ok());
  const auto wanted = lan_autostart_wanted(*opened.value());
  ASSERT_FALSE(wanted.ok());
  EXPECT_EQ(wanted.error().message, "Error leyendo la configuración: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

}  // namespace
}  // namespace mq::startup
