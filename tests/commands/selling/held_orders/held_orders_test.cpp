// Held carts through the command road: what a hold stores and answers, the
// company scope of every command, the warehouse checks of hold and resume,
// and the page's texts given back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/db/query.hpp"
#include "core/time/clock.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

class HeldOrdersTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(time::TimePoint{std::chrono::seconds{1'780'000'000}});
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x')");
    exec("INSERT INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) VALUES "
         "(3, 1, 'Local', 1, 1, 'x'), (4, 1, 'Bodega', 0, 0, 'x'), (5, 2, 'Otra', 1, 1, 'x')");
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void set_user(std::int64_t user_id, std::int64_t empresa_id) {
    exec("UPDATE auth_session SET user_id = " + std::to_string(user_id) +
         ", empresa_id = " + std::to_string(empresa_id));
  }
  static Json hold_request(Json id, std::int64_t warehouse, const std::string& cart) {
    return Json{{"id", id},           {"warehouse_id", warehouse}, {"client_id", 12},
                {"client_name", "Luis"}, {"client_json", "{\"x\":1}"}, {"cart_json", cart},
                {"discount", 5},      {"total", 10},               {"item_count", 2},
                {"is_quotation_mode", false}};
  }
  command::Answer hold(const Json& request) { return call("hold_current_sale", Json{{"request", request}}); }
  std::int64_t held_id(const Json& request) {
    const auto a = hold(request);
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json).at("id").get<std::int64_t>() : 0;
  }
  std::vector<std::string> dump() { return testing::table_dump(database(), {"held_orders"}); }
};

TEST_F(HeldOrdersTest, HoldAnswersTheRequestAndStoresEveryColumn) {
  const auto a = hold(hold_request(nullptr, 3, "[1,2]"));
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, R"({"id":1,"client_name":"Luis","item_count":2,"total":10.0,)"
                    R"("held_at":"2026-05-28T20:26:40+00:00","is_quotation_mode":false})");
  auto req = hold_request(nullptr, 3, "");
  req.erase("client_name");
  req["is_quotation_mode"] = true;
  const auto b = hold(req);
  EXPECT_EQ(b.json, R"({"id":2,"client_name":null,"item_count":2,"total":10.0,)"
                    R"("held_at":"2026-05-28T20:26:40+00:00","is_quotation_mode":true})");
  auto guard = database().lock();
  auto row = db::query_value<std::string>(
      guard.conn(), "",
      "SELECT empresa_id || '|' || user_id || '|' || warehouse_id || '|' || client_id || '|' || client_json || '|' "
      "|| typeof(discount) || discount || '|' || is_quotation_mode FROM held_orders WHERE id = 1");
  EXPECT_EQ(row.value(), "1|7|3|12|{\"x\":1}|real5.0|0");
}

