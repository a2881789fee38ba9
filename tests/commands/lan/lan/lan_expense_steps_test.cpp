// The expense commands a terminal's user runs on the server: the requests
// read as the page reads them, the session's exact permission names and
// user, and, on two copies of one database file, the same rows and answers
// as the page's commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "commands/accounts/expenses/expense_fixture.hpp"
#include "commands/lan/lan/lan_server_fixture.hpp"
#include "db/connection.hpp"
#include "support/database_copies.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Runs the expense commands over a live LAN server and checks what the terminal is told and what
// lands in the database. SetUp prepares the users, starts the server, pairs one terminal and signs
// in; the port, token and session it keeps are what lan() sends with each request. A test passes
// another session to act as another user. The helpers refused, ok and call take the page's road
// over the same database, so a test can set both results side by side.
class LanExpenseStepsTest : public LanServerOn<ExpenseFixture> {
 protected:
  // The order matters: the users must exist before a PIN can sign in, and the token needs the port
  // just as the session needs the token. The early return keeps a skipped or failed base set-up
  // from running on into a server start that cannot work.
  void SetUp() override {
    LanServerOn::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // OR REPLACE overwrites company 1 if the base fixture has already stored it, so the insert
    // cannot fail on a duplicate.
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    // The page's user 7 is the terminal's too, so both roads act alike.
    add_pin_user(kUser, "admin", "111111");
    // Two more users besides the page's: 9 has the admin role but is not the page's user, which
    // shows whose id a row gets, and 8 is a cashier whose expense changes are refused.
    add_pin_user(9, "admin", "222222");
    add_pin_user(8, "cajero", "333333");
    m_port = start_server();
    m_token = paired_token(m_port, "term-a");
    m_session = session_of("111111");
  }

  // Signs in on the already paired terminal and returns the session token without storing it, so
  // m_session stays as it was and a test can hold several sessions at once. A refused sign-in is
  // recorded as a failure but does not stop the test.
  std::string session_of(const std::string& pin) {
    const auto answer = json::Json::parse(rpc(m_port, m_token, "auth_login_pin", {{"pin", pin}}).body);
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    return answer["data"].value("lan_session_token", "");
  }
  // The "/rpc" answer object of the command under the session (none: "").
  json::Json lan(const std::string& cmd, const json::Json& args, const std::string& session) {
    // A command's refusal also travels with status 200 and shows only in "ok". Any other status
    // gives an empty object, so callers fall back to their default values and no attempt is made
    // to parse a body that may not be JSON.
    const auto answer = rpc(m_port, m_token, cmd, args, session);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? json::Json::parse(answer.body) : json::Json::object();
  }
  json::Json lan(const std::string& cmd, const json::Json& args) { return lan(cmd, args, m_session); }
  // The default for "ok" is true here, so an answer lacking the field fails the check and does not
  // pass for a refusal.
  std::string lan_error(const std::string& cmd, const json::Json& args, const std::string& session) {
    const auto answer = lan(cmd, args, session);
    EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
    return answer.value("error", "");
  }

  int m_port = 0;
  std::string m_token;
  std::string m_session;
};

// The positional form of a create request: eight elements, with the warehouse at index 1, the
// category at 2 and the amount at 4. An update takes the same list with the local id in front,
// nine in all.
const json::Json kExpenseArray = json::Json::array({"2025-03-01", 2, -3, "Luz", 20, nullptr, nullptr, nullptr});

