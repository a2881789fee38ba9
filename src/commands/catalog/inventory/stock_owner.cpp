// The stock's one writer: every statement that writes a figure of
// product_warehouses_local is here, so the bound, the holds and the
// conversion are decided once for every unit that moves stock.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "cloud/device_id.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::inventory {

namespace {

constexpr std::string_view kStockWriteContext = "Error actualizando inventario";

// For sentences only: a name that cannot be read shows the id.
std::string stock_product_label(db::Conn& c, std::int64_t product_id) {
  const auto name = db::query_value<std::string>(c, "Error leyendo el producto",
                                                 "SELECT name FROM products_local WHERE remote_id = ?1", product_id);
  if (name.ok() && *name) return **name;
  return "ID " + std::to_string(product_id);
}

// A figure the quantity rule can count: finite and within its units.
bool within_quantity_bound(double value) { return quantity::to_units(value).has_value(); }

Error out_of_bound(db::Conn& c, std::int64_t product_id) {
  return Error{fmt::format(
      "La cantidad de '{}' queda fuera de rango para el inventario; no se registró ningún cambio de stock.",
      stock_product_label(c, product_id))};
}

Result<std::optional<double>> stock_figure(db::Conn& c, const StockPlace& at) {
  if (at.empresa_id) {
    return db::query_value<double>(
        c, "Error leyendo inventario",
        "SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2 AND empresa_id = ?3",
        at.product_id, at.warehouse_id, *at.empresa_id);
  }
  return db::query_value<double>(c, "Error leyendo inventario",
                                 "SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2",
                                 at.product_id, at.warehouse_id);
}

// The row's new figure; the row is there (its figure was just read).
Result<void> write_figure(db::Conn& c, const StockPlace& at, double qte, std::string_view now) {
  if (at.empresa_id) {
    TRY(db::execute(c, kStockWriteContext,
                    "UPDATE product_warehouses_local SET qte = ?1, updated_at = ?2 WHERE product_id = ?3 AND "
                    "warehouse_id = ?4 AND empresa_id = ?5",
                    qte, now, at.product_id, at.warehouse_id, *at.empresa_id));
    return success();
  }
  TRY(db::execute(c, kStockWriteContext,
                  "UPDATE product_warehouses_local SET qte = ?1, updated_at = ?2 WHERE product_id = ?3 AND "
                  "warehouse_id = ?4",
                  qte, now, at.product_id, at.warehouse_id));
  return success();
}

// Sums on billionths, so that 0.1 + 0.2 is stored as 0.3; both are bounded.
double quantity_sum(double a, double b) {
  const auto ua = quantity::to_units(a), ub = quantity::to_units(b);
  std::int64_t sum = 0;
  if (!ua || !ub || __builtin_add_overflow(*ua, *ub, &sum)) return a + b;
  return quantity::from_units(sum);
}

// What open orders leave of the stock for this take.
Result<void> refuse_beyond_holds(db::Conn& c, const StockPlace& at, double stock, double quantity,
                                 const TakeLimit& limit) {
  if (limit.holds == nullptr) return success();
  if (!limit.holds->of) return Error{"El programa no terminó de iniciar: el inventario no está disponible."};
  const double held = TRY(limit.holds->of(c, limit.empresa_id, at.warehouse_id, at.product_id));
  const double available = std::max(quantity_sum(stock, -held), 0.0);
  const auto wanted = quantity::to_units(quantity), left = quantity::to_units(available);
  if (wanted && left && *wanted <= *left) return success();
  return Error{fmt::format("Stock insuficiente para '{}': disponible {}, {} {}", stock_product_label(c, at.product_id),
                           money::format_decimal(available, 2), limit.asked, money::format_decimal(quantity, 2))};
}

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kOwnerAdjustmentCreated = "adjustment.created";

// Only "cloud" sends changes; a mode that cannot be read is an error, since
// read as "not cloud" the change would never reach the cloud.
Result<bool> owner_in_cloud_mode(db::Conn& c) {
  const auto mode = TRY(db::query_value<std::string>(c, "Error consultando modo de sincronización",
                                                     "SELECT value FROM app_meta WHERE key = 'sync_mode'"));
  return mode && *mode == "cloud";
}

// How the cloud's adjustment names what made the change.
std::string movement_label(std::string_view made_by) {
  constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"purchase", "Compra"},          {"purchase_delete", "Compra eliminada"}, {"work_order", "Orden de trabajo"},
      {"import", "Importación"},       {"lot_reset", "Reinicio de lotes"}};
  for (const auto& [kind, label] : kLabels) {
    if (kind == made_by) return std::string(label);
  }
  return std::string(made_by);
}

