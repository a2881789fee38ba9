// cash_register_open through the command road: the cash management chosen
// for the warehouse, one open box per user across companies, the stored box
// and its box.opened event, and refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <utility>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"

namespace mq {
namespace {

using json::Json;

class CashRegisterOpenTest : public testing::CashFixture {
 protected:
  // An empty warehouse is stored as NULL, which makes the management company-wide. A statut of 1
  // marks it active and 0 inactive, as the cases below use it.
  void add_management(std::int64_t id, std::int64_t empresa_id, std::optional<std::int64_t> warehouse, int statut,
                      std::int64_t account) {
    exec("INSERT INTO cash_managements_local (remote_id, empresa_id, name, warehouse_id, account_id, statut) "
         "VALUES (" + std::to_string(id) + ", " + std::to_string(empresa_id) + ", 'Caja " + std::to_string(id) +
         "', " + (warehouse ? std::to_string(*warehouse) : "NULL") + ", " + std::to_string(account) + ", " +
         std::to_string(statut) + ")");
  }
  // The stored box of the user: management, account and the payload's
  // management, joined with ':'.
  std::string stored_choice(std::int64_t user) {
    // The inner join yields a row only if the box has its event, so a missing event fails the
    // comparison too. It expects a single box per user, which is why each case signs in its own.
    return text_of("SELECT COALESCE(b.cash_management_id, 'NULL') || ':' || COALESCE(b.account_id, 'NULL') || ':' || "
                   "COALESCE(json_extract(e.payload_json, '$.box.cash_management_id'), 'NULL') FROM boxes_local b "
                   "JOIN sync_events e ON e.local_entity_id = b.local_id WHERE b.user_id = " +
                   std::to_string(user));
  }
};

// The order of choice is the warehouse's own active management, then a company-wide one, then
// none. A management named in the request goes before all of these.
TEST_F(CashRegisterOpenTest, ChoosesTheWarehousesOwnActiveManagementFirst) {
  add_management(3, kCompany, 2, 0, 300);       // inactive, lowest id: never chosen
  // Inserted ahead of 10, so that the choice of 10 has to come from the id and not from the order
  // of insertion.
  add_management(11, kCompany, 2, 1, 511);
  add_management(10, kCompany, 2, 1, 510);      // the warehouse's own, lowest active id
  add_management(5, kCompany, std::nullopt, 1, 405);  // company-wide
  add_management(4, 2, 7, 1, 204);              // another company's, for warehouse 7
  add_management(6, kCompany, 8, 0, 306);       // warehouse 8: inactive only
  struct Case {
    const char* label;
    std::int64_t user;
    Json request;
    const char* answered;  // cash_management_id of the answer
    const char* stored;
  };
  // Warehouse 7 has only another company's management and warehouse 8 only an inactive one, so
  // both fall back to 5. An automatic choice is stored but answered as null; only one named in the
  // request is answered. Id 999 matches no row, so it is kept with a NULL account, while 11 brings
  // its account 511.
  const Case cases[] = {
      {"own management before company-wide", 21, open_request(10, 2), "null", "10:510:10"},
      {"company-wide when the warehouse has none", 22, open_request(10, 7), "null", "5:405:5"},
      {"an inactive own management is passed over", 23, open_request(10, 8), "null", "5:405:5"},
      {"the request's choice, unchecked", 24, open_request(10, 2, 999), "999", "999:NULL:999"},
      {"the request's choice takes its account", 25, open_request(10, 2, 11), "11", "11:511:11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new user for each case, since the box opened by the previous user stays open.
    sign_in(kCompany, c.user);
    const Json state = ok("cash_register_open", c.request);
    // dump() gives the JSON text, so null and a number can be compared in the same way.
    EXPECT_EQ(state["cash_management_id"].dump(), c.answered);
    EXPECT_EQ(stored_choice(c.user), c.stored);
  }
  // With the company-wide management gone, warehouse 8 has nothing left to use. The box opens all
  // the same, with no management and no account.
  exec("DELETE FROM cash_managements_local WHERE empresa_id = 1 AND warehouse_id IS NULL");
  sign_in(kCompany, 26);
  ok("cash_register_open", open_request(10, 8));
  EXPECT_EQ(stored_choice(26), "NULL:NULL:NULL");
}

// The three boxes inserted first each miss one condition for blocking: not deleted, status 0, same
// user.
TEST_F(CashRegisterOpenTest, OneOpenBoxPerUserInAnyCompany) {
  insert_box("box-deleted", kUser, "2025-02-01T10:00:00+00:00", kCompany, 0, "2025-02-02T10:00:00+00:00");
  insert_box("box-closed", kUser, "2025-02-03T10:00:00+00:00", kCompany, 1);
  insert_box("box-other-user", 8, "2025-02-04T10:00:00+00:00");
  // A deleted box that kept status 0, a closed one and another user's do not block.
  const Json first = ok("cash_register_open", open_request(50, 2));
  EXPECT_EQ(first["is_open"], true);

  // Moves the open box to company 2 while the user stays signed in to the first one. The refusal
  // that follows shows that the search goes by user and ignores the company.
  exec("UPDATE boxes_local SET empresa_id = 2 WHERE local_id = '" + first["local_box_id"].get<std::string>() + "'");
  const std::string before = cash_dump();
  EXPECT_EQ(refused("cash_register_open", open_request(60, 2)), "Ya existe una caja abierta");
  EXPECT_EQ(cash_dump(), before);
}

TEST_F(CashRegisterOpenTest, StoresTheBoxAndItsEventWithTheExactPayload) {
  const Json state = ok("cash_register_open", open_request(100, 2));
  const std::string id = state["local_box_id"].get<std::string>();
  const std::string at = kNowText;
  // Both answers describe the same box and differ in control_enabled alone: false from the status
  // command, true from the open.
  EXPECT_EQ(call("cash_register_status").json,
            "{\"cash_cycle_state\":null,\"control_enabled\":false,\"is_open\":true,\"local_box_id\":\"" + id +
                "\",\"remote_box_id\":null,\"opened_at\":\"" + at +
                "\",\"opening_amount\":100.0,\"cash_management_id\":null}");
  EXPECT_EQ(state.dump(), "{\"cash_cycle_state\":null,\"control_enabled\":true,\"is_open\":true,\"local_box_id\":\"" +
                              id + "\",\"remote_box_id\":null,\"opened_at\":\"" + at +
                              "\",\"opening_amount\":100.0,\"cash_management_id\":null}");
  EXPECT_EQ(id.size(), 36u);
  // In the text form of a UUID, position 14 counted from zero is the version digit, so this asks
  // for a version 4 id.
  EXPECT_EQ(id[14], '4');
  // The comparison created_at = opened_at yields 1 when both hold the same time. The last three
  // columns must be NULL in a box that is neither closed nor known to the cloud.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || user_id || '|' || warehouse_id || '|' || opening_amount || '|' || "
                    "status || '|' || sync_status || '|' || (created_at = opened_at) || '|' || "
                    "COALESCE(closed_at, 'NULL') || COALESCE(closing_amount, 'NULL') || COALESCE(remote_id, 'NULL') "
                    "FROM boxes_local"),
            "1|7|2|100.0|0|pending|1|NULLNULLNULL");

