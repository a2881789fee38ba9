// An order's comandas: one per kitchen area, routed to the area's printer
// (with the fallbacks an ordinary order may use), sent with the lock
// released, and what no printer took queued for the page.
#include <algorithm>

#include "commands/printing/printer/printer.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_case.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::order_comandas {
namespace {

using printer::ComandaData;
using printer::PrintOrderResult;
using printer::PrinterTarget;

// A delivery platform's order joins only rows of its own company.
struct OrderComandaHeader {
  std::optional<std::string> type_order;
  std::optional<std::string> order_time;
  std::optional<std::string> mesa_nombre;
  std::optional<std::string> mesa_espacio;
  std::optional<std::string> cliente_nombre;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> plataforma;
};
constexpr auto json_record(const OrderComandaHeader*) {
  return json::record_of<OrderComandaHeader>("OrderComandaHeader");
}

// Left joins keep an order whose table, space, client or platform is not stored locally; those
// fields just stay empty. The origin is compared trimmed and in lower case, with null read as '',
// so " PedidosYa " counts as the platform's and an order without origin does not. Orders of
// company 0 are accepted along with the caller's.
constexpr std::string_view kOrderComandaHeaderSql =
    "SELECT s.type_order AS type_order, s.order_time AS order_time, t.name AS mesa_nombre, sp.name AS mesa_espacio, "
    "c.name AS cliente_nombre, s.warehouse_id AS warehouse_id, dp.name AS plataforma FROM sales s "
    "LEFT JOIN tables_local t ON s.table_id = t.remote_id "
    "AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR t.empresa_id=s.empresa_id) "
    "LEFT JOIN spaces_local sp ON t.space_id = sp.remote_id "
    "AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR sp.empresa_id=s.empresa_id) "
    "LEFT JOIN clients_local c ON (s.client_id = c.remote_id OR s.client_local_id = c.local_id) "
    "AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR c.empresa_id=s.empresa_id) "
    "LEFT JOIN delivery_platforms_local dp ON dp.remote_id = s.delivery_platform_id "
    "AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR dp.empresa_id=s.empresa_id) "
    "WHERE s.local_id = ?1 AND s.empresa_id IN (0, ?2) AND s.deleted_at IS NULL";

// A title naming a cancellation prints the comanda as one.
std::optional<bool> cancellation_title(const std::optional<std::string>& titulo) {
  // No title leaves the cancellation mark unset, which differs from the false given for a title
  // such as "Cocina". "Anulacion parcial" gives true, the word being sought anywhere in the title.
  if (!titulo) return std::nullopt;
  const std::string upper = text::unicode_upper(*titulo);
  return upper.find("ANULACION") != std::string::npos || upper.find("CANCELACION") != std::string::npos;
}

// The note prints on every comanda: a failed read refuses the order.
Result<std::optional<std::string>> customer_note(db::Conn& c, std::int64_t empresa_id,
                                                 std::string_view sale_local_id) {
  using Note = std::optional<std::string>;
  const json::Json presentation = TRY(restaurant::read_order_presentation(c, empresa_id, sale_local_id));
  // An order without a presentation, or whose note is not text, simply prints without one; only
  // the failed read above is an error.
  if (!presentation.is_object()) return Note{};
  const auto found = presentation.find("customer_note");
  if (found == presentation.end() || !found->is_string()) return Note{};
  return Note{found->get<std::string>()};
}

// A comanda whose printer is known, holding all it needs to be sent once the read guard is gone.
// The products are reported only if the send fails or its jobs have to be followed.
struct RoutedComanda {
  std::optional<std::int64_t> area;
  ComandaData comanda;
  PrinterTarget target;
  std::vector<printer::UnroutedProduct> products;
};

// The order's company and whether it is a delivery platform's order of it:
// an order of company 0 is the caller's. A failed read fails: the kind
// decides which printers the comandas may fall back on.
struct OrderOwner {
  std::int64_t empresa_id = 0;
  bool platform = false;
};

// The second query is bound to the company found by the first. An order stored under company 0 and
// asked for by company 7 gets owner 7, then matches no row with empresa_id 7, so it counts as an
// ordinary order.
Result<OrderOwner> order_owner(db::Conn& c, std::int64_t caller_empresa, const std::string& sale_local_id) {
  OrderOwner owner{caller_empresa, false};
  const auto stored = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la orden", "SELECT empresa_id FROM sales WHERE local_id=?1", sale_local_id));
  if (stored && *stored != 0) owner.empresa_id = *stored;
  owner.platform = TRY(db::query_value<bool>(
                           c, "Error leyendo el origen de la orden",
                           "SELECT lower(trim(COALESCE(origin,'')))='pedidosya' FROM sales WHERE local_id=?1 AND "
                           "empresa_id=?2",
                           sale_local_id, owner.empresa_id))
                       .value_or(false);
  return owner;
}

// Carries the decisions out of the read guard by value. The result already lists the comandas
// without a printer, and sending then adds to the same lists and counters.
struct OrderComandaPlan {
  PrintOrderResult result;
  std::vector<RoutedComanda> to_print;
  bool platform = false;
  std::optional<std::int64_t> warehouse_id;
};

// Every read and routing decision, under the caller's hold.
Result<OrderComandaPlan> plan_order_comandas(const RequestCtx& ctx, db::Conn& c, const std::vector<std::string>& installed,
                                             const std::string& sale_local_id,
                                             const std::optional<std::vector<std::string>>& detail_local_ids,
                                             const std::optional<std::string>& titulo,
                                             std::optional<bool> es_reimpresion,
                                             const std::optional<std::vector<ComandaAreaGroup>>& given) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Asked before the header is read, so a platform order that is deleted, cancelled, rejected or
  // another company's gets this message and not "Orden no encontrada". Orders of any other origin
  // pass this check untouched.
  const bool unavailable = TRY(db::query_exists(
      c, "No se pudo comprobar la orden",
      "SELECT 1 FROM sales WHERE local_id=?1 AND lower(trim(origin))='pedidosya' AND (empresa_id<>?2 OR "
      "deleted_at IS NOT NULL OR lower(statut) IN ('cancelled','rejected'))",
      sale_local_id, empresa_id));
  if (unavailable) return Error{"Orden de PedidosYa no disponible en esta empresa."};
  const auto header = db::read_record<OrderComandaHeader>(c, kOrderComandaHeaderSql, {sale_local_id, empresa_id});
  if (!header.ok()) return db::db_error("No se pudo leer la orden", header.error());
  if (!*header) return Error{"Orden no encontrada"};
  // Given groups replace the order's stored lines altogether, even when the list is empty.
  const auto groups = given ? *given : TRY(load_comanda_lines(c, sale_local_id, detail_local_ids));

