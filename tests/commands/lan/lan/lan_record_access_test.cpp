// Access to a record is one decision per kind, asked by every command that
// reads, prints or acts on it by id. The table below names every registered
// command whose arguments name a sale, quotation, return, expense, purchase,
// box, held cart or work order (a command added later fails the coverage
// test until it has a row): a cashier without the kind's right and without
// `record_view` is refused the administrator's record on the page and at a
// paired terminal alike, with nothing written; she is answered on her own
// record, and the administrator on every one. A kind every user of a right
// sees whole (work orders) is refused to a cashier without that right and
// answered to one who holds it. A terminal without a session,
// while users could sign it in, is answered only by the session commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_steps_fixture.hpp"
#include "core/command/table.hpp"
#include "core/db/query.hpp"
#include "support/registered_table.hpp"
#include "startup/startup_steps.hpp"

namespace mq::testing {
namespace {

const command::CommandTable& access_registered_table() { return registered_command_table(); }

bool access_has_page_row(std::string_view cmd) {
  for (const auto& row : access_registered_table().rows()) {
    if (row.name == cmd) return true;
  }
  return false;
}

bool access_has_lan_row(std::string_view cmd) {
  for (const auto& row : access_registered_table().lan_rows()) {
    if (row.name == cmd) return true;
  }
  return false;
}

enum class AccessReach {
  Local,     // reads and writes only this database: run for every role
  External,  // prints, opens, mails or calls the cloud once allowed: run refused only
};

struct RecordAccessRow {
  const char* cmd;
  json::Json args;         // naming the administrator's record ("…-adm")
  const char* refusal;     // the cashier's answer; "" when she is answered with nothing written
  AccessReach reach = AccessReach::Local;
  // The administrator is refused it too: the record is its user's alone (a
  // held cart, the box a close takes), or a closed order, which only open
  // orders' commands take.
  bool admin_refused = false;
  const char* without = "";  // the view right taken from the cashier: her list grants it, and the kind has no narrowing
};

constexpr const char* kAccessSale = "Venta no encontrada";
constexpr const char* kAccessQuotation = "Cotización no encontrada";
constexpr const char* kAccessReturns = "No tienes permiso para ver devoluciones.";
constexpr const char* kAccessExpenses = "No tienes permiso para ver gastos.";
constexpr const char* kAccessPurchases = "No tienes permiso para ver compras.";
constexpr const char* kAccessBox = "Caja no encontrada";
constexpr const char* kAccessWorkshop = "No tienes permiso para esta acción.";
constexpr const char* kAccessOrder = "Orden no encontrada";

std::vector<RecordAccessRow> access_rows() {
  const auto sale = [](json::Json more = json::Json::object()) {
    more["saleLocalId"] = "s-adm";
    return more;
  };
  const json::Json quotation = {{"localId", "q-adm"}};
  const json::Json ret = {{"localId", "r-adm"}};
  const json::Json box = {{"boxLocalId", "b-adm"}};
  const json::Json work_order = {{"localId", "w-adm"}};
  const json::Json expense = {{"request", {{"local_id", "g-adm"}}}};
  const json::Json purchase = {{"request", {{"local_id", "c-adm"}}}};
  constexpr auto kExternal = AccessReach::External;
  const json::Json comanda = {{"order_note", nullptr},     {"tipo_orden", "mesa"},     {"fecha_hora", nullptr},
                               {"mesa_nombre", nullptr},    {"mesa_espacio", nullptr},  {"cliente_nombre", nullptr},
                               {"usuario_nombre", nullptr}, {"productos", json::Json::array()}};
  constexpr auto kLocal = AccessReach::Local;
  return {
      // sales
      {"get_sale_detail", {{"localId", "s-adm"}}, kAccessSale},
      {"build_sale_ticket_html", sale(), kAccessSale},
      {"build_sale_a4_html", sale(), kAccessSale},
      {"render_sale_a4_pdf_base64", sale(), kAccessSale, kExternal},
      {"save_and_open_sale_a4", sale(), kAccessSale, kExternal},
      {"print_sale_ticket", sale(), kAccessSale, kExternal},
      {"render_sale_ticket_escpos", sale(), kAccessSale},
      {"get_sale_for_return", sale(), kAccessSale},
      {"get_sale_payments", sale(), kAccessSale},
      {"get_sale_retention_context", sale(), kAccessSale},
      {"get_sale_cloud_context", sale(), kAccessSale},
      {"check_can_annul", sale(), kAccessSale},
      {"annul_sale_invoice", sale(), kAccessSale, kExternal},
      {"issue_raffle_tickets", sale(), kAccessSale},
      {"void_raffle_tickets_for_sale", sale(), kAccessSale},
      {"download_sale_sri", sale({{"kind", "xml"}}), kAccessSale, kExternal},
      {"download_sale_pdf_sri_base64", sale(), kAccessSale, kExternal},
      {"get_sale_xml_sri", sale(), kAccessSale, kExternal},
      {"send_sale_email", sale({{"emails", {"a@b.ec"}}}), kAccessSale, kExternal},
      // Refused at the cloud's door before the sale is read: nothing of it told.
      {"send_sale_whatsapp", sale({{"number", "0999"}}), "", kExternal},
      {"send_invoice_email", sale({{"emails", {"a@b.ec"}}}), kAccessSale, kExternal},
      {"sign_invoice", {{"localUuid", "s-adm"}}, kAccessSale, kExternal},
      {"check_invoice_status", {{"localUuid", "s-adm"}}, kAccessSale, kExternal},
      {"get_sale_retention", sale(), "No tienes permiso para ver retenciones."},
      {"create_sale_retention", sale({{"income", json::Json::array()}, {"iva", json::Json::array()}}),
       "No tienes permiso para registrar retenciones.", kExternal},
      {"save_sale_retention_local",
       sale({{"documentNumber", "001"}, {"dateRetention", "2025-03-02"}, {"lines", json::Json::array()}}),
       kAccessSale},
      {"delete_sale_retention", sale(), "No tienes permiso para eliminar retenciones."},
      // A sale that still owes is every till's to collect and remind (the
      // receivables list is the whole shop's); this one is paid.
      {"add_sale_payment", sale({{"paymentMethodId", 1}, {"amount", 1}, {"change", 0}}), kAccessSale},
      {"send_receivable_reminder_whatsapp", sale({{"number", "0999"}, {"message", "Pague"}}), kAccessSale, kExternal},
      // An open order is every waiter's (the order screens list them all);
      // this sale is closed, and another user's: not found for her, closed
      // for the administrator, who sees it.
      {"cancel_restaurant_order", sale(), kAccessOrder, kLocal, true},
      {"load_restaurant_order", sale(), kAccessOrder},
      {"move_restaurant_order_table", sale({{"tableId", 1}}), kAccessOrder, kLocal, true},
      {"mark_kitchen_order_ready", sale(), kAccessOrder},
      {"toggle_kitchen_item", {{"request", {{"detail_local_id", "s-adm-1"}, {"completed", true}}}}, kAccessOrder},
      {"print_comanda_lines", sale({{"lines", json::Json::array()}, {"titulo", "Mesa"}}), kAccessOrder, kExternal},
      {"print_order_commands", sale(), kAccessOrder, kExternal},
      {"list_pedidosya_comanda_printers", sale(), kAccessOrder},
      {"print_pedidosya_unrouted", sale({{"logicalPrinterId", 0}, {"comanda", comanda}}),
       "[PEDIDOSYA_NOT_SENT] Orden no encontrada", kExternal},
      // Last of the sale's rows: the administrator's run removes the sale.
      // The right to delete is asked before any sale is looked at.
      {"delete_sales", {{"localIds", {"s-adm"}}}, "No tienes permiso para eliminar ventas."},
      {"delete_sale_payment", {{"paymentLocalId", "p-adm"}}, "No tienes permiso para corregir pagos."},
      // quotations
      {"get_quotation_detail", quotation, kAccessQuotation},
      {"build_quotation_a4_html", quotation, kAccessQuotation},
      {"build_quotation_ticket_html", quotation, kAccessQuotation},
      {"print_quotation_ticket", quotation, kAccessQuotation, kExternal},
      {"save_and_open_quotation_a4", quotation, kAccessQuotation, kExternal},
      {"send_quotation_whatsapp", {{"localId", "q-adm"}, {"number", "0999"}}, kAccessQuotation, kExternal},
      {"mark_quotation_billed", {{"quotationLocalId", "q-adm"}}, kAccessQuotation},
      {"delete_quotation", quotation, "No tienes permiso para eliminar cotizaciones."},
      // returns
      {"get_sale_return_detail", ret, kAccessReturns},
      {"get_sale_return_payments", {{"saleReturnLocalId", "r-adm"}}, kAccessReturns},
      {"build_sale_return_a4_html", ret, kAccessReturns},
      {"build_sale_return_ticket_html", ret, kAccessReturns},
      {"print_sale_return_ticket", ret, kAccessReturns, kExternal},
      {"get_credit_note_docs", {{"returnLocalId", "r-adm"}}, kAccessReturns},
      {"sign_credit_note", {{"returnLocalId", "r-adm"}}, kAccessReturns, kExternal},
      {"check_credit_note_status", {{"returnLocalId", "r-adm"}}, kAccessReturns, kExternal},
      // A refund is seen as its return is.
      {"delete_sale_return_payment", {{"paymentLocalId", "rp-adm"}}, "No tienes permiso para ver devoluciones."},
      // expenses and purchases
      {"get_expense_detail", {{"localId", "g-adm"}}, kAccessExpenses},
      {"build_expense_ticket_html", expense, kAccessExpenses},
      {"build_expense_a4_html", expense, kAccessExpenses},
      {"print_expense_ticket", expense, kAccessExpenses, kExternal},
      {"get_purchase_detail", {{"localId", "c-adm"}}, kAccessPurchases},
      {"get_purchase_payments", {{"localId", "c-adm"}}, "No tienes permiso para ver cuentas por pagar."},
      {"build_purchase_ticket_html", purchase, kAccessPurchases},
      {"build_purchase_a4_html", purchase, kAccessPurchases},
      {"print_purchase_ticket", purchase, kAccessPurchases, kExternal},
      {"delete_purchase", {{"localId", "c-adm"}}, "No tienes permiso para eliminar compras."},
      {"list_purchases_expenses", json::Json::object(), "No tienes permiso para ver compras ni gastos."},
      // boxes
      {"get_box_report", box, kAccessBox},
      {"get_box_product_sales", box, kAccessBox},
      {"build_box_report_a4_html", box, kAccessBox},
      {"save_and_open_box_report", box, kAccessBox, kExternal},
      {"send_box_close_email", box, kAccessBox, kExternal},
      // It closes only the caller's own open box.
      {"cash_register_close", {{"countedCash", 0}, {"cashCounts", json::Json::array()}, {"expectedBoxLocalId", "b-adm"}},
       "El turno seleccionado cambió. Vuelve a abrir su cierre.", kLocal, true},
      // held carts: another user's is neither resumed nor deleted
      {"resume_held_order", {{"id", 1}}, "Orden en espera no encontrada", kLocal, true},
      {"delete_held_order", {{"id", 1}}, "", kLocal, true},
      // work orders
      {"get_work_order", work_order, kAccessWorkshop, kLocal, false, "work_orders_view"},
      {"get_work_order_for_sale", work_order, kAccessWorkshop, kLocal, false, "work_orders_view"},
      {"build_work_order_ticket_html", work_order, kAccessWorkshop, kLocal, false, "work_orders_view"},
      {"print_work_order_ticket", work_order, kAccessWorkshop, kExternal, false, "work_orders_view"},
      {"add_work_order_advance", {{"workOrderLocalId", "w-adm"}, {"paymentMethodId", 1}, {"amount", 1}}, kAccessWorkshop},
      {"add_work_order_image", {{"workOrderLocalId", "w-adm"}, {"imageData", "AAAA"}}, kAccessWorkshop},
      {"change_work_order_status", {{"localId", "w-adm"}, {"statusLocalId", "st-1"}}, kAccessWorkshop},
      {"delete_work_order", work_order, kAccessWorkshop},
      {"delete_work_order_image", {{"localId", "wi-adm"}}, kAccessWorkshop},
      {"delete_work_order_status", work_order, kAccessWorkshop},
  };
}

// The keys that name one record of the eight kinds, and the kinds' words in
// a command's name for the keys any record uses.
bool access_names_a_record(const command::CommandRow& row) {
  static const std::set<std::string_view> kRecordKeys = {
      "saleLocalId",      "quotationLocalId", "saleReturnLocalId", "returnLocalId",
      "boxLocalId",       "expectedBoxLocalId", "workOrderLocalId", "localUuid"};
  static const std::set<std::string_view> kAnyRecordKeys = {"localId", "id", "localIds", "paymentLocalId"};
  constexpr std::string_view kKinds[] = {"sale", "quotation", "return", "expense", "purchase",
                                         "box",  "held_order", "work_order"};
  const bool kind_named = [&] {
    for (std::string_view kind : kKinds) {
      if (row.name.find(kind) != std::string_view::npos) return true;
    }
    return false;
  }();
  const bool document = row.name.starts_with("build_") || row.name.starts_with("print_");
  for (std::string_view key : row.keys) {
    if (kRecordKeys.contains(key)) return true;
    if (kind_named && kAnyRecordKeys.contains(key)) return true;
    if (kind_named && document && key == "request") return true;
  }
  return false;
}

TEST(RecordAccessTable, EveryCommandNamingARecordHasARow) {
  std::set<std::string> rows;
  for (const auto& row : access_rows()) EXPECT_TRUE(rows.insert(row.cmd).second) << "twice: " << row.cmd;
  std::set<std::string> registered;
  for (const auto& row : access_registered_table().rows()) registered.insert(std::string(row.name));
  for (const auto& row : access_registered_table().lan_rows()) registered.insert(std::string(row.name));
  for (const auto& row : access_registered_table().rows()) {
    if (access_names_a_record(row)) EXPECT_TRUE(rows.contains(std::string(row.name))) << "no access row: " << row.name;
  }
  for (const auto& name : rows) EXPECT_TRUE(registered.contains(name)) << "not a command: " << name;
}

class LanRecordAccessTest : public LanStepsFixture {
 protected:
  void before_sign_in() override {
    // The workshop module, so its commands reach their rights.
    exec("UPDATE auth_session SET type_company_json = '[\"talleres\"]'");
    add_warehouse(kCartWarehouse);
    for (const char* owner : {"adm", "own"}) {
      const std::int64_t user = std::string_view(owner) == "adm" ? kAdministrator : kUser;
      const std::string id = owner;
      add_sale(("s-" + id).c_str(), user, "2025-03-01T09:00:00Z", 10);
      add_return(("r-" + id).c_str(), 4, nullptr, "2025-03-01T10:00:00Z", user);
      insert_box("b-" + id, user, "2025-03-01T08:00:00Z", kCompany, 1);
      exec("INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, grand_total, "
           "created_at, updated_at) VALUES ('q-" + id + "', 'COT-" + id + "', '2025-03-01T12:00:00Z', 1, " +
           std::to_string(user) + ", 0, 3, 2, 'c', 'u')");
      exec("INSERT INTO held_orders (id, empresa_id, user_id, warehouse_id, client_name, cart_json, held_at) "
           "VALUES (" + std::string(user == kUser ? "2" : "1") + ", 1, " + std::to_string(user) + ", " +
           std::to_string(kCartWarehouse) + ", 'Cliente de " + id + "', '[]', 't')");
    }
    store_line("s-adm", "s-adm-1", 1, 1);
    store_line("s-own", "s-own-1", 1, 1);
    add_payment({"p-adm", "s-adm", 1, 10, nullptr, "2025-03-01T09:00:00Z", kAdministrator});
    exec("UPDATE sales SET paid_amount = grand_total, payment_statut = 'paid' WHERE local_id IN ('s-adm', 's-own')");
    // The cashier's box at the till, open.
    insert_box("b-till", kUser, "2025-03-01T13:00:00Z");
    add_work_order("w-adm");
    exec("UPDATE work_orders_local SET user_id = 99, problem_description = 'Trabajo de adm' WHERE local_id = 'w-adm'");
    exec("INSERT INTO work_order_images_local (local_id, work_order_local_id, empresa_id, image_data, caption, "
         "created_at) VALUES ('wi-adm', 'w-adm', 1, 'AAAA', 'Trabajo de adm', 't')");
    add_expense("g-adm", 3, std::nullopt, "Efectivo", nullptr, "2025-03-01T11:00:00Z");
    exec("UPDATE expenses_local SET user_id = 99, details = 'Gasto de adm' WHERE local_id = 'g-adm'");
    exec("INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
         "description, created_at) VALUES ('m-adm', 'b-adm', 1, 99, 'out', 43.21, 'Retiro de adm', 't')");
    exec("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, date, "
         "payment_method_id, montant, notes, created_at, updated_at) VALUES ('rp-adm', 'r-adm', 1, 99, 't', 1, 1, 'Reembolso de adm', 't', 't')");
  }

