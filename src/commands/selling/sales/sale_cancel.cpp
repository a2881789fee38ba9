// Cancelling sales: the checks that keep a document the SRI may hold, the
// restock, the released work order and quotation, the removal or soft
// deletion, the `sale.cancelled` event and the voided raffle tickets.
#include <fmt/format.h>

#include <algorithm>

#include "cloud/device_id.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/raffles/raffles.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::sales {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kSaleCancelled = "sale.cancelled";

constexpr std::string_view kMaybeAtSri = "Puede que ya esté en el SRI. Consulta su estado antes de eliminarla.";
constexpr std::string_view kMayHaveReachedSri =
    "Esta factura pudo llegar al SRI. No la elimine ni la vuelva a emitir: use Enviar al SRI (conserva el mismo "
    "número). Si no se resuelve, contacte a soporte.";

// A key of the SRI's test environment: 49 digits, environment digit 1 and a
// valid module-11 check digit. Documents there have no fiscal effect.
bool is_test_environment_access_key(std::string_view key) {
  if (key.size() != 49) return false;
  for (char ch : key) {
    if (ch < '0' || ch > '9') return false;
  }
  if (key[23] != '1') return false;
  int sum = 0;
  int weight = 2;
  for (int i = 47; i >= 0; --i) {
    sum += (key[static_cast<std::size_t>(i)] - '0') * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  const int check = r == 0 ? 0 : r == 1 ? 1 : 11 - r;
  return key[48] - '0' == check;
}

std::string_view without_blank(const std::optional<std::string>& value) {
  return value ? text::trim_unicode_space(*value) : std::string_view{};
}

Error refusal_with_document_name(db::Conn& c, std::string_view sale_local_id, const Error& refusal) {
  auto doc_name = db::read_one(c, "SELECT doc_name FROM sales WHERE local_id = ?1", {std::string(sale_local_id)},
                               [](const db::Stmt& s) { return db::read_opt_text(s, 0); });
  if (doc_name.ok() && *doc_name && !without_blank(**doc_name).empty()) {
    return Error{fmt::format("{}: {}", ***doc_name, refusal.message)};
  }
  return refusal;
}

constexpr std::string_view kSaleHasReturns =
    "La venta tiene devoluciones; elimina primero sus devoluciones para poder eliminarla.";

struct CancelStep {
  const RequestCtx& ctx;
  db::Conn& c;
  std::string_view now;
  std::string_view sale_local_id = {};  // the sale whose stock goes back
};

// A product without a stock row in the warehouse gets none back.
Result<void> add_warehouse_stock(const CancelStep& step, std::int64_t product_id, std::int64_t warehouse_id,
                                 double quantity) {
  TRY(inventory::give_stock(step.c, inventory::StockPlace{warehouse_id, product_id, std::nullopt},
                            inventory::StockCause{"sale_cancel", step.sale_local_id, kSaleCancelled}, quantity,
                            step.now, false));
  return success();
}

// The whole base quantity goes back to one lot: the first to expire when the
// company sells by expiry, else the oldest row. The sale may have drawn from
// several; which lot is not recorded on the line.
Result<void> restock_lot(const CancelStep& step, std::int64_t product_id, double base_quantity) {
  const auto methodology = TRY(db::query_value<std::string>(
      step.c, "Error leyendo metodología de inventario",
      "SELECT COALESCE(inventory_methodology, '0') FROM settings_snapshot WHERE id = 1"));
  const std::string_view order = methodology == "1" ? "expiration_date ASC" : "rowid ASC";
  const auto lot = TRY(db::query_value<std::string>(
      step.c, "Error leyendo lotes",
      fmt::format("SELECT local_id FROM product_dates_local WHERE product_id = ?1 ORDER BY {} LIMIT 1", order),
      product_id));
  if (!lot) return success();
  TRY(db::execute(step.c, "Error actualizando lote",
                  "UPDATE product_dates_local SET qty = qty + ?1, updated_at = ?2 WHERE local_id = ?3", base_quantity,
                  step.now, *lot));
  return success();
}

// What the line took from the warehouse stock, as the sale recorded it. A
// line stored before that record was kept cannot tell whether its sale went
// beyond the stock: it gives back the whole line, as cancellations always
// did, which may leave more stock than there was before that sale.
Result<std::vector<StockTake>> stock_to_give_back(const CancelStep& step, const RestockLine& line) {
  if (!line.stock_taken_json) return line_stock_takes(step.c, *line.product_id, line.sale_unit_id, line.quantity);
  auto taken = json::decode_text<std::vector<StockTake>>(*line.stock_taken_json);
  if (!taken.ok()) return db::db_error("Error leyendo detalle", taken.error());
  return taken;
}

// Gives back what the sale took: from the warehouse stock what it recorded
// (a combo's goods components, any other product in its own unit), and to the
// lot of a lot-tracked product the line's whole quantity.
Result<void> restock_line(const CancelStep& step, const RestockLine& line, std::int64_t warehouse_id) {
  const std::int64_t product_id = *line.product_id;
  const double base_quantity = TRY(products::unit_quantity_factor(step.c, product_id, line.sale_unit_id, line.quantity));
  auto flag = read_restock_lot_flag(step.c, product_id);
  if (!flag.ok()) return db::db_error("Error leyendo producto", flag.error());
  const std::string type = *flag ? (*flag)->type_product : "";
  for (const StockTake& take : TRY(stock_to_give_back(step, line))) {
    TRY(add_warehouse_stock(step, take.product_id, warehouse_id, take.quantity));
  }
  if (is_combo_product_type(type)) return success();
  if (line.quantity > 0 && *flag && (*flag)->sin_lote == 0 && !is_service_product_type(type)) {
    TRY(restock_lot(step, product_id, base_quantity));
  }
  return success();
}

Result<void> write_sale_cancelled_event(const CancelStep& step, std::string_view sale_local_id,
                                        std::optional<std::int64_t> remote_id) {
  const auto empresa = TRY(db::query_value<std::int64_t>(step.c, "Error leyendo sesión",
                                                         "SELECT empresa_id FROM auth_session WHERE id = 1"));
  const std::string device = TRY(cloud::current_device_id(step.c));
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(step.ctx, step.c));
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device}};
  payload["local_id"] = sale_local_id;
  payload["remote_id"] = remote_id ? json::Json(*remote_id) : json::Json(nullptr);
  auto stored = sync_outbox::write_outbox_event(
      step.c,
      sync_outbox::OutboxEvent{.empresa_id = empresa.value_or(0), .type = kSaleCancelled,
                               .local_entity_id = sale_local_id, .occurred_at = step.now, .event_id = {},
                               .device_id = device},
      payload);
  if (!stored.ok()) return db::db_error("Error encolando anulación", stored.error());
  return success();
}

