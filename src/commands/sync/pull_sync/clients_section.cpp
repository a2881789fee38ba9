#include <string>

#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_sync {
namespace {

// The final consumer's document is shared by many people: never a match.
constexpr const char* kFinalConsumerDni = "9999999999999";

std::string text_field(const json::Json& record, std::string_view key) {
  return pulled_text(pulled_member(record, key)).value_or("");
}

// A pulled client held back, as stored.
struct HeldClient {
  std::int64_t remote_id = 0;
  std::string client_json;
};
constexpr auto json_record(const HeldClient*) { return json::record_of<HeldClient>("HeldClient"); }

// Whether a pulled client may be one created here whose push went out and
// is not settled, its answer lost: no document on either side, no local row
// with its cloud id, and a local client without one of the same name and
// phone, as it stands or as its creation sent it (a correction made here
// since waits behind it), whose creation went out and is not finished. Nothing in the record
// tells which of this desktop's clients it is, so it waits for the answer.
Result<bool> may_be_unsettled_own_client(db::Conn& c, const json::Json& record, std::int64_t empresa_id) {
  const std::int64_t remote_id = pulled_integer(pulled_member(record, "id")).value_or(0);
  const std::string dni(text::trim_unicode_space(text_field(record, "dni")));
  if (remote_id <= 0 || (!dni.empty() && dni != kFinalConsumerDni)) return false;
  if (TRY(db::query_exists(c, "Error consultando el cliente enlazado",
                           "SELECT 1 FROM clients_local WHERE remote_id = ?1 AND empresa_id = ?2", remote_id,
                           empresa_id))) {
    return false;
  }
  return db::query_exists(
      c, "Error consultando los clientes propios sin confirmar",
      "SELECT 1 FROM clients_local cl JOIN sync_events e ON e.empresa_id = cl.empresa_id AND e.local_entity_id = "
      "cl.local_id AND e.type = 'client.created' WHERE cl.empresa_id = ?1 AND cl.remote_id IS NULL AND "
      "((TRIM(COALESCE(cl.dni, '')) IN ('', ?2) AND TRIM(cl.name) = TRIM(?3) AND TRIM(COALESCE(cl.phone, '')) = "
      "TRIM(?4)) OR (TRIM(COALESCE(json_extract(e.payload_json, '$.client.dni'), '')) IN ('', ?2) AND "
      "TRIM(COALESCE(json_extract(e.payload_json, '$.client.name'), '')) = TRIM(?3) AND "
      "TRIM(COALESCE(json_extract(e.payload_json, '$.client.phone'), '')) = TRIM(?4))) AND "
      "e.sent_at_least_once = 1 AND e.status NOT IN ('applied', 'failed_permanent', 'dismissed', 'skipped')",
      empresa_id, std::string(kFinalConsumerDni), text_field(record, "name"), text_field(record, "phone"));
}

struct HeldClientChange {
  std::optional<std::string> local_edit_over;
  std::string name;
};
constexpr auto json_record(const HeldClientChange*) { return json::record_of<HeldClientChange>("HeldClientChange"); }

// A cloud client deleted here stays deleted while the cloud's record is the
// one the deletion was made over; a changed record brings it back, logged.
Result<bool> client_deletion_stands(db::Conn& c, const std::string& local_id, const json::Json& record,
                                    std::int64_t remote_id, const std::string& version) {
  auto held = db::read_record<HeldClientChange, db::ColumnKinds::Converted>(
      c, "SELECT local_edit_over, name FROM clients_local WHERE local_id = ?1", {local_id});
  if (!held.ok()) return db::db_error("Error consultando el cliente enlazado", held.error());
  if (!*held) return false;
  const std::string replaced = "nombre '" + (*held)->name + "', eliminado aquí";
  const std::string by = "nombre '" + text_field(record, "name") + "'";
  return pull_rebase::held_change((*held)->local_edit_over, version, "Cliente", remote_id, replaced, by) ==
         pull_rebase::HeldChange::Stands;
}

Result<void> apply_client(db::Conn& c, const json::Json& record, std::int64_t empresa_id,
                          std::string_view time_text) {
  const std::int64_t remote_id = pulled_integer(pulled_member(record, "id")).value_or(0);
  const std::string dni = text_field(record, "dni");
  const auto linked = TRY(db::query_value<std::string>(
      c, "Error consultando el cliente enlazado",
      "SELECT local_id FROM clients_local WHERE remote_id=?1 AND empresa_id=?2", remote_id, empresa_id));
  if (linked && TRY(pull_rebase::client_edit_waits(c, empresa_id, *linked))) return success();
  const std::string version = crypto::sha256_hex(json::write_value(record));
  if (linked && TRY(client_deletion_stands(c, *linked, record, remote_id, version))) return success();

  const std::string texts[] = {text_field(record, "name"),    text_field(record, "code"),
                               text_field(record, "email"),   text_field(record, "phone"),
                               text_field(record, "dni_kind"), text_field(record, "adresse"),
                               text_field(record, "city"),    text_field(record, "country")};
  const std::int64_t credit = pulled_integer(pulled_member(record, "is_credit_available")).value_or(0);

  // An offline client with the document, as it stands or as its creation
  // sent it (a correction made here since waits behind it).
  if (!dni.empty() && dni != kFinalConsumerDni) {
    const auto offline = TRY(db::query_value<std::string>(
        c, "Error consultando el cliente por identificación",
        "SELECT local_id FROM clients_local WHERE empresa_id = ?1 AND remote_id IS NULL AND deleted_at IS NULL AND "
        "(dni = ?2 OR EXISTS (SELECT 1 FROM sync_events e WHERE e.empresa_id = clients_local.empresa_id AND "
        "e.local_entity_id = clients_local.local_id AND e.type = 'client.created' AND "
        "json_extract(e.payload_json, '$.client.dni') = ?2)) ORDER BY dni = ?2 DESC LIMIT 1",
        empresa_id, dni));
    if (offline) {
      if (TRY(pull_rebase::client_edit_waits(c, empresa_id, *offline))) {
        return run_bound(c, "UPDATE clients_local SET remote_id=?1 WHERE local_id=?2 AND empresa_id=?3",
                         {remote_id, *offline, empresa_id});
      }
      return run_bound(c,
                       "UPDATE clients_local SET remote_id = ?1, name = ?2, code = ?3, email = ?4, phone = ?5, "
                       "dni_kind = ?6, adresse = ?7, city = ?8, country = ?9, is_credit_available = ?10, "
                       "sync_status = 'synced', updated_at = ?11, cloud_version = ?13 WHERE local_id = ?12",
                       {remote_id, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                        credit, std::string(time_text), *offline, version});
    }
  }
  return run_bound(c,
                   "INSERT OR REPLACE INTO clients_local (local_id, remote_id, empresa_id, name, code, email, phone, "
                   "dni, dni_kind, adresse, city, country, is_credit_available, sync_status, updated_at, "
                   "cloud_version) VALUES (COALESCE((SELECT local_id FROM clients_local WHERE remote_id = ?1), "
                   "'client-' || ?1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'synced', ?14, ?15)",
                   {remote_id, remote_id, empresa_id, texts[0], texts[1], texts[2], texts[3], dni, texts[4],
                    texts[5], texts[6], texts[7], credit, std::string(time_text), version});
}

}  // namespace