  static json::Json names_of(std::span<const std::string_view> list) {
    json::Json names = json::Json::array();
    for (const std::string_view name : list) names.push_back(std::string(name));
    return names;
  }
  // The page and the terminal's session hold `list` alone.
  void both_roads_hold(std::span<const std::string_view> list) {
    exec("DELETE FROM permissions");
    for (const std::string_view name : list) {
      exec("INSERT INTO permissions (name, enabled) VALUES ('" + std::string(name) + "', 1)");
    }
    auto guard = database().lock();
    ASSERT_TRUE(
        db::execute(guard.conn(), "", "UPDATE lan_sessions SET permissions_json = ?1", names_of(list).dump()).ok());
  }
  static std::string error_of(const command::Answer& answer) {
    if (answer.ok) return "";
    const auto parsed = json::Json::parse(answer.json);
    return parsed.is_string() ? parsed.get<std::string>() : answer.json;
  }
  // Every topic's change counter: a write anywhere moves one.
  std::string written() { return call("get_change_versions").json; }

  // The row's answers on both roads, "error: " and the sentence for a
  // refusal; a road the command lacks answers "none".
  std::pair<std::string, std::string> both_answers(const char* cmd, const json::Json& args) {
    std::string page_text = "none";
    if (access_has_page_row(cmd)) {
      const auto page_answer = call(cmd, args);
      page_text = page_answer.ok ? page_answer.json : "error: " + error_of(page_answer);
    }
    std::string lan_text = "none";
    if (access_has_lan_row(cmd)) {
      const auto answer = lan_rpc(cmd, args);
      lan_text = answer.value("ok", false) ? answer["data"].dump() : "error: " + answer.value("error", "");
    }
    return {page_text, lan_text};
  }

