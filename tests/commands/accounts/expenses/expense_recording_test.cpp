// Recording expenses through the command road: the refusals in their order,
// references, the box an expense is paid from, and each change stored
// together with its outbox event.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "commands/accounts/expenses/expense_fixture.hpp"
#include "commands/accounts/expenses/operations.hpp"
#include "core/json/number.hpp"
#include "core/money/money.hpp"
#include "support/failing_statement.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Builds requests for the three commands and reads back the events they leave. Updates and
// creations share one base request, so a test names only the values it changes.
class ExpenseRecordingTest : public ExpenseFixture {
 protected:
  std::string created_id(const json::Json& overrides = json::Json::object()) {
    return ok("create_expense", expense_request(overrides))["local_id"].get<std::string>();
  }
  // The column may be any SQL expression over one event row, so callers join several columns with
  // bars and compare them in one go. The type is needed because one expense can have a created, an
  // updated and a deleted event.
  std::string event_text(const std::string& local_id, const std::string& type, const std::string& column) {
    return text_of("SELECT " + column + " FROM sync_events WHERE local_entity_id = '" + local_id + "' AND type = '" +
                   type + "'");
  }
  // The stored payload is exactly the text Python writes for it, and its
  // hash the bare digest of those bytes.
  void expect_payload(const std::string& local_id, const std::string& type, const std::string& expected) {
    const std::string stored = event_text(local_id, type, "payload_json");
    EXPECT_EQ(stored, expected);
    // Python reads the stored text and writes it again with sorted keys and no spaces. Getting the
    // same bytes back proves the key order, the separators and the number forms; 20.0 must not
    // turn into 20, for example.
    EXPECT_EQ(python_sorted_compact(home().path() / "payload.json", stored), stored);
    // The hash is taken over the stored bytes themselves, so any change in how the payload is
    // written changes the hash too.
    EXPECT_EQ(event_text(local_id, type, "payload_hash"), sha256sum_of(stored));
  }
  // The id goes inside the request object, next to the values. Without overrides the update sends
  // the same values as a default creation, which lets a refusal be traced to the id or to the
  // prepared state.
  static json::Json update_of(const std::string& local_id, const json::Json& overrides = json::Json::object()) {
    json::Json args = expense_request(overrides);
    args["request"]["local_id"] = local_id;
    return args;
  }
  static json::Json delete_of(const std::string& local_id) {
    return json::Json{{"request", {{"local_id", local_id}}}};
  }
};

TEST_F(ExpenseRecordingTest, CreationStoresTheRowAndItsEventTogether) {
  const json::Json answer = ok("create_expense", expense_request());
  const std::string id = answer["local_id"].get<std::string>();
  // Thirty-six characters is the length of a UUID written with its four hyphens.
  EXPECT_EQ(id.size(), 36u);
  // The answer gives the category and warehouse ids with null names, unlike the detail command,
  // which looks the names up. The blanks around the details stay, since they are only tested for
  // being blank and not trimmed.
  EXPECT_EQ(answer.dump(),
            R"({"local_id":")" + id +
                R"(","remote_id":null,"warehouse_id":2,"warehouse_name":null,"expense_category_id":-3,)"
                R"("category_name":null,"date":"2025-03-01","ref_field":"EXP-LOCAL-0001","details":" Pago de luz ",)"
                R"("amount":20.0,"metodo_pago":null,"metodo_pago_id":null,"bank_account_id":null,)"
                R"("sync_status":"pending","created_at":"2025-03-01T14:05:09+00:00","deleted_at":null,)"
                R"("created_by":"Ana Cajera"})");
  // One joined text checks the row at once. IFNULL is needed because in SQL joining a NULL makes
  // the whole text NULL, which would hide the other columns.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || user_id || '|' || IFNULL(box_id, 'NULL') || '|' || details || '|' || "
                    "amount || '|' || sync_status || '|' || created_at || '|' || updated_at FROM expenses_local"),
            "1|7|NULL| Pago de luz |20.0|pending|2025-03-01T14:05:09+00:00|2025-03-01T14:05:09+00:00");
  // The payload names its keys in sorted order and calls the reference ref, where the answer calls
  // it ref_field.
  expect_payload(id, "expense.created",
                 R"({"actor_user_id":7,"amount":20.0,"bank_account_id":null,"box_remote_id":null,)"
                 R"("date":"2025-03-01","details":" Pago de luz ","empresa_id":1,"expense_category_id":-3,)"
                 R"("local_id":")" + id +
                     R"(","metodo_pago":null,"metodo_pago_id":null,"ref":"EXP-LOCAL-0001","user_id":7,)"
                     R"("warehouse_id":2})");
  // A new event waits as pending with no attempts, and its three times equal the created_at of the
  // row, so both come from one instant of the test clock.
  EXPECT_EQ(event_text(id, "expense.created",
                       "empresa_id || '|' || device_id || '|' || status || '|' || attempts || '|' || occurred_at || "
                       "'|' || created_at || '|' || updated_at"),
            std::string("1|") + kDeviceId +
                "|pending|0|2025-03-01T14:05:09+00:00|2025-03-01T14:05:09+00:00|2025-03-01T14:05:09+00:00");
  EXPECT_EQ(count("sync_events"), 1);
}

