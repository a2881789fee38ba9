// What a candidate's payload learns before it is sent: cloud ids this
// desktop already holds and the document's current fiscal state. Only the
// batch's copy changes; the stored row and its hash stay as written.
#include <cstdio>
#include <string>

#include "commands/sync/outbox_push/operations.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "sync_outbox/fiscal_snapshot.hpp"

namespace mq::outbox_push {

// The length test comes first, so both index reads stay in range even for an empty code. "04"
// passes; "05", "4" and "004" do not.
bool is_known_receipt_code(std::string_view code) {
  return code.size() == 2 && code[0] == '0' && code[1] >= '0' && code[1] <= '4';
}

namespace {

bool not_blank(std::string_view text) { return !text::trim_unicode_space(text).empty(); }

// The client's remote id as this desktop knows it; none without a row (the
// cloud then resolves the client itself).
Result<std::optional<std::int64_t>> known_client_remote_id(db::Conn& c, std::int64_t empresa_id,
                                                           const std::string& local_id) {
  // The id may come from the client's row or from its mapping. Both branches ask for a positive
  // id, so a null, zero or negative one counts as unknown.
  return db::query_value<std::int64_t>(
      c, "Error leyendo el ID remoto del cliente",
      "SELECT remote_id FROM clients_local WHERE local_id = ?1 AND empresa_id = ?2 AND remote_id IS NOT NULL AND "
      "remote_id > 0 UNION ALL SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND empresa_id = ?2 AND "
      "entity_type = 'client' AND remote_id > 0 LIMIT 1",
      local_id, empresa_id);
}

// True means the document was changed, not that the id is known: a missing or non-string
// client_local_id, an unknown id and an id already in place all give false. An error comes from
// the read alone.
Result<bool> apply_client_identity(db::Conn& c, std::int64_t empresa_id, json::Json& document) {
  const auto local = document.find("client_local_id");
  if (local == document.end() || !local->is_string()) return false;
  const auto remote = TRY(known_client_remote_id(c, empresa_id, local->get<std::string>()));
  if (!remote) return false;
  const auto current = document.find("client_id");
  if (current != document.end() && *current == json::Json(*remote)) return false;
  document["client_id"] = *remote;
  return true;
}

// Sets the document's fiscal members from the local row; true when any was set.
bool apply_fiscal_state(const sync_outbox::FiscalSnapshot& f, bool is_sale, json::Json& document) {
  bool changed = false;
  // An empty or unrecognised local type leaves the payload's own receipt_type standing.
  if (is_sale && is_known_receipt_code(f.receipt_type)) {
    document["receipt_type"] = f.receipt_type;
    changed = true;
  }
  // A sale sends its state on its own, but a return needs a doc_name beside it: a return in "EN
  // PROCESO" without one keeps the payload's sri_state.
  const bool send_state = is_sale ? not_blank(f.sri_state) : not_blank(f.doc_name) && not_blank(f.sri_state);
  if (send_state) {
    // The cloud's word for a document still being processed.
    document["sri_state"] = f.sri_state == "EN PROCESO" ? std::string("PROCESANDOSE") : f.sri_state;
    changed = true;
  }
  // These members travel as one group once there is a doc_name. Empty texts and a missing
  // sri_secuencial are written too, so they replace older values in the payload instead of leaving
  // them beside the new doc_name.
  if (not_blank(f.doc_name)) {
    document["doc_name"] = f.doc_name;
    document["sri_secuencial"] = f.sri_secuencial ? json::Json(*f.sri_secuencial) : json::Json();
    document["numero_autorizacion"] = f.numero_autorizacion;
    document["fecha_autorizacion"] = f.fecha_autorizacion;
    document["infofactura"] = f.infofactura;
    changed = true;
  }
  if (not_blank(f.clave_acceso)) {
    document["clave_acceso"] = f.clave_acceso;
    document["access_password"] = f.clave_acceso;
    changed = true;
  }
  return changed;
}

// A read the payload needs failed: the candidate waits for the next run
// rather than go without the ids or the fiscal state it should carry.
bool put_off(const sync_outbox::OutboxRow& candidate, const Error& error) {
  const std::string line = "[push] Difiriendo " + candidate.type + " " + candidate.event_id + ": " + error.message + "\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

// The pointer leads into the payload itself, so writes through it are what gets serialized later.
// It is null when the key is missing or holds no object, and callers then skip their step.
json::Json* object_member_of(json::Json& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

// Edits a parsed copy and stores its text in the candidate at the very end, so a false return
// leaves the candidate as it came.
bool prepare_candidate_payload(db::Conn& c, std::int64_t empresa_id, sync_outbox::OutboxRow& candidate) {
  const bool is_sale = candidate.type == "sale.created";
  const bool is_quotation = candidate.type == "quotation.created";
  const bool is_return = candidate.type == "sale_return.created";
  if (!is_sale && !is_quotation && !is_return) return true;
  auto parsed = json::parse(candidate.payload_json);
  // A payload that is not a JSON object counts as prepared and keeps its stored text.
  if (!parsed.ok() || !parsed->is_object()) return true;
  json::Json payload = std::move(parsed).value();
  bool changed = false;

  if (is_sale || is_quotation) {
    if (json::Json* document = object_member_of(payload, is_sale ? "sale" : "quotation")) {
      const auto applied = apply_client_identity(c, empresa_id, *document);
      if (!applied.ok()) return put_off(candidate, applied.error());
      changed = *applied || changed;
    }
  }
  if (is_sale) {
    if (json::Json* sale = object_member_of(payload, "sale")) {
      // A negative id is provisional: -3 is looked up as the mapping's local_id "-3". Zero,
      // positive and non-integer values pass untouched.
      const auto ruc = sale->find("rucadicional_id");
      if (ruc != sale->end() && ruc->is_number_integer() && !ruc->is_number_unsigned() &&
          ruc->get<std::int64_t>() < 0) {
        auto remote = db::query_value<std::int64_t>(
            c, "Error leyendo el ID remoto del RUC adicional",
            "SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND empresa_id = ?2 AND entity_type = "
            "'rucadicional'",
            std::to_string(ruc->get<std::int64_t>()), empresa_id);
        if (!remote.ok() || !*remote) {
          const std::string line =
              "[push] Difiriendo sale.created " + candidate.event_id + ": rucadicional local sin mapeo remoto\n";
          std::fputs(line.c_str(), stderr);
          return false;
        }
        (*sale)["rucadicional_id"] = **remote;
        changed = true;
      }
    }
  }
  if (is_sale || is_return) {
    // Both tables are read under the same column names, so one snapshot reader serves them. Null
    // texts become '', which apply_fiscal_state takes as blank; sri_secuencial stays nullable.
    const std::string sql =
        std::string("SELECT COALESCE(sri_state, '') AS sri_state, COALESCE(doc_name, '') AS doc_name, "
                    "sri_secuencial AS sri_secuencial, COALESCE(numero_autorizacion, '') AS numero_autorizacion, "
                    "COALESCE(fecha_autorizacion, '') AS fecha_autorizacion, COALESCE(infofactura, '') AS "
                    "infofactura, COALESCE(clave_acceso, '') AS clave_acceso, ") +
        (is_sale ? "COALESCE(receipt_type, '') AS receipt_type FROM sales"
                 : "'' AS receipt_type FROM sale_returns_local") +
        " WHERE local_id = ?1 AND empresa_id = ?2";
    auto snapshot = sync_outbox::read_fiscal_snapshot(c, sql, candidate.local_entity_id, empresa_id);
    if (!snapshot.ok()) {
      return put_off(candidate, db::db_error("Error leyendo el estado fiscal del documento", snapshot.error()));
    }
    if (*snapshot) {
      if (json::Json* document = object_member_of(payload, is_sale ? "sale" : "sale_return")) {
        // The call must stand left of the ||: with changed already true from the client id, the
        // other order would skip the fiscal state altogether.
        changed = apply_fiscal_state(**snapshot, is_sale, *document) || changed;
      }
    }
  }
  // Without a change the stored text goes out exactly as written, not serialized again.
  if (changed) candidate.payload_json = json::write_value(payload);
  return true;
}

}  // namespace mq::outbox_push