  static constexpr std::int64_t kAdministrator = 99;
  static constexpr std::int64_t kCartWarehouse = 9;
};

TEST_F(LanRecordAccessTest, ACashierIsRefusedTheAdministratorsRecordsOnBothRoads) {
  const auto cashier = auth::permissions_for_role("cajero");
  const char* taken = nullptr;
  for (const auto& row : access_rows()) {
    SCOPED_TRACE(row.cmd);
    if (taken == nullptr || std::string_view(taken) != row.without) {
      std::vector<std::string_view> held;
      for (const std::string_view name : cashier) {
        if (name != row.without) held.push_back(name);
      }
      both_roads_hold(held);
      taken = row.without;
    }
    const std::string before = written();
    const auto [page_text, lan_text] = both_answers(row.cmd, row.args);
    for (const std::string& text : {page_text, lan_text}) {
      if (text == "none") continue;
      if (*row.refusal != '\0') EXPECT_EQ(text, std::string("error: ") + row.refusal);
      for (const char* record_text : {"COT-adm", "Cliente de adm", "Trabajo de adm"}) {
        EXPECT_EQ(text.find(record_text), std::string::npos) << text;
      }
    }
    EXPECT_EQ(written(), before);
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM held_orders"), 2);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM quotations WHERE statut = 'facturado'"), 0);
}

// Her own sale, order, quotation, box, held cart and box close, read by the
// same commands; and the shop's work order, whose right her list grants.
TEST_F(LanRecordAccessTest, ACashierIsAnsweredOnHerOwnRecords) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  for (const auto& row : access_rows()) {
    const std::string_view refusal = row.refusal;
    if (row.reach != AccessReach::Local || row.admin_refused ||
        (refusal != kAccessSale && refusal != kAccessOrder && refusal != kAccessQuotation && refusal != kAccessBox &&
         *row.without == '\0')) {
      continue;
    }
    SCOPED_TRACE(row.cmd);
    std::string args = row.args.dump();
    for (const char* kind : {"s-", "q-", "b-"}) {
      const std::string adm = std::string(kind) + "adm";
      for (auto at = args.find(adm); at != std::string::npos; at = args.find(adm)) args.replace(at, adm.size(), std::string(kind) + "own");
    }
    const auto [page_text, lan_text] = both_answers(row.cmd, json::Json::parse(args));
    EXPECT_NE(page_text, std::string("error: ") + row.refusal);
    EXPECT_NE(lan_text, std::string("error: ") + row.refusal);
  }
  const auto resumed = call("resume_held_order", {{"id", 2}});
  EXPECT_TRUE(resumed.ok) << resumed.json;
  EXPECT_TRUE(call("delete_held_order", {{"id", 2}}).ok);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM held_orders WHERE id = 2"), 0);
  const auto closed = call("cash_register_close",
                           {{"countedCash", 0}, {"cashCounts", json::Json::array()}, {"expectedBoxLocalId", "b-till"}});
  EXPECT_TRUE(closed.ok) << closed.json;
  EXPECT_EQ(int_of("SELECT status FROM boxes_local WHERE local_id = 'b-till'"), 1);
}

