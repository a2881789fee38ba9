// The scope pulled orders are kept under: which warehouses and which
// visibility make the key, which stored cursor serves it, and that any change
// of what defines it between two reads is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"

namespace mq::testing {
namespace {

constexpr const char* kScopeBase = "https://nube.test/api/desktop-sync/v1";

class OrdersScopeTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    run_sql("DELETE FROM permissions; DELETE FROM station_profiles_local;");
    meta("cloud_base_url", kScopeBase);
  }
  Result<pull_orders::OrdersPullScope> load() {
    auto guard = database().lock();
    return pull_orders::load_orders_pull_scope(guard.conn());
  }
  // What `read` gives with `sql` applied, all undone afterwards (in one hold
  // of the lock: releasing it would roll the change back on its own).
  template <class Read>
  auto with_change(const std::string& sql, Read read) {
    auto guard = database().lock();
    exec(guard.conn(), "SAVEPOINT scope_case");
    exec(guard.conn(), sql);
    auto result = read(guard.conn());
    exec(guard.conn(), "ROLLBACK TO scope_case");
    exec(guard.conn(), "RELEASE scope_case");
    return result;
  }
  void station(std::int64_t empresa, const std::string& warehouse, const std::string& device) {
    run_sql("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id) VALUES (" +
            std::to_string(empresa) + "," + warehouse + ",'" + device + "')");
  }
  static std::string key(const std::string& warehouses, const std::string& visibility) {
    return std::string("[7,3,\"") + kScopeBase + "\"," + warehouses + ",\"" + visibility + "\"]";
  }
};

TEST_F(OrdersScopeTest, TheKeyCarriesTheWarehousesAndTheVisibility) {
  station(7, "9", "d1");
  station(7, "5", "d2");
  station(7, "9", "d3");
  station(8, "4", "d4");
  const struct {
    const char* label;
    const char* sql;
    std::string key;
  } cases[] = {
      {"station warehouses, ascending, once each; a taker's rights in any case and blanks",
       "INSERT INTO permissions VALUES (' Restaurante ',1),('POS_ORDENES',1)", key("[5,9]", "own")},
      {"a seller's right makes the whole company visible",
       "INSERT INTO permissions VALUES ('restaurante',1),('sales_add',1)", key("[5,9]", "company")},
      {"all alone sees the company", "INSERT INTO permissions VALUES ('all',1)", key("[5,9]", "company")},
      {"a disabled right does not count", "INSERT INTO permissions VALUES ('restaurante',0)",
       key("[5,9]", "company")},
      {"a waiter by type", "UPDATE auth_session SET user_type=' Mesero '", key("[5,9]", "own")},
      {"the stored context decides over the type",
       "UPDATE auth_session SET user_type='mesero', orders_context_json='{\"order_scope\":\"company\"}'",
       key("[5,9]", "company")},
      {"the context's own in capitals with blanks",
       "UPDATE auth_session SET user_type='admin', orders_context_json='{\"order_scope\":\" OWN \"}'",
       key("[5,9]", "own")},
      {"the selected warehouse of this company replaces the stations",
       "INSERT INTO app_meta(key,value,updated_at) VALUES ('orders_selected_warehouse','7:3','x')",
       key("[3]", "company")},
      {"a selection of another company is ignored",
       "INSERT INTO app_meta(key,value,updated_at) VALUES ('orders_selected_warehouse','8:3','x')",
       key("[5,9]", "company")},
      {"no station of this company and no selection", "DELETE FROM station_profiles_local WHERE empresa_id=7",
       key("[]", "company")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto scope = with_change(c.sql, [](db::Conn& conn) { return pull_orders::load_orders_pull_scope(conn); });
    ASSERT_TRUE(scope.ok()) << scope.error().message;
    EXPECT_EQ(scope->scope_key, c.key);
    EXPECT_EQ(scope->empresa_id, 7);
  }
  const auto plain = load();
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->warehouse_ids, (std::vector<std::int64_t>{5, 9}));
  EXPECT_EQ(plain->warehouse_texts, (std::vector<std::string>{"5", "9"}));
}

TEST_F(OrdersScopeTest, UnreadableWarehousesFailTheScope) {
  meta("orders_selected_warehouse", "7:x");
  auto scope = load();
  ASSERT_FALSE(scope.ok());
  EXPECT_EQ(scope.error().message, "Bodega seleccionada inválida.");

  meta("orders_selected_warehouse", "8:1");
  station(7, "'norte'", "d1");
  scope = load();
  ASSERT_FALSE(scope.ok());
  EXPECT_TRUE(scope.error().message.starts_with("Bodega de órdenes inválida: ")) << scope.error().message;
}

