// Commands that change pulled records, one row each over each kind: how the
// command changes a pulled record (and what a pull then leaves); and the
// shop those rows run in, a pushed desktop whose records came from the
// cloud. The rebase table test and the kill harness of the push and pull both
// run every row from here; which commands change pulled rows at all is judged
// from what every writing command writes (pulled_rows_sweep_test.cpp).
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"

namespace mq::testing {

using json::Json;

// The pulled record a row's command changes.
// A PulledSale is a sale the shop learnt from the pull ("remote-sale-" id,
// its payment "remote-pay-" id * 10); a Sale one made here and pushed.
enum class RebasedKind { Product, Combo, Client, Sale, PulledSale, Unit, Brand, Category, ExpenseCategory };

// The catalogue section of the kinds written by name from one.
inline const char* catalogue_section(RebasedKind kind) {
  switch (kind) {
    case RebasedKind::Unit: return "units";
    case RebasedKind::Brand: return "brands";
    case RebasedKind::Category: return "categories";
    case RebasedKind::ExpenseCategory: return "expense_categories";
    default: return nullptr;
  }
}

class RebaseFixture : public PushFixture {
 protected:
  void SetUp() override {
    PushFixture::SetUp();
    if (HasFatalFailure()) return;
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'cloud', 'x')");
    exec("INSERT INTO taxes_local (remote_id, name, rate, updated_at) VALUES (9, 'IVA 15', 15, 'x')");
    grant({"products_edit", "products_delete", "Customers_edit", "Customers_delete", "Sales_delete", "Sales_add",
           "Sale_Returns_add", "Sale_Returns_delete", "payment_sales_add", "payment_sales_edit", "payment_sales_delete",
           "adjustment_add", "Receivables_add", "expense_edit", "Purchases_add"});
  }

 public:
  using PushFixture::kCash;
  using PushFixture::kUser;
  using PushFixture::kWarehouse;
  using PushFixture::add_refund;
  using PushFixture::add_return;
  using PushFixture::exec;
  using PushFixture::ok;
  using PushFixture::queue_row;
  using PushFixture::text_of;
  using PushFixture::purchase_line;
  using PushFixture::purchase_request;

  // What the cloud's paid amount of a seeded sale has taken off for refunds.
  double cloud_refunded = 0;

  // The record as the cloud has it, unchanged or changed since.
  Json product_record(std::int64_t id, bool changed) const {
    return {{"id", id},
            {"name", "Leche " + std::to_string(id)},
            {"code", "C" + std::to_string(id)},
            {"unit_id", 2},
            {"tax_id", 2},
            {"tax_percent", 0.0},
            {"tax_method", "1"},
            {"Unit_price", changed ? 3.10 : 3.00},
            {"cost", 1.0},
            {"warehouses", Json::array({Json{{"warehouse_id", kWarehouse}, {"qte", changed ? 28.0 : 30.0}}})}};
  }
  // A combo of the cloud: two of product 92, once changed three, and a
  // price of its own.
  Json combo_record(std::int64_t id, bool changed) const {
    Json record = product_record(id, changed);
    record["name"] = "Combo " + std::to_string(id);
    record["type_product"] = "combo";
    record["Unit_price"] = changed ? 5.50 : 5.00;
    record.erase("warehouses");
    return record;
  }
  static Json combo_recipe(std::int64_t id, bool changed) {
    return {{"id", id},
            {"items", Json::array({Json{{"product_id", 92}, {"quantity", changed ? 3.0 : 2.0}}})},
            {"variants", Json::array()}};
  }
  Json client_record(std::int64_t id, bool changed) const {
    return {{"id", id}, {"name", changed ? "Rosa Nube" : "Rosa"}, {"phone", "0991234567"}, {"dni", ""}};
  }
  static Json cloud_payment(std::int64_t id, double montant) {
    return {{"remote_id", id}, {"montant", montant}, {"payment_method_id", kCash}, {"date", "2026-05-01 12:00:00"}};
  }
  // The cloud's copy of a sale of 30.00.
  static Json cloud_sale(std::int64_t remote, double paid, Json payments, Json deleted = Json::array()) {
    return {{"remote_id", remote},         {"grand_total", 30.0},         {"paid_amount", paid},
            {"payment_statut", "partial"}, {"details", Json::array()},    {"payments", std::move(payments)},
            {"deleted_payment_ids", std::move(deleted)}};
  }
  // A sale of 30.00 with 10.00 paid, its remote payment remote * 10; once
  // changed, another till paid 5.00 more.
  Json sale_record(std::int64_t remote, bool changed) const {
    Json payments = Json::array({cloud_payment(remote * 10, 10.0)});
    if (changed) payments.push_back(cloud_payment(remote * 10 + 1, 5.0));
    return cloud_sale(remote, (changed ? 15.0 : 10.0) - cloud_refunded, payments);
  }
  // A sale of 30.00 the cloud has as `remote`, with 10.00 paid there as
  // payment remote * 10 (its local id the sale's with "-p0").
  void synced_sale(const std::string& id, std::int64_t remote) {
    add_sale(id.c_str(), kUser, "2026-05-01T09:00:00+00:00", 30.0);
    const std::string pay = id + "-p0";
    add_payment({pay.c_str(), id.c_str(), kCash, 10.0, nullptr, "2026-05-01T09:00:00+00:00", kUser});
    exec(fmt::format("UPDATE sales SET remote_id = {}, paid_amount = 10, payment_statut = 'partial', sync_status = "
                     "'synced' WHERE local_id = '{}'; UPDATE payment_sales SET remote_id = {}, sync_status = 'synced' "
                     "WHERE local_id = '{}'",
                     remote, id, remote * 10, pay));
  }

