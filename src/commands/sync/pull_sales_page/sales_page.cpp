/*
 * Checks one page of pulled sales and writes it together with the new cursor inside one savepoint,
 * so the position advances only when the whole page is stored. Sales held back by earlier pulls
 * are tried first, each in a nested savepoint of its own, and then the page's sales in order. Each
 * sale has its shape checked, is linked to its local origin and is then applied, put in the queue
 * or skipped. A refused sale from the queue goes back to wait, whereas a refused or failed sale of
 * the page ends the page with an error.
 */
#include <optional>
#include <set>
#include <string>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sales_page/pulled_sale_steps.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/member_read.hpp"
#include "core/log/log.hpp"

namespace mq::pull_sales_page {
namespace {

constexpr std::string_view kSalesPageLogTarget = "app_lib::commands::pull_sync::sales_page";

Error prefixed(std::string_view prefix, const Error& cause) { return Error{std::string(prefix) + cause.message}; }

// The list must be present, though it may be empty, and its ids must be positive and distinct: 5
// and 5 is refused. Details and payments are checked in separate calls, so a line and a payment
// may share an id.
Result<void> check_id_list(const json::Json& sale, const char* name) {
  const auto& list = json::member_or_null(sale, name);
  if (!list.is_array()) return Error{std::string("Venta sin ") + name + " válidos."};
  std::set<std::int64_t> seen;
  for (const auto& element : list) {
    const auto id = json::exact_int64(json::member_or_null(element, "remote_id"));
    if (!id || *id <= 0) return Error{std::string("ID de ") + name + " inválido."};
    if (!seen.insert(*id).second) return Error{std::string("ID duplicado en ") + name + "."};
  }
  return {};
}

// Exactly 2 counts; a missing value or a 3 does not.
bool speaks_line_contract_2(const json::Json& sale) {
  return json::exact_int64(json::member_or_null(sale, "line_contract")) == std::optional<std::int64_t>{2};
}

// A pulled sale that may already hold a push of this desktop whose answer is
// still unknown (the sale itself, a later payment, a payment's correction)
// waits in the queue until that push settles.
Result<bool> waits_for_own_push(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                std::int64_t remote_id) {
  if (TRY(pull_sync::may_be_unsettled_own_sale(c, sale, empresa_id, remote_id))) return true;
  return may_hold_unsettled_own_payment(c, sale, empresa_id, remote_id);
}

// Where a refusal and a failure part ways: a refusal keeps the page going
// only inside the recovery of held-back sales.
struct RowStop {
  bool refused = false;
  Error error;
};
// Neither applied nor stopped means the row was postponed, or dropped because the sale is deleted
// here. Such work is committed but not counted.
struct RowOutcome {
  bool applied = false;
  std::optional<RowStop> stop;
};
RowOutcome row_stop(bool refused, Error error) { return {false, RowStop{refused, std::move(error)}}; }

// One held-back sale, inside its own savepoint: true when it was applied.
Result<bool> recover_deferred_sale(db::Conn& c, std::int64_t empresa_id, const DeferredSale& row,
                                   std::string_view now, const SingleSaleApplier& apply_sale) {
  // The nested savepoint lets one refused sale be undone without losing the ones recovered before
  // it.
  auto savepoint = db::savepoint_in(c, "sales_pull_recovery");
  if (!savepoint.ok()) return prefixed("Inicio de recuperación de venta: ", savepoint.error());
  // The attempt only reports how it ended, so that commit and rollback are decided in one place,
  // after it.
  auto attempt = [&]() -> RowOutcome {
    const auto parsed = json::parse(row.sale_json);
    if (!parsed.ok()) return row_stop(true, Error{"Proyección diferida ilegible."});
    const auto& sale = parsed.value();
    const auto remote_id = check_pulled_sale_shape(sale, empresa_id);
    if (!remote_id.ok()) return row_stop(true, remote_id.error());
    // The queue entry is confirmed or postponed by row.remote_id, so the stored sale has to be
    // that same one; otherwise one sale would be written and another taken off the queue.
    if (remote_id.value() != row.remote_id) return row_stop(true, Error{"Proyección diferida de otra identidad."});
    const auto origin = pull_sync::link_pulled_sale_to_origin(c, sale, empresa_id, std::string(now));
    if (origin.kind != pull_sync::PulledSaleKind::Ready) {
      return row_stop(origin.kind == pull_sync::PulledSaleKind::Held, Error{origin.message});
    }
    switch (origin.value) {
      case pull_sync::LocalSaleState::Clear: {
        // The origin check found no obstacle, yet a push without an answer may already be inside
        // the cloud's copy. The sale then returns to the queue unapplied.
        const auto own = waits_for_own_push(c, sale, empresa_id, row.remote_id);
        if (!own.ok()) return row_stop(false, own.error());
        if (own.value()) {
          const auto postponed = postpone_deferred_sale(c, empresa_id, row.remote_id, now);
          if (!postponed.ok()) return row_stop(false, postponed.error());
          return {};
        }
        const auto applied = apply_sale(c, sale, empresa_id, now);
        if (applied.kind != pull_sync::PulledSaleKind::Ready) {
          return row_stop(applied.kind == pull_sync::PulledSaleKind::Held, Error{applied.message});
        }
        // Shares the savepoint with the sale just written, so the queue entry is settled only if
        // the sale is stored too.
        const auto confirmed = confirm_deferred_sale(c, empresa_id, row.remote_id);
        if (!confirmed.ok()) return row_stop(false, confirmed.error());
        return {true, std::nullopt};
      }
      case pull_sync::LocalSaleState::PendingLocalEvent: {
        const auto postponed = postpone_deferred_sale(c, empresa_id, row.remote_id, now);
        if (!postponed.ok()) return row_stop(false, postponed.error());
        return {};
      }
      // The local deletion stands: the entry is settled without applying the sale.
      case pull_sync::LocalSaleState::Deleted: {
        const auto confirmed = confirm_deferred_sale(c, empresa_id, row.remote_id);
        if (!confirmed.ok()) return row_stop(false, confirmed.error());
        return {};
      }
      case pull_sync::LocalSaleState::Ambiguous:
        return row_stop(true, Error{origin.message});
    }
    return {};
  };
  const auto outcome = attempt();
  if (!outcome.stop) {
    TRY(savepoint.value().commit("Error guardando la recuperación de la venta"));
    return outcome.applied;
  }
  // The rollback comes before the postponement below, which would otherwise be undone along with
  // the refused sale. For a failure the original error is returned, even if the rollback failed as
  // well.
  const auto rolled_back = savepoint.value().rollback();
  if (!outcome.stop->refused) return outcome.stop->error;
  if (!rolled_back.ok()) return prefixed("Revertir recuperación de venta: ", rolled_back.error());
  TRY(postpone_deferred_sale(c, empresa_id, row.remote_id, now));
  log::warn(kSalesPageLogTarget, "Proyección diferida de venta " + std::to_string(row.remote_id) +
                                     " retenida por validación: " + outcome.stop->error.message +
                                     " Otras operaciones continúan.");
  return false;
}

Result<std::int64_t> recover_deferred_sales(db::Conn& c, std::int64_t empresa_id, std::string_view now,
                                            const SingleSaleApplier& apply_sale) {
  std::int64_t applied = 0;
  for (const auto& row : TRY(read_deferred_sales(c, empresa_id))) {
    // A refused sale answers false and the loop goes on; an error ends the recovery and with it
    // the page.
    if (TRY(recover_deferred_sale(c, empresa_id, row, now, apply_sale))) ++applied;
  }
  return applied;
}

// The page's own sales, in page order; answers how many were applied.
Result<std::int64_t> apply_page_sales(db::Conn& c, std::int64_t empresa_id, const json::Json& sales,
                                      std::string_view now, const SingleSaleApplier& apply_sale) {
  std::int64_t applied = 0;
  std::set<std::int64_t> seen;
  for (const auto& sale : sales) {
    const std::int64_t remote_id = TRY(check_pulled_sale_shape(sale, empresa_id));
    // The same sale twice refuses the whole page, since neither copy can be preferred.
    if (!seen.insert(remote_id).second) return Error{"Venta duplicada en la página."};
    const bool contract_2 = speaks_line_contract_2(sale);
    if (contract_2) TRY(pull_sync::mark_line_contract_2_seen(c, empresa_id));
    // Asked before the sale is written and used only after, so the answer describes the state
    // before this pull changed the lines.
    const bool may_confirm = TRY(pull_sync::line_contract_repair_ready(c, empresa_id, remote_id));
    const auto origin = pull_sync::link_pulled_sale_to_origin(c, sale, empresa_id, std::string(now));
    // Unlike in the recovery, Held and Failed are not told apart here: both end the page and the
    // cursor stays where it was.
    if (origin.kind != pull_sync::PulledSaleKind::Ready) return Error{origin.message};
    if (origin.value == pull_sync::LocalSaleState::Deleted) {
      // Settles a copy of this sale that may still wait in the queue, so it is not tried again.
      TRY(confirm_deferred_sale(c, empresa_id, remote_id));
      continue;
    }
    if (origin.value == pull_sync::LocalSaleState::PendingLocalEvent) {
      TRY(defer_pulled_sale(c, empresa_id, sale, now));
      continue;
    }
    // Two local rows that could be this sale wait for a person; the sales
    // after it still arrive.
    if (origin.value == pull_sync::LocalSaleState::Ambiguous) {
      TRY(defer_pulled_sale(c, empresa_id, sale, now));
      log::warn(kSalesPageLogTarget, "Venta " + std::to_string(remote_id) + " retenida: " + origin.message +
                                         " Otras operaciones continúan.");
      continue;
    }
    const auto& statut = json::member_or_null(sale, "payment_statut");
    // A sale already paid in the cloud and unknown here is passed over: not written, queued or
    // counted. One that has a local row goes on and is updated.
    if (statut.is_string() && statut.get<std::string>() == "paid") {
      const bool known = TRY(db::query_exists(c, "Consulta de venta pagada",
                                              "SELECT 1 FROM sales WHERE remote_id = ?1 AND empresa_id = ?2",
                                              remote_id, empresa_id));
      if (!known) continue;
    }
    // Comes after the paid check, so a paid sale that would be skipped does not enter the queue.
    if (TRY(waits_for_own_push(c, sale, empresa_id, remote_id))) {
      TRY(defer_pulled_sale(c, empresa_id, sale, now));
      continue;
    }
    const auto outcome = apply_sale(c, sale, empresa_id, now);
    if (outcome.kind != pull_sync::PulledSaleKind::Ready) return Error{outcome.message};
    // A copy queued by an earlier pull is now out of date; left there, the next recovery could
    // write it over this one.
    TRY(confirm_deferred_sale(c, empresa_id, remote_id));
    const auto& details = json::member_or_null(sale, "details");
    // The repair is confirmed only when lines really came under contract 2. An empty list replaces
    // no lines, so it proves nothing about them.
    if (contract_2 && details.is_array() && !details.empty() && may_confirm) {
      TRY(db::execute(
          c, "Error confirmando la reparación de las líneas",
          "UPDATE line_contract_repairs SET confirmed=1 WHERE empresa_id=?1 AND remote_id=?2",
          empresa_id, remote_id));
    }
    ++applied;
  }
  return applied;
}

}  // namespace

Result<std::int64_t> check_pulled_sale_shape(const json::Json& sale, std::int64_t empresa_id) {
  const auto remote_id = json::exact_int64(json::member_or_null(sale, "remote_id"));
  if (!remote_id || *remote_id <= 0) return Error{"ID de venta inválido."};
  // The company may be left out, but when the member is there it must equal the session's.
  if (sale.is_object() && sale.contains("empresa_id") &&
      json::exact_int64(sale.at("empresa_id")) != std::optional<std::int64_t>{empresa_id}) {
    return Error{"Venta de una empresa distinta."};
  }
  TRY(check_id_list(sale, "details"));
  TRY(check_id_list(sale, "payments"));
  return *remote_id;
}

Result<SalesPageOutcome> check_sales_page(db::Conn& c, const json::Json& page,
                                          const std::optional<std::string>& sent_cursor, std::string_view time_text) {
  return check_sales_page_with(c, page, sent_cursor, time_text, apply_single_sale);
}

// Takes the step that writes one sale as a parameter; check_sales_page passes apply_single_sale.
// The checks on the page itself come before the savepoint, so a malformed page does not reach the
// database.
Result<SalesPageOutcome> check_sales_page_with(db::Conn& c, const json::Json& page,
                                               const std::optional<std::string>& sent_cursor,
                                               std::string_view time_text, const SingleSaleApplier& apply_sale) {
  const auto& success = json::member_or_null(page, "success");
  // A page without "success" is accepted; one that has it must say true.
  if (page.is_object() && page.contains("success") && !(success.is_boolean() && success.get<bool>())) {
    return Error{"La nube no confirmó la página de ventas."};
  }
  const auto& sales = json::member_or_null(page, "sales");
  if (!sales.is_array()) return Error{"Página sin ventas válidas."};
  const auto& has_more_value = json::member_or_null(page, "has_more");
  if (!has_more_value.is_boolean()) return Error{"Página sin has_more válido."};
  const bool has_more = has_more_value.get<bool>();
  // Accepting such a page would store a position although no sale arrived, while the cloud says
  // more remain.
  if (has_more && sales.empty()) return Error{"Página vacía de ventas con más datos; se conserva el cursor."};

  auto tx = db::savepoint_in(c, "sales_pull_page");
  if (!tx.ok()) return prefixed("Inicio de página de ventas: ", tx.error());
  const auto company = db::query_value<std::int64_t>(c, "Empresa de página de ventas",
                                                     "SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!company.ok()) return company.error();
  if (!company.value()) return Error{"Empresa de página de ventas: no hay sesión."};
  const std::int64_t empresa_id = *company.value();
  // The window is checked against the sent cursor before the first sale is written. What it
  // returns is both the key and the text stored at the end.
  const auto cursor = TRY(check_sales_window(page, sent_cursor, empresa_id, has_more));
  // Queued sales go before the page's own, so when both hold the same sale the page's copy is
  // written last.
  std::int64_t applied = TRY(recover_deferred_sales(c, empresa_id, time_text, apply_sale));
  applied += TRY(apply_page_sales(c, empresa_id, sales, time_text, apply_sale));
  // Belongs to the same savepoint as the sales: if this write or the commit fails, the old cursor
  // remains and the page can be pulled again.
  TRY(db::execute(c, "Checkpoint de ventas",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)", cursor.key,
                  cursor.text, std::string(time_text)));
  TRY(tx.value().commit("Error guardando la página de ventas"));
  // The count joins both sources: 2 recovered and 5 from the page give 7.
  return SalesPageOutcome{applied, has_more};
}

}  // namespace mq::pull_sales_page