TEST_F(OrdersScopeTest, TheSingleCursorServesOnlyTheScopeItWasWrittenFor) {
  const std::string own_key = key("[]", "company");
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> meta;
    std::optional<std::string> cursor, legacy, pending;
  } cases[] = {
      {"no scope stored yet: the single cursor continues",
       {{"last_orders_pull_cursor", "2026-01-01T00:00:00Z"}},
       "2026-01-01T00:00:00Z",
       "2026-01-01T00:00:00Z",
       std::nullopt},
      {"written for this scope",
       {{"last_orders_pull_cursor", "2026-01-01T00:00:00Z"}, {"orders_pull_scope", own_key}},
       "2026-01-01T00:00:00Z",
       "2026-01-01T00:00:00Z",
       std::nullopt},
      {"written for another scope: kept, but not this scope's cursor",
       {{"last_orders_pull_cursor", "2026-01-01T00:00:00Z"}, {"orders_pull_scope", key("[4]", "own")}},
       std::nullopt,
       "2026-01-01T00:00:00Z",
       std::nullopt},
      {"a blank single cursor is none", {{"last_orders_pull_cursor", "  "}}, std::nullopt, std::nullopt,
       std::nullopt},
      {"the scope's own cursors win",
       {{"last_orders_pull_cursor", "2026-01-01T00:00:00Z"},
        {"orders_cursor:" + own_key, "v2:abc"},
        {"orders_pending_cursor:" + own_key, "v2:p1"},
        {"orders_pending_cursor:" + key("[4]", "own"), "v2:other"}},
       "v2:abc",
       "2026-01-01T00:00:00Z",
       "v2:p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key LIKE 'orders%' OR key='last_orders_pull_cursor'");
    for (const auto& [k, v] : c.meta) meta(k, v);
    const auto scope = load();
    ASSERT_TRUE(scope.ok()) << scope.error().message;
    EXPECT_EQ(scope->scope_key, own_key);
    EXPECT_EQ(scope->cursor, c.cursor);
    EXPECT_EQ(scope->legacy_cursor, c.legacy);
    EXPECT_EQ(scope->pending_cursor, c.pending);
  }
}

TEST_F(OrdersScopeTest, AnyChangeOfWhatDefinesTheScopeIsCaught) {
  const std::string k = key("[]", "company");
  meta("orders_cursor:" + k, "v2:a");
  meta("orders_selection_epoch", "1");
  const struct {
    const char* label;
    std::string sql;
    std::string expected;
  } cases[] = {
      {"nothing changed", "SELECT 1", "ok"},
      {"warehouse selected", "INSERT INTO app_meta(key,value,updated_at) VALUES ('orders_selected_warehouse','7:2','x')",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"selection epoch", "UPDATE app_meta SET value='2' WHERE key='orders_selection_epoch'",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"a permission that leaves the visibility alone", "INSERT INTO permissions VALUES ('reports',1)",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"main cursor", "UPDATE app_meta SET value='v2:b' WHERE key='orders_cursor:" + k + "'",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"pending cursor appears",
       "INSERT INTO app_meta(key,value,updated_at) VALUES ('orders_pending_cursor:" + k + "','v2:p','x')",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"single cursor appears",
       "INSERT INTO app_meta(key,value,updated_at) VALUES ('last_orders_pull_cursor','2026-01-01T00:00:00Z','x')",
       "Cambió el cursor o las bodegas durante el pull de órdenes; reintente."},
      {"another user signed in", "UPDATE auth_session SET user_id=4",
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
      {"the selection fails to read now",
       "INSERT INTO app_meta(key,value,updated_at) VALUES ('orders_selected_warehouse','7:?','x')",
       "Bodega seleccionada inválida."},
  };
  const auto held = load();
  ASSERT_TRUE(held.ok()) << held.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto checked = with_change(
        c.sql, [&](db::Conn& conn) { return pull_orders::ensure_orders_scope_unchanged(*held, conn); });
    EXPECT_EQ(checked.ok() ? "ok" : checked.error().message, c.expected);
  }
}

}  // namespace
}  // namespace mq::testing