  void pull(RebasedKind over, std::int64_t id, bool changed) {
    if (over == RebasedKind::Sale || over == RebasedKind::PulledSale) {
      EXPECT_GE(pull_sales_page({sale_record(id, changed)}), 0);
      return;
    }
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    Result<void> applied = success();
    if (const char* section = catalogue_section(over)) {
      const Json record{{"id", id}, {"name", (changed ? "Nube " : "Nombre ") + std::to_string(id)},
                        {"operator", "*"}, {"operator_value", 1}};
      applied = pull_sync::apply_pulled_catalog_section(guard.conn(), {{section, {{"created", {record}}}}},
                                                        *pull_sync::find_catalog_section_layout(section), kPushNow);
    } else if (over == RebasedKind::Combo) {
      applied = pull_sync::apply_pulled_products(guard.conn(), {{"products", {{"created", {combo_record(id, changed)}}}}},
                                                 kPushNow);
      if (applied.ok()) {
        applied = pull_sync::apply_pulled_combos(guard.conn(), {{"combos", {{"created", {combo_recipe(id, changed)}}}}},
                                                 kPushNow);
      }
    } else if (over == RebasedKind::Product) {
      const Json record = product_record(id, changed);
      Json stock = record["warehouses"][0];
      stock["product_id"] = id;
      applied = pull_sync::apply_pulled_products(guard.conn(), {{"products", {{"created", {record}}}}}, kPushNow);
      if (applied.ok()) {
        applied = pull_sync::apply_pulled_product_warehouses(
            guard.conn(), {{"product_warehouses", {{"created", {stock}}}}}, kPushNow);
      }
    } else {
      applied = pull_sync::apply_pulled_clients(guard.conn(), {{"clients", {{"created", {client_record(id, changed)}}}}},
                                                kPushNow);
    }
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    ASSERT_TRUE(tx->commit("").ok());
  }

  // The pulled record the row changes: a product, a client ("client-" id),
  // a unit, brand, category or expense category ("Nombre " id), or a synced
  // sale ("rs-" id) of 30.00 with 10.00 paid ("rs-" id "-p0").
  void seed(RebasedKind over, std::int64_t id) {
    const std::string sale = "rs-" + std::to_string(id);
    if (over == RebasedKind::Client) model.knows("client", "client-" + std::to_string(id), id);
    if (over == RebasedKind::Sale) {
      model.knows("sale", sale, id);
      model.knows("payment", sale + "-p0", id * 10);
    }
    if (over == RebasedKind::PulledSale) model.holds_payment(id * 10, 10.0);
    if (over != RebasedKind::Sale) {
      pull(over, id, false);
      return;
    }
    synced_sale(sale, id);
  }
};

