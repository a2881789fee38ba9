// Choosing the default issuer, whose series the single-issuer sequence
// commands show and set.
#include "commands/company/company/company.hpp"
#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/integer.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::ruc_adicional {

Result<void> set_default_issuer(const RequestCtx& ctx, db::Database& db, std::string key) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string now = time::now_rfc3339();
  TRY(company::require_setting_system(ctx, c));
  const auto colon = key.find(':');
  if (colon == std::string::npos) return Error{"Clave de emisor inválida."};
  const std::string issuer_type = key.substr(0, colon);
  const auto issuer_id = text::parse_int64(std::string_view(key).substr(colon + 1));
  if (!issuer_id) return Error{"ID de emisor inválido."};
  if (issuer_type == "rucadicional") {
    auto found = db::query_value<std::int64_t>(
        c, "Error leyendo el emisor",
        "SELECT COUNT(*) FROM issuers_local WHERE remote_id = ?1 AND issuer_type = 'rucadicional' AND is_active = 1",
        *issuer_id);
    if (!found.ok() || found->value_or(0) <= 0) return Error{"Emisor no encontrado."};
  }

  // Cleared and set together: a failure never leaves the company without
  // its default.
  auto tx = TRY(guard.begin_immediate());
  TRY(db::execute(
      c, "Error quitando el emisor predeterminado", "UPDATE issuers_local SET is_default = 0, updated_at = ?1", now));
  TRY(db::execute(
      c, "Error guardando el emisor predeterminado",
      "UPDATE issuers_local SET is_default = 1, updated_at = ?1 WHERE remote_id = ?2 AND issuer_type = ?3",
      now, *issuer_id, issuer_type));
  // The key last chosen, kept for the page; its loss does not undo the choice.
  if (auto kept = db::execute(c, "No se pudo guardar fe_default_issuer",
                              "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
                              "VALUES ('fe_default_issuer', ?1, ?2)",
                              key, now);
      !kept.ok()) {
    log::warn("app_lib::commands::ruc_adicional", "{}", kept.error().message);
  }
  TRY(tx.commit("Error guardando el emisor predeterminado"));
  return success();
}

}  // namespace mq::ruc_adicional