  const std::string payload = text_of("SELECT payload_json FROM sync_events");
  // The payload does not contain the local box id; the event row links to the box through
  // local_entity_id, checked below.
  EXPECT_EQ(payload, "{\"box\":{\"cash_management_id\":null,\"opened_at\":\"" + at +
                         "\",\"opening_amount\":100.0,\"user_id\":7,\"warehouse_id\":2},"
                         "\"desktop_context\":{\"app_version\":\"0.3.124\",\"device_id\":\"" +
                         kDeviceId + "\"}}");
  // The hash covers the stored text byte for byte, so the payload must not be formatted again
  // after hashing.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));
  // Comparisons give 1 or 0 in SQLite: the single 1 is the link to the box, and 11 is the creation
  // and update times both equal to the occurrence.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || (local_entity_id = '" + id + "') || '|' || type || "
                    "'|' || occurred_at || '|' || (created_at = occurred_at) || (updated_at = occurred_at) || '|' || "
                    "status || '|' || attempts || '|' || length(event_id) FROM sync_events"),
            std::string("1|") + kDeviceId + "|1|box.opened|" + at + "|11|pending|0|36");
}

// Any opening amount is taken, as its cents: zero, a negative one and one
// with a third decimal alike.
TEST_F(CashRegisterOpenTest, StoresAnyOpeningAmountAsItsCents) {
  // Halves of a cent go away from zero on both sides: 12.345 becomes 12.35 and -0.005 becomes
  // -0.01.
  const std::pair<double, double> amounts[] = {{0, 0}, {-5, -5}, {12.345, 12.35}, {-0.005, -0.01}};
  std::int64_t user = 30;
  for (const auto& [sent, kept] : amounts) {
    SCOPED_TRACE(sent);
    // Users 31 to 34, one for each amount, because a second open box for the same user would be
    // refused.
    sign_in(kCompany, ++user);
    ok("cash_register_open", open_request(sent, 2));
    EXPECT_EQ(real_of("SELECT opening_amount FROM boxes_local WHERE user_id = " + std::to_string(user)), kept);
  }
  // The event carries the rounded amount as well, so box and payload agree. Sorting by rowid keeps
  // the texts in the order of the calls.
  EXPECT_EQ(text_of("SELECT group_concat(json_extract(payload_json, '$.box.opening_amount'), ' ') FROM "
                    "(SELECT payload_json FROM sync_events ORDER BY rowid)"),
            "0.0 -5.0 12.35 -0.01");
}