TEST_F(ExpenseRecordingTest, RefusalsComeInOrderAndWriteNothing) {
  // Two warehouses that exist and must still be refused: 5 is of another company, and 6 is of this
  // company but with both of its flags off.
  add_warehouse(5, 2);
  add_warehouse(6, kCompany, false, false);
  struct Case {
    const char* label;
    json::Json overrides;
    std::function<void()> prepare;
    std::string sentence;
  };
  const auto nothing = [] {};
  // Several cases break two rules at once, and the sentence tells which is checked first:
  // permission, then amount, then details; the open box comes before the warehouse. The last two
  // let the request pass every check and fail at a write. When the event insert is refused, the
  // expense must not stay either, or the cloud would never hear of it.
  const Case cases[] = {
      {"the permission before the amount", {{"amount", 0}},
       [this] { exec("UPDATE permissions SET enabled = 0 WHERE name = 'expense_add'"); },
       "No tienes permiso para registrar gastos."},
      {"nobody signed in", json::Json::object(), [this] { sign_out(); },
       "No tienes permiso para registrar gastos."},
      {"amount 0 before the details", {{"amount", 0}, {"details", " "}}, nothing, "El monto debe ser mayor a 0"},
      {"a negative amount", {{"amount", -1}}, nothing, "El monto debe ser mayor a 0"},
      {"blank details", {{"details", "   "}}, nothing, "El detalle es requerido"},
      {"Unicode blank details", {{"details", "\u2003\u00a0\n"}}, nothing, "El detalle es requerido"},
      {"an unknown method", {{"metodo_pago_id", 999}}, nothing, "Metodo de pago ID 999 no existe o esta inactivo"},
      {"an inactive method", {{"metodo_pago_id", 33}}, [this] { add_method(33, "Cheque viejo", "cheque", false); },
       "Metodo de pago ID 33 no existe o esta inactivo"},
      {"no open box before the warehouse", {{"warehouse_id", 0}},
       [this] { set_cash_control(1); }, "Debe abrir la caja antes de registrar un gasto"},
      {"warehouse 0", {{"warehouse_id", 0}}, nothing, "Selecciona un almacén válido."},
      {"another company's warehouse", {{"warehouse_id", 5}}, nothing,
       "El almacén no está disponible para esta empresa."},
      {"a warehouse that takes no stock", {{"warehouse_id", 6}}, nothing,
       "El almacén no está disponible para esta empresa."},
      {"the row insert fails", json::Json::object(),
       [this] { refuse_inserts_into("expenses_local"); },
       "Error creando gasto: escritura rechazada"},
      {"the event insert fails", json::Json::object(),
       [this] { refuse_inserts_into("sync_events"); },
       "Error creando evento sync: escritura rechazada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The preparation runs before the dump, so its own changes are not mistaken for something the
    // refused command wrote.
    c.prepare();
    const std::string before = expense_dump();
    EXPECT_EQ(refused("create_expense", expense_request(c.overrides)), c.sentence);
    EXPECT_EQ(expense_dump(), before);
    // Each case is undone whether it needed it or not, so the next one starts with the permission
    // on, no refusing triggers, cash control off and the usual user signed in.
    exec("DROP TRIGGER IF EXISTS refuse_insert_expenses_local");
    exec("DROP TRIGGER IF EXISTS refuse_insert_sync_events");
    exec("UPDATE permissions SET enabled = 1 WHERE name = 'expense_add'");
    set_cash_control(0);
    sign_in();
  }
  EXPECT_EQ(count("expenses_local"), 0);
}

// The operation takes whole cents: none above zero is no expense. A number
// without cents never gets that far: the command refuses it as it reads it.
TEST_F(ExpenseRecordingTest, AmountsNotAboveZeroAreRefusedOnTheOperation) {
  // These requests go straight to the operation, past the reading of the command's arguments, so
  // the operation's own check is what refuses them.
  for (std::int64_t cents : {0, -1}) {
    SCOPED_TRACE(cents);
    const money::Money amount = money::money_of_cents(cents);
    expenses::CreateExpenseRequest create{"2025-03-01", kWarehouse, -3, "Luz", amount, {}, {}, {}};
    expenses::UpdateExpenseRequest update{"x", "2025-03-01", kWarehouse, -3, "Luz", amount, {}, {}, {}};
    // The lock lives for one turn of the loop and is released before the commands below run.
    auto g = database().lock();
    auto created = expenses::create_expense_for(RequestCtx::local(), g.conn(), create, std::nullopt);
    // A fatal check, since the next line reads the error, which exists only when the operation
    // failed.
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, "El monto debe ser mayor a 0");
    auto updated = expenses::update_expense_for(RequestCtx::local(), g.conn(), update, std::nullopt);
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error().message, "El monto debe ser mayor a 0");
  }
  // Reading the argument refuses this amount, so the sentence names the field and the command
  // instead of the operation's rule.
  EXPECT_EQ(refused("create_expense", expense_request({{"amount", 1e300}})),
            "Dato inválido en «request.amount» del comando create_expense: el importe 1e300 supera el máximo de 999999999.99");
  EXPECT_EQ(count("expenses_local"), 0);
  // One cent is the smallest amount above zero and must be accepted, which fixes the bound from
  // the other side.
  EXPECT_EQ(ok("create_expense", expense_request({{"amount", 0.01}}))["amount"], 0.01);
}

