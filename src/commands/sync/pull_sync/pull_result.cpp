/*
 * Keeps the bookkeeping of catalogue pulls as text rows of app_meta: the outcome of the last run,
 * and one row per scope that tells how far its product download has come. A scope key joins the
 * session's company id with a digest of the resolved cloud address, so a change of either leads to
 * another row. ensure_product_pull_scope and product_scope_incomplete build the same key, so the
 * row one adds is the row the other reads.
 */
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/error_texts.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_sync {

Result<void> save_pull_result(db::Conn& c, std::int64_t products, const std::optional<std::string>& warning) {
  // Without a session to scope it by, there is no result to store; a
  // session or device that cannot be read is an error.
  // One statement, so all four or none: a time beside an earlier run's
  // warning would be read as one result.
  const auto key = cloud::current_sync_context_key(c);
  if (!key.ok()) {
    if (key.error().kind == ErrorKind::NotFound) return success();
    return key.error();
  }
  // An absent warning still writes its row, so the warning of an earlier run does not outlive it.
  // The finish time also serves as updated_at of the four rows.
  TRY(db::execute(c, "Error guardando el resultado de la descarga",
                  "INSERT INTO app_meta(key,value,updated_at) VALUES('last_pull_finished_at',?1,?1),"
                  "('last_pull_products',?2,?1),('last_pull_warning',?3,?1),('last_pull_scope',?4,?1) "
                  "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at",
                  time::now_rfc3339(), std::to_string(products), warning.value_or(""), key.value()));
  return success();
}

Result<std::string> product_pull_scope_key(db::Conn& c) {
  const auto empresa_id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la empresa de la sesión",
                                                             "SELECT empresa_id FROM auth_session WHERE id=1"));
  if (!empresa_id) return Error{"La sesión de sincronización no está disponible."};
  // The address exactly as resolved: a trailing "/" is another scope.
  return "pricing_mode_contract_2:" + std::to_string(*empresa_id) + ":" +
         crypto::sha256_hex(TRY(cloud::resolve_cloud_base_url(c)));
}

Result<void> ensure_product_pull_scope(db::Conn& c) {
  const std::string key = TRY(product_pull_scope_key(c));
  // The reset and the pending row share one savepoint: a pending row kept without its reset would
  // make later calls skip the reset.
  auto tx = TRY(db::savepoint_in(c, "product_pull_scope"));
  const auto exists = TRY(db::query_value<std::int64_t>(c, "Error consultando la descarga pendiente",
                                                        "SELECT EXISTS(SELECT 1 FROM app_meta WHERE key=?1)", key));
  // A row of any value leaves the cursor alone, so a repeated call does not restart a download
  // under way: the first call sets last_product_sync_id to '0', the second finds the row and
  // changes nothing.
  if (exists.value_or(0) == 0) {
    TRY(pull_readiness::invalidate_catalog_evidence(c));
    TRY(db::execute(c, "Error reiniciando la descarga de productos",
                    "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('last_product_sync_id','0',?1),"
                    "('initial_products_done','0',?1)",
                    time::now_rfc3339()));
    TRY(db::execute(c, "Error guardando la descarga pendiente",
                    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,'pending',?2)", key, time::now_rfc3339()));
  }
  return tx.commit("Error guardando el alcance de productos");
}

Result<bool> product_scope_incomplete(db::Conn& c) {
  const std::string key = TRY(product_pull_scope_key(c));
  const auto value = TRY(db::query_value<std::string>(c, "Error leyendo el alcance de productos",
                                                      "SELECT value FROM app_meta WHERE key=?1", key));
  // A missing row gives an empty optional, which differs from "complete", so an unknown scope
  // counts as incomplete just as a 'pending' one does.
  return value != "complete";
}

// An empty result means a pull from the start. With no evidence cursor and a stored cursor of
// "40", the result is "40" once the first pull is done, and empty before that or while the combo
// flag is '1'.
Result<std::optional<std::string>> select_pull_since(db::Conn& c, const std::optional<std::string>& evidence_cursor,
                                                     const std::optional<std::string>& stored_cursor,
                                                     bool first_pull_done) {
  // This cursor wins even over a pending combo download, whose flag is then not read.
  if (evidence_cursor) return evidence_cursor;
  const auto repull =
      TRY(db::query_value<std::string>(c, "Error leyendo la descarga de combos pendiente",
                                       "SELECT value FROM app_meta WHERE key='combo_groups_repull_pending'"));
  // Existing combos need their groups: one full snapshot brings them.
  if (repull == "1") return std::optional<std::string>{};
  return first_pull_done ? stored_cursor : std::optional<std::string>{};
}

Result<bool> catalog_evidence_current_now(db::Conn& c) {
  return pull_readiness::catalog_evidence_current(c, time::now_rfc3339());
}

}  // namespace mq::pull_sync