namespace rebase {

// One row: the command, run on a pulled record. Which commands change pulled
// rows at all is judged from what every writing command writes.
struct RebaseRow {
  const char* command;
  RebasedKind over;
  std::function<Json(std::int64_t)> args = {};
  // What the change moves, read back as text.
  std::function<std::string(RebaseFixture&, std::int64_t)> read = {};
  std::string made = {};            // after the change, and after a pull of the unchanged record
  std::string after_cloud = {};     // after a pull of the changed record
  const char* event = "";           // the event naming the change; "" when kept local, held by its version
  std::function<void(RebaseFixture&, std::int64_t)> before = {};  // more set-up over the record
};

// The row's command run on a fresh pulled record `id`: the record seeded,
// the row's own set-up, then the command. Answers the rowid of the last event
// before the command.
inline std::string run_on_pulled_record(RebaseFixture& t, const RebaseRow& row, std::int64_t id) {
  t.cloud_refunded = 0;
  t.seed(row.over, id);
  if (::testing::Test::HasFatalFailure()) return {};
  if (row.before) row.before(t, id);
  const std::string last_event = t.text_of("SELECT COALESCE(MAX(rowid), 0) FROM sync_events");
  (void)t.ok(row.command, row.args(id));
  return last_event;
}
// A row's expected text for record `id`.
inline std::string for_record(const std::string& text, std::int64_t id) {
  return fmt::format(fmt::runtime(text), id);
}

inline std::string product_state(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format("SELECT name || ' ' || printf('%.2f', unit_price) || ' ' || printf('%.0f', "
                               "tax_percent) || ' ' || (deleted_at IS NOT NULL) FROM products_local WHERE remote_id = {}",
                               id));
}
// A combo's name, price, deletion and recipe.
inline std::string combo_state(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format(
      "SELECT name || ' ' || printf('%.2f', unit_price) || ' ' || (deleted_at IS NOT NULL) || ' ' || COALESCE((SELECT "
      "group_concat(printf('%.0f', quantity)) FROM combo_items_local WHERE combo_product_id = {0}), '-') FROM "
      "products_local WHERE remote_id = {0}",
      id));
}
inline Json combo_args(std::int64_t id) {
  return {{"remoteId", id},
          {"input",
           {{"name", "Combo de la casa"}, {"tax_method", "1"}, {"price", 4.5},
            {"items", Json::array({Json{{"product_id", 92}, {"quantity", 1}}})}}}};
}
inline std::string product_cost(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format("SELECT printf('%.2f', cost) FROM products_local WHERE remote_id = {}", id));
}
// A sale the pull brought: its paid amount, and its payment's amount and
// deletion.
inline std::string pulled_sale_state(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format("SELECT printf('%.2f', s.paid_amount) || ' ' || printf('%.2f', p.montant) || ' ' || "
                               "(p.deleted_at IS NOT NULL) FROM sales s JOIN payment_sales p ON p.local_id = "
                               "'remote-pay-{0}0' WHERE s.local_id = 'remote-sale-{0}'",
                               id));
}
inline std::string product_stock(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format("SELECT printf('%.2f', qte) FROM product_warehouses_local WHERE product_id = {}", id));
}
inline std::string client_state(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format(
      "SELECT name || ' ' || (deleted_at IS NOT NULL) || ' ' || (SELECT COUNT(*) FROM clients_local k WHERE "
      "k.remote_id = {0} OR k.local_id = 'client-{0}') FROM clients_local WHERE local_id = 'client-{0}'",
      id));
}
inline std::string sale_state(RebaseFixture& t, std::int64_t id) {
  return t.text_of(fmt::format("SELECT printf('%.2f', paid_amount) || ' ' || (deleted_at IS NOT NULL) FROM sales "
                               "WHERE local_id = 'rs-{}'",
                               id));
}
// A catalogue row named from the cloud: its name and whether it was deleted.
inline std::function<std::string(RebaseFixture&, std::int64_t)> named_state(const char* table) {
  return [table](RebaseFixture& t, std::int64_t id) {
    const std::string deleted = std::string(table) == "expense_categories_local" ? "0" : "(deleted_at IS NOT NULL)";
    return t.text_of(fmt::format("SELECT name || ' ' || {} FROM {} WHERE remote_id = {}", deleted, table, id));
  };
}
inline Json renamed(std::int64_t id) { return {{"id", id}, {"name", "Renombrada"}}; }
inline Json by_id(std::int64_t id) { return {{"id", id}}; }
inline Json update_product_args(std::int64_t id) {
  return {{"request",
           {{"remote_id", id}, {"name", "Leche entera"}, {"code", "C" + std::to_string(id)}, {"unit_id", 2},
            {"tax_id", 2}, {"tax_method", "1"}, {"cost", 1.0}, {"price", 9.5}, {"device_id", "d"}}}};
}
inline Json later_payment(std::int64_t id) {
  return {{"sale_local_id", "rs-" + std::to_string(id)}, {"payment_method_id", 31}, {"amount", 2},
          {"change", 0}, {"date", "2026-05-01"}, {"device_id", "any"}};
}
// A return of 3.00 of the sale, made here and pushed, nothing refunded yet.
inline void pushed_return(RebaseFixture& t, std::int64_t id) {
  const std::string sale = "rs-" + std::to_string(id);
  const std::string ret = sale + "-r";
  t.add_return(ret.c_str(), 3.0, nullptr, "2026-05-01T10:00:00+00:00", RebaseFixture::kUser);
  t.exec(fmt::format("UPDATE sale_returns_local SET sale_local_id = '{}', paid_amount = 0, payment_statut = "
                     "'unpaid' WHERE local_id = '{}'",
                     sale, ret));
  t.queue_row({.id = ret + "-ev", .type = "sale_return.created", .entity = ret, .status = "applied"});
}
// That return with a refund of 1.00 made here after it was pushed, the
// refund's revision pushed and applied too.
inline void pushed_refund(RebaseFixture& t, std::int64_t id) {
  pushed_return(t, id);
  const std::string sale = "rs-" + std::to_string(id);
  t.add_refund((sale + "-rp").c_str(), (sale + "-r").c_str(), 1.0, RebaseFixture::kCash, nullptr,
               "2026-05-01T10:00:00+00:00");
  t.exec(fmt::format("UPDATE payment_sale_returns_local SET sale_paid_taken = 1 WHERE local_id = '{0}-rp'; UPDATE "
                     "sales SET paid_amount = 9 WHERE local_id = '{0}'",
                     sale));
  t.cloud_refunded = 1.0;
}

