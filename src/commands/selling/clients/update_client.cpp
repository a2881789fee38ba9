// Saving an edited client with its `client.updated` event. A change of the
// buyer identification is refused while a document of the client may have
// reached the SRI: the identification printed on it must not change.
#include "cloud/device_id.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/selling/clients/client_events.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::clients {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kClientUpdated = "client.updated";

// States in which a document may still be on its way to the SRI.
constexpr std::string_view kInFlightStates[] = {"PPR",        "RECIBIDA",   "PENDIENTE",
                                                "EN PROCESO", "PROCESANDO", "PROCESANDOSE"};

// The one answer for all three grounds on which guard_identification_change refuses.
constexpr std::string_view kMayHaveReachedSri =
    "Este comprobante pudo llegar al SRI. Consulta su estado antes de cambiar la identificación del comprador o los "
    "totales.";

// A sale belongs to the client by its local id, or by the client's remote id
// when its local id names no client of the company. ?1 company, ?2 client.
constexpr std::string_view kSaleOfClient =
    "(s.client_local_id = ?2 OR ((s.client_local_id IS NULL OR NOT EXISTS (SELECT 1 FROM clients_local k "
    "WHERE k.local_id = s.client_local_id AND k.empresa_id = ?1)) AND s.client_id = "
    "(SELECT remote_id FROM clients_local WHERE local_id = ?2 AND empresa_id = ?1)))";

// What the guard needs to judge one invoice or credit note, whichever table it came from.
struct ClientDocument {
  std::string key;  // the attempt-marker key
  fe_numbering::SriEvidence evidence;
};

// A document's row as stored; its key is made from its local id and kind.
struct ClientDocumentRow {
  std::string local_id;
  // The queries alias the sri_ columns to these shorter names, because the record is read by
  // column name. A renamed field needs its alias renamed in both queries.
  std::optional<std::int64_t> transmit_uncertain;
  std::optional<std::int64_t> secuencial;
  std::optional<std::int64_t> secuencial_reserved;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> sri_state;
};
constexpr auto json_record(const ClientDocumentRow*) { return json::record_of<ClientDocumentRow>("ClientDocumentRow"); }

// Every document of the client, sales first; a row that cannot be read fails
// the guard rather than letting the change through.
Result<std::vector<ClientDocument>> client_documents(db::Conn& c, std::int64_t empresa_id, std::string_view local_id) {
  // Both queries share these values, so ?1 must be the company and ?2 the client in each, as
  // kSaleOfClient expects.
  const std::vector<db::SqlValue> values{empresa_id, std::string(local_id)};
  std::vector<ClientDocument> docs;
  // A credit note is tied to the client through the sale it returns, hence the join. Deleted
  // invoices are left out, but a credit note that is not deleted counts even when its sale is.
  const std::pair<fe_numbering::FiscalDocument, std::string> queries[] = {
      {fe_numbering::FiscalDocument::Invoice,
       "SELECT s.local_id, s.sri_transmit_uncertain AS transmit_uncertain, s.sri_secuencial AS secuencial, "
       "s.sri_secuencial_reserved AS secuencial_reserved, s.clave_acceso, s.sri_state FROM sales s WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
           std::string(kSaleOfClient)},
      {fe_numbering::FiscalDocument::CreditNote,
       "SELECT r.local_id, r.sri_transmit_uncertain AS transmit_uncertain, r.sri_secuencial AS secuencial, "
       "r.sri_secuencial_reserved AS secuencial_reserved, r.clave_acceso, r.sri_state FROM sale_returns_local r JOIN sales s ON s.local_id = r.sale_local_id AND s.empresa_id = ?1 "
       "WHERE r.empresa_id = ?1 AND r.deleted_at IS NULL AND " +
           std::string(kSaleOfClient)},
  };
  for (const auto& [kind, sql] : queries) {
    auto st = db::prepare_bound(c, sql, values);
    if (!st.ok()) return db::db_error("Error leyendo los documentos del cliente", st.error());
    auto rows = db::read_remaining_records<ClientDocumentRow>(*st);
    if (!rows.ok()) return db::db_error("Error leyendo los documentos del cliente", rows.error());
    for (auto& row : *rows) {
      ClientDocument d;
      // The kind is part of the key's making, so each query travels with its own kind.
      d.key = fe_numbering::attempt_document_key(kind, row.local_id);
      // Filled by position: the order here must follow the fields of SriEvidence.
      d.evidence = {row.transmit_uncertain, row.secuencial, row.secuencial_reserved, std::move(row.clave_acceso),
                    std::move(row.sri_state)};
      docs.push_back(std::move(d));
    }
  }
  return docs;
}

