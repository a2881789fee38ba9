// A sale's paid amount the cloud's figure cannot hold yet: payments made
// here whose creation waits, corrections and deletions on their way, and
// refunds of its returns.
#include <algorithm>

#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"

namespace mq::pull_rebase {

namespace {

constexpr std::string_view kPaidLogTarget = "app_lib::commands::pull_sync::sales_page";

// A correction or deletion of the payment still on its way to the cloud.
#define MQ_REBASE_PAYMENT_CORRECTION_WAITS                                                               \
  "se.type IN ('payment.updated','payment.deleted') AND se.status NOT IN ('applied','failed_permanent'," \
  "'dismissed','skipped')"

Result<FigureDelta> read_delta(db::Conn& c, std::string_view context, std::string_view sql, std::int64_t empresa_id,
                               std::string_view sale_local_id, const std::string* cloud_payments = nullptr) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(context, st.error());
  st->bind(1, sale_local_id);
  st->bind(2, empresa_id);
  if (cloud_payments) st->bind(3, *cloud_payments);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(context, row.error());
  if (!*row) return FigureDelta{};
  return FigureDelta{st->int64(0), st->int64(1)};
}

// The cents limited to 0..total.
std::int64_t within_total(std::int64_t cents, std::int64_t total) {
  return std::max<std::int64_t>(0, std::min(cents, total));
}

}  // namespace

Result<RebasedPaid> rebased_paid(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id,
                                 std::int64_t remote_id, const CloudPaid& cloud) {
  // Payments made here whose creation waits.
  const auto unsent = TRY(read_delta(
      c, "Pagos locales de venta",
      "SELECT COUNT(*), COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps WHERE ps.sale_local_id = "
      "?1 AND ps.empresa_id = ?2 AND ps.remote_id IS NULL AND ps.deleted_at IS NULL AND EXISTS (SELECT 1 FROM "
      "sync_events se WHERE se.type = 'payment.created' AND se.local_entity_id = ps.local_id AND se.empresa_id = "
      "ps.empresa_id)",
      empresa_id, sale_local_id));
  // Corrections and deletions on their way, by the change each makes: a
  // payment with two corrections waiting counts twice, as each moves it.
  // The first one waiting moves it from the amount the cloud's figure holds
  // for it, its copy in this pull when there is one (another till may have
  // changed it since), else from the amount it was made over.
  const auto corrections = TRY(read_delta(
      c, "Correcciones locales de pagos",
      "SELECT COUNT(*), COALESCE(SUM((CASE WHEN ps.deleted_at IS NULL THEN money_cents(ps.montant) ELSE 0 END) - "
      "COALESCE(CASE WHEN NOT EXISTS (SELECT 1 FROM sync_events o WHERE o.local_entity_id = se.local_entity_id AND "
      "o.empresa_id = se.empresa_id AND o.type IN ('payment.updated','payment.deleted') AND o.status NOT IN "
      "('applied','failed_permanent','dismissed','skipped') AND o.rowid < se.rowid) THEN json_extract(?3, '$.\"' || "
      "ps.remote_id || '\"') END, money_cents(json_extract(se.payload_json, '$.payment.before.montant')), "
      "money_cents(ps.montant))), 0) FROM payment_sales ps "
      "JOIN sync_events se ON se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id WHERE "
      "ps.sale_local_id = ?1 AND ps.empresa_id = ?2 AND " MQ_REBASE_PAYMENT_CORRECTION_WAITS,
      empresa_id, sale_local_id, &cloud.payment_cents));
  const auto refunds = TRY(unacknowledged_refunds(c, empresa_id, sale_local_id));
  const std::int64_t waiting = unsent.count + corrections.count + refunds.count;
  if (waiting == 0) {
    if (!money::at_most_with_allowance(cloud.paid_cents, cloud.total_cents)) {
      log::warn(kPaidLogTarget,
                "apply_single_sale: la nube envió paid_amount ({}) mayor que grand_total ({}) en venta remote_id={}",
                money::format_cents(cloud.paid_cents), money::format_cents(cloud.total_cents), remote_id);
    }
    return RebasedPaid{within_total(cloud.paid_cents, cloud.total_cents), cloud.state};
  }
  std::int64_t reconciled = 0;
  if (__builtin_add_overflow(cloud.paid_cents, unsent.cents, &reconciled) ||
      __builtin_add_overflow(reconciled, corrections.cents, &reconciled) ||
      __builtin_sub_overflow(reconciled, refunds.cents, &reconciled)) {
    return Error{"Importe de venta fuera de rango."};
  }
  if (!money::at_most_with_allowance(reconciled, cloud.total_cents)) {
    log::warn(kPaidLogTarget,
              "apply_single_sale: paid_amount reconciliado ({}) supera grand_total ({}) en venta remote_id={} "
              "(pagos locales preservados: {})",
              money::format_cents(reconciled), money::format_cents(cloud.total_cents), remote_id, waiting);
  }
  return RebasedPaid{within_total(reconciled, cloud.total_cents), std::nullopt};
}