TEST_F(HeldOrdersTest, RefusedRequestsAndSessionErrorsWriteNothing) {
  const auto before = dump();
  struct Case {
    const char* name;
    Json request;
    bool refused_by_reader;
    std::string error;
  };
  auto without_cart = hold_request(nullptr, 3, "x");
  without_cart.erase("cart_json");
  auto flag_as_number = hold_request(nullptr, 3, "x");
  flag_as_number["is_quotation_mode"] = 1;
  auto count_as_real = hold_request(nullptr, 3, "x");
  count_as_real["item_count"] = 2.0;
  const std::vector<Case> cases = {
      {"no cart", without_cart, true, ""},
      {"flag given as a number", flag_as_number, true, ""},
      {"count given as a real", count_as_real, true, ""},
      {"warehouse 0", hold_request(nullptr, 0, "x"), false, "\"Selecciona un almacén válido.\""},
      {"warehouse not transactional", hold_request(nullptr, 4, "x"), false,
       "\"El almacén no está disponible para esta empresa.\""},
      {"warehouse of another company", hold_request(nullptr, 5, "x"), false,
       "\"El almacén no está disponible para esta empresa.\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = hold(c.request);
    EXPECT_FALSE(a.ok);
    if (c.refused_by_reader) {
      EXPECT_NE(a.json.find("request"), std::string::npos) << a.json;
    } else {
      EXPECT_EQ(a.json, c.error);
    }
  }
  exec("DELETE FROM auth_session");
  EXPECT_EQ(hold(hold_request(nullptr, 3, "x")).json, "\"Sin sesion activa\"");
  EXPECT_EQ(call("get_held_orders").json, "\"Sin sesion activa\"");
  EXPECT_EQ(call("resume_held_order", Json{{"id", 1}}).json, "\"Sesion no valida al reanudar\"");
  // Nothing removed is never answered as removed.
  EXPECT_EQ(call("delete_held_order", Json{{"id", 1}}).json, "\"Orden en espera no encontrada\"");
  EXPECT_EQ(dump(), before);
}

// A session that cannot be read is the database's error, not "no session",
// and nothing is held, resumed or deleted under user or company 0.
TEST_F(HeldOrdersTest, AnUnreadableSessionIsAnErrorOnEveryWrite) {
  const std::int64_t id = held_id(hold_request(nullptr, 3, "[1]"));
  const auto before = dump();
  exec("ALTER TABLE auth_session RENAME COLUMN user_id TO user_gone");
  EXPECT_EQ(hold(hold_request(nullptr, 3, "x")).json, "\"Error leyendo la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
  EXPECT_EQ(call("resume_held_order", Json{{"id", id}}).json, "\"Error leyendo la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
  exec("ALTER TABLE auth_session RENAME COLUMN user_gone TO user_id");
  exec("ALTER TABLE auth_session RENAME COLUMN empresa_id TO empresa_gone");
  EXPECT_EQ(call("delete_held_order", Json{{"id", id}}).json,
            "\"Error leyendo la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
  exec("ALTER TABLE auth_session RENAME COLUMN empresa_gone TO empresa_id");
  EXPECT_EQ(dump(), before);
}

TEST_F(HeldOrdersTest, ReholdingKeepsTheIdOnlyForTheUsersOwnCart) {
  set_user(9, 1);
  const std::int64_t colleague = held_id(hold_request(nullptr, 3, "colega"));
  set_user(8, 2);
  const std::int64_t foreign = held_id(hold_request(nullptr, 5, "ajeno"));
  set_user(7, 1);
  const std::int64_t first = held_id(hold_request(nullptr, 3, "uno"));
  time::for_test_set_now(time::TimePoint{std::chrono::milliseconds{1'780'000'001'500}});
  EXPECT_EQ(held_id(hold_request(first, 3, "dos")), first);
  // Another user's cart, of this company or another, is not replaced.
  const auto before = dump();
  for (const std::int64_t theirs : {colleague, foreign}) {
    SCOPED_TRACE(theirs);
    EXPECT_EQ(hold(hold_request(theirs, 3, "pisado")).json, "\"Orden en espera no encontrada\"");
  }
  EXPECT_EQ(dump(), before);
  // An id that names no cart makes a new one.
  struct Case {
    const char* name;
    Json id;
  };
  const Case cases[] = {{"missing", 99}, {"zero", 0}, {"negative", -3}};
  std::int64_t last = first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t made = held_id(hold_request(c.id, 3, "nuevo"));
    EXPECT_GT(made, last);
    last = made;
  }
  auto guard = database().lock();
  auto rows = db::query_column<std::string>(
      guard.conn(), "", "SELECT id || ' ' || empresa_id || ' ' || user_id || ' ' || cart_json || ' ' || held_at "
                        "FROM held_orders WHERE id IN (?1, ?2, ?3) ORDER BY id",
      colleague, foreign, first);
  EXPECT_EQ(rows.value(), (std::vector<std::string>{
                              std::to_string(colleague) + " 1 9 colega 2026-05-28T20:26:40+00:00",
                              std::to_string(foreign) + " 2 8 ajeno 2026-05-28T20:26:40+00:00",
                              std::to_string(first) + " 1 7 dos 2026-05-28T20:26:41.500+00:00"}));
}

TEST_F(HeldOrdersTest, ListsNewestFirstAndResumesByteForByte) {
  EXPECT_EQ(call("get_held_orders").json, "[]");
  const std::string carts[] = {"", "no es json {", "[{\"n\":\"Ñandú\"}]  "};
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    time::for_test_set_now(time::TimePoint{std::chrono::seconds{1'780'000'000 + i}});
    ids.push_back(held_id(hold_request(nullptr, 3, carts[i])));
  }
  set_user(8, 2);
  held_id(hold_request(nullptr, 5, "otra empresa"));
  set_user(7, 1);
  const Json list = Json::parse(call("get_held_orders").json);
  ASSERT_EQ(list.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i].at("id"), ids[2 - i]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto a = call("resume_held_order", Json{{"id", ids[i]}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(Json::parse(a.json).at("cart_json").get<std::string>(), carts[i]);
    EXPECT_EQ(call("resume_held_order", Json{{"id", ids[i]}}).json, a.json);
  }
  EXPECT_EQ(call("resume_held_order", Json{{"id", ids[0]}}).json,
            R"({"cart_json":"","client_id":12,"client_name":"Luis","client_json":"{\"x\":1}",)"
            R"("warehouse_id":3,"discount":5.0,"is_quotation_mode":false})");
  EXPECT_EQ(Json::parse(call("get_held_orders").json).size(), 3u);
  EXPECT_EQ(call("resume_held_order", Json{{"id", ids[2] + 1}}).json, "\"Orden en espera no encontrada\"");
  EXPECT_EQ(call("resume_held_order", Json{{"id", 999}}).json, "\"Orden en espera no encontrada\"");
}

TEST_F(HeldOrdersTest, AClosedWarehouseStopsResumeButNotListOrDelete) {
  const std::int64_t id = held_id(hold_request(nullptr, 3, "c"));
  exec("UPDATE warehouses SET is_transactional = 0 WHERE remote_id = 3");
  EXPECT_EQ(call("resume_held_order", Json{{"id", id}}).json,
            "\"El almacén no está disponible para esta empresa.\"");
  EXPECT_EQ(Json::parse(call("get_held_orders").json).size(), 1u);
  EXPECT_EQ(call("delete_held_order", Json{{"id", id}}).json, "null");
  EXPECT_EQ(call("get_held_orders").json, "[]");
}

TEST_F(HeldOrdersTest, DeleteTouchesOnlyTheCompanysRowAndIdsNeverReturn) {
  const std::int64_t mine = held_id(hold_request(nullptr, 3, "m"));
  set_user(8, 2);
  const std::int64_t foreign = held_id(hold_request(nullptr, 5, "f"));
  set_user(7, 1);
  // Another's cart and an unknown one are refused, never answered as removed.
  EXPECT_EQ(call("delete_held_order", Json{{"id", foreign}}).json, "\"Orden en espera no encontrada\"");
  EXPECT_EQ(call("delete_held_order", Json{{"id", 12345}}).json, "\"Orden en espera no encontrada\"");
  EXPECT_EQ(call("delete_held_order", Json{{"id", mine}}).json, "null");
  {
    auto guard = database().lock();
    EXPECT_EQ(db::query_column<std::int64_t>(guard.conn(), "", "SELECT id FROM held_orders").value(),
              std::vector<std::int64_t>{foreign});
  }
  EXPECT_EQ(call("delete_held_order", Json{{"id", mine}}).json, "\"Orden en espera no encontrada\"");
  set_user(8, 2);
  EXPECT_EQ(call("delete_held_order", Json{{"id", foreign}}).json, "null");
  set_user(7, 1);
  EXPECT_GT(held_id(hold_request(nullptr, 3, "n")), foreign);
}

}  // namespace
}  // namespace mq