  // What every area's ticket shares; each group below copies it and sets only its own productos.
  ComandaData base;
  base.tipo_orden = (*header)->type_order.value_or("mesa");
  base.titulo = titulo;
  base.es_baja = cancellation_title(titulo);
  base.es_reimpresion = es_reimpresion;
  base.plataforma = (*header)->plataforma;
  base.mesa_nombre = (*header)->mesa_nombre;
  base.mesa_espacio = (*header)->mesa_espacio;
  base.cliente_nombre = (*header)->cliente_nombre;
  base.order_note = TRY(customer_note(c, empresa_id, sale_local_id));
  // The company's time zone is read only when there is a time to format, and failing to read it
  // refuses the order.
  if ((*header)->order_time) {
    base.fecha_hora = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), *(*header)->order_time);
  }

  OrderComandaPlan plan;
  // Decides how products are described and whether leftovers are queued or followed, while the
  // owner's flag below decides the printer fallbacks.
  plan.platform = TRY(db::query_value<bool>(
                          c, "Error leyendo el origen de la orden",
                          "SELECT lower(trim(COALESCE(origin,'')))='pedidosya' FROM sales WHERE local_id=?1",
                          sale_local_id))
                      .value_or(false);
  // Null, zero and negative warehouses all route as 0 and leave the plan's warehouse empty: -3
  // gives 0 and none, 4 gives 4 and 4.
  const std::int64_t w = std::max<std::int64_t>((*header)->warehouse_id.value_or(0), 0);
  if (w > 0) plan.warehouse_id = w;
  const auto owner = TRY(order_owner(c, empresa_id, sale_local_id));
  const auto fallbacks = owner.platform ? printer::ComandaFallbacks::OwnAreaOnly : printer::ComandaFallbacks::Allowed;
  for (const auto& group : groups) {
    const auto area = group.logical_printer_id;
    // An error while routing any group ends the whole order, which is harmless for the kitchen
    // because nothing is sent until every group has been planned.
    auto route = TRY(printer::route_comanda(c, installed, owner.empresa_id, area, w, fallbacks));
    ComandaData comanda = base;
    comanda.productos = group.productos;
    // With a target found this reason is provisional: both later uses of the products, a failed
    // send and a followed job, overwrite it with "send_failed". Without a target the route's own
    // code is what the page sees.
    const std::string code = route.target ? (area ? "area_not_here" : "no_area") : route.code;
    // A platform order's products are read from its lines and bring their own reasons, so the code
    // above serves the other orders only.
    auto products = plan.platform ? TRY(load_pedidosya_comanda_lines(c, sale_local_id, area, detail_local_ids))
                                  : TRY(printer::logical_printer_name(c, empresa_id, group.productos, area, code));
    if (route.target) {
      plan.to_print.push_back({area, std::move(comanda), std::move(*route.target), std::move(products)});
      continue;
    }
    // No printer was chosen, hence the false and the missing printer name; the entries made after
    // a send carry true and the name.
    plan.result.unrouted.push_back({std::nullopt, std::move(comanda), std::move(products), plan.warehouse_id, false,
                                    std::nullopt, std::nullopt});
    ++plan.result.skipped_no_printer;
    // Raised only here, while skipped_no_printer also counts failed sends. With three areas, one
    // printed, one without printer and one whose send fails, the answer has printed 1,
    // skipped_no_printer 2 and missing_printer 1.
    ++plan.result.missing_printer;
  }
  return plan;
}

}  // namespace