// A line of the sale: two units of product 92 at 3.00.
inline void sold_line(RebaseFixture& t, std::int64_t id) {
  t.exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                     "unit_price, total, total_price, created_at, updated_at) VALUES ('rs-{0}-d', 'rs-{0}', 1, 92, 2, "
                     "3, 6, 6, 'x', 'x')",
                     id));
}
// One unit of that line back, 3.00 refunded in cash.
inline Json return_request(std::int64_t id) {
  const std::string sale = "rs-" + std::to_string(id);
  Json header{{"local_id", sale + "-r"}, {"date", "2026-05-01"},  {"warehouse_id", RebaseFixture::kWarehouse},
              {"sale_local_id", sale},   {"client_id", 0},        {"receipt_type", "00"},
              {"doc_mod_kind", "00"},    {"sub_total", 3.0},      {"tax_net", 0.0},
              {"grand_total", 3.0},      {"tax_rate", 0.0},       {"discount", 0.0},
              {"shipping", 0.0},         {"statut", "received"},  {"type_return", "parcial"},
              {"refund_payment_method_id", RebaseFixture::kCash}};
  Json line{{"local_id", sale + "-rd"}, {"sale_detail_local_id", sale + "-d"}, {"product_id", 92},
            {"sale_unit_id", nullptr},  {"quantity", 1.0},                     {"unit_price", 3.0},
            {"total", 3.0},             {"tax_net", 0.0},                      {"tax_method", "1"},
            {"discount", 0.0},          {"discount_method", "2"}};
  return {{"request",
           {{"sale_return", header}, {"is_total", false}, {"device_id", "x"}, {"restock_inventory", true},
            {"details", Json::array({line})}, {"refund_amount", 3.0}}}};
}

