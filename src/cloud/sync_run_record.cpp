#include "cloud/sync_run_record.hpp"

#include "cloud/device_id.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cloud {

Result<void> ensure_sync_device_unchanged(const SyncRunContext& run_context, db::Conn& c) {
  TRY(ensure_sync_session_unchanged(run_context.session, c));
  const std::string device = TRY(current_device_id(c));
  if (device != run_context.device_id) return Error{"Cambió el equipo durante la sincronización."};
  return success();
}

Result<void> save_sync_run_record(const SyncRunContext& run_context, db::Conn& c, const json::Json& run) {
  TRY(ensure_sync_device_unchanged(run_context, c));
  const auto run_id = run.is_object() ? run.find("run_id") : run.end();
  if (!run.is_object() || run_id == run.end() || !run_id->is_string()) {
    return Error{"El registro de la sincronización no tiene identificador."};
  }
  const std::string text = json::write_text(run);
  const std::string now = time::now_rfc3339();
  auto tx = TRY(db::savepoint_in(c, "save_sync_run_record"));
  for (const std::string& key :
       {run_context.run_key, "sync_run_history:" + run_context.run_key + ":" + run_id->get<std::string>()}) {
    TRY(db::execute(c, "Error guardando el historial de sincronización",
                    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) "
                    "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at",
                    key, text, now));
  }
  return tx.commit("Error guardando el registro de sincronización");
}

}  // namespace mq::cloud
