// The cash state and the open-box guard: cash control on, off and without a
// settings row; which box is "the user's open one" for the status, the guard
// and the box ids; the acting user and the device id of box events.
#include <gtest/gtest.h>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "device_identity/device_identity.hpp"

namespace mq {
namespace {

using json::Json;

constexpr const char* kNoBoxState =
    "{\"cash_cycle_state\":null,\"control_enabled\":false,\"is_open\":false,\"local_box_id\":null,"
    "\"remote_box_id\":null,\"opened_at\":null,\"opening_amount\":0.0,\"cash_management_id\":null}";

class BoxGuardTest : public testing::CashFixture {
 protected:
  Result<std::optional<std::string>> guard(std::int64_t user, std::string_view action = "realizar una venta") {
    auto g = database().lock();
    return cash_register::require_open_box(g.conn(), user, action);
  }
  cash_register::OpenBoxIds box_ids(std::int64_t user) {
    auto g = database().lock();
    auto ids = cash_register::current_open_box_ids(g.conn(), user);
    EXPECT_TRUE(ids.ok());
    return ids.ok() ? *ids : cash_register::OpenBoxIds{};
  }
  std::string status_box() { return ok("cash_register_status")["local_box_id"].dump(); }
};

TEST_F(BoxGuardTest, StatusReportsTheControlAndTheCompanysOpenBox) {
  EXPECT_EQ(call("cash_register_status").json, kNoBoxState);
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 40, 77);
  exec("UPDATE boxes_local SET cash_management_id = 5");
  struct Case {
    const char* label;
    const char* settings;
    bool control;
  };
  const Case cases[] = {
      {"control on", "UPDATE settings_snapshot SET control_caja = 1", true},
      {"any value but 0 is on", "UPDATE settings_snapshot SET control_caja = 2", true},
      {"control off", "UPDATE settings_snapshot SET control_caja = 0", false},
      {"no settings row", "DELETE FROM settings_snapshot WHERE 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(c.settings);
    EXPECT_EQ(call("cash_register_status").json,
              std::string("{\"cash_cycle_state\":null,\"control_enabled\":") + (c.control ? "true" : "false") +
                  ",\"is_open\":true,\"local_box_id\":\"box-a\",\"remote_box_id\":77,\"opened_at\":"
                  "\"2025-03-01T08:00:00+00:00\",\"opening_amount\":40.0,\"cash_management_id\":5}");
  }
  // Another company's box is not this company's state; without a session no
  // box is anyone's.
  exec("UPDATE boxes_local SET empresa_id = 2");
  EXPECT_EQ(call("cash_register_status").json, kNoBoxState);
  exec("UPDATE boxes_local SET empresa_id = 1");
  sign_out();
  EXPECT_EQ(call("cash_register_status").json, kNoBoxState);
}

TEST_F(BoxGuardTest, TheGuardAsksForABoxOnlyWithCashControlOn) {
  auto off = guard(kUser);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->has_value());

  set_cash_control(1);
  const std::string actions[] = {"realizar una venta", "registrar un gasto", "registrar un cobro"};
  for (const auto& action : actions) {
    auto refused_box = guard(kUser, action);
    ASSERT_FALSE(refused_box.ok());
    EXPECT_EQ(refused_box.error().message, "Debe abrir la caja antes de " + action);
  }
  // A closed box and a deleted open one are no open box.
  insert_box("box-closed", kUser, "2025-03-01T09:00:00+00:00", kCompany, 1);
  insert_box("box-deleted", kUser, "2025-03-01T10:00:00+00:00", kCompany, 0, "2025-03-01T10:30:00+00:00");
  EXPECT_FALSE(guard(kUser).ok());
  EXPECT_FALSE(box_ids(kUser).local_id.has_value());

  insert_box("box-open", kUser, "2025-03-01T08:00:00+00:00", 2);
  auto on = guard(kUser);
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(on->value_or("none"), "box-open");
}

TEST_F(BoxGuardTest, TheNewestOpenBoxIsTheUsersEverywhere) {
  // Inserted newest first, so the row order does not decide.
  insert_box("box-new", kUser, "2025-03-01T11:00:00+00:00", kCompany, 0, nullptr, 0, 91);
  insert_box("box-old", kUser, "2025-03-01T07:00:00+00:00", kCompany, 0, nullptr, 0, 90);
  insert_box("box-mid", kUser, "2025-03-01T09:00:00+00:00", kCompany, 0, nullptr, 0, std::nullopt);
  set_cash_control(1);
  EXPECT_EQ(guard(kUser)->value_or("none"), "box-new");
  const auto ids = box_ids(kUser);
  EXPECT_EQ(ids.local_id.value_or("none"), "box-new");
  EXPECT_EQ(ids.remote_id.value_or(-1), 91);
  EXPECT_EQ(status_box(), "\"box-new\"");

  // Once the newest is deleted the next one is the user's, without cloud id.
  exec("UPDATE boxes_local SET deleted_at = '2025-03-01T12:00:00+00:00' WHERE local_id = 'box-new'");
  const auto after = box_ids(kUser);
  EXPECT_EQ(after.local_id.value_or("none"), "box-mid");
  EXPECT_FALSE(after.remote_id.has_value());
  EXPECT_EQ(status_box(), "\"box-mid\"");

  // A box of another company is still the user's for the guard and the ids.
  exec("UPDATE boxes_local SET empresa_id = 2 WHERE local_id = 'box-mid'");
  EXPECT_EQ(guard(kUser)->value_or("none"), "box-mid");
  EXPECT_EQ(box_ids(kUser).local_id.value_or("none"), "box-mid");
  EXPECT_EQ(status_box(), "\"box-old\"");
}

TEST_F(BoxGuardTest, TheActingUserAndTheEventDeviceId) {
  const auto user_of = [&](const RequestCtx& ctx) -> std::string {
    auto g = database().lock();
    auto user = cash_register::current_box_user_id(ctx, g.conn());
    return user.ok() ? std::to_string(*user) : user.error().message;
  };
  EXPECT_EQ(user_of(RequestCtx::local()), "7");
  EXPECT_EQ(user_of(RequestCtx::lan(LanSessionContext{.device_id = {}, .permissions = {}, .user_id = 12,
                                                      .empresa_id = 1})),
            "12");
  EXPECT_EQ(user_of(RequestCtx::lan(LanSessionContext{})), "Sin sesion activa");
  sign_out();
  EXPECT_EQ(user_of(RequestCtx::local()), "Sin sesion activa");

  const auto device_id = [&] {
    auto g = database().lock();
    auto id = cash_register::box_event_device_id(g.conn());
    return id.ok() ? *id : id.error().message;
  };
  EXPECT_EQ(device_id(), kDeviceId);
  // Without a stored id the events still name this device: the identity
  // settled at start-up, not a new one per event; nothing is stored.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  const std::string settled = device_identity::new_uuid_string();
  EXPECT_EQ(settled.size(), 36u);
  EXPECT_EQ(device_id(), settled);
  EXPECT_EQ(device_id(), settled);
  EXPECT_EQ(count("app_meta", "key = 'device_id'"), 0);
}

}  // namespace
}  // namespace mq