// What the whole shop works on is the cashier's too: the administrator's
// sale while it still owes (collected at her till) and his open order (on
// every waiter's screen), on both roads.
TEST_F(LanRecordAccessTest, ACashierCollectsAndServesTheAdministratorsOpenRecords) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  exec("UPDATE sales SET grand_total = 30, payment_statut = 'partial', statut = 'Ordenado' WHERE local_id = 's-adm'");
  const auto [page_order, lan_order] = both_answers("load_restaurant_order", {{"saleLocalId", "s-adm"}});
  EXPECT_EQ(page_order.rfind("error: ", 0), std::string::npos) << page_order;
  EXPECT_EQ(lan_order.rfind("error: ", 0), std::string::npos) << lan_order;
  const json::Json payment = {{"saleLocalId", "s-adm"}, {"paymentMethodId", 1}, {"amount", 5}, {"change", 0}};
  const auto [page_paid, lan_paid] = both_answers("add_sale_payment", payment);
  EXPECT_EQ(page_paid.rfind("error: ", 0), std::string::npos) << page_paid;
  EXPECT_EQ(lan_paid.rfind("error: ", 0), std::string::npos) << lan_paid;
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM payment_sales WHERE sale_local_id = 's-adm' AND user_id = 7"), 2);
}

TEST_F(LanRecordAccessTest, TheAdministratorIsAnsweredOnBothRoads) {
  both_roads_hold(auth::permissions_for_role("admin"));
  for (const auto& row : access_rows()) {
    if (row.reach != AccessReach::Local || *row.refusal == '\0' || row.admin_refused) continue;
    SCOPED_TRACE(row.cmd);
    const auto [page_text, lan_text] = both_answers(row.cmd, row.args);
    EXPECT_NE(page_text, std::string("error: ") + row.refusal);
    // A removal the page made leaves the terminal nothing to find.
    if (std::string_view(row.cmd).starts_with("delete_") && page_text.rfind("error: ", 0) != 0) continue;
    EXPECT_NE(lan_text, std::string("error: ") + row.refusal);
  }
}

