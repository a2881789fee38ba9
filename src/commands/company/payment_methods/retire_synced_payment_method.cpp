// A payment method deleted in the cloud, as the pull applies it: a platform
// method stays for the orders that name it, switched off; any other goes.
#include "commands/company/payment_methods/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/query.hpp"

namespace mq::payment_methods {

Result<void> retire_synced_payment_method(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                          std::string_view updated_at) {
  const auto kind = TRY(db::query_value<std::string>(
      c, "No se pudo leer el método sincronizado",
      "SELECT tipo_pago FROM payment_methods_local WHERE remote_id = ?1 AND empresa_id = ?2", remote_id, empresa_id));
  constexpr std::string_view kContext = "No se pudo retirar el método sincronizado";
  if (is_plataforma_payment(kind)) {
    TRY(db::execute(c, kContext,
                    "UPDATE payment_methods_local SET is_active = 0, updated_at = ?1 WHERE remote_id = ?2 AND "
                    "empresa_id = ?3",
                    updated_at, remote_id, empresa_id));
  } else {
    TRY(db::execute(c, kContext, "DELETE FROM payment_methods_local WHERE remote_id = ?1 AND empresa_id = ?2",
                    remote_id, empresa_id));
  }
  return success();
}

}  // namespace mq::payment_methods