// The change told to the cloud as an adjustment of the product in the
// warehouse, under the movement's own id.
Result<void> tell_cloud_of_movement(db::Conn& c, std::int64_t empresa_id, const StockPlace& at, double moved,
                                    const StockCause& cause, std::string_view event_entity, std::string_view now) {
  const std::string device_id = TRY(cloud::current_device_id(c));
  const std::string what = movement_label(cause.made_by);
  const std::string notes = cause.local_id.empty() ? what : fmt::format("{} {}", what, cause.local_id);
  const json::Json payload =
      adjustment_event_payload(at.product_id, at.warehouse_id, moved, event_entity, notes, now, device_id);
  auto written = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kOwnerAdjustmentCreated,
                               .local_entity_id = event_entity, .occurred_at = now, .event_id = {},
                               .device_id = device_id},
      payload);
  if (!written.ok()) return db::db_error("Error encolando el movimiento de stock para sync", written.error());
  return success();
}

// The change in the ledger, with the company of the row it moved and the
// event that carries it: the caller's, or, in cloud mode, the owner's own.
Result<void> record_movement(db::Conn& c, const StockPlace& at, const StockStep& step, const StockCause& cause,
                             std::string_view now) {
  if (!step.after || step.moved == 0) return success();
  std::string carried_by(cause.carried_by), event_entity(cause.event_entity.empty() ? cause.local_id : cause.event_entity);
  const bool told_here = carried_by.empty() && !cause.cloud_never_told && TRY(owner_in_cloud_mode(c));
  if (told_here) {
    carried_by = kOwnerAdjustmentCreated;
    event_entity = sync_outbox::new_local_id();
  }
  auto insert = TRY(c.prepare(
      "INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, "
      "carried_by, event_entity, created_at) SELECT empresa_id, product_id, warehouse_id, ?3, ?4, ?5, ?6, ?7, ?8 "
      "FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2 RETURNING empresa_id"));
  insert.bind(1, at.product_id).bind(2, at.warehouse_id).bind(3, step.moved).bind(4, cause.made_by);
  if (cause.local_id.empty()) insert.bind(5, nullptr); else insert.bind(5, cause.local_id);
  if (carried_by.empty()) insert.bind(6, nullptr); else insert.bind(6, carried_by);
  if (event_entity.empty()) insert.bind(7, nullptr); else insert.bind(7, event_entity);
  insert.bind(8, now);
  auto row = insert.step();
  if (!row.ok()) return db::db_error("Error registrando el movimiento de stock", row.error());
  if (!*row) return Error{"Error registrando el movimiento de stock: no hay existencia en la bodega."};
  const std::int64_t empresa_id = insert.int64(0);
  if (auto done = insert.step(); !done.ok()) return db::db_error("Error registrando el movimiento de stock", done.error());
  if (told_here) TRY(tell_cloud_of_movement(c, empresa_id, at, step.moved, cause, event_entity, now));
  return success();
}

}  // namespace

Result<double> in_own_unit(db::Conn& c, std::int64_t product_id, std::optional<std::int64_t> unit_id,
                           double quantity) {
  const double own = TRY(products::unit_quantity_factor(c, product_id, unit_id, quantity));
  if (!within_quantity_bound(own)) return out_of_bound(c, product_id);
  return own;
}

Result<StockStep> take_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                             std::string_view now, const TakeLimit& limit,
                             const std::optional<std::optional<double>>& known) {
  if (!within_quantity_bound(quantity)) return out_of_bound(c, at.product_id);
  const std::optional<double> before = known ? *known : TRY(stock_figure(c, at));
  TRY(refuse_beyond_holds(c, at, before.value_or(0), quantity, limit));
  if (!before) return StockStep{};
  // Stock never goes below 0: a take beyond it stops there.
  const double left = quantity_sum(*before, -quantity);
  const double after = left > 0 ? left : 0.0;
  if (!within_quantity_bound(after)) return out_of_bound(c, at.product_id);
  TRY(write_figure(c, at, after, now));
  const StockStep step{before, after, quantity_sum(after, -*before)};
  TRY(record_movement(c, at, step, cause, now));
  return step;
}