Result<void> apply_pulled_clients(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  for (const auto& entry : section_list(changes, "clients", "deleted")) {
    const auto remote_id = pulled_integer(entry);
    if (!remote_id) continue;
    TRY(run_bound(c,
                  "UPDATE clients_local SET deleted_at=COALESCE(deleted_at,?2) WHERE remote_id=?1 AND empresa_id=?3",
                  {*remote_id, std::string(time_text), empresa_id}));
  }
  // The clients held back before whose push settled since, then the page's:
  // a fresher copy of a held client replaces the held one.
  const auto held = db::read_records<HeldClient, db::ColumnKinds::Converted>(
      c, "SELECT remote_id, client_json FROM clients_pull_deferred WHERE empresa_id = ?1 ORDER BY remote_id",
      {empresa_id});
  if (!held.ok()) return db::db_error("Error leyendo los clientes retenidos", held.error());
  for (const auto& row : held.value()) {
    const auto record = json::parse(row.client_json);
    if (record.ok() && TRY(may_be_unsettled_own_client(c, *record, empresa_id))) continue;
    // A copy the answer gave to one of this desktop's clients is that
    // client as it was sent: the row holds it, or a correction made over it.
    const bool own_copy = TRY(db::query_exists(c, "Error consultando el cliente enlazado",
                                               "SELECT 1 FROM clients_local WHERE remote_id = ?1 AND empresa_id = ?2",
                                               row.remote_id, empresa_id));
    if (record.ok() && !own_copy) TRY(apply_client(c, *record, empresa_id, time_text));
    TRY(run_bound(c, "DELETE FROM clients_pull_deferred WHERE empresa_id = ?1 AND remote_id = ?2",
                  {empresa_id, row.remote_id}));
  }
  for (const auto& record : section_list(changes, "clients", "created")) {
    const std::int64_t remote_id = pulled_integer(pulled_member(record, "id")).value_or(0);
    if (TRY(may_be_unsettled_own_client(c, record, empresa_id))) {
      TRY(run_bound(c,
                    "INSERT OR REPLACE INTO clients_pull_deferred (empresa_id, remote_id, client_json) VALUES (?1, ?2, "
                    "?3)",
                    {empresa_id, remote_id, json::write_value(record)}));
      continue;
    }
    TRY(apply_client(c, record, empresa_id, time_text));
    TRY(run_bound(c, "DELETE FROM clients_pull_deferred WHERE empresa_id = ?1 AND remote_id = ?2",
                  {empresa_id, remote_id}));
  }
  return success();
}

}  // namespace mq::pull_sync
