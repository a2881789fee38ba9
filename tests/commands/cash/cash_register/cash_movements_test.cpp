// create_cash_movement, get_cash_movements and cash_movement_totals through
// the command road: the refusals, the withdrawal limit, the movement.created
// event, and a box deleted while open that no longer takes movements.
#include <gtest/gtest.h>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Gives the tests one cash method (1) and one transfer method (3) but no box, because several of
// them start from having none open. Each test inserts or opens the boxes it needs.
class CashMovementsTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // Clears the methods already stored, so that ids 1 and 3 can be added with exactly these names
    // and kinds.
    exec("DELETE FROM payment_methods_local WHERE 1");
    add_method(1, "Efectivo", "efectivo");
    add_method(3, "Transferencia", "transferencia");
  }
};

TEST_F(CashMovementsTest, RefusalsChangeNothing) {
  // User 8's open box belongs to company 2 while the session is in company 1. That leads to "Caja
  // no encontrada" instead of the answer for having no open box.
  insert_box("box-other-company", 8, "2025-03-01T08:00:00+00:00", 2);
  // Taken after the insert above, so the foreign box is part of the expected state.
  const std::string before = cash_dump();
  struct Case {
    const char* label;
    Json args;
    std::int64_t user;
    const char* sentence;
  };
  const char* const kAmount = "El monto debe ser mayor a 0";
  const char* const kType = "Tipo de movimiento invalido. Use 'ingreso' o 'retiro'";
  // The amount is judged after rounding to cents: 0.004 becomes 0.00 and is refused. The type must
  // match exactly, with no folding of case and no trimming of spaces. User 7 has no box in any of
  // these cases, so the amount and type refusals also show that those checks come before the
  // search for a box.
  const Case cases[] = {
      {"zero", movement_request("ingreso", 0), kUser, kAmount},
      {"negative", movement_request("ingreso", -5), kUser, kAmount},
      {"rounds to 0.00", movement_request("ingreso", 0.004), kUser, kAmount},
      {"capitalised type", movement_request("Ingreso", 5), kUser, kType},
      {"upper-case type", movement_request("INGRESO", 5), kUser, kType},
      {"type with a space", movement_request("retiro ", 5), kUser, kType},
      {"no open box, cash control off", movement_request("ingreso", 5), kUser,
       "No hay caja abierta para registrar el movimiento"},
      {"a box of another company than the session's", movement_request("ingreso", 5), 8, "Caja no encontrada"},
      {"no amount", Json{{"request", {{"movement_type", "ingreso"}}}}, kUser,
       "Dato inválido en «request.amount» del comando create_cash_movement: es obligatorio y no llegó"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Signs in anew for each case because one of them runs as user 8. Comparing the dump inside
    // the loop ties a stray write to the case that made it.
    sign_in(kCompany, c.user);
    EXPECT_EQ(refused("create_cash_movement", c.args), c.sentence);
    EXPECT_EQ(cash_dump(), before);
  }
  // A movement needs an open box whatever the cash control.
  sign_in();
  set_cash_control(1);
  EXPECT_EQ(refused("create_cash_movement", movement_request("ingreso", 5)),
            "No hay caja abierta para registrar el movimiento");
  // There is still no open box here, so the answer shows that the session is checked before the
  // box.
  sign_out();
  EXPECT_EQ(refused("create_cash_movement", movement_request("ingreso", 5)), "Sin sesion activa");
  EXPECT_EQ(refused("get_cash_movements"), "Sin sesion activa");
  EXPECT_EQ(cash_dump(), before);
}

TEST_F(CashMovementsTest, AWithdrawalTakesAtMostTheCashInTheBox) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 100);
  add_sale("sale-1", kUser, "2025-03-01T09:00:00+00:00", 80);
  // The two payments add up to the sale's 80, but only this one is of a cash kind. The limit
  // therefore follows the payments by method and not the sale's total.
  add_payment({"pay-cash", "sale-1", 1, 50.25, "box-a", "2025-03-01T09:00:00+00:00", kUser});
  add_payment({"pay-transfer", "sale-1", 3, 29.75, "box-a", "2025-03-01T09:00:00+00:00", kUser});
  add_expense("expense-1", 20, 1, nullptr, "box-a", "2025-03-01T10:00:00+00:00");
  // Available: 100 + 50.25 - 20 = 130.25; the transfer is no cash.
  const std::string before = cash_dump();
  // One cent over the limit is refused and the exact limit is accepted below, which pins the
  // comparison at its edge.
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 130.26)),
            "El retiro ($130.26) supera el efectivo disponible en caja ($130.25)");
  EXPECT_EQ(cash_dump(), before);
  EXPECT_EQ(ok("create_cash_movement", movement_request("retiro", 130.25))["amount"], 130.25);
  // The accepted withdrawal now counts against the box: 130.25 - 130.25 leaves 0.00, so even one
  // cent is too much.
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 0.01)),
            "El retiro ($0.01) supera el efectivo disponible en caja ($0.00)");
  // Cash put in has no limit, and refills what a withdrawal may take.
  ok("create_cash_movement", movement_request("ingreso", 5000));
  ok("create_cash_movement", movement_request("retiro", 5000));
  // 130.25 + 5000 = 5130.25. The refused withdrawals are not in the total.
  EXPECT_EQ(ok("cash_movement_totals").dump(), "{\"total_ingresos\":5000.0,\"total_retiros\":5130.25}");
  // An amount is taken as its cents: half a cent is one.
  EXPECT_EQ(ok("create_cash_movement", movement_request("ingreso", 0.005))["amount"], 0.01);
  // The box was back at 0.00 and holds just the 0.01 put in above. The request of 0.015 is rounded
  // to 0.02 before it is compared, and the message shows the rounded figure.
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 0.015)),
            "El retiro ($0.02) supera el efectivo disponible en caja ($0.01)");
}