// The writes no record guards take the right their lists name.
TEST_F(LanRecordAccessTest, SettingsWritesTakeTheirRightOnBothRoads) {
  const char* kSettings = "No tienes permiso para modificar la configuración de la empresa.";
  struct Case {
    const char* cmd;
    json::Json args;
    const char* refusal;
  };
  const Case cases[] = {
      {"save_default_client", {{"localId", "c-1"}}, kSettings},
      {"set_desktop_offline_mode", {{"enabled", true}}, kSettings},
      {"save_delivery_platform", {{"name", "Rápido"}, {"commissionPercentage", 5}, {"isActive", true}}, kSettings},
      {"update_delivery_platform_status", {{"remoteId", 1}, {"isActive", false}, {"commissionPercentage", 5}},
       kSettings},
      {"delete_delivery_platform", {{"remoteId", 1}}, kSettings},
      {"create_expense_category", {{"name", "Luz"}}, "No tienes permiso para registrar gastos."},
      {"update_expense_category", {{"remoteId", 1}, {"name", "Agua"}}, "No tienes permiso para editar gastos."},
  };
  both_roads_hold(auth::permissions_for_role("cajero"));
  const std::string before = written();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto [page_text, lan_text] = both_answers(c.cmd, c.args);
    EXPECT_EQ(page_text, std::string("error: ") + c.refusal);
    if (lan_text != "none") EXPECT_EQ(lan_text, std::string("error: ") + c.refusal);
  }
  EXPECT_EQ(written(), before);
  both_roads_hold(auth::permissions_for_role("admin"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_NE(error_of(call(c.cmd, c.args)), c.refusal);
  }
}

// The shop's owner, alone on the server, sees what a terminal's cashier did.
TEST_F(LanRecordAccessTest, TheStandaloneOwnerReadsATerminalCashiersBoxAndSale) {
  exec("DELETE FROM permissions");
  for (const std::string_view name : auth::standalone_permissions()) {
    exec("INSERT INTO permissions (name, enabled) VALUES ('" + std::string(name) + "', 1)");
  }
  const auto box = call("get_box_report", {{"boxLocalId", "b-adm"}});
  EXPECT_TRUE(box.ok) << box.json;
  const auto sale = call("get_sale_detail", {{"localId", "s-adm"}});
  EXPECT_TRUE(sale.ok) << sale.json;
}

// Every LAN row but the session ones, sent without a session while the
// server has a user who could sign the terminal in: "Sin sesion activa",
// nothing written. The session ones answer.
TEST_F(LanRecordAccessTest, ATerminalWithoutASessionIsAnsweredOnlyBySessionCommands) {
  const std::string before = written();
  std::set<std::string> answered;
  for (const auto& row : access_registered_table().lan_rows()) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    if (lan::answers_without_session(name)) {
      answered.insert(name);
      continue;
    }
    const auto answer = lan_rpc(name, json::Json::object(), false);
    EXPECT_EQ(answer.value("error", ""), "Sin sesion activa") << answer.dump();
  }
  EXPECT_EQ(answered, (std::set<std::string>{"auth_login_pin", "auth_session", "has_desktop_users"}));
  EXPECT_EQ(written(), before);
  EXPECT_EQ(lan_rpc("has_desktop_users", json::Json::object(), false)["data"], true);
  EXPECT_NE(lan_rpc("auth_login_pin", {{"pin", "000000"}}, false).value("error", ""), "Sin sesion activa");
}

// ---- what the rows declare, asked by the dispatcher ----

// Tables whose `user_id` is who is signed in or whose copy it is, not who
// made a record: sessions, the error log, the warehouse catalogue's copies.
constexpr std::string_view kNotRecordTables[] = {"auth_session", "lan_sessions", "error_log_local",
                                                 "warehouse_catalog_membership", "warehouse_catalog_snapshots"};