TEST_F(LanExpenseStepsTest, RequestsAreReadAsThePageReadsThem) {
  store_expense({.local_id = "g1"});
  // One element fewer and one more than the record holds, 7 and 9, because the two faults have
  // different sentences.
  json::Json short_array = kExpenseArray;
  short_array.erase(short_array.size() - 1);
  json::Json long_array = kExpenseArray;
  long_array.push_back(nullptr);
  json::Json update_null_id = expense_request()["request"];
  update_null_id["local_id"] = nullptr;
  struct Case {
    const char* cmd;
    json::Json args;
    std::string fault;  // the same sentence on both roads
  };
  // Each row breaks one rule of reading. Missing arguments and a bare array both count as a null
  // "request", and 2.0 is refused where an integer is expected even though its value is whole.
  const Case cases[] = {
      {"create_expense", json::Json::object(), "Dato inválido en «request» del comando create_expense: se esperaba un objeto y llegó un valor nulo"},
      {"create_expense", json::Json::array({1}), "Dato inválido en «request» del comando create_expense: se esperaba un objeto y llegó un valor nulo"},
      {"create_expense", {{"request", short_array}},
       "Dato inválido en «request» del comando create_expense: se esperaba una lista de 8 elementos y llegó una de 7"},
      {"create_expense", {{"request", long_array}}, "Dato inválido en «request» del comando create_expense: la lista trae 9 elementos, más de los esperados"},
      {"create_expense", expense_request({{"warehouse_id", 2.0}}), "Dato inválido en «request.warehouse_id» del comando create_expense: se esperaba un número entero y llegó un número"},
      {"create_expense", {{"request", {{"date", "2025-03-01"}, {"warehouse_id", 2}}}},
       "Dato inválido en «request.expense_category_id» del comando create_expense: es obligatorio y no llegó"},
      {"update_expense", {{"request", update_null_id}}, "Dato inválido en «request.local_id» del comando update_expense: se esperaba un texto y llegó un valor nulo"},
      {"update_expense", {{"request", json::Json::array({"g1", "2025-03-01", 2, -3, "Luz", 20, nullptr, nullptr})}},
       "Dato inválido en «request» del comando update_expense: se esperaba una lista de 9 elementos y llegó una de 8"},
      {"delete_expense", {{"request", "g1"}}, "Dato inválido en «request» del comando delete_expense: se esperaba un objeto y llegó un texto"},
      {"delete_expense", {{"request", json::Json::array()}},
       "Dato inválido en «request» del comando delete_expense: se esperaba una lista de 1 elemento y llegó una de 0"},
      // The combined list reads its arguments as one record of its own.
      {"list_purchases_expenses", {{"page", "2"}}, "Dato inválido en «page» del comando list_purchases_expenses: se esperaba un número entero y llegó un texto"},
      {"list_purchases_expenses", {{"search", "luz"}, {"warehouseId", 2.5}},
       "Dato inválido en «warehouseId» del comando list_purchases_expenses: se esperaba un número entero y llegó un número"},
      {"list_purchases_expenses", "luz", "Dato inválido en los argumentos del comando list_purchases_expenses: se esperaba un objeto y llegó un texto"},
  };
  const std::string before = expense_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    EXPECT_EQ(lan_error(c.cmd, c.args, m_session), c.fault);
    // Rows without a "request" key, the combined list's among them, are checked on the terminal's
    // road only.
    if (c.args.is_object() && c.args.contains("request")) {
      EXPECT_EQ(refused(c.cmd, c.args), c.fault);
    }
  }
  // A request refused while being read must leave the expense rows untouched.
  EXPECT_EQ(expense_dump(), before);

  // The array forms of exactly the record's length reach the commands.
  const auto created = lan("create_expense", {{"request", kExpenseArray}});
  ASSERT_EQ(created.value("ok", false), true) << created.dump();
  json::Json change = kExpenseArray;
  // The id in front moves every element along by one, so the amount goes from index 4 to index 5,
  // the one changed next.
  change.insert(change.begin(), "g1");
  change[5] = 7.25;
  EXPECT_EQ(lan("update_expense", {{"request", change}})["data"]["amount"], 7.25);
  EXPECT_EQ(lan("delete_expense", {{"request", json::Json::array({"g1"})}})["data"].dump(), R"({"success":true})");
  // Two expenses existed, "g1" and the one created from the array; deleting "g1" leaves one.
  EXPECT_EQ(count("expenses_local", "deleted_at IS NULL"), 1);
}