// Compares without regard to ASCII case or outer space: " en proceso " matches "EN PROCESO". A
// missing state becomes empty text and matches none.
bool in_flight_state(const std::optional<std::string>& sri_state) {
  const std::string state = text::ascii_upper(text::trim_unicode_space(sri_state.value_or("")));
  for (std::string_view s : kInFlightStates) {
    if (state == s) return true;
  }
  return false;
}

// Goes through the client's documents and refuses at the first that shows one of three signs: an
// uncertain transmission, an attempt marker, or an in-flight state that still needs a check. A
// client without documents passes. A failed read is returned as an error, so it blocks the change
// too.
Result<void> guard_identification_change(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id,
                                         std::string_view local_id) {
  for (const ClientDocument& doc : TRY(client_documents(c, empresa_id, local_id))) {
    // Only a stored 1 counts; NULL and 0 go on to the next tests.
    if (doc.evidence.transmit_uncertain == 1) return Error{std::string(kMayHaveReachedSri)};
    // Looked up by key apart from the document's row, so an attempt can block the change even when
    // the row's own columns show nothing.
    if (TRY(fe_numbering::invoice_attempt_marker_exists(ctx, c, doc.key))) {
      return Error{std::string(kMayHaveReachedSri)};
    }
    // Both halves are needed: a listed state alone does not refuse the change if the evidence says
    // no check is needed.
    if (in_flight_state(doc.evidence.sri_state) && fe_numbering::sri_state_needs_check(doc.evidence, false)) {
      return Error{std::string(kMayHaveReachedSri)};
    }
  }
  return success();
}

// The trimmed text, or empty for none.
std::string_view trimmed_or_empty(const std::optional<std::string>& value) {
  // The view points into the caller's string, so that string must outlive the result.
  return value ? text::trim_unicode_space(*value) : std::string_view{};
}

// A kind that is given wins over the one the number implies. Without one, "0912345678" has ten
// characters and gives "05".
std::string effective_kind(std::string_view dni, const std::optional<std::string>& dni_kind) {
  const std::string_view kind = trimmed_or_empty(dni_kind);
  if (!kind.empty()) return std::string(kind);
  return kind_for_identification(dni);
}

// Tells a real change from a difference in spelling. Outer space is ignored, and a missing kind
// equals the implied one: "0912345678" without a kind and the same number with "05" are no change,
// while "06" is one.
bool identification_changes(const std::optional<std::string>& old_dni, const std::optional<std::string>& old_kind,
                            const std::optional<std::string>& new_dni, const std::optional<std::string>& new_kind) {
  const std::string_view before = trimmed_or_empty(old_dni);
  const std::string_view after = trimmed_or_empty(new_dni);
  if (before != after) return true;
  // Both numbers are blank here, so a different kind alone does not count: there is no number for
  // it to describe.
  if (before.empty()) return false;
  return effective_kind(before, old_kind) != effective_kind(after, new_kind);
}

struct StoredIdentification {
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
};

// Reads by position, unlike the record readers: the SELECT must keep dni first and dni_kind
// second.
Result<StoredIdentification> read_stored_identification(const db::Stmt& s) {
  StoredIdentification id;
  id.dni = TRY(db::read_opt_text(s, 0));
  id.dni_kind = TRY(db::read_opt_text(s, 1));
  return id;
}

}  // namespace

std::string kind_for_identification(std::string_view dni) {
  // Counts bytes after trimming and looks at nothing else, so any text of 13 bytes gives "04",
  // digits or not.
  const std::size_t length = text::trim_unicode_space(dni).size();
  if (length == 13) return "04";
  if (length == 10) return "05";
  return "06";
}