// The store credit the sale used goes back to its client, one movement per
// client, as a deposit against the sale. Read before the payments go: later
// payments' consumptions point to them.
Result<void> give_back_store_credit(const CancelStep& step, std::string_view sale_local_id) {
  // What it and its later payments consumed, less what its refunds put back.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(step.ctx, step.c));
  const std::int64_t user_id = TRY(read_current_user_id(step.ctx, step.c));
  return advances::give_back_held_credit(step.c,
                                         advances::CreditUse{.entity_type = "client",
                                                             .entity_local_id = {},
                                                             .amount = 0,
                                                             .reference_kind = "sale",
                                                             .reference_local_id = sale_local_id,
                                                             .empresa_id = empresa_id,
                                                             .user_id = user_id,
                                                             .date = step.now},
                                         kSaleCreditReferences);
}

// One dish of a paid split account as its open source gave it up: what the
// source's takings hold of it beyond the source's other paid accounts.
struct AccountTaking {
  std::string source;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unclaimed = 0;
};
constexpr auto json_record(const AccountTaking*) { return json::record_of<AccountTaking>("AccountTaking"); }

// A paid account deleted takes its share of what its open source gave up
// with it: otherwise that share would stand for the source's other accounts
// and let the source be paid, or split again, over dishes they still hold.
Result<void> release_account_takings(db::Conn& c, std::string_view sale_local_id) {
  auto takings = db::read_records<AccountTaking>(
      c,
      "SELECT o.local_id AS source, d.product_id, d.sale_unit_id, SUM(d.quantity) AS quantity, "
      "(SELECT COALESCE(SUM(json_extract(t.value, '$.quantity')), 0) FROM json_each(COALESCE(o.split_taken_json, "
      "'[]')) t WHERE json_extract(t.value, '$.product_id') = d.product_id "
      "AND json_extract(t.value, '$.sale_unit_id') IS d.sale_unit_id) - "
      "(SELECT COALESCE(SUM(od.quantity), 0) FROM sales oa JOIN sale_details od ON od.sale_local_id = oa.local_id "
      "WHERE oa.split_from_sale_local_id = o.local_id AND oa.local_id <> a.local_id AND oa.deleted_at IS NULL "
      "AND oa.statut NOT IN ('Ordenado', 'pendiente') AND od.product_id = d.product_id "
      "AND od.sale_unit_id IS d.sale_unit_id) AS unclaimed "
      "FROM sales a JOIN sales o ON o.local_id = a.split_from_sale_local_id "
      "JOIN sale_details d ON d.sale_local_id = a.local_id "
      "WHERE a.local_id = ?1 AND a.statut NOT IN ('Ordenado', 'pendiente') AND o.deleted_at IS NULL "
      "AND o.statut IN ('Ordenado', 'pendiente') AND d.product_id IS NOT NULL "
      "GROUP BY o.local_id, d.product_id, d.sale_unit_id",
      {std::string(sale_local_id)});
  if (!takings.ok()) return db::db_error("Error leyendo la orden de origen", takings.error());
  for (const AccountTaking& t : *takings) {
    const double released = std::min(t.quantity, std::max(t.unclaimed, 0.0));
    if (released <= 0) continue;
    TRY(db::execute(c, "Error actualizando la orden de origen",
                    "UPDATE sales SET split_taken_json = json_insert(COALESCE(split_taken_json, '[]'), '$[#]', "
                    "json_object('product_id', ?2, 'sale_unit_id', ?3, 'quantity', ?4)) WHERE local_id = ?1",
                    t.source, t.product_id, t.sale_unit_id, -released));
  }
  return {};
}