TEST_F(LanExpenseStepsTest, OnlyTheSessionsExactPermissionNamesAllowAChange) {
  store_expense({.local_id = "g1", .remote_id = 41});
  const std::string cashier = session_of("333333");
  const std::string misspelt = session_of("222222");
  // Rewrites the stored session after the sign-in, so the server has to judge by this row and not
  // by the user's admin role. The names differ from the real ones only in letter case or a
  // trailing space, which must be enough to refuse.
  exec("UPDATE lan_sessions SET permissions_json = '[\"Expense_add\",\"EXPENSE_EDIT\",\"expense_delete \"]' "
       "WHERE user_id = 9");
  json::Json update = expense_request()["request"];
  update["local_id"] = "g1";
  const std::string before = expense_dump();
  // The empty string stands for a request without a session. The other two are signed in but hold
  // no exact permission name.
  for (const std::string& session : {std::string(), cashier, misspelt}) {
    SCOPED_TRACE(session.empty() ? "sin sesión" : session);
    // Nobody is refused before any right is asked.
    const auto refusal = [&](const char* sentence) { return session.empty() ? "Sin sesion activa" : sentence; };
    EXPECT_EQ(lan_error("create_expense", expense_request({{"amount", 0}}), session),
              refusal("No tienes permiso para registrar gastos."));
    EXPECT_EQ(lan_error("update_expense", {{"request", update}}, session), refusal("No tienes permiso para editar gastos."));
    EXPECT_EQ(lan_error("delete_expense", {{"request", {{"local_id", "g1"}}}}, session),
              refusal("No tienes permiso para eliminar gastos."));
  }
  EXPECT_EQ(expense_dump(), before);
}

TEST_F(LanExpenseStepsTest, TheSessionsUserRecordsFromItsOwnBox) {
  // With cash control on, an expense needs an open box of the user who records it.
  set_cash_control(1);
  insert_box("b7", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, 70);
  const std::string luis = session_of("222222");
  const std::string before = expense_dump();
  // The page's user has a box; the terminal's user has none yet.
  EXPECT_EQ(lan_error("create_expense", expense_request(), luis), "Debe abrir la caja antes de registrar un gasto");
  // The refusal came before anything was written.
  EXPECT_EQ(expense_dump(), before);

  // The last argument, 90, is the box's remote id, which the event below must carry as
  // box_remote_id.
  insert_box("b9", 9, "2025-03-01T09:00:00+00:00", kCompany, 0, nullptr, 0, 90);
  const auto created = lan("create_expense", expense_request(), luis);
  ASSERT_EQ(created.value("ok", false), true) << created.dump();
  const std::string id = created["data"]["local_id"];
  EXPECT_EQ(created["data"]["created_by"], "Usuario 9");
  // "9 b9" shows that both user and box come from the terminal's session; the page's side would
  // have given its own user and "b7".
  EXPECT_EQ(text_of("SELECT user_id || ' ' || box_id FROM expenses_local WHERE local_id = '" + id + "'"), "9 b9");
  const std::string payload = text_of("SELECT payload_json FROM sync_events WHERE type = 'expense.created'");
  // The text is matched literally, so key order and the form 20.0 count too. The closing comma
  // keeps 90 from matching a longer number such as 900.
  EXPECT_NE(payload.find(R"("actor_user_id":9,"amount":20.0,"bank_account_id":null,"box_remote_id":90,)"),
            std::string::npos)
      << payload;

  json::Json update = expense_request({{"amount", 3}})["request"];
  update["local_id"] = id;
  const auto updated = lan("update_expense", {{"request", update}}, luis);
  ASSERT_EQ(updated.value("ok", false), true) << updated.dump();
  EXPECT_EQ(updated["data"]["created_by"], "Usuario 9");
  EXPECT_NE(text_of("SELECT payload_json FROM sync_events WHERE type = 'expense.updated'").find(R"("user_id":9,)"),
            std::string::npos);
  // An update leaves the expense with the user and box that recorded it.
  EXPECT_EQ(text_of("SELECT user_id || ' ' || box_id FROM expenses_local WHERE local_id = '" + id + "'"), "9 b9");
}

