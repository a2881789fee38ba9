// The pending documents a pass emits again, and the first slots of those
// the queue has not yet scheduled.
#include <fmt/format.h>

#include <chrono>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_queue {

namespace {

using fiscal_receipts::FiscalTable;
using std::chrono::seconds;

constexpr seconds kSeedHorizon{1740};
constexpr seconds kSeedStep{60};
constexpr std::size_t kRetriesPerPass = 10;

// Gives the document its first slot: next time and seed marker together.
Result<void> seed_first_slot(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id,
                             const std::string& slot) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.savepoint("fiscal_queue_seed"));
  const std::string update =
      fmt::format("UPDATE {} SET sri_next_attempt_at = ?2 WHERE local_id = ?1 AND empresa_id = ?3",
                  fiscal_receipts::fiscal_table_sql(table));
  TRY(db::execute(c, "Error programando el reintento del comprobante", update, local_id, slot, empresa_id));
  TRY(fiscal_receipts::write_queue_marker(c, fiscal_receipts::queue_seed_key(empresa_id, table, local_id), slot,
                                          time::now_rfc3339()));
  TRY(tx.commit("Error guardando la cola de reintentos"));
  return success();
}

}  // namespace

Result<std::vector<FiscalRetryItem>> due_fiscal_retries(const RequestCtx& ctx, db::Guard& g,
                                                        const std::optional<std::string>& device_id,
                                                        time::TimePoint now) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  time::TimePoint cursor = now + kSeedHorizon;
  // Only a numbered document is ever eligible. Slots already handed out and
  // not yet taken push new ones later.
  fiscal_run::FiscalQueueFilter numbered;
  numbered.numbered_only = true;
  for (const auto& e : TRY(fiscal_run::list_fiscal_queue(ctx, c, device_id, numbered))) {
    if (e.attempts != 0) continue;
    const bool seeded =
        TRY(db::query_exists(
            c, "Error leyendo la marca de la cola de emisión", "SELECT 1 FROM app_meta WHERE key = ?1 AND value = ?2",
            fiscal_receipts::queue_seed_key(empresa_id, e.table, e.local_id), e.sri_next_attempt_at));
    const auto slot = e.sri_next_attempt_at ? time::parse_rfc3339(*e.sri_next_attempt_at) : std::nullopt;
    if (seeded && fiscal_run::fiscal_queue_entry_eligible(e) && !e.recent_attempt && slot) {
      cursor = std::max(cursor, *slot);
    }
  }
  std::vector<FiscalRetryItem> due;
  std::size_t seeded = 0;
  for (const auto& e : TRY(fiscal_run::list_fiscal_queue(ctx, c, device_id, numbered))) {
    if (!fiscal_run::fiscal_queue_entry_eligible(e) || e.recent_attempt) continue;
    const auto next = e.sri_next_attempt_at ? time::parse_rfc3339(*e.sri_next_attempt_at) : std::nullopt;
    if (next) {
      if (*next <= now && due.size() < kRetriesPerPass) due.push_back({e.table, e.local_id, e.sri_state, {}});
      continue;
    }
    if (seeded >= kRetriesPerPass) continue;
    cursor += kSeedStep;
    TRY(seed_first_slot(ctx, g, e.table, e.local_id, time::to_rfc3339(cursor)));
    ++seeded;
  }
  return due;
}

}  // namespace mq::invoice_queue