Result<void> cancel_one_sale(const CancelStep& step, const std::string& sale_local_id) {
  db::Conn& c = step.c;
  auto found = read_sale_to_cancel(c, sale_local_id);
  if (!found.ok()) return db::db_error("Venta no encontrada", found.error());
  if (!*found) return Error{"Venta no encontrada", ErrorKind::NotFound};
  const SaleToCancelRow& sale = **found;
  TRY(check_sale_deletable(step.ctx, c, sale_local_id));

  if (sale.work_order_local_id) {
    // The order's own lines keep the stock they took; the sale moved none.
    TRY(workshop::release_work_order_of_sale(c, *sale.work_order_local_id, sale_local_id, step.now));
  } else {
    auto lines = read_restock_lines(c, sale_local_id);
    if (!lines.ok()) return db::db_error("Error leyendo detalle", lines.error());
    const CancelStep of_sale{step.ctx, step.c, step.now, sale_local_id};
    for (const RestockLine& line : *lines) {
      if (line.product_id) TRY(restock_line(of_sale, line, sale.warehouse_id));
    }
  }
  if (sale.quotation_local_id) {
    TRY(quotations::release_quotation_of_sale(c, *sale.quotation_local_id, sale_local_id, step.now));
  }

  TRY(give_back_store_credit(step, sale_local_id));
  TRY(release_account_takings(c, sale_local_id));

  // A push that went out unanswered may have reached the cloud: the sale is
  // then deleted as a synced one, and the cloud is told.
  const bool pushed = TRY(db::query_exists(
      c, "Error leyendo evento sync",
      "SELECT 1 FROM sync_events WHERE local_entity_id = ?1 AND type = 'sale.created' AND sent_at_least_once = 1 "
      "AND status NOT IN ('failed_permanent', 'dismissed', 'skipped')",
      sale_local_id));
  if (sale.sync_status == "local" && !pushed) {
    // The cloud never gets this sale: events of its payments not yet tried
    // go with it, or the push would send money received on a sale it does
    // not know and keep them pending for ever. One already tried may have
    // reached the cloud and stays.
    TRY(db::execute(c, "Error eliminando evento sync",
                    "DELETE FROM sync_events WHERE type IN ('payment.created', 'payment.updated', 'payment.deleted') "
                    "AND status = 'pending' AND attempts = 0 AND last_attempt_at IS NULL AND remote_id IS NULL "
                    "AND next_retry_at IS NULL AND local_entity_id IN "
                    "(SELECT local_id FROM payment_sales WHERE sale_local_id = ?1)",
                    sale_local_id));
    TRY(db::execute(c, "Error eliminando pagos", "DELETE FROM payment_sales WHERE sale_local_id = ?1",
                    sale_local_id));
    TRY(db::execute(c, "Error eliminando detalle", "DELETE FROM sale_details WHERE sale_local_id = ?1",
                    sale_local_id));
    TRY(db::execute(c, "Error eliminando evento sync",
                    "DELETE FROM sync_events WHERE local_entity_id = ?1 AND type = 'sale.created'", sale_local_id));
    // A sale that was given a fiscal number keeps its row, so the number is
    // never handed out twice.
    if (sale.sri_secuencial) {
      TRY(db::execute(c, "Error anulando venta local",
                      "UPDATE sales SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2", step.now,
                      sale_local_id));
    } else {
      TRY(db::execute(c, "Error eliminando venta local", "DELETE FROM sales WHERE local_id = ?1", sale_local_id));
    }
  } else {
    TRY(db::execute(c, "Error anulando venta", "UPDATE sales SET deleted_at = ?1, updated_at = ?2 WHERE local_id = ?3",
                    step.now, step.now, sale_local_id));
    if (sale.remote_id || pushed) TRY(write_sale_cancelled_event(step, sale_local_id, sale.remote_id));
  }
  TRY(raffles::void_sale_raffle_tickets(c, {sale_local_id}, "venta anulada"));
  return success();
}

}  // namespace