TEST_F(CashRegisterOpenTest, RefusalsAndFailuresLeaveNothingBehind) {
  const std::string before = cash_dump();
  // Bad arguments are answered with the full path of the field and the command's name.
  EXPECT_EQ(refused("cash_register_open", Json{{"request", {{"opening_amount", 5}}}}),
            "Dato inválido en «request.warehouse_id» del comando cash_register_open: es obligatorio y no llegó");
  // A whole value written as 2.0 is still refused: the type counts, not the value.
  EXPECT_EQ(refused("cash_register_open", Json{{"request", {{"opening_amount", 5}, {"warehouse_id", 2.0}}}}),
            "Dato inválido en «request.warehouse_id» del comando cash_register_open: se esperaba un número entero y llegó un número");

  // From here the event insert fails, so the box written in the same open has to be undone with it
  // for the dump to match.
  break_outbox();
  EXPECT_EQ(refused("cash_register_open", open_request(100, 2)), "Error abriendo caja: outbox lleno");
  EXPECT_EQ(cash_dump(), before);

  sign_out();
  // The outbox is still broken at this point, so this answer shows that the session is checked
  // before the event is written.
  EXPECT_EQ(refused("cash_register_open", open_request(100, 2)), "Sin sesion activa");
  EXPECT_EQ(cash_dump(), before);
}

// The desktop has a signed-in user throughout, which would let an open succeed if the body fell
// back to that row.
TEST_F(CashRegisterOpenTest, ALanRequestActsAsItsSessionNeverAsTheDesktopRow) {
  // Runs the body directly under a guard that ends with the lambda, so the dumps and queries
  // between calls can take the lock themselves. The request is 20.00 for warehouse 2.
  const auto open_as = [&](const RequestCtx& ctx) {
    auto g = database().lock();
    return cash_register::cash_register_open_for(
        ctx, g, cash_register::OpenBoxRequest{money::money_of_cents(2000), 2, std::nullopt}, std::nullopt);
  };
  const std::string before = cash_dump();
  // A session with no user or company set is refused and does not borrow the desktop's.
  const auto nobody = open_as(RequestCtx::lan(LanSessionContext{}));
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error().message, "Sin sesion activa");
  EXPECT_EQ(cash_dump(), before);

  // User 12 and company 3 differ from the desktop's 7 and 1, so a mix of the two identities would
  // show in the stored rows.
  const auto terminal = open_as(RequestCtx::lan(LanSessionContext{.device_id = "t1", .permissions = {},
                                                                  .user_id = 12, .empresa_id = 3}));
  ASSERT_TRUE(terminal.ok()) << terminal.error().message;
  EXPECT_EQ(text_of("SELECT user_id || ':' || empresa_id FROM boxes_local"), "12:3");
  // The event must carry the terminal's identity too, in its company column and inside the
  // payload.
  EXPECT_EQ(text_of("SELECT empresa_id || ':' || json_extract(payload_json, '$.box.user_id') FROM sync_events"),
            "3:12");
}

}  // namespace
}  // namespace mq