TEST_F(CashMovementsTest, StoresTheMovementWithItsExactEvent) {
  // The last two arguments are the opening amount, 10, and the box's remote id, 44, which returns
  // as box_remote_id in the event.
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 10, 44);
  Json request = movement_request("ingreso", 12.5);
  request["request"]["description"] = "Cambio";
  // An account is sent along with the request, and the event is still expected to carry
  // journal_lines as null.
  request["request"]["counterpart_account_id"] = 900;
  const Json movement = ok("create_cash_movement", request);
  const std::string id = movement["local_id"].get<std::string>();
  const std::string at = kNowText;
  // Compares the dumped text and not single fields, so an added, missing or reordered key fails
  // the test too.
  EXPECT_EQ(movement.dump(), "{\"local_id\":\"" + id +
                                 "\",\"movement_type\":\"ingreso\",\"amount\":12.5,\"description\":\"Cambio\","
                                 "\"created_at\":\"" + at + "\"}");
  // In SQL, joining a NULL with || makes the whole text NULL, hence the COALESCE around remote_id,
  // which is expected to be unset on a new movement.
  EXPECT_EQ(text_of("SELECT box_local_id || '|' || empresa_id || '|' || user_id || '|' || movement_type || '|' || "
                    "amount || '|' || description || '|' || created_at || '|' || sync_status || '|' || "
                    "COALESCE(remote_id, 'NULL') FROM box_cash_movements"),
            "box-a|1|7|ingreso|12.5|Cambio|" + at + "|pending|NULL");
  const std::string payload = text_of("SELECT payload_json FROM sync_events");
  EXPECT_EQ(payload, "{\"actor_user_id\":7,\"desktop_context\":{\"app_version\":\"0.3.124\",\"device_id\":\"" +
                         std::string(kDeviceId) + "\"},\"movement\":{\"amount\":12.5,\"box_local_id\":\"box-a\","
                         "\"box_remote_id\":44,\"created_at\":\"" + at +
                         "\",\"description\":\"Cambio\",\"journal_lines\":null,\"movement_type\":\"ingreso\"}}");
  // The hash is taken over the stored payload text itself, so any change in key order or number
  // format changes it as well.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));
  // Comparisons yield 1 when they hold: the id check gives the lone 1, and the two time checks
  // joined without a bar give 11.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || (local_entity_id = '" + id + "') || '|' || type || "
                    "'|' || occurred_at || '|' || (created_at = occurred_at) || (updated_at = occurred_at) || '|' || "
                    "status || '|' || attempts FROM sync_events"),
            std::string("1|") + kDeviceId + "|1|movement.created|" + at + "|11|pending|0");

  // Without description, and on a box the cloud does not know yet.
  exec("DELETE FROM sync_events WHERE 1");
  exec("UPDATE boxes_local SET remote_id = NULL");
  // The withdrawal fits because the box holds 10 + 12.5 = 22.5. With an opening amount of 7 it
  // would be refused and no event written.
  ok("create_cash_movement", movement_request("retiro", 20));
  // Reads without a filter, which works only because the outbox was emptied before this movement.
  const std::string second = text_of("SELECT payload_json FROM sync_events");
  // Absent values stay in the payload as null keys, and the whole amount 20 is written as 20.0.
  EXPECT_EQ(second, "{\"actor_user_id\":7,\"desktop_context\":{\"app_version\":\"0.3.124\",\"device_id\":\"" +
                        std::string(kDeviceId) + "\"},\"movement\":{\"amount\":20.0,\"box_local_id\":\"box-a\","
                        "\"box_remote_id\":null,\"created_at\":\"" + at +
                        "\",\"description\":null,\"journal_lines\":null,\"movement_type\":\"retiro\"}}");
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(second));
}