// The boxes the live payments of the sale ?1 went into, with their methods.
constexpr std::string_view kSaleCashBoxesSql =
    "SELECT ps.box_id, m.tipo_pago FROM payment_sales ps JOIN payment_methods_local m ON m.remote_id = "
    "ps.payment_method_id WHERE ps.sale_local_id = ?1 AND ps.deleted_at IS NULL AND ps.box_id IS NOT NULL";

Result<void> give_back_sale_store_credit(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                                         std::string_view now) {
  return give_back_store_credit(CancelStep{ctx, c, now, {}}, sale_local_id);
}

Result<void> check_sale_deletable(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto found = read_sale_deletion_guard(c, sale_local_id, empresa_id);
  if (!found.ok()) return db::db_error("Venta no encontrada", found.error());
  if (!*found) return Error{"Venta no encontrada", ErrorKind::NotFound};
  const SaleDeletionGuardRow& sale = **found;
  // Deleting would restock the returned units again and leave the returns,
  // their refunds and events pointing at no sale.
  const bool has_returns = TRY(db::query_exists(
      c, "Error leyendo devoluciones",
      "SELECT 1 FROM sale_returns_local WHERE sale_local_id = ?1 AND deleted_at IS NULL", sale_local_id));
  if (has_returns) return Error{std::string(kSaleHasReturns)};
  // A closed box keeps every figure it counted of the sale and its payments
  // (cash, card, transfer, credit, its count and total), as a payment's
  // correction leaves them.
  TRY(cash_register::refuse_counted_money(c, empresa_id, kSaleCashBoxesSql, sale_local_id));
  TRY(cash_register::refuse_sale_of_a_counted_box(c, empresa_id, sale_local_id));
  const bool marker = TRY(fe_numbering::invoice_attempt_marker_exists(
      ctx, c, fe_numbering::attempt_document_key(fe_numbering::FiscalDocument::Invoice, sale_local_id)));
  const std::string state = text::ascii_upper(without_blank(sale.sri_state));
  const std::string key = sale.clave_acceso.value_or("");

  if (is_test_environment_access_key(key)) return success();
  if (state == "ANULADA" || state == "ANULADO" || state == "NO AUTORIZADO") return success();
  const fe_numbering::SriEvidence evidence{sale.sri_transmit_uncertain, sale.sri_secuencial,
                                           sale.sri_secuencial_reserved, sale.clave_acceso, sale.sri_state};
  if (fe_numbering::sri_state_needs_check(evidence, marker)) return Error{std::string(kMaybeAtSri)};
  if (state == "ERROR" || state == "CREADA" || state == "DEVUELTA" || state == "PENDIENTE" || state.empty()) {
    if (!text::trim_unicode_space(key).empty()) return Error{std::string(kMayHaveReachedSri)};
    if (sale.sri_transmit_uncertain == 0 || sale.sri_secuencial_reserved == 1 || !sale.sri_secuencial ||
        state == "CREADA") {
      return success();
    }
    return Error{std::string(kMayHaveReachedSri)};
  }
  if (state == "AUTORIZADO" || state == "AUTORIZADA") {
    return Error{"Esta venta tiene un comprobante electrónico autorizado. Use \"Anular\" (requiere conexión con la "
                 "nube); no puede eliminarse localmente."};
  }
  if (state == "ANULADA NC" || state == "ANULADO N/C") {
    return Error{"Esta factura tiene una nota de crédito en el SRI; ambas se declaran. No se elimina."};
  }
  return Error{"Esta factura ya se envió al SRI y se está confirmando. No la elimine ni la vuelva a emitir; use "
               "Consultar SRI."};
}