// The administrator's record of each kind, as the fixture stores it.
json::Json declared_admin_id(std::string_view kind) {
  if (kind == "held_cart") return 1;
  static const std::map<std::string_view, const char*> kIds = {
      {"sale", "s-adm"},        {"receivable", "s-adm"},  {"open_order", "s-adm"},     {"sale_payment", "p-adm"},
      {"quotation", "q-adm"},   {"return", "r-adm"},      {"return_payment", "rp-adm"}, {"expense", "g-adm"},
      {"purchase", "c-adm"},    {"box", "b-adm"},         {"cash_movement", "m-adm"},  {"work_order", "w-adm"},
      {"advance", "a-adm"},     {"stock_adjustment", "j-adm"}, {"retention", "t-adm"},
      {"order_line", "s-adm-1"}, {"work_order_image", "wi-adm"}};
  const auto it = kIds.find(kind);
  return it == kIds.end() ? json::Json(nullptr) : json::Json(it->second);
}

// Arguments holding `id` at the declared path ("key", "key.member",
// "key.list[].member": a list of one element), as a list where the member
// names several.
json::Json declared_args(std::string_view path, const json::Json& id) {
  std::vector<std::string> segments;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t dot = std::min(path.find('.', at), path.size());
    segments.emplace_back(path.substr(at, dot - at));
    at = dot + 1;
  }
  const std::string& leaf = segments.back();
  json::Json value = leaf.ends_with("Ids") || leaf.ends_with("_ids") ? json::Json::array({id}) : id;
  for (std::size_t i = segments.size() - 1; i > 0; --i) {
    std::string name = segments[i];
    json::Json inner = json::Json::object();
    inner[name] = std::move(value);
    value = segments[i - 1].ends_with("[]") ? json::Json::array({std::move(inner)}) : std::move(inner);
    if (segments[i - 1].ends_with("[]")) segments[i - 1].resize(segments[i - 1].size() - 2);
  }
  json::Json args = json::Json::object();
  args[segments.front()] = std::move(value);
  return args;
}

constexpr const char* kAdminTexts[] = {"COT-adm", "Cliente de adm", "Trabajo de adm", "Gasto de adm", "Retiro de adm",
                                      "43.21", "Reembolso de adm"};

TEST_F(LanRecordAccessTest, EveryTableCarryingAUserIsAKindWithADecision) {
  const auto& table = access_registered_table();
  std::set<std::string> kind_tables;
  for (const auto& kind : table.kinds()) {
    EXPECT_NE(kind.decide, nullptr) << kind.name;
    kind_tables.insert(std::string(kind.table));
  }
  auto guard = database().lock();
  auto stmt = guard.conn().prepare(
      "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND "
      "EXISTS (SELECT 1 FROM pragma_table_info(m.name) p WHERE p.name = 'user_id') ORDER BY m.name");
  ASSERT_TRUE(stmt.ok());
  std::vector<std::string> carrying;
  for (auto row = stmt->step(); row.ok() && *row; row = stmt->step()) carrying.push_back(stmt->text(0));
  EXPECT_GT(carrying.size(), 10u);
  for (const std::string& name : carrying) {
    if (std::find(std::begin(kNotRecordTables), std::end(kNotRecordTables), name) != std::end(kNotRecordTables)) continue;
    EXPECT_TRUE(kind_tables.contains(name)) << "no kind decides the rows of " << name;
  }
  // Every declared kind is one a unit registered.
  for (const auto& declared : command::declared_records(table)) {
    for (const auto& named : declared.records->named) {
      EXPECT_NE(table.find_kind(named.kind), nullptr) << declared.command << ": " << named.kind;
    }
    for (const auto kind : declared.records->listed) EXPECT_NE(table.find_kind(kind), nullptr) << declared.command;
  }
}

// Every command that declares a record, on both roads, with the
// administrator's record at the declared path: a cashier without the kinds'
// view rights and without `record_view` is refused with nothing written and
// nothing of the record told; the administrator is not refused that way.
TEST_F(LanRecordAccessTest, EveryDeclaredRecordIsAskedOfItsKindOnBothRoads) {
  std::vector<std::string_view> cashier;
  for (const std::string_view name : auth::permissions_for_role("cajero")) {
    if (!name.ends_with("_view") && name != "record_view") cashier.push_back(name);
  }
  struct Asked {
    std::string cmd;
    json::Json args;
    std::pair<std::string, std::string> refused;
  };
  std::vector<Asked> asked;
  both_roads_hold(cashier);
  std::set<std::string> seen;
  for (const auto& declared : command::declared_records(access_registered_table())) {
    for (const auto& named : declared.records->named) {
      const json::Json id = declared_admin_id(named.kind);
      ASSERT_FALSE(id.is_null()) << "no fixture record of kind " << named.kind;
      const std::string cmd(declared.command);
      if (!seen.insert(cmd + "|" + std::string(named.path)).second) continue;
      SCOPED_TRACE(cmd + " " + std::string(named.path));
      const json::Json args = declared_args(named.path, id);
      const std::string before = written();
      const auto answers = both_answers(cmd.c_str(), args);
      for (const std::string& text : {answers.first, answers.second}) {
        if (text == "none") continue;
        EXPECT_EQ(text.rfind("error: ", 0), 0u) << text;
        for (const char* record_text : kAdminTexts) EXPECT_EQ(text.find(record_text), std::string::npos) << text;
      }
      EXPECT_EQ(written(), before);
      asked.push_back({cmd, args, answers});
    }
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM held_orders"), 2);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM payment_sale_returns_local"), 1);
  // The removals last, as they take the record away: only the first road
  // that runs one finds it.
  std::stable_partition(asked.begin(), asked.end(), [](const Asked& one) { return !one.cmd.starts_with("delete_"); });
  both_roads_hold(auth::permissions_for_role("admin"));
  for (const Asked& one : asked) {
    SCOPED_TRACE(one.cmd);
    const auto answers = both_answers(one.cmd.c_str(), one.args);
    const bool removal = one.cmd.starts_with("delete_");
    if (answers.first != "none") EXPECT_NE(answers.first, one.refused.first);
    if (answers.second != "none" && (!removal || answers.first == "none")) {
      EXPECT_NE(answers.second, one.refused.second);
    }
  }
}