Result<bool> payment_correction_waits(db::Conn& c, std::int64_t empresa_id, std::string_view payment_local_id) {
  return db::query_exists(c, "Corrección de pago pendiente",
                          "SELECT 1 FROM sync_events se WHERE se.local_entity_id = ?1 AND se.empresa_id = ?2 AND "
                          MQ_REBASE_PAYMENT_CORRECTION_WAITS,
                          std::string(payment_local_id), empresa_id);
}

Result<bool> payment_correction_unsettled(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                          std::string_view fallback_local_id) {
  return db::query_exists(
      c, "Correcciones propias sin confirmar",
      "SELECT 1 FROM sales s JOIN payment_sales ps ON ps.sale_local_id = s.local_id AND ps.empresa_id = s.empresa_id "
      "JOIN sync_events se ON se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id WHERE "
      "s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND " MQ_REBASE_PAYMENT_CORRECTION_WAITS
      " AND se.sent_at_least_once = 1",
      empresa_id, sale_remote_id, std::string(fallback_local_id));
}

// One of the sale's own payments: sent inside it, no cloud id, no event of
// its own creation. Found from the sale, never from the payments without a
// cloud id, which a large shop holds many of.
#define MQ_REBASE_OWN_UNTIED_PAYMENT                                                                   \
  "+ps.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' " \
  "AND se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id)"
#define MQ_REBASE_CORRECTION_OF_PS                                                                   \
  "EXISTS (SELECT 1 FROM sync_events se WHERE se.local_entity_id = ps.local_id AND se.empresa_id = " \
  "ps.empresa_id AND " MQ_REBASE_PAYMENT_CORRECTION_WAITS ")"

Result<bool> untied_correction_waits(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                     std::string_view fallback_local_id, const std::vector<std::string>& named_ids) {
  json::Json named = json::Json::array();
  for (const auto& id : named_ids) named.push_back(id);
  return db::query_exists(
      c, "Correcciones de pagos sin identidad",
      "SELECT 1 FROM sales s JOIN payment_sales ps ON ps.sale_local_id = s.local_id AND ps.empresa_id = s.empresa_id "
      "WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND " MQ_REBASE_OWN_UNTIED_PAYMENT
      " AND ps.local_id NOT IN (SELECT value FROM json_each(?4)) AND " MQ_REBASE_CORRECTION_OF_PS,
      empresa_id, sale_remote_id, std::string(fallback_local_id), json::write_value(named));
}

Result<void> drop_untied_own_payments(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id) {
  // A payment still 'local' is the orphans' clean-up's: the cloud never had it.
  TRY(db::execute(c, "Escritura de venta",
                  "DELETE FROM payment_sales AS ps WHERE ps.sale_local_id = ?1 AND ps.empresa_id = ?2 AND "
                  "ps.sync_status <> 'local' AND " MQ_REBASE_OWN_UNTIED_PAYMENT " AND NOT " MQ_REBASE_CORRECTION_OF_PS,
                  std::string(sale_local_id), empresa_id));
  return {};
}

#undef MQ_REBASE_CORRECTION_OF_PS
#undef MQ_REBASE_OWN_UNTIED_PAYMENT
#undef MQ_REBASE_PAYMENT_CORRECTION_WAITS

}  // namespace mq::pull_rebase
