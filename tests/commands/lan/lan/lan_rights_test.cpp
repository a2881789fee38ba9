// Every right a role's list names is checked by the command itself, on the
// page and on a paired terminal alike: refused without it with the command's
// sentence, taken as before with it. Reads by id see what the lists show
// (`record_view`), and an open box is never deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/company/auth/operations.hpp"
#include "commands/lan/lan/conformance_table.hpp"
#include "commands/lan/lan/lan_steps_fixture.hpp"
#include "core/db/query.hpp"

namespace mq::testing {
namespace {

// Calls commands with and without the right that guards them, as the page and as a paired
// terminal. The page's rights are rows in the permissions table, the terminal's a JSON list in its
// session row, and the fixture's helpers change one or the other before a call. The first two
// tests walk the table from right_cases with arguments from args_of; the last two deal with single
// records of other users and with open boxes. Without the right the exact sentence is required;
// with it, the table's tests rule out that sentence and accept any other answer.
struct RightCase {
  const char* cmd;
  const char* right;
  const char* refusal;
  // Empty asks args_of to build a sample. A case that wants to send no keys writes an empty
  // object, as get_purchases does.
  std::string args = {};  // empty: every key of the command's argument record
  // When false, the terminal's half of the first test is left out, and the roles test passes over
  // the case.
  bool lan = true;        // a terminal may call it too
};

// CreateSaleReturnRequest is looked up as struct:CreateSaleReturnRequest, and its sample becomes
// the value of the one key request.
std::string request_of(const char* record) {
  return std::string(R"({"request":)") + conformance_sample(std::string("struct:") + record) + "}";
}

// One right can govern several commands: Purchases_view covers the purchase list, its detail, the
// ticket and the A4 document. Names are matched as written, capitals included, in the page's table
// and in the session's list.
std::vector<RightCase> right_cases() {
  const char* kBoxes = "No tienes permiso para eliminar cajas.";
  const char* kReturns = "No tienes permiso para registrar devoluciones.";
  const char* kAdd = "No tienes permiso para crear productos.";
  const char* kEdit = "No tienes permiso para editar productos.";
  const char* kDelete = "No tienes permiso para eliminar productos.";
  const char* kRaffles = "No tienes permiso para gestionar rifas.";
  const char* kPayables = "No tienes permiso para ver cuentas por pagar.";
  const char* kPay = "No tienes permiso para registrar pagos de compras.";
  const char* kPurchases = "No tienes permiso para ver compras.";
  const char* kExpenses = "No tienes permiso para ver gastos.";
  const char* kPromotions = "No tienes permiso para gestionar promociones.";
  const char* kReturnsView = "No tienes permiso para ver devoluciones.";
  // Joined into the create and update cases as text, so it has to be valid JSON by itself or
  // args_of cannot parse the result.
  const char* kPromotion = R"({"name":"Bebidas","kind":"percent","scope":"product","percent":20,"targets":[]})";
  return {
      {"delete_boxes", "eliminarCaja", kBoxes},
      {"delete_box", "eliminarCaja", kBoxes, R"({"request":{"box_local_id":"b9"}})", false},
      {"reopen_box", "reaperturaCaja", "No tienes permiso para reaperturar cajas."},
      {"create_sale_return", "Sale_Returns_add", kReturns, request_of("CreateSaleReturnRequest")},
      {"add_sale_return_payment", "Sale_Returns_add", kReturns, request_of("AddSaleReturnPaymentRequest")},
      {"delete_sale_return_payment", "Sale_Returns_delete", "No tienes permiso para eliminar devoluciones.",
       R"({"paymentLocalId":"p9"})"},
      {"create_client", "Customers_add", "No tienes permiso para crear clientes."},
      {"update_client", "Customers_edit", "No tienes permiso para editar clientes."},
      {"create_brand", "products_add", kAdd, R"({"name":"Marca"})"},
      {"create_category", "products_add", kAdd, R"({"name":"Categoría"})"},
      {"create_unit", "products_add", kAdd},
      {"update_brand", "products_edit", kEdit, R"({"id":9,"name":"Otra"})", false},
      {"update_category", "products_edit", kEdit, R"({"id":9,"name":"Otra"})", false},
      {"update_unit", "products_edit", kEdit, R"({"id":9,"name":"Otra","shortName":"o"})", false},
      {"delete_brand", "products_delete", kDelete, R"({"id":9})", false},
      {"delete_category", "products_delete", kDelete, R"({"id":9})", false},
      {"delete_unit", "products_delete", kDelete, R"({"id":9})", false},
      {"create_combo", "products_add", kAdd},
      {"update_combo", "products_edit", kEdit},
      {"delete_combo", "products_delete", kDelete, R"({"remoteId":9})"},
      {"import_combos", "products_add", kAdd},
      {"create_raffle", "raffles_manage", kRaffles},
      {"update_raffle", "raffles_manage", kRaffles},
      {"toggle_raffle", "raffles_manage", kRaffles},
      {"delete_raffle", "raffles_manage", kRaffles, R"({"localId":"r9"})"},
      {"create_supplier", "Purchases_add", "No tienes permiso para crear proveedores."},
      {"update_supplier", "Purchases_edit", "No tienes permiso para editar proveedores."},
      {"register_payable_payment", "payment_purchases_add", kPay},
      {"register_batch_payable_payments", "payment_purchases_add", kPay},
      {"get_purchases", "Purchases_view", kPurchases, "{}", false},
      {"get_purchase_detail", "Purchases_view", kPurchases, R"({"localId":"c9"})"},
      {"get_payables", "payment_purchases_view", kPayables},
      {"get_payables_by_supplier", "payment_purchases_view", kPayables},
      {"get_purchase_payments", "payment_purchases_view", kPayables, R"({"localId":"c9"})"},
      {"get_expenses", "expense_view", kExpenses, "{}", false},
      {"get_expense_detail", "expense_view", kExpenses, R"({"localId":"g9"})"},
      {"create_promotion", "promotions_manage", kPromotions, std::string(R"({"input":)") + kPromotion + "}", false},
      {"update_promotion", "promotions_manage", kPromotions,
       std::string(R"({"localId":"o9","input":)") + kPromotion + "}", false},
      {"toggle_promotion", "promotions_manage", kPromotions, R"({"localId":"o9","isActive":false})", false},
      {"delete_promotion", "promotions_manage", kPromotions, R"({"localId":"o9"})", false},
      {"delete_quotation", "quotations_delete", "No tienes permiso para eliminar cotizaciones.",
       R"({"localId":"q9"})"},
      {"get_sale_returns", "Sale_Returns_view", kReturnsView},
      {"get_sale_return_detail", "Sale_Returns_view", kReturnsView, R"({"localId":"r9"})"},
      {"print_purchase_ticket", "Purchases_view", kPurchases, request_of("PrintPurchaseRequest"), false},
      {"build_purchase_ticket_html", "Purchases_view", kPurchases},
      {"build_purchase_a4_html", "Purchases_view", kPurchases},
  };
}

// The arguments of a case: its own, or every key of the command's record.
json::Json args_of(const RightCase& c) {
  if (!c.args.empty()) return json::Json::parse(c.args);
  for (const auto& row : conformance_table()) {
    if (row.command == c.cmd) return json::Json::parse(conformance_object_text(row, {}));
  }
  // Marks the test as failed but lets it go on. With the empty object the caller can finish its
  // table, so one missing record does not hide the cases after it.
  ADD_FAILURE() << "no argument record for " << c.cmd;
  return json::Json::object();
}

// The two roads' rights are stored apart, and changing one leaves the other as it was. A test that
// wants a right gone or back on both has to set both.
class LanRightsTest : public LanStepsFixture {
 protected:
  // The terminal's session holds its user's role list without `right`.
  void lan_session_without(const std::string& right) {
    auto guard = database().lock();
    // Starts from m_role_list and not from the session's present list, so a right removed for an
    // earlier case is back. json_each gives one row per name and json_group_array packs the rest:
    // a, b, c without b is stored as a, c. A name that is not in the list changes nothing. There
    // is no WHERE on the session, so every session row gets the result.
    ASSERT_TRUE(db::execute(guard.conn(), "",
                            "UPDATE lan_sessions SET permissions_json = (SELECT json_group_array(value) "
                            "FROM json_each(?1) WHERE value <> ?2)",
                            m_role_list, right)
                    .ok());
  }
  void lan_session_with_role_list() {
    auto guard = database().lock();
    ASSERT_TRUE(db::execute(guard.conn(), "", "UPDATE lan_sessions SET permissions_json = ?1", m_role_list).ok());
  }
  // The page's grants: those of the standalone administrator, who signs in
  // alone with the standalone list on top of the ones every session gets.
  void page_as_standalone_administrator() {
    // The old rows go first, so a grant left by an earlier step cannot remain beside the
    // administrator's.
    exec("DELETE FROM permissions");
    for (const std::string_view name : auth::standalone_permissions()) {
      exec("INSERT INTO permissions (name, enabled) VALUES ('" + std::string(name) + "', 1)");
    }
    auto guard = database().lock();
    ASSERT_TRUE(auth::ensure_default_permissions(guard).ok());
  }
  // Success gives an empty text, which equals no refusal. A failure that is a JSON string loses
  // its quotes and can be compared with a sentence; any other shape comes back as raw JSON.
  static std::string error_of(const command::Answer& answer) {
    if (answer.ok) return "";
    const auto parsed = json::Json::parse(answer.json);
    return parsed.is_string() ? parsed.get<std::string>() : answer.json;
  }