TEST_F(ExpenseRecordingTest, ReferencesFollowTheHighestLocalNumberOfAnyRow) {
  // The expected references are created one after the other, so the second in a list also depends
  // on the row the first has just stored.
  struct Case {
    const char* label;
    std::vector<StoredExpense> stored;
    std::vector<std::string> next;
  };
  // The next number is the highest local one plus one, padded to at least four digits: 0999 gives
  // 1000, and 9999 gives 10000 without being cut. In the third case from the top the numbers
  // compare as numbers, because as text 9999 would sort above 10000. Deleted rows count, so a
  // reference is not handed out twice. GAS-000120 lacks the local prefix and leaves the count at
  // 0001. 2147483648 is one more than the largest signed 32-bit number.
  const Case cases[] = {
      {"an empty table", {}, {"EXP-LOCAL-0001", "EXP-LOCAL-0002"}},
      {"999 then four digits", {{.local_id = "a", .ref = "EXP-LOCAL-0999"}}, {"EXP-LOCAL-1000", "EXP-LOCAL-1001"}},
      {"9999 then five digits", {{.local_id = "a", .ref = "EXP-LOCAL-9999"}}, {"EXP-LOCAL-10000"}},
      {"deleted and other-company rows count",
       {{.local_id = "a", .ref = "EXP-LOCAL-0005", .deleted_at = "2025-01-01"},
        {.local_id = "b", .ref = "EXP-LOCAL-0004", .empresa_id = 2}},
       {"EXP-LOCAL-0006"}},
      {"a lower-case prefix counts", {{.local_id = "a", .ref = "exp-local-0007"}}, {"EXP-LOCAL-0008"}},
      {"the cloud's references do not", {{.local_id = "a", .ref = "GAS-000120"}, {.local_id = "b"}},
       {"EXP-LOCAL-0001"}},
      {"a number past 32 bits starts again", {{.local_id = "a", .ref = "EXP-LOCAL-2147483648"}}, {"EXP-LOCAL-0001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one table, so the rows of the last case, stored and created, must go before
    // the next numbers are checked.
    exec("DELETE FROM expenses_local WHERE 1");
    for (const auto& e : c.stored) store_expense(e);
    for (const auto& ref : c.next) EXPECT_EQ(ok("create_expense", expense_request())["ref_field"], ref);
  }
}

TEST_F(ExpenseRecordingTest, TheOpenBoxIsRecordedOnlyUnderCashControl) {
  // The box is open from the start and known to the cloud as 55, so in the first creation only the
  // setting can explain a missing box.
  insert_box("box-known", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 55);
  const std::string off = created_id();
  EXPECT_EQ(text_of("SELECT IFNULL(box_id, 'NULL') FROM expenses_local WHERE local_id = '" + off + "'"), "NULL");
  EXPECT_NE(event_text(off, "expense.created", "payload_json").find(R"("box_remote_id":null)"), std::string::npos);
  set_cash_control(1);
  const std::string on = created_id();
  EXPECT_EQ(text_of("SELECT box_id FROM expenses_local WHERE local_id = '" + on + "'"), "box-known");
  // The comma after 55 closes the number, so a longer one such as 550 would not match.
  EXPECT_NE(event_text(on, "expense.created", "payload_json").find(R"("box_remote_id":55,)"), std::string::npos);
  // A box the cloud does not know yet.
  exec("UPDATE boxes_local SET remote_id = NULL");
  // The row still names the box by its local id, while the event, which can only speak of the
  // cloud's ids, carries null.
  const std::string unknown = created_id();
  EXPECT_EQ(text_of("SELECT box_id FROM expenses_local WHERE local_id = '" + unknown + "'"), "box-known");
  EXPECT_NE(event_text(unknown, "expense.created", "payload_json").find(R"("box_remote_id":null)"),
            std::string::npos);
}

TEST_F(ExpenseRecordingTest, ATerminalsActingUserRecordsTheExpense) {
  // A second user of the same company. The session stays with user 7, so the name Luis and the id
  // 9 below can only come from the acting user passed to the operation.
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, is_active, updated_at, "
       "role) VALUES (9, 1, 'Luis', 'l@example.com', 'x', 'x', 1, 'x', 'cajero')");
  // The fields are given by position: 450 cents is the amount 4.5, followed by the method's name,
  // its id 1 and the bank account 3.
  expenses::CreateExpenseRequest create{
      "2025-03-01", kWarehouse, -3, "Hielo", money::money_of_cents(450), "efectivo", 1, 3};
  // The lambda ends the life of the lock, so the reads further down do not run while it is held.
  auto created = [&] {
    auto g = database().lock();
    return expenses::create_expense_for(RequestCtx::local(), g.conn(), create, 9);
  }();
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(created->created_by, "Luis");
  EXPECT_EQ(int_of("SELECT user_id FROM expenses_local"), 9);
  const std::string payload = event_text(created->local_id, "expense.created", "payload_json");
  // Sorted keys put these three side by side, so one search checks the actor, the amount and the
  // bank account together.
  EXPECT_NE(payload.find(R"("actor_user_id":9,"amount":4.5,"bank_account_id":3,)"), std::string::npos);
  EXPECT_NE(payload.find(R"("metodo_pago":"efectivo","metodo_pago_id":1,)"), std::string::npos);
  EXPECT_NE(payload.find(R"("user_id":9,)"), std::string::npos);
}

TEST_F(ExpenseRecordingTest, UpdateReplacesTheValuesAndKeepsWhoWhenAndWhichBox) {
  // The box is open and has the cloud id 55 when the expense is made, so the row is stamped with
  // box-1. The update must leave that stamp alone.
  open_box("box-1", 0, 55);
  const std::string id = created_id({{"metodo_pago", "efectivo"}, {"metodo_pago_id", 1}, {"bank_account_id", 4}});
  // The box closes; the expense can still move to another warehouse.
  exec("UPDATE boxes_local SET status = 1");
  // The row is made to look already synced, so the test can see the update set it back to pending
  // while its cloud id 900 stays.
  exec("UPDATE expenses_local SET remote_id = 900, sync_status = 'synced'");
  add_warehouse(3);
  // The half second is given as .5 and must come out as .500 both in the answer and in the row.
  set_clock("2025-03-02T09:00:00.5+00:00");
  const json::Json answer =
      ok("update_expense", update_of(id, {{"warehouse_id", 3}, {"details", "Luz de marzo"}, {"metodo_pago", "efectivo"},
                                          {"metodo_pago_id", 1}, {"bank_account_id", 4}}));
  // The answer carries the time of the update as created_at and a null remote_id. The row, checked
  // next, keeps its first created_at of 14:05:09 and its 900.
  EXPECT_EQ(answer.dump(),
            R"({"local_id":")" + id +
                R"(","remote_id":null,"warehouse_id":3,"warehouse_name":null,"expense_category_id":-3,)"
                R"("category_name":null,"date":"2025-03-01","ref_field":"EXP-LOCAL-0001","details":"Luz de marzo",)"
                R"("amount":20.0,"metodo_pago":"efectivo","metodo_pago_id":1,"bank_account_id":4,)"
                R"("sync_status":"pending","created_at":"2025-03-02T09:00:00.500+00:00","deleted_at":null,)"
                R"("created_by":"Ana Cajera"})");
  EXPECT_EQ(text_of("SELECT user_id || '|' || box_id || '|' || ref || '|' || created_at || '|' || updated_at || '|' || "
                    "remote_id || '|' || sync_status || '|' || IFNULL(metodo_pago_id, 'NULL') FROM expenses_local"),
            "7|box-1|EXP-LOCAL-0001|2025-03-01T14:05:09+00:00|2025-03-02T09:00:00.500+00:00|900|pending|1");
  // An updated event has a remote_id key, which the created one lacks, and its box_remote_id is
  // null here although the row keeps box-1.
  expect_payload(id, "expense.updated",
                 R"({"actor_user_id":7,"amount":20.0,"bank_account_id":4,"box_remote_id":null,)"
                 R"("date":"2025-03-01","details":"Luz de marzo","empresa_id":1,"expense_category_id":-3,)"
                 R"("local_id":")" + id +
                     R"(","metodo_pago":"efectivo","metodo_pago_id":1,"remote_id":null,"user_id":7,"warehouse_id":3})");
}

