// The late upload of the RUCs created while the cloud could not be reached.
#include <mutex>

#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::ruc_adicional {

namespace {

// Two runs at once would upload one RUC twice.
std::mutex& pending_ruc_run() {
  static std::mutex run;
  return run;
}

// Moves the row to the cloud's id, maps the provisional id to it and drops
// the pending material, all or nothing.
Result<void> settle_uploaded_ruc(db::Database& db, const RequestCtx& ctx, std::int64_t provisional,
                                 std::int64_t cloud_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.begin_immediate());
  TRY(db::execute(c, "Error guardando el RUC subido",
                  "UPDATE issuers_local SET remote_id = ?1, sync_state = 'synced', updated_at = ?2 "
                  "WHERE remote_id = ?3 AND issuer_type = 'rucadicional'",
                  cloud_id, now, provisional));
  TRY(db::execute(c, "Error guardando el RUC subido",
                  "INSERT OR REPLACE INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
                  "VALUES (CAST(?1 AS TEXT), ?2, 'rucadicional', ?3, ?4)",
                  provisional, cloud_id, empresa, now));
  TRY(detail::delete_pending_ruc_material(c, provisional));
  TRY(tx.commit("Error guardando el RUC adicional subido"));
  return success();
}

}  // namespace

Result<std::int64_t> retry_pending_ruc_uploads(const RequestCtx& ctx, db::Database& db) {
  const std::lock_guard run(pending_ruc_run());
  detail::RucCloudAccess access;
  std::vector<PendingRucRow> rows;
  {
    auto g = db.lock();
    access = TRY(detail::read_ruc_cloud_access(g.conn()));
    if (access.standalone || !access.token) return std::int64_t{0};
    auto pending = read_pending_ruc_rows(g.conn());
    if (!pending.ok()) return db::db_error("Error leyendo los RUC pendientes", pending.error());
    rows = std::move(pending).value();
  }
  std::int64_t uploaded = 0;
  for (const auto& row : rows) {
    // A RUC being updated or deleted waits for the next run.
    if (!detail::RucInUse::try_take(row.remote_id)) continue;
    // Whether the RUC went up; a cloud that refuses or cannot be reached
    // leaves it for the next run, a database that fails stops the run.
    auto result = [&]() -> Result<bool> {
      RucFormArgs form;
      {
        auto g = db.lock();
        if (!TRY(db::query_exists(g.conn(), "Error leyendo el RUC pendiente",
                                  "SELECT 1 FROM issuers_local WHERE remote_id = ?1 AND issuer_type = 'rucadicional' "
                                  "AND is_active = 1 AND sync_state = 'pending'",
                                  row.remote_id))) {
          return false;
        }
        form = TRY(detail::read_pending_ruc_form(g.conn(), row));
      }
      auto cloud_id = detail::upload_ruc_adicional(cloud::Method::Post, access.base + "/ruc-adicional", access, form);
      if (cloud_id.ok()) {
        // The cloud has it: a settling that fails leaves it pending, and the
        // refusal says so.
        TRY(settle_uploaded_ruc(db, ctx, row.remote_id, *cloud_id));
        return true;
      }
      log::warn(detail::kRucLogTarget, "retry_pending_ruc_uploads: fallo para local_id={}: {}", row.remote_id,
                cloud_id.error().message);
      return false;
    }();
    detail::RucInUse::give_back(row.remote_id);
    if (!result.ok()) return std::move(result).error();
    if (*result) ++uploaded;
  }
  return uploaded;
}

}  // namespace mq::ruc_adicional