  void SetUp() override {
    LanStepsFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone. Without this
    // check the query below would run on a fixture that was not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    auto guard = database().lock();
    // Read once, before a test narrows the session's list. If there is no value, the text of an
    // empty JSON list is used, which the helpers can still process.
    m_role_list = db::query_value<std::string>(guard.conn(), "", "SELECT permissions_json FROM lan_sessions")
                      .value()
                      .value_or("[]");
  }

  // JSON text that both session helpers work from. The roles test replaces it with another role's
  // list, and the helpers then follow that one.
  std::string m_role_list;
};

TEST_F(LanRightsTest, EachRightIsCheckedByItsCommandOnBothRoads) {
  for (const auto& c : right_cases()) {
    SCOPED_TRACE(c.cmd);
    const json::Json args = args_of(c);
    // Without the right, on the page and on the terminal.
    exec(std::string("DELETE FROM permissions WHERE name = '") + c.right + "'");
    // The refusal must be the answer itself, so a complaint about the sample arguments or a
    // missing record may not come before it.
    EXPECT_EQ(error_of(call(c.cmd, args)), c.refusal);
    if (c.lan) {
      lan_session_without(c.right);
      const auto refused = lan_rpc(c.cmd, args);
      EXPECT_EQ(refused["ok"], false);
      // The terminal's reply is an object, not the page's Answer. If error is absent, value gives
      // an empty text, and the check fails with a readable difference.
      EXPECT_EQ(refused.value("error", ""), c.refusal);
    }
    // With it (the administrator's role list, the standalone administrator's
    // grants): whatever the command answered before, never the refusal.
    lan_session_with_role_list();
    // Success is not required, because sample arguments may still be turned down for another
    // reason.
    if (c.lan) EXPECT_NE(lan_rpc(c.cmd, args).value("error", ""), c.refusal);
    // Gives the page its whole set of grants again, so the next case starts complete and loses
    // just its own right.
    page_as_standalone_administrator();
    EXPECT_NE(error_of(call(c.cmd, args)), c.refusal);
  }
}

// Each role that holds a right keeps the commands it governs: the
// supervisor's and the operator's lists as their terminals' sessions carry
// them.
TEST_F(LanRightsTest, TheRolesThatHoldARightKeepItsCommands) {
  for (const char* role : {"supervisor", "cajero"}) {
    json::Json names = json::Json::array();
    for (const std::string_view name : auth::permissions_for_role(role)) names.push_back(std::string(name));
    // From here the session helper writes this role's list instead of the one read in SetUp.
    m_role_list = names.dump();
    lan_session_with_role_list();
    for (const auto& c : right_cases()) {
      if (!c.lan) continue;
      SCOPED_TRACE(std::string(role) + " " + c.cmd);
      bool held = false;
      // The expected result is looked up in the same list the session carries, so a change to a
      // role's rights needs no second table here.
      for (const std::string_view name : auth::permissions_for_role(role)) held = held || name == c.right;
      const std::string error = lan_rpc(c.cmd, args_of(c)).value("error", "");
      if (held) {
        EXPECT_NE(error, c.refusal);
      } else {
        EXPECT_EQ(error, c.refusal);
      }
    }
  }
}

// Another user's box, sale, return, expense and quotation read by id: not found
// without `record_view`, as their lists leave them out; seen with it. The
// acting user's own box is seen either way.
TEST_F(LanRightsTest, AReadByIdSeesWhatItsListShows) {
  // The two boxes differ in id and owner alone, 99 against kUser, so the owner decides why one is
  // hidden and the other is seen.
  insert_box("b-other", 99, "2025-03-01T08:00:00Z", kCompany, 1);
  insert_box("b-own", kUser, "2025-03-01T08:00:00Z", kCompany, 1);
  add_sale("s-other", 99, "2025-03-01T09:00:00Z", 10);
  add_return("r-other", 4, nullptr, "2025-03-01T10:00:00Z", 99);
  add_expense("g-other", 3, std::nullopt, "Efectivo", nullptr, "2025-03-01T11:00:00Z");
  exec("INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, grand_total, "
       "created_at, updated_at) VALUES ('q-other', 'COT-1', '2025-03-01T12:00:00Z', 1, 99, 0, 3, 2, 'c', 'u')");
  // The page gets the two view rights first. Otherwise the expense and return reads could be
  // refused for lacking those, before record_view matters.
  grant({"expense_view", "Sale_Returns_view"});
  struct Case {
    const char* cmd;
    json::Json args;
    const char* not_found;
  };
  // The sentence is that of a missing record and not of a missing right, so the answer does not
  // tell the caller that the record exists.
  const Case cases[] = {
      {"get_box_report", {{"boxLocalId", "b-other"}}, "Caja no encontrada"},
      {"get_box_product_sales", {{"boxLocalId", "b-other"}}, "Caja no encontrada"},
      {"build_box_report_a4_html", {{"boxLocalId", "b-other"}}, "Caja no encontrada"},
      {"get_sale_detail", {{"localId", "s-other"}}, "Venta no encontrada"},
      {"get_sale_return_detail", {{"localId", "r-other"}}, "Devolución no encontrada"},
      {"get_expense_detail", {{"localId", "g-other"}}, "Gasto no encontrado"},
      {"get_quotation_detail", {{"localId", "q-other"}}, "Cotización no encontrada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // Needed in every pass, because the pass before ended with record_view held on both roads.
    exec("DELETE FROM permissions WHERE name = 'record_view'");
    EXPECT_EQ(error_of(call(c.cmd, c.args)), c.not_found);
    lan_session_without("record_view");
    EXPECT_EQ(lan_rpc(c.cmd, c.args).value("error", ""), c.not_found);

    grant({"record_view"});
    const auto seen = call(c.cmd, c.args);
    // Success is required here, unlike in the rights table, because the records exist and the
    // arguments are real.
    EXPECT_TRUE(seen.ok) << seen.json;
    lan_session_with_role_list();
    const auto seen_by_terminal = lan_rpc(c.cmd, c.args);
    EXPECT_EQ(seen_by_terminal["ok"], true) << seen_by_terminal.dump();
  }
  // The last pass left record_view in place; it is taken away on both roads so that the own box is
  // seen without its help.
  exec("DELETE FROM permissions WHERE name = 'record_view'");
  lan_session_without("record_view");
  EXPECT_TRUE(call("get_box_report", {{"boxLocalId", "b-own"}}).ok);
  EXPECT_EQ(lan_rpc("get_box_report", {{"boxLocalId", "b-own"}})["ok"], true);
}

// The administrator's open box is not deleted by anyone holding
// `eliminarCaja`, on either road, alone or in a list: it is closed first.
TEST_F(LanRightsTest, AnOpenBoxIsNeverDeleted) {
  insert_box("b-open", kUser, "2025-03-01T08:00:00Z");
  insert_box("b-closed", 99, "2025-02-28T08:00:00Z", kCompany, 1);
  grant({"eliminarCaja"});
  const std::string refusal = "No se puede eliminar una caja abierta. Ciérrala primero.";
  // Deletion is a mark in deleted_at and the row stays, so 1 means deleted and 0 means still in
  // use.
  const auto deleted = [&](const char* id) {
    return int_of(std::string("SELECT COUNT(*) FROM boxes_local WHERE deleted_at IS NOT NULL AND local_id = '") + id +
                  "'");
  };
  // The closed box comes first in the list on purpose of order: deleting one by one would remove
  // it before the open one was met. The refusal has to cover the whole list, and the count of both
  // boxes below must be 0.
  EXPECT_EQ(lan_rpc("delete_boxes", {{"request", {{"box_local_ids", {"b-closed", "b-open"}}}}}).value("error", ""),
            refusal);
  EXPECT_EQ(error_of(call("delete_boxes", {{"request", {{"box_local_ids", {"b-open"}}}}})), refusal);
  EXPECT_EQ(error_of(call("delete_box", {{"request", {{"box_local_id", "b-open"}}}})), refusal);
  EXPECT_EQ(deleted("b-open") + deleted("b-closed"), 0);
  // The open box must still be the register's current one, not merely an unmarked row.
  EXPECT_EQ(page("cash_register_status")["is_open"], true);

  // The same command with the same right succeeds on the closed box alone, so the refusal of the
  // list came from the open box in it. The reply's data is the number of boxes deleted, 1 here.
  const auto closed_one = lan_rpc("delete_boxes", {{"request", {{"box_local_ids", {"b-closed"}}}}});
  EXPECT_EQ(closed_one["data"], 1) << closed_one.dump();
  EXPECT_EQ(deleted("b-closed"), 1);
}

}  // namespace
}  // namespace mq::testing