Result<std::int64_t> cancel_sale_local(const RequestCtx& ctx, db::Guard& g,
                                       const std::vector<std::string>& sale_local_ids) {
  db::Conn& c = g.conn();
  auto tx = g.savepoint("cancel_sales");
  if (!tx.ok()) return db::db_error("Error iniciando transacción", tx.error());
  for (const std::string& id : sale_local_ids) {
    TRY(load_sale_origin(ctx, c, id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));
  }
  for (const std::string& id : sale_local_ids) {
    if (auto deletable = check_sale_deletable(ctx, c, id); !deletable.ok()) {
      return refusal_with_document_name(c, id, deletable.error());
    }
  }
  const std::string now = time::now_rfc3339();
  const CancelStep step{ctx, c, now, {}};
  std::int64_t cancelled = 0;
  for (const std::string& id : sale_local_ids) {
    TRY(cancel_one_sale(step, id));
    ++cancelled;
  }
  TRY(tx->commit("Error guardando anulación"));
  return cancelled;
}

Result<std::int64_t> delete_sales(const RequestCtx& ctx, db::Database& db, std::vector<std::string> local_ids) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "Sales_delete"))) return Error{"No tienes permiso para eliminar ventas."};
  return cancel_sale_local(ctx, g, local_ids);
}

std::optional<std::string> annulment_reason_text(const std::optional<std::string>& reason) {
  if (!reason || text::trim_unicode_space(*reason).empty()) return std::nullopt;
  return reason;
}

}  // namespace mq::sales