// Reads the stored identification, asks the guard if it would change, then updates the row and
// writes the event. Lock and savepoint span all of it, and the commit is last, so a refusal or
// failure on the way leaves the client as it was.
Result<ClientRow> update_client(const RequestCtx& ctx, db::Database& db, UpdateClientRequest request) {
  TRY(text::check_text_bounds({{"El identificador del cliente", request.local_id, text::kIdBound}}));
  TRY(client_text_bounds(request.name, request.dni, request.dni_kind, request.phone, request.email, request.adresse,
                         request.device_id));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const auto empresa = request_empresa_id(ctx, c);
  if (!empresa.ok()) return db::db_error("Error actualizando cliente", empresa.error());
  if (!*empresa) return Error{"Sin sesion activa"};
  if (!TRY(has_permission(ctx, c, "Customers_edit"))) return Error{"No tienes permiso para editar clientes."};
  const std::int64_t empresa_id = **empresa;

  // The guard's reading and the update see the same documents.
  auto tx = g.savepoint("update_client");
  if (!tx.ok()) return db::db_error("No se pudo iniciar la edición del cliente", tx.error());

  // Uses the same three conditions as the update below, so the guard judges the row that will be
  // changed.
  const auto read = db::read_one(
      c, "SELECT dni, dni_kind FROM clients_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {request.local_id, empresa_id}, read_stored_identification);
  if (!read.ok()) return db::db_error("Error leyendo el cliente", read.error());
  const auto& stored = *read;
  // Without the row the update below finds nothing and says so.
  if (stored && identification_changes(stored->dni, stored->dni_kind, request.dni, request.dni_kind)) {
    // Runs before the update, while the old identification is still stored. Edits of name, phone,
    // email or address alone skip it, so they stay possible while a document is in flight.
    TRY(guard_identification_change(ctx, c, empresa_id, request.local_id));
  }

  // Sets the sync status to 'pending' even when the values sent equal the stored ones. The row's
  // code and remote id are left alone.
  const int changed = TRY(db::execute(
      c, "Error actualizando cliente",
      "UPDATE clients_local SET name = ?1, dni = ?2, dni_kind = ?3, phone = ?4, email = ?5, adresse = ?6, "
      "sync_status = 'pending', updated_at = ?7 WHERE local_id = ?8 AND empresa_id = ?9 AND deleted_at IS NULL",
      request.name, request.dni, request.dni_kind, request.phone, request.email, request.adresse, now,
      request.local_id, empresa_id));
  // No row changed means the id is unknown, deleted or of another company; the caller gets one
  // answer for the three.
  if (changed == 0) return Error{"Cliente no encontrado"};
  // Needed for the event only. It stays empty while the stored remote id is NULL, which is no
  // error: the payload is then handed an empty id.
  auto remote_id = TRY(db::query_value<std::int64_t>(
      c, "No se pudo leer la identidad del cliente",
      "SELECT remote_id FROM clients_local WHERE local_id = ?1 AND empresa_id = ?2", request.local_id, empresa_id));

  std::string device_id = request.device_id;
  // The fallback is looked up only for a blank id, and a failed lookup gives up the edit as well.
  if (text::trim_unicode_space(device_id).empty()) device_id = TRY(cloud::current_device_id(c));
  const ClientEventValues values{request.local_id, request.name,  request.dni,    request.dni_kind,
                                 request.phone,    request.email, request.adresse};
  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kClientUpdated, .local_entity_id = request.local_id,
                               .occurred_at = now, .event_id = {}, .device_id = device_id},
      client_event_payload(values, device_id, std::optional<std::optional<std::int64_t>>{remote_id}));
  if (!event.ok()) return db::db_error("Error creando evento sync", event.error());
  // Until this succeeds neither the edit nor its event holds, so nothing that can fail may come
  // after it.
  TRY(tx->commit("No se pudo confirmar edición y evento"));
  return client_row_as_sent(values);
}

}  // namespace mq::clients