namespace {

// Figures and ledger rows go in by tens, one statement each: few texts in
// the statement cache, and a sale of ten lines pays one statement for each.
constexpr std::size_t kTakesPerStatement = 10;

// `head`, then `rows` rows of two parameters numbered from `first` on (led
// by the row's own number from 0 when `numbered`), then `tail`: built once
// for every count up to kTakesPerStatement.
template <class Texts>
const std::string& rows_statement(Texts& texts, std::size_t rows, std::string_view head, int first, bool numbered,
                                  std::string_view tail) {
  std::string& sql = texts[rows];
  if (!sql.empty()) return sql;
  sql = head;
  for (std::size_t r = 0; r < rows; ++r) {
    const int b = first + static_cast<int>(r) * 2;
    fmt::format_to(std::back_inserter(sql), "{}({}?{}, ?{})", r == 0 ? "" : ", ",
                   numbered ? fmt::format("{}, ", r) : std::string(), b, b + 1);
  }
  sql += tail;
  return sql;
}

// The figures of `rows` products in warehouse ?1 at time ?2.
const std::string& figures_update_sql(std::size_t rows) {
  static thread_local std::array<std::string, kTakesPerStatement + 1> texts;
  return rows_statement(texts, rows, "WITH t(product_id, qte) AS (VALUES ", 3, false,
                        ") UPDATE product_warehouses_local SET qte = t.qte, updated_at = ?2 FROM t "
                        "WHERE product_warehouses_local.product_id = t.product_id AND "
                        "product_warehouses_local.warehouse_id = ?1");
}

// The ledger's rows of `rows` takes in warehouse ?1, in the takes' order,
// with the company of the stock row each moved.
const std::string& movements_insert_sql(std::size_t rows) {
  static thread_local std::array<std::string, kTakesPerStatement + 1> texts;
  return rows_statement(texts, rows, "WITH t(n, product_id, delta) AS (VALUES ", 7, true,
                        ") INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, "
                        "made_by_id, carried_by, event_entity, created_at) SELECT w.empresa_id, w.product_id, "
                        "w.warehouse_id, t.delta, ?2, ?3, ?4, ?5, ?6 FROM t, product_warehouses_local w WHERE "
                        "w.product_id = t.product_id AND w.warehouse_id = ?1 ORDER BY t.n");
}

struct FigureOf {
  std::int64_t product_id = 0;
  double qte = 0;
};

Result<void> write_figures(db::Conn& c, std::int64_t warehouse_id, const std::vector<FigureOf>& figures,
                           std::string_view now) {
  for (std::size_t first = 0; first < figures.size(); first += kTakesPerStatement) {
    const std::size_t rows = std::min(kTakesPerStatement, figures.size() - first);
    auto st = c.prepare(figures_update_sql(rows));
    if (!st.ok()) return db::db_error(kStockWriteContext, st.error());
    st->bind(1, warehouse_id).bind(2, now);
    for (std::size_t r = 0; r < rows; ++r) {
      const int b = 3 + static_cast<int>(r) * 2;
      st->bind(b, figures[first + r].product_id).bind(b + 1, figures[first + r].qte);
    }
    if (auto done = st->run(); !done.ok()) return db::db_error(kStockWriteContext, done.error());
  }
  return success();
}

// The moves a caller's event carries (so none is told here), each with its
// stock row there.
Result<void> record_movements(db::Conn& c, std::int64_t warehouse_id, const StockCause& cause,
                              const std::vector<FigureOf>& moves, std::string_view now) {
  constexpr std::string_view kContext = "Error registrando el movimiento de stock";
  const std::string_view entity = cause.event_entity.empty() ? cause.local_id : cause.event_entity;
  for (std::size_t first = 0; first < moves.size(); first += kTakesPerStatement) {
    const std::size_t rows = std::min(kTakesPerStatement, moves.size() - first);
    auto st = c.prepare(movements_insert_sql(rows));
    if (!st.ok()) return db::db_error(kContext, st.error());
    st->bind(1, warehouse_id).bind(2, cause.made_by);
    if (cause.local_id.empty()) st->bind(3, nullptr); else st->bind(3, cause.local_id);
    st->bind(4, cause.carried_by);
    if (entity.empty()) st->bind(5, nullptr); else st->bind(5, entity);
    st->bind(6, now);
    for (std::size_t r = 0; r < rows; ++r) {
      const int b = 7 + static_cast<int>(r) * 2;
      st->bind(b, moves[first + r].product_id).bind(b + 1, moves[first + r].qte);
    }
    if (auto done = st->run(); !done.ok()) return db::db_error(kContext, done.error());
    if (c.changes() != static_cast<int>(rows)) return Error{fmt::format("{}: no hay existencia en la bodega.", kContext)};
  }
  return success();
}

}  // namespace