// Every list and search that declares a kind, as that cashier: none of the
// administrator's records in its answer.
TEST_F(LanRecordAccessTest, EveryDeclaredListShowsTheCashierNoneOfTheAdministratorsRecords) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  int lists = 0;
  for (const auto& declared : command::declared_records(access_registered_table())) {
    if (declared.records->listed.empty()) continue;
    SCOPED_TRACE(declared.command);
    ++lists;
    const auto answers = both_answers(std::string(declared.command).c_str(), {{"query", ""}});
    for (const std::string& text : {answers.first, answers.second}) {
      for (const char* record_text : kAdminTexts) EXPECT_EQ(text.find(record_text), std::string::npos) << text;
      for (const char* id : {"s-adm", "m-adm", "\"id\":1,"}) EXPECT_EQ(text.find(id), std::string::npos) << text;
    }
  }
  EXPECT_GT(lists, 0);
}

// The carts: another user's is neither replaced, listed nor answered as
// deleted; the administrator lists and resumes every one.
TEST_F(LanRecordAccessTest, AnotherUsersHeldCartIsNotReplacedListedOrDeleted) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  const json::Json hold = {{"request", {{"id", 1}, {"warehouse_id", kCartWarehouse}, {"client_name", "Cajera"},
                                        {"cart_json", "[]"}, {"discount", 0}, {"total", 1}, {"item_count", 1},
                                        {"is_quotation_mode", false}}}};
  json::Json hold_array = json::Json::array({json::Json::array({1, kCartWarehouse, nullptr, "Cajera", nullptr, "[]",
                                                                0, 1, 1, false})});
  for (const json::Json& args : {hold, hold_array}) {
    const auto [page_text, lan_text] = both_answers("hold_current_sale", args);
    EXPECT_EQ(page_text, "error: Orden en espera no encontrada");
    EXPECT_EQ(lan_text, "error: Orden en espera no encontrada");
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM held_orders WHERE id = 1 AND client_name = 'Cliente de adm' AND user_id = 99"),
            1);
  const auto [page_list, lan_list] = both_answers("get_held_orders", json::Json::object());
  for (const std::string& text : {page_list, lan_list}) {
    EXPECT_EQ(text.find("Cliente de adm"), std::string::npos) << text;
    EXPECT_NE(text.find("Cliente de own"), std::string::npos) << text;
  }
  for (const json::Json& id : {json::Json(1), json::Json(77)}) {
    const auto [page_text, lan_text] = both_answers("delete_held_order", {{"id", id}});
    EXPECT_EQ(page_text, "error: Orden en espera no encontrada");
    EXPECT_EQ(lan_text, "error: Orden en espera no encontrada");
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM held_orders"), 2);
  both_roads_hold(auth::permissions_for_role("admin"));
  const auto [admin_list, admin_lan_list] = both_answers("get_held_orders", json::Json::object());
  EXPECT_NE(admin_list.find("Cliente de own"), std::string::npos);
  EXPECT_NE(admin_lan_list.find("Cliente de adm"), std::string::npos);
}

// Another user's cash movement is printed to no one her list hides it from.
TEST_F(LanRecordAccessTest, AnotherUsersCashMovementIsNotPrinted) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  for (const char* cmd : {"build_cash_movement_ticket_html", "build_cash_movement_a4_html"}) {
    SCOPED_TRACE(cmd);
    const auto [page_text, lan_text] = both_answers(cmd, {{"request", {{"local_id", "m-adm"}}}});
    EXPECT_EQ(page_text, "error: Movimiento de caja no encontrado");
    EXPECT_EQ(lan_text, "error: Movimiento de caja no encontrado");
  }
  both_roads_hold(auth::permissions_for_role("admin"));
  const auto shown = call("build_cash_movement_ticket_html", {{"request", {{"local_id", "m-adm"}}}});
  EXPECT_TRUE(shown.ok) << shown.json;
  EXPECT_NE(shown.json.find("Retiro de adm"), std::string::npos);
}

// The return search lists only the sales the sale's decision shows.
TEST_F(LanRecordAccessTest, TheReturnSearchListsOnlyTheCashiersOwnSales) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  for (const char* query : {"", "s-adm"}) {
    const auto [page_text, lan_text] = both_answers("search_sales_for_return", {{"query", query}});
    EXPECT_EQ(page_text.find("s-adm"), std::string::npos) << page_text;
    EXPECT_EQ(lan_text.find("s-adm"), std::string::npos) << lan_text;
  }
  const auto [own_page, own_lan] = both_answers("search_sales_for_return", {{"query", ""}});
  EXPECT_NE(own_page.find("s-own"), std::string::npos) << own_page;
  EXPECT_NE(own_lan.find("s-own"), std::string::npos) << own_lan;
  both_roads_hold(auth::permissions_for_role("admin"));
  EXPECT_NE(both_answers("search_sales_for_return", {{"query", ""}}).first.find("s-adm"), std::string::npos);
}

// A refund is paid only on a return its payer may see, whatever its event
// became: the return's decision is asked, not the outbox's.
TEST_F(LanRecordAccessTest, ARefundIsPaidOnlyOnAReturnThePayerMaySee) {
  std::vector<std::string_view> supervisor;
  for (const std::string_view name : auth::permissions_for_role("admin")) {
    if (name != "Sale_Returns_view" && name != "record_view") supervisor.push_back(name);
  }
  both_roads_hold(supervisor);
  exec("UPDATE sale_returns_local SET paid_amount = 0, payment_statut = 'unpaid' WHERE local_id = 'r-adm'");
  const std::string before = written();
  const json::Json pay = {{"request", {{"sale_return_local_id", "r-adm"}, {"amount", 1}, {"payment_method_id", 1}}}};
  const auto [page_text, lan_text] = both_answers("add_sale_return_payment", pay);
  EXPECT_EQ(page_text, "error: No tienes permiso para ver devoluciones.");
  EXPECT_EQ(lan_text, "error: No tienes permiso para ver devoluciones.");
  EXPECT_EQ(written(), before);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM payment_sale_returns_local"), 1);
}