// An amount beyond what a shop can mean is refused with the bound, so every
// figure of a box sums its accepted rows without leaving 64 bits.
TEST_F(ExpenseRecordingTest, AmountsAreBoundedAndTheBoxFiguresOfTheLargestStillSum) {
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 20);
  const json::Json cash{{"metodo_pago", "efectivo"}, {"metodo_pago_id", kCash}};
  // 1e9 is one cent over the bound and -1e9 shows that the bound also holds below zero, ahead of
  // the rule that an amount be positive. 5e16 is 5e18 cents: one fits in a signed 64-bit number,
  // but two would pass its limit of about 9.22e18.
  for (const double beyond : {5e16, 1e9, -1e9}) {
    SCOPED_TRACE(beyond);
    json::Json args = cash;
    args["amount"] = beyond;
    EXPECT_EQ(refused("create_expense", expense_request(args)),
              "Dato inválido en «request.amount» del comando create_expense: el importe " + json::write_number(beyond) +
                  " supera el máximo de 999999999.99");
  }
  json::Json largest = cash;
  largest["amount"] = 999999999.99;
  // Three of the largest amount sum to 2999999999.97. The box starts with 20, so its expected
  // close is 20 - 2999999999.97 = -2999999979.97.
  for (int i = 0; i < 3; ++i) created_id(largest);
  EXPECT_EQ(ok("get_box_report", {{"boxLocalId", "box-1"}})["expected_close"], -2999999979.97);
  EXPECT_EQ(ok("cash_register_summary", json::Json::object())["cash_expenses"], 2999999999.97);
  EXPECT_EQ(ok("list_boxes", json::Json::object())["boxes"][0]["total_expenses"], 2999999999.97);
  // These two reports are only asked to succeed: a sum that failed in either would turn the answer
  // into a refusal.
  ok("build_box_report_a4_html", {{"boxLocalId", "box-1"}});
  grant({"dashboard_view"});
  ok("get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-01"}});
}