Result<std::vector<StockStep>> take_stocks(db::Conn& c, std::int64_t warehouse_id, const StockCause& cause,
                                           const std::vector<StockTakeOf>& takes, std::string_view now) {
  std::vector<StockStep> steps;
  steps.reserve(takes.size());
  // A change no caller's event carries may be told to the cloud by its own
  // event, one a take: taken one by one.
  if (cause.carried_by.empty()) {
    for (const StockTakeOf& take : takes) {
      steps.push_back(TRY(take_stock(c, StockPlace{warehouse_id, take.product_id, std::nullopt}, cause,
                                     take.quantity, now, {}, take.known)));
    }
    return steps;
  }
  // Each product's figure as the takes before left it.
  std::map<std::int64_t, std::optional<double>> figure;
  std::vector<std::int64_t> written;  // products whose figure is written, first taken first
  std::vector<FigureOf> moves;
  for (const StockTakeOf& take : takes) {
    if (!within_quantity_bound(take.quantity)) return out_of_bound(c, take.product_id);
    auto seen = figure.find(take.product_id);
    if (seen == figure.end()) {
      const std::optional<double> read =
          take.known ? *take.known : TRY(stock_figure(c, StockPlace{warehouse_id, take.product_id, std::nullopt}));
      seen = figure.emplace(take.product_id, read).first;
    }
    const std::optional<double> before = seen->second;
    if (!before) {
      steps.push_back(StockStep{});
      continue;
    }
    const double left = quantity_sum(*before, -take.quantity);
    const double after = left > 0 ? left : 0.0;
    if (!within_quantity_bound(after)) return out_of_bound(c, take.product_id);
    const StockStep step{before, after, quantity_sum(after, -*before)};
    if (std::find(written.begin(), written.end(), take.product_id) == written.end()) {
      written.push_back(take.product_id);
    }
    seen->second = after;
    if (step.moved != 0) moves.push_back({take.product_id, step.moved});
    steps.push_back(step);
  }
  std::vector<FigureOf> figures;
  figures.reserve(written.size());
  for (const std::int64_t product_id : written) figures.push_back({product_id, *figure[product_id]});
  TRY(write_figures(c, warehouse_id, figures, now));
  TRY(record_movements(c, warehouse_id, cause, moves, now));
  return steps;
}

Result<StockStep> give_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                             std::string_view now, bool make_row) {
  if (!within_quantity_bound(quantity)) return out_of_bound(c, at.product_id);
  const std::optional<double> before = TRY(stock_figure(c, at));
  if (!before && !make_row) return StockStep{};
  if (!before) return set_stock(c, at, cause, quantity, now);
  const double after = quantity_sum(*before, quantity);
  if (!within_quantity_bound(after)) return out_of_bound(c, at.product_id);
  TRY(write_figure(c, at, after, now));
  const StockStep step{before, after, quantity_sum(after, -*before)};
  TRY(record_movement(c, at, step, cause, now));
  return step;
}

Result<StockStep> set_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                            std::string_view now) {
  if (!at.empresa_id) return Error{"El stock necesita su empresa para registrarse."};
  if (!within_quantity_bound(quantity)) return out_of_bound(c, at.product_id);
  const std::optional<double> before = TRY(stock_figure(c, StockPlace{at.warehouse_id, at.product_id, {}}));
  auto upsert = TRY(c.prepare(
      "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (product_id, warehouse_id) DO UPDATE SET qte = excluded.qte, "
      "updated_at = excluded.updated_at WHERE product_warehouses_local.empresa_id = excluded.empresa_id"));
  upsert.bind(1, at.product_id).bind(2, at.warehouse_id).bind(3, *at.empresa_id).bind(4, quantity).bind(5, now);
  auto written = upsert.run();
  if (!written.ok()) return db::db_error(kStockWriteContext, written.error());
  if (c.changes() != 1) return Error{"El stock pertenece a otra empresa; no se puede registrar el cambio."};
  const StockStep step{before, quantity, quantity_sum(quantity, -before.value_or(0))};
  TRY(record_movement(c, at, step, cause, now));
  return step;
}

Result<void> lay_pulled_stock(db::Conn& c, std::int64_t empresa_id, const std::vector<LaidStock>& rows,
                              std::string_view now, std::string_view context) {
  for (const LaidStock& row : rows) {
    if (!within_quantity_bound(row.qte)) return out_of_bound(c, row.product_id);
  }
  // A statement's own costs are paid once for many rows: a hundred, then
  // tens, then ones, so few texts take room in the cache.
  constexpr std::size_t kRowsPerStatement[] = {100, 10, 1};
  std::size_t first = 0;
  for (const std::size_t count : kRowsPerStatement) {
    if (rows.size() - first < count) continue;
    std::string sql =
        "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
        "VALUES ";
    for (std::size_t r = 0; r < count; ++r) {
      const int b = 3 + static_cast<int>(r) * 3;
      fmt::format_to(std::back_inserter(sql), "{}(?{}, ?{}, ?1, ?{}, ?2)", r == 0 ? "" : ", ", b, b + 1, b + 2);
    }
    for (; rows.size() - first >= count; first += count) {
      auto st = c.prepare(sql);
      if (!st.ok()) return db::db_error(context, st.error());
      st->bind(1, empresa_id).bind(2, now);
      int index = 3;
      for (std::size_t i = first; i < first + count; ++i, index += 3) {
        st->bind(index, rows[i].product_id).bind(index + 1, rows[i].warehouse_id).bind(index + 2, rows[i].qte);
      }
      if (auto ran = st->run(); !ran.ok()) return db::db_error(context, ran.error());
    }
  }
  return success();
}

}  // namespace mq::inventory