// The expense's decision, not its right alone, guards its edit and removal.
TEST_F(LanRecordAccessTest, AnotherUsersExpenseIsNeitherEditedNorDeleted) {
  std::vector<std::string_view> editor;
  for (const std::string_view name : auth::permissions_for_role("admin")) {
    if (name != "record_view") editor.push_back(name);
  }
  both_roads_hold(editor);
  const std::string before = written();
  const auto [edit_page, edit_lan] =
      both_answers("update_expense", {{"request", {{"local_id", "g-adm"}, {"amount", 9}, {"description", "x"}}}});
  EXPECT_EQ(edit_page, "error: Gasto no encontrado");
  EXPECT_EQ(edit_lan, "error: Gasto no encontrado");
  const auto [delete_page, delete_lan] = both_answers("delete_expense", {{"request", {{"local_id", "g-adm"}}}});
  EXPECT_EQ(delete_page, "error: Gasto no encontrado");
  EXPECT_EQ(delete_lan, "error: Gasto no encontrado");
  EXPECT_EQ(written(), before);
}

// A later payment on a purchase asks its own right (and its box) before the
// purchase's decision, so the caller without it reads the same sentence as
// before; one who may pay but not see purchases pays none, alone or in a
// batch; one who may do both pays.
TEST_F(LanRecordAccessTest, APayablePaymentAsksItsRightFirstThenThePurchasesDecision) {
  store_purchase({"c-owe"});
  const json::Json payment = {{"purchase_local_id", "c-owe"}, {"amount", 1}, {"date", "2025-03-01"}};
  const json::Json single = {{"request", payment}};
  const json::Json batch = {{"request", {{"payments", json::Json::array({payment})}}}};
  std::vector<std::string_view> payer_blind;
  for (const std::string_view name : auth::permissions_for_role("admin")) {
    if (name != "Purchases_view" && name != "record_view") payer_blind.push_back(name);
  }
  struct Case {
    std::span<const std::string_view> rights;
    const char* refusal;
  };
  const Case cases[] = {
      {auth::permissions_for_role("cajero"), "No tienes permiso para registrar pagos de compras."},
      {payer_blind, "No tienes permiso para ver compras."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    both_roads_hold(c.rights);
    const std::string before = written();
    for (const auto& [cmd, args] : {std::pair{"register_payable_payment", single},
                                     std::pair{"register_batch_payable_payments", batch}}) {
      const auto [page_text, lan_text] = both_answers(cmd, args);
      EXPECT_EQ(page_text, std::string("error: ") + c.refusal) << cmd;
      EXPECT_EQ(lan_text, std::string("error: ") + c.refusal) << cmd;
    }
    EXPECT_EQ(written(), before);
  }
  both_roads_hold(auth::permissions_for_role("admin"));
  const auto [page_paid, lan_paid] = both_answers("register_payable_payment", single);
  EXPECT_EQ(page_paid.rfind("error: ", 0), std::string::npos) << page_paid;
  EXPECT_EQ(lan_paid.rfind("error: ", 0), std::string::npos) << lan_paid;
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM payment_purchases_local WHERE purchase_local_id = 'c-owe'"), 2);
}

// A batch is refused whole when any of its elements names a sale the
// collector may not see, whichever form the request and its elements take.
TEST_F(LanRecordAccessTest, ABatchCollectionNamingAnotherUsersSaleInAnyElementIsRefused) {
  both_roads_hold(auth::permissions_for_role("cajero"));
  exec("UPDATE sales SET paid_amount = 0, payment_statut = 'unpaid' WHERE local_id = 's-own'");
  const auto payment = [](const char* sale) {
    return json::Json{{"sale_local_id", sale}, {"payment_method_id", 1}, {"amount", 1}, {"change", 0},
                      {"date", "2025-03-01"}, {"device_id", "d"}};
  };
  const auto positional = [](const char* sale) {
    return json::Json::array({sale, 1, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, "2025-03-01", "d"});
  };
  struct Form {
    const char* name;
    json::Json args;
  };
  const Form forms[] = {
      {"objects", {{"request", {{"payments", {payment("s-own"), payment("s-adm")}}, {"device_id", "d"}}}}},
      {"elements as arrays",
       {{"request", {{"payments", {positional("s-own"), positional("s-adm")}}, {"device_id", "d"}}}}},
      {"request as an array", {{"request", json::Json::array({{positional("s-own"), positional("s-adm")}, "d"})}}},
  };
  const std::string before = written();
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const auto [page_text, lan_text] = both_answers("register_batch_payments", form.args);
    EXPECT_EQ(page_text, std::string("error: ") + kAccessSale);
    EXPECT_EQ(lan_text, std::string("error: ") + kAccessSale);
  }
  EXPECT_EQ(written(), before);
  const auto [own_page, own_lan] =
      both_answers("register_batch_payments", {{"request", {{"payments", {payment("s-own")}}, {"device_id", "d"}}}});
  EXPECT_EQ(own_page.rfind("error: ", 0), std::string::npos) << own_page;
  EXPECT_EQ(own_lan.rfind("error: ", 0), std::string::npos) << own_lan;
}

}  // namespace
}  // namespace mq::testing