// A counted box keeps what it counted: an expense of a closed box keeps its
// amount, its method and its existence, as a closed turn keeps its sale
// payments; its details and category may still change.
TEST_F(ExpenseRecordingTest, AnExpenseOfAClosedBoxKeepsItsAmountMethodAndExistence) {
  // The box opens with 20 and the cash expense takes 20, so 0 is expected at the close. Counting 0
  // then gives a difference of 0, and any later change to a counted expense would show in these
  // figures.
  open_box("box-1", 20);
  const json::Json cash{{"metodo_pago", "efectivo"}, {"metodo_pago_id", kCash}};
  const std::string id = created_id(cash);
  // Made during the box without its stamp: the box counts it by its time.
  store_expense({.local_id = "unstamped", .created_at = "2025-03-01T10:00:00+00:00"});
  ok("cash_register_close", {{"countedCash", 0}, {"cashCounts", json::Json::array()}});
  // The report is asked for anew on each call, so the figures come from the stored rows as they
  // are at that moment.
  const auto box_figures = [this] {
    const json::Json report = ok("get_box_report", {{"boxLocalId", "box-1"}});
    return report["expected_close"].dump() + " " + report["difference"].dump();
  };
  // A fatal check: if the figures did not start at zero, the comparisons in the loop would prove
  // nothing.
  ASSERT_EQ(box_figures(), "0.0 0.0");
  const std::string kUpdateRefusal =
      "La caja de este gasto ya cerró: su monto y su método de pago ya no cambian. Solo puedes cambiar el detalle y "
      "la categoría.";
  const std::string kDeleteRefusal = "La caja de este gasto ya cerró: el gasto ya no se puede eliminar.";
  // Each variant differs from the stored expense in one respect, the method, the bank account or
  // the amount, so each is shown to be locked by itself.
  json::Json to_card = cash;
  to_card["metodo_pago"] = "tarjeta";
  to_card["metodo_pago_id"] = kCard;
  json::Json with_bank = cash;
  with_bank["bank_account_id"] = 4;
  json::Json five = cash;
  five["amount"] = 5;
  struct Case {
    const char* label;
    const char* command;
    json::Json args;
    std::string sentence;
  };
  // The unstamped update repeats the stored amount of 12.5 so that only its method changes. It
  // gets the same sentences as the stamped expense, so the lock cannot rest on the box_id column
  // alone.
  const Case cases[] = {
      {"a smaller amount", "update_expense", update_of(id, five), kUpdateRefusal},
      {"another method", "update_expense", update_of(id, to_card), kUpdateRefusal},
      {"a bank account", "update_expense", update_of(id, with_bank), kUpdateRefusal},
      {"its deletion", "delete_expense", delete_of(id), kDeleteRefusal},
      {"an unstamped one switched to cash", "update_expense",
       update_of("unstamped", {{"amount", 12.5}, {"metodo_pago", "efectivo"}, {"metodo_pago_id", kCash}}),
       kUpdateRefusal},
      {"an unstamped one deleted", "delete_expense", delete_of("unstamped"), kDeleteRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = expense_dump();
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(expense_dump(), before);
    EXPECT_EQ(box_figures(), "0.0 0.0");
  }
  // The amount and the method are sent again unchanged, which the closed box allows; what is
  // refused is a different value, not the mere presence of the field.
  json::Json note = cash;
  note["details"] = "Hielo para la vitrina";
  note["expense_category_id"] = -4;
  ok("update_expense", update_of(id, note));
  EXPECT_EQ(text_of("SELECT details || '|' || expense_category_id || '|' || amount FROM expenses_local "
                    "WHERE local_id = '" + id + "'"),
            "Hielo para la vitrina|-4|20.0");
  EXPECT_EQ(box_figures(), "0.0 0.0");
  // An expense after the close is no expense of that box.
  set_clock("2025-03-01T18:00:00+00:00");
  // It has no stamp either, but its time falls after the close, so it belongs to no closed turn
  // and its deletion goes through.
  store_expense({.local_id = "later", .created_at = "2025-03-01T18:00:00+00:00"});
  ok("delete_expense", delete_of("later"));
}


TEST_F(ExpenseRecordingTest, UpdateRefusalsWriteNothing) {
  // This expense serves all the cases that need a live one. It survives them because each refusal
  // leaves it as it was.
  const std::string id = created_id();
  store_expense({.local_id = "gone", .deleted_at = "2025-02-01"});
  store_expense({.local_id = "other", .empresa_id = 2});
  struct Case {
    const char* label;
    json::Json args;
    std::function<void()> prepare;
    std::string sentence;
  };
  const auto nothing = [] {};
  // A deleted, an unknown, a padded and another company's id share one sentence, so the answer
  // does not tell whether the id exists elsewhere. The first case also sends amount 0 to show that
  // the permission is checked first. In the last case the row's update has to be undone when its
  // event cannot be stored.
  const Case cases[] = {
      {"without the permission", update_of(id, {{"amount", 0}}),
       [this] { exec("UPDATE permissions SET enabled = 0 WHERE name = 'expense_edit'"); },
       "No tienes permiso para editar gastos."},
      {"amount 0", update_of(id, {{"amount", 0}}), nothing, "El monto debe ser mayor a 0"},
      {"blank details", update_of(id, {{"details", "\t"}}), nothing, "El detalle es requerido"},
      {"a deleted expense", update_of("gone"), nothing, "Gasto no disponible para esta empresa."},
      {"an unknown one", update_of("nada"), nothing, "Gasto no disponible para esta empresa."},
      {"a padded id", update_of(" " + id), nothing, "Gasto no disponible para esta empresa."},
      {"another company's", update_of("other"), nothing, "Gasto no disponible para esta empresa."},
      {"warehouse 0", update_of(id, {{"warehouse_id", 0}}), nothing, "Selecciona un almacén válido."},
      {"the update fails", update_of(id), [this] { refuse_updates_of("expenses_local"); },
       "Error actualizando gasto: escritura rechazada"},
      {"the event insert fails", update_of(id),
       [this] { refuse_inserts_into("sync_events"); },
       "Error creando evento sync: escritura rechazada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    // Taken after the preparation, so the switched-off permission or a new trigger cannot be
    // confused with a write by the command.
    const std::string before = expense_dump();
    EXPECT_EQ(refused("update_expense", c.args), c.sentence);
    EXPECT_EQ(expense_dump(), before);
    // The names must match the triggers the helpers create; one left behind would make later cases
    // fail with its sentence instead of their own.
    exec("DROP TRIGGER IF EXISTS refuse_update_expenses_local");
    exec("DROP TRIGGER IF EXISTS refuse_insert_sync_events");
    exec("UPDATE permissions SET enabled = 1 WHERE name = 'expense_edit'");
  }
}

// The name of who recorded it, read for the answer, comes before the
// commit: when it cannot be read the update is refused and nothing stays.
TEST_F(ExpenseRecordingTest, AnUnreadableUserNameRefusesTheUpdateWhole) {
  const std::string id = created_id();
  const std::string before = expense_dump();
  const std::string events = text_of("SELECT COUNT(*) FROM sync_events");
  std::string error;
  {
    // The fault is bound to this block and to statements that begin with this text, so the checks
    // after it read the database normally.
    FailingStatement failing(database(), "SELECT name FROM desktop_users");
    error = refused("update_expense", update_of(id, {{"details", "Luz de marzo"}}));
  }
  EXPECT_EQ(error, std::string("Error leyendo usuario: ") + db::kWriteFaultMessage);
  // The details sent were new, so an update that had been committed before the name was read would
  // show up here.
  EXPECT_EQ(expense_dump(), before);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events"), events);
}

TEST_F(ExpenseRecordingTest, DeletionTellsTheCloudOnlyOfWhatItKnows) {
  // Never synced: no deletion event, the untried creation withdrawn.
  const std::string local = created_id();
  // The clock moves on, so the times checked below can only have been written by the deletion.
  set_clock("2025-03-03T10:00:00+00:00");
  EXPECT_EQ(ok("delete_expense", delete_of(local)).dump(), "null");
  // The row stays in the table with its deletion time; other commands treat it as gone because
  // deleted_at is set.
  EXPECT_EQ(text_of("SELECT deleted_at || '|' || updated_at || '|' || sync_status FROM expenses_local WHERE "
                    "local_id = '" + local + "'"),
            "2025-03-03T10:00:00+00:00|2025-03-03T10:00:00+00:00|pending");
  // The event was pending with no attempts, so the cloud cannot have received it. Dismissing it
  // keeps an expense that no longer exists from being sent.
  EXPECT_EQ(event_text(local, "expense.created", "status || '|' || updated_at"),
            "dismissed|2025-03-03T10:00:00+00:00");
  EXPECT_EQ(count("sync_events", "type = 'expense.deleted'"), 0);

  // A creation already tried may have reached the cloud: it stays.
  const std::string tried = created_id();
  exec("UPDATE sync_events SET attempts = 1 WHERE local_entity_id = '" +
       tried + "'");
  // Dumped after the attempt is recorded, so equality means that the deletion neither dismissed
  // the tried creation nor added an event of its own.
  const std::string tried_event = dump({"sync_events"});
  ok("delete_expense", delete_of(tried));
  EXPECT_EQ(dump({"sync_events"}), tried_event);

  // Known to the cloud: the deletion carries its id.
  const std::string synced = created_id();
  exec("UPDATE expenses_local SET remote_id = 321, sync_status = 'synced' WHERE local_id = '" + synced + "'");
  ok("delete_expense", delete_of(synced));
  // This creation has no attempts either, yet it stays pending: having a cloud id is what makes
  // the deletion send an event instead of withdrawing the creation.
  EXPECT_EQ(event_text(synced, "expense.created", "status"), "pending");
  // A deletion carries no amount or details, only who did it, the box, the device context and both
  // ids of the expense.
  expect_payload(synced, "expense.deleted",
                 R"({"actor_user_id":7,"box_remote_id":null,"desktop_context":{"app_version":"0.3.124",)"
                 R"("device_id":")" + std::string(kDeviceId) + R"("},"local_id":")" + synced +
                     R"(","remote_id":321})");
  EXPECT_EQ(event_text(synced, "expense.deleted", "device_id"), kDeviceId);
}