inline const std::vector<RebaseRow>& rebase_rows() {
  static const std::vector<RebaseRow> rows = {
      // ---- products, prices, taxes, stock ----
      {"update_product", RebasedKind::Product, update_product_args, product_state, "Leche entera 9.50 5 0",
       "Leche {} 3.10 0 0"},
      {"delete_product", RebasedKind::Product,
       [](std::int64_t id) { return Json{{"request", {{"remote_id", id}, {"device_id", "d"}}}}; }, product_state,
       "Leche {} 3.00 0 1", "Leche {} 3.10 0 0"},
      {"delete_products_bulk", RebasedKind::Product,
       [](std::int64_t id) { return Json{{"request", {{"remote_ids", {id}}}}}; }, product_state, "Leche {} 3.00 0 1",
       "Leche {} 3.10 0 0"},
      {"bulk_update_product_taxes", RebasedKind::Product,
       [](std::int64_t id) { return Json{{"request", {{"remote_ids", {id}}, {"tax_id", 9}}}}; }, product_state,
       "Leche {} 3.00 15 0", "Leche {} 3.10 0 0"},
      {"adjust_product_stock", RebasedKind::Product,
       [](std::int64_t id) {
         return Json{{"request", {{"product_id", id}, {"warehouse_id", RebaseFixture::kWarehouse}, {"mode", "add"},
                                  {"value", -5}, {"reason", "rotura"}}}};
       },
       product_stock, "25.00", "23.00", "adjustment.created"},
      {"update_combo", RebasedKind::Combo, combo_args, combo_state, "Combo de la casa 4.50 0 1",
       "Combo {} 5.50 0 3"},
      {"delete_combo", RebasedKind::Combo, [](std::int64_t id) { return Json{{"remoteId", id}}; }, combo_state,
       "Combo {} 5.00 1 -", "Combo {} 5.50 0 3"},
      {"update_unit", RebasedKind::Unit, renamed, named_state("units_local"), "Renombrada 0", "Nube {} 0"},
      {"delete_unit", RebasedKind::Unit, by_id, named_state("units_local"), "Nombre {} 1", "Nube {} 0"},
      {"update_brand", RebasedKind::Brand, renamed, named_state("brands"), "Renombrada 0", "Nube {} 0"},
      {"delete_brand", RebasedKind::Brand, by_id, named_state("brands"), "Nombre {} 1", "Nube {} 0"},
      {"update_category", RebasedKind::Category, renamed, named_state("categories"), "Renombrada 0",
       "Nube {} 0"},
      {"delete_category", RebasedKind::Category, by_id, named_state("categories"), "Nombre {} 1", "Nube {} 0"},
      // ---- clients ----
      {"update_client", RebasedKind::Client,
       [](std::int64_t id) {
         return Json{{"request", {{"local_id", "client-" + std::to_string(id)}, {"name", "Rosa Corregida"},
                                  {"phone", "0991234567"}, {"device_id", ""}}}};
       },
       client_state, "Rosa Corregida 0 1", "Rosa Corregida 0 1", "client.updated"},
      {"delete_client", RebasedKind::Client,
       [](std::int64_t id) { return Json{{"localId", "client-" + std::to_string(id)}}; }, client_state, "Rosa 1 1",
       "Rosa Nube 0 1"},
      {"delete_clients_bulk", RebasedKind::Client,
       [](std::int64_t id) { return Json{{"request", {{"local_ids", {"client-" + std::to_string(id)}}}}}; },
       client_state, "Rosa 1 1", "Rosa Nube 0 1"},
      // ---- sales, payments, returns, refunds ----
      {"add_sale_payment", RebasedKind::Sale,
       [](std::int64_t id) {
         return Json{{"saleLocalId", "rs-" + std::to_string(id)}, {"paymentMethodId", 31}, {"amount", 2},
                     {"change", 0}};
       },
       sale_state, "12.00 0", "17.00 0", "payment.created"},
      {"register_receivable_payment", RebasedKind::Sale,
       [](std::int64_t id) { return Json{{"request", later_payment(id)}}; }, sale_state, "12.00 0", "17.00 0",
       "payment.created"},
      {"register_batch_payments", RebasedKind::Sale,
       [](std::int64_t id) {
         return Json{{"request", {{"payments", Json::array({later_payment(id)})}, {"device_id", "any"}}}};
       },
       sale_state, "12.00 0", "17.00 0", "payment.created"},
      {"delete_sales", RebasedKind::Sale,
       [](std::int64_t id) { return Json{{"localIds", {"rs-" + std::to_string(id)}}}; }, sale_state, "10.00 1",
       "10.00 1", "sale.cancelled"},
      {"add_sale_return_payment", RebasedKind::Sale,
       [](std::int64_t id) {
         return Json{{"request",
                      {{"sale_return_local_id", "rs-" + std::to_string(id) + "-r"}, {"payment_method_id", 31},
                       {"amount", 1.5}}}};
       },
       sale_state, "8.50 0", "13.50 0", "sale_return.sri_updated", pushed_return},
      {"delete_sale_return_payment", RebasedKind::Sale,
       [](std::int64_t id) { return Json{{"paymentLocalId", "rs-" + std::to_string(id) + "-rp"}}; }, sale_state,
       "10.00 0", "15.00 0", "sale_return.sri_updated", pushed_refund},
      {"update_sale_payment", RebasedKind::Sale,
       [](std::int64_t id) {
         return Json{{"request",
                      {{"payment_local_id", "rs-" + std::to_string(id) + "-p0"}, {"payment_method_id", 31},
                       {"amount", 6}}}};
       },
       sale_state, "6.00 0", "11.00 0", "payment.updated"},
      {"delete_sale_payment", RebasedKind::Sale,
       [](std::int64_t id) { return Json{{"paymentLocalId", "rs-" + std::to_string(id) + "-p0"}}; }, sale_state,
       "0.00 0", "5.00 0", "payment.deleted"},
      {"update_sale_payment", RebasedKind::PulledSale,
       [](std::int64_t id) {
         return Json{{"request",
                      {{"payment_local_id", "remote-pay-" + std::to_string(id * 10)}, {"payment_method_id", 31},
                       {"amount", 6}}}};
       },
       pulled_sale_state, "6.00 6.00 0", "11.00 6.00 0", "payment.updated"},
      {"delete_sale_payment", RebasedKind::PulledSale,
       [](std::int64_t id) { return Json{{"paymentLocalId", "remote-pay-" + std::to_string(id * 10)}}; },
       pulled_sale_state, "0.00 10.00 1", "5.00 10.00 1", "payment.deleted"},
      {"create_sale_return", RebasedKind::Sale, return_request, sale_state, "7.00 0", "12.00 0", "sale_return.created",
       sold_line},
      // ---- expenses, suppliers, purchases ----
      {"update_expense_category", RebasedKind::ExpenseCategory,
       [](std::int64_t id) { return Json{{"remoteId", id}, {"name", "Renombrada"}}; },
       named_state("expense_categories_local"), "Renombrada 0", "Nube {} 0"},
      {"create_purchase", RebasedKind::Product,
       [](std::int64_t id) {
         return RebaseFixture::purchase_request({RebaseFixture::purchase_line(id, 1, 2)}, {}, 2);
       },
       product_cost, "2.00", "1.00"},
  };
  return rows;
}

}  // namespace rebase
}  // namespace mq::testing