TEST_F(LanExpenseStepsTest, DetailCategoriesAndTheCloudOnlyReassignment) {
  store_expense({.local_id = "g1", .expense_category_id = -3});
  exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, description, updated_at) VALUES "
       "(-3, 1, 'luz', NULL, 't'), (5, 1, 'Agua', 'Mensual', 't'), (6, 9, 'Otra empresa', NULL, 't')");
  struct Case {
    const char* cmd;
    json::Json args;
    std::string error;  // empty: answered
  };
  const std::string cloud_only = "Esta opción solo está disponible con sincronización a la nube.";
  // An id of the wrong type, a missing one and one with a trailing space all end as not found. For
  // the reassignment, eventId must be text, though empty text passes, and expenseCategoryId must
  // be a signed 64-bit integer: 9223372036854775807 passes and one more is refused. Only arguments
  // that pass both checks reach the cloud-only sentence.
  const Case cases[] = {
      {"get_expense_detail", {{"localId", "g1"}}, ""},
      {"get_expense_detail", json::Json::object(), "Gasto no encontrado"},
      {"get_expense_detail", {{"localId", 1}}, "Gasto no encontrado"},
      {"get_expense_detail", {{"localId", "g1 "}}, "Gasto no encontrado"},
      {"fetch_expense_categories", json::Json::object(), ""},
      {"reassign_rejected_expense_category", {{"expenseCategoryId", 5}}, "eventId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", 5}, {"expenseCategoryId", 5}}, "eventId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", "e"}}, "expenseCategoryId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", "e"}, {"expenseCategoryId", 5.0}},
       "expenseCategoryId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", "e"}, {"expenseCategoryId", "5"}},
       "expenseCategoryId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", "e"}, {"expenseCategoryId", 9223372036854775808ull}},
       "expenseCategoryId requerido"},
      {"reassign_rejected_expense_category", {{"eventId", ""}, {"expenseCategoryId", -3}}, cloud_only},
      {"reassign_rejected_expense_category", {{"eventId", "e"}, {"expenseCategoryId", 9223372036854775807ll}},
       cloud_only},
  };
  const std::string before = dump({"expenses_local", "expense_categories_local", "sync_events"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    if (!c.error.empty()) {
      EXPECT_EQ(lan_error(c.cmd, c.args, m_session), c.error);
      continue;
    }
    // Equal once parsed: the terminal gets the value form, keys sorted.
    const auto answer = lan(c.cmd, c.args);
    EXPECT_EQ(nlohmann::json::parse(answer["data"].dump()), nlohmann::json::parse(ok(c.cmd, c.args).dump()));
  }
  // The name comes from the category row whose remote_id is -3, the category stored on the
  // expense.
  EXPECT_EQ(lan("get_expense_detail", {{"localId", "g1"}})["data"]["category_name"], "luz");
  EXPECT_EQ(lan("fetch_expense_categories", json::Json::object())["data"].size(), 3u);
  // Neither the reads nor the refused reassignments may write a row or queue an event.
  EXPECT_EQ(dump({"expenses_local", "expense_categories_local", "sync_events"}), before);
}