// Works in three stages: plan under a read guard, send with no guard, then take the write lock for
// what is left. Errors in the first stage return before any ticket is out; from the first printed
// ticket on, storage errors are logged and the result is still answered. The sending stage uses
// the plan's copies and does not look at the order again.
Result<PrintOrderResult> print_order_comandas(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                              const std::string& sale_local_id,
                                              const std::optional<std::vector<std::string>>& detail_local_ids,
                                              const std::optional<std::string>& titulo,
                                              std::optional<bool> es_reimpresion,
                                              const std::optional<std::vector<ComandaAreaGroup>>& groups) {
  // The title is kept with a comanda the kitchen has not taken yet.
  TRY(text::check_text_bounds({{"El título de la comanda", text::bounded_view(titulo), text::kNameBound}}));
  // An absent selection means the whole order, an empty one means nothing. This returns before the
  // order is looked up, so even an unknown order answers with an empty result.
  if (detail_local_ids && detail_local_ids->empty()) return PrintOrderResult{};
  // The spooler's list, for the remembered printer, is asked before the read.
  auto listed = port.printers().list_printers();
  // A spooler that cannot list its printers does not stop the order; routing goes on with no
  // installed names.
  const std::vector<std::string> installed = listed.ok() ? std::move(*listed) : std::vector<std::string>{};
  OrderComandaPlan plan;
  {
    auto guard = TRY(db.read());
    // Checked under the same guard as the plan, so the order cannot be judged on one read and
    // printed from another.
    TRY(restaurant::require_order_in_view(ctx, guard.conn(), sale_local_id));
    plan = TRY(plan_order_comandas(ctx, guard.conn(), installed, sale_local_id, detail_local_ids, titulo,
                                   es_reimpresion, groups));
  }
  auto& result = plan.result;
  // A comanda counted as printed together with the numbers of its unfinished jobs. The item is
  // stored whole, so that it can be queued later without reading the order again.
  struct Followed {
    printer::UnroutedComanda item;
    std::vector<int> jobs;
  };
  std::vector<Followed> followed;
  for (auto& routed : plan.to_print) {
    // A printer not set for direct printing waits for the cashier: the comanda goes back with the
    // printer's name and counts neither as printed nor as skipped.
    if (!routed.target.impresion_directa) {
      result.manual_comandas.push_back(
          {std::nullopt, std::move(routed.comanda), routed.area, plan.warehouse_id, routed.target.printer_name});
      continue;
    }
    auto sent = printer::print_comanda_jobs(port, routed.comanda, routed.target, routed.target.comanda_copies);
    if (sent.ok()) {
      // Counts comandas, not copies: one sent with comanda_copies 2 adds 1. An empty job list
      // means nothing is left to follow.
      ++result.printed;
      // A delivery platform's comanda lives only in the answer.
      if (!sent->empty() && !plan.platform) {
        // Written as a failure in advance, because the follower brings this item back only if one
        // of its jobs fails.
        for (auto& p : routed.products) p.reason = "send_failed";
        Followed f{{std::nullopt, routed.comanda, routed.products, plan.warehouse_id, true,
                    routed.target.printer_name, std::nullopt},
                   {}};
        for (const platform::Printers::RawJob& job : *sent) {
          f.jobs.push_back(job.job_id);
          // One job already being taken is enough to warn that part of the comanda may be on
          // paper. For jobs that begin later, the follower's passes add the same warning to the
          // stored row.
          if (job.began_sending) f.item.warning = std::string(printer::kMayBePrintedWarning);
        }
        followed.push_back(std::move(f));
      }
      continue;
    }
    log::warn("app_lib::commands::printer", "Error imprimiendo comanda en '{}': {}", routed.target.printer_name,
              sent.error().message);
    // A failed send does not end the loop: the other areas still get their tickets, and this
    // comanda joins the unrouted ones with the printer that refused it.
    for (auto& p : routed.products) p.reason = "send_failed";
    result.unrouted.push_back({std::nullopt, std::move(routed.comanda), std::move(routed.products),
                               plan.warehouse_id, true, routed.target.printer_name, std::nullopt});
    ++result.skipped_no_printer;
  }
  // A delivery platform's comandas live only in the answer.
  if (plan.platform || (result.unrouted.empty() && result.manual_comandas.empty() && followed.empty())) {
    // An ordinary order that printed completely, with no job still under way, ends here without
    // taking the write lock.
    return result;
  }
  auto guard = db.lock();
  auto& c = guard.conn();
  // The queue's rows belong to the session's company: never company 0.
  auto empresa_id = read_current_empresa_id(ctx, c);
  Result<void> queued = success();
  if (!empresa_id.ok()) {
    queued = std::move(empresa_id).error();
  } else {
    // Followed jobs are recorded before the queue is written, so a queue that cannot be stored
    // does not keep them from being followed.
    for (const Followed& f : followed) {
      // The comanda is out: a failure to follow it is only logged.
      auto kept = follow_comanda_jobs_later(c, *empresa_id, f.item, f.jobs);
      if (!kept.ok()) log::error("app_lib::commands::printer", "{}", kept.error().message);
    }
    // With only followed comandas there is nothing to queue yet; they are answered as printed.
    if (result.unrouted.empty() && result.manual_comandas.empty()) return result;
    queued = printer::queue_comanda_delivery(c, *empresa_id, result);
  }
  if (queued.ok()) return result;
  // Once a kitchen has its tickets, an error would have the page send them
  // again: the result goes back without queue ids.
  if (result.printed > 0) {
    log::error("app_lib::commands::printer", "No se pudo guardar la cola de comandas: {}", queued.error().message);
    return result;
  }
  // Nothing reached a kitchen, so an error is right and a new attempt repeats no ticket. With
  // printed 0, two unrouted and a failed queue the caller gets the error; with printed 1 it gets
  // the result above.
  return std::move(queued).error();
}

