// Putting back the sale events the cloud dismissed with the known failure.
#include <optional>
#include <string>

#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "device_identity/device_identity.hpp"
#include "sync_outbox/sale_requeue.hpp"

namespace mq::sale_recovery {
namespace {

constexpr std::string_view kSaleRecoveryLog = "app_lib::commands::sale_recovery";

// The signed-in company; nullopt without the row. A company id that is not
// an integer is a failure, not "no company".
Result<std::optional<std::int64_t>> signed_in_company(db::Conn& c) {
  auto st = TRY(c.prepare("SELECT empresa_id FROM auth_session WHERE id=1"));
  if (!TRY(st.step())) return std::optional<std::int64_t>{};
  if (st.column_type(0) != db::ColType::Integer) {
    return Error{"El id de empresa de la sesión no es un número entero.", ErrorKind::Database};
  }
  return std::optional<std::int64_t>{st.int64(0)};
}

}  // namespace

Result<std::int64_t> recover_dismissed_sale_events(db::Guard& guard) {
  db::Conn& c = guard.conn();
  const auto empresa_id = TRY(signed_in_company(c));
  const auto device_id = TRY(device_identity::read_device_id(c));
  std::int64_t recovered = 0;
  if (empresa_id && device_id) {
    const std::string now = time::now_rfc3339();
    const sync_outbox::SaleRequeueScope scope{.now = now, .empresa_id = *empresa_id, .device_id = *device_id};
    auto tx = TRY(guard.savepoint("recover_dismissed_sale_events"));
    // The dependents first: once the creation events are pending again, no
    // sale counts as stranded.
    recovered += TRY(sync_outbox::requeue_stranded_sale_dependents(c, scope));
    recovered += TRY(sync_outbox::requeue_stranded_sale_creations(c, scope));
    TRY(tx.commit("Error guardando la recuperación de ventas"));
  }
  log::info(kSaleRecoveryLog, "[sale_recovery] Eventos recuperados: {}", recovered);
  return recovered;
}

}  // namespace mq::sale_recovery