TEST_F(LanExpenseStepsTest, EachStepLeavesTheRowsAndAnswerThePageLeavesOnACopyOfTheSameFile) {
  exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, description, updated_at) VALUES "
       "(-3, 1, 'luz', NULL, 't')");
  // One expense without a remote id and one with 41, so that the two delete cases cover both an
  // expense the cloud has never seen and one it knows.
  const std::string unsynced = ok("create_expense", expense_request())["local_id"];
  store_expense({.local_id = "g-synced", .remote_id = 41, .expense_category_id = -3});
  json::Json update = expense_request({{"amount", 8.5}, {"metodo_pago", "efectivo"}})["request"];
  update["local_id"] = "g-synced";

  struct Case {
    const char* label;
    const char* cmd;
    json::Json args;
    json::Json lan_answer;  // null: the page's answer
  };
  const json::Json success = {{"success", true}};
  const Case cases[] = {
      {"create", "create_expense", expense_request({{"bank_account_id", 3}}), nullptr},
      {"update", "update_expense", {{"request", update}}, nullptr},
      {"delete known to the cloud", "delete_expense", {{"request", {{"local_id", "g-synced"}}}}, success},
      {"delete never sent", "delete_expense", {{"request", {{"local_id", unsynced}}}}, success},
      {"detail", "get_expense_detail", {{"localId", "g-synced"}}, nullptr},
      {"categories", "fetch_expense_categories", json::Json::object(), nullptr},
      {"combined list", "list_purchases_expenses", {{"search", "luz"}, {"kind", "expense"}, {"perPage", 1}}, nullptr},
  };
  const auto copies = home().path() / "copias";
  std::filesystem::create_directories(copies);
  // In the order the rows were written, the same in both files.
  const auto rows_and_answer = [&](const json::Json& answer) {
    std::string text;
    for (const auto& row : table_dump(database(), {"expenses_local", "sync_events", "expense_categories_local"})) {
      text += row + "\n";
    }
    // Each run makes ids of its own, so the raw texts would differ even when the commands behave
    // alike.
    return with_made_up_ids_numbered(text + nlohmann::json::parse(answer.dump()).dump());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The label is part of the file name, so labels must be unique or two cases would share a
    // copy.
    const auto lan_file = copies / (std::string(c.label) + "-lan.db");
    const auto page_file = copies / (std::string(c.label) + "-page.db");
    {
      // One lock spans both copies, so no write can fall between them and make them differ. The
      // sessions table is copied as well, which lets the terminal's session go on working on the
      // copy.
      auto guard = database().lock();
      copy_database_pages(guard.conn(), lan_file);
      copy_database_pages(guard.conn(), page_file);
    }
    const auto on_file = [&](const std::filesystem::path& file) {
      auto opened = db::open_connection(file);
      EXPECT_TRUE(opened.ok()) << opened.error().message;
      // Hands back the connection that was in use, so the caller decides whether to keep it or let
      // it close.
      return database().swap_connection(std::move(opened).value());
    };

    // Kept until the end of the case, since it is the connection to the untouched database.
    auto original = on_file(lan_file);
    const auto by_lan = lan(c.cmd, c.args);
    EXPECT_EQ(by_lan.value("ok", false), true) << by_lan.dump();
    // Where the two roads answer differently by design, null takes the answer's place on both
    // sides and only the rows are compared.
    const std::string lan_side = rows_and_answer(c.lan_answer.is_null() ? by_lan["data"] : json::Json(nullptr));
    on_file(page_file);
    const auto by_page = call(c.cmd, c.args);
    EXPECT_TRUE(by_page.ok) << by_page.json;
    const std::string page_side = rows_and_answer(c.lan_answer.is_null() ? json::Json::parse(by_page.json) : json::Json(nullptr));
    // Every case starts again from the original rows: "g-synced" is deleted in one case, yet the
    // later detail case still finds it.
    database().swap_connection(std::move(original));

    EXPECT_EQ(lan_side, page_side);
    if (!c.lan_answer.is_null()) {
      // For the deletes, the terminal gets an object saying success while the page gets a plain
      // null.
      EXPECT_EQ(by_lan["data"], c.lan_answer);
      EXPECT_EQ(by_page.json, "null");
    }
  }
}

}  // namespace
}  // namespace mq::testing