Result<PrintOrderResult> print_order_commands(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                              const std::string& sale_local_id,
                                              std::optional<std::vector<std::string>> detail_local_ids,
                                              std::optional<std::string> titulo, std::optional<bool> es_reimpresion) {
  // No groups are given, so the lines come from the stored order, narrowed by the selection if
  // there is one.
  return print_order_comandas(ctx, db, port, sale_local_id, detail_local_ids, titulo, es_reimpresion, std::nullopt);
}

Result<PrintOrderResult> print_comanda_lines(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                             const std::string& sale_local_id, std::vector<ComandaLine> lines,
                                             const std::string& titulo) {
  {
    // This guard closes before print_order_comandas takes its own, so the order may change in
    // between; that function checks it again under its own guard.
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
    // Only the row's existence counts, not the warehouse it selects.
    const bool found = TRY(db::query_exists(
        c, "Error buscando la orden",
        "SELECT warehouse_id FROM sales WHERE local_id=?1 AND empresa_id IN (0,?2) AND deleted_at IS NULL",
        sale_local_id, empresa_id));
    if (!found) return Error{"Orden no encontrada en esta empresa."};
  }
  std::vector<ComandaAreaGroup> groups;
  // Lines for areas 3, none and 3 become two groups: area 3 with two products, then the group
  // without area.
  for (auto& line : lines) add_to_area(groups, line.logical_printer_id, std::move(line.producto));
  // The groups are passed even when no lines came in: an empty list prints nothing, whereas
  // leaving them out would print the whole order.
  return print_order_comandas(ctx, db, port, sale_local_id, std::nullopt, titulo, std::nullopt, groups);
}

}  // namespace mq::order_comandas