TEST_F(ExpenseRecordingTest, DeletionRefusalsWriteNothing) {
  const std::string id = created_id();
  // No WHERE is needed while this is the only expense; the same statement further down needs one,
  // as other rows exist by then.
  exec("UPDATE expenses_local SET remote_id = 321");
  store_expense({.local_id = "other", .empresa_id = 2, .remote_id = 5});
  // A deletion that succeeds, so the second deletion case meets a row that is really there but
  // already deleted.
  ok("delete_expense", delete_of(id));
  const std::string synced = created_id();
  // The cloud id matters for the last case: without it the deletion would insert no event, and
  // refusing inserts into sync_events would not make it fail.
  exec("UPDATE expenses_local SET remote_id = 322 WHERE local_id = '" + synced + "'");
  struct Case {
    const char* label;
    std::string local_id;
    std::function<void()> prepare;
    std::string sentence;
  };
  const auto nothing = [] {};
  // Another company's expense and one already deleted are both reported as not found. When the
  // event insert fails, the deletion mark must be undone, or the expense would vanish here and
  // remain in the cloud.
  const Case cases[] = {
      {"without the permission", synced,
       [this] { exec("UPDATE permissions SET enabled = 0 WHERE name = 'expense_delete'"); },
       "No tienes permiso para eliminar gastos."},
      {"a second deletion", id, nothing, "Gasto no encontrado"},
      {"another company's", "other", nothing, "Gasto no encontrado"},
      {"the soft delete fails", synced, [this] { refuse_updates_of("expenses_local"); },
       "Error eliminando gasto: escritura rechazada"},
      {"the event insert fails", synced, [this] { refuse_inserts_into("sync_events"); },
       "Error creando evento sync: escritura rechazada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    // The dump holds the prepared state, so equality proves that the refused deletion left the row
    // and the events alone.
    const std::string before = expense_dump();
    EXPECT_EQ(refused("delete_expense", delete_of(c.local_id)), c.sentence);
    EXPECT_EQ(expense_dump(), before);
    exec("DROP TRIGGER IF EXISTS refuse_update_expenses_local");
    exec("DROP TRIGGER IF EXISTS refuse_insert_sync_events");
    exec("UPDATE permissions SET enabled = 1 WHERE name = 'expense_delete'");
  }
}

// The user, the company and the next number are read honestly: a failed
// read refuses the expense and writes nothing, never an expense of user 0 or
// a second EXP-LOCAL-0001.
TEST_F(ExpenseRecordingTest, AnUnreadableSessionOrNumberRefusesTheExpense) {
  // A stored 0004 makes the right next number 0005, so a failed read taken for an empty table
  // would show as 0001.
  store_expense({.local_id = "e1", .ref = "EXP-LOCAL-0004"});
  // Each entry gives a label, the table and the column that cannot be read, and the sentence
  // expected. The two session reads share a sentence, while the numbering has its own.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"numbering", "expenses_local", "ref",
       "Error leyendo la numeración de gastos: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    expect_refused_while_unreadable(read, "create_expense", expense_request(), {"expenses_local", "sync_events"});
  }
  // With the columns readable again the number follows 0004 directly, so the three refused
  // attempts used up no reference.
  EXPECT_EQ(ok("create_expense", expense_request())["ref_field"], "EXP-LOCAL-0005");
}

}  // namespace
}  // namespace mq::testing