TEST_F(CashMovementsTest, AMovementWhoseEventFailsIsNotKept) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 10);
  // Broken only after the box is in place and before the dump, so the one thing left to fail is
  // the movement's event.
  break_outbox();
  const std::string before = cash_dump();
  EXPECT_EQ(refused("create_cash_movement", movement_request("ingreso", 3)),
            "Error registrando el evento del movimiento de caja: outbox lleno");
  // The dump covers the movements table too, so equality means that the movement was undone
  // together with its event.
  EXPECT_EQ(cash_dump(), before);
}

TEST_F(CashMovementsTest, ListAndTotalsOfTheOpenBox) {
  EXPECT_EQ(refused("get_cash_movements"), "No hay caja abierta");
  EXPECT_EQ(refused("cash_movement_totals"), "No hay caja abierta");
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00");
  // User 8's box is open at the same time. Its movement of 50 must appear neither in the list nor
  // in the totals of user 7.
  insert_box("box-b", 8, "2025-03-01T08:00:00+00:00");
  EXPECT_EQ(call("get_cash_movements").json, "[]");
  // A box without movements gives 0.0 for both figures, not null.
  EXPECT_EQ(call("cash_movement_totals").json, "{\"total_ingresos\":0.0,\"total_retiros\":0.0}");
  // The rows go in as 09:00, 11:00, 10:00, so the newest-first order expected below cannot come
  // from the order of insertion. The list shows 10.125 as stored, while the totals are in cents.
  add_movement("m1", "box-a", "ingreso", 10.125, "2025-03-01T09:00:00+00:00");
  add_movement("m2", "box-a", "retiro", 4, "2025-03-01T11:00:00+00:00");
  add_movement("m3", "box-a", "ingreso", 1, "2025-03-01T10:00:00+00:00");
  add_movement("m4", "box-b", "ingreso", 50, "2025-03-01T12:00:00+00:00");
  EXPECT_EQ(call("get_cash_movements").json,
            "[{\"local_id\":\"m2\",\"movement_type\":\"retiro\",\"amount\":4.0,\"description\":null,"
            "\"created_at\":\"2025-03-01T11:00:00+00:00\"},"
            "{\"local_id\":\"m3\",\"movement_type\":\"ingreso\",\"amount\":1.0,\"description\":null,"
            "\"created_at\":\"2025-03-01T10:00:00+00:00\"},"
            "{\"local_id\":\"m1\",\"movement_type\":\"ingreso\",\"amount\":10.125,\"description\":null,"
            "\"created_at\":\"2025-03-01T09:00:00+00:00\"}]");
  // 11.125 is rounded half away from zero.
  EXPECT_EQ(call("cash_movement_totals").json, "{\"total_ingresos\":11.13,\"total_retiros\":4.0}");
  // A movement that cannot be read is left out of the list.
  exec("UPDATE box_cash_movements SET description = X'6E6F7461' WHERE local_id = 'm3'");
  // The description is now a blob instead of text. The command still succeeds and returns the
  // other two rows, so one bad row does not hide the rest.
  EXPECT_EQ(call("get_cash_movements").json,
            "[{\"local_id\":\"m2\",\"movement_type\":\"retiro\",\"amount\":4.0,\"description\":null,"
            "\"created_at\":\"2025-03-01T11:00:00+00:00\"},"
            "{\"local_id\":\"m1\",\"movement_type\":\"ingreso\",\"amount\":10.125,\"description\":null,"
            "\"created_at\":\"2025-03-01T09:00:00+00:00\"}]");
}

TEST_F(CashMovementsTest, ABoxDeletedWhileOpenGivesWayToTheNewOne) {
  // The clock is moved by hand between the steps, so the two boxes and their movements get
  // distinct times that the query further down can separate.
  set_clock("2025-03-01T08:00:00Z");
  const std::string first = ok("cash_register_open", open_request(10, 2))["local_box_id"].get<std::string>();
  ok("create_cash_movement", movement_request("ingreso", 1));
  // Sets only deleted_at and does not close the box, so the second opening succeeds only if
  // deleted boxes are passed over.
  exec("UPDATE boxes_local SET deleted_at = '2025-03-01T09:00:00+00:00' WHERE local_id = '" + first + "'");

  set_clock("2025-03-01T10:00:00Z");
  const std::string second = ok("cash_register_open", open_request(20, 2))["local_box_id"].get<std::string>();
  set_clock("2025-03-01T10:30:00Z");
  ok("create_cash_movement", movement_request("ingreso", 7));
  // 20 + 7 = 27 empties the new box exactly. If the first box's 10 + 1 still counted, 38 would be
  // available and the next withdrawal would not be refused.
  ok("create_cash_movement", movement_request("retiro", 27));
  EXPECT_EQ(refused("create_cash_movement", movement_request("retiro", 0.01)),
            "El retiro ($0.01) supera el efectivo disponible en caja ($0.00)");

  // Times are compared as text: the 10:30 rows sort after the prefix and the 08:00 row before it.
  // Each 1 is a movement stored on the second box.
  EXPECT_EQ(text_of("SELECT group_concat(box_local_id = '" + second + "') FROM box_cash_movements "
                    "WHERE created_at > '2025-03-01T10'"),
            "1,1");
  EXPECT_EQ(ok("cash_register_status")["local_box_id"], second);
  // Two and not three: the ingreso of 1 stays with the deleted box.
  EXPECT_EQ(ok("get_cash_movements").size(), 2u);
  EXPECT_EQ(call("cash_movement_totals").json, "{\"total_ingresos\":7.0,\"total_retiros\":27.0}");
  // The summary has to choose the same box as the list and the totals, and so show the same 7 and
  // 27.
  const Json summary = ok("cash_register_summary");
  EXPECT_EQ(summary["total_ingresos"], 7.0);
  EXPECT_EQ(summary["total_retiros"], 27.0);
}

}  // namespace
}  // namespace mq
