/*
 * Turns a list of outbox event ids into a JSON report of those still waiting, and turns such a
 * report into Spanish text. The builder reads each event's row and settles one error code for it.
 * The formatter maps event types and codes to wording, and the message joins the count with the
 * first of those lines. Both text functions take the report as plain JSON and tolerate missing or
 * mistyped members, so they need no database.
 */
#include "sync_outbox/handoff_diagnostics.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "sync_outbox/push_diagnostics.hpp"

namespace mq::sync_outbox {
namespace {

constexpr std::size_t kMaxOperations = 40;
constexpr std::string_view kMissingCode = "LOCAL_RECORD_MISSING";

// Empty for a non-object, a missing member or a value that is not a string. The view points into
// `object`, which must outlive it.
std::string_view text_member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

// substr cuts to what there is, so a text shorter than the prefix compares unequal instead of
// being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Exact types are tested before the prefix that would also match them: "box.closed" must be caught
// before "box.", or it would read as a cash movement. The dot in the prefixes keeps
// "sale_return.created" out of the "sale." case.
std::string_view event_label(std::string_view type) {
  if (type == "box.opened") return "Apertura de caja";
  if (type == "box.closed") return "Cierre de caja";
  if (starts_with(type, "box.") || starts_with(type, "cash_movement.")) return "Movimiento de caja";
  if (type == "sale.cancelled") return "Anulación";
  if (starts_with(type, "sale.")) return "Venta";
  if (starts_with(type, "sale_return.")) return "Devolución";
  if (starts_with(type, "order.")) return "Pedido";
  if (starts_with(type, "client.")) return "Cliente";
  if (starts_with(type, "product.")) return "Producto";
  if (type == "payment.created") return "Cobro";
  if (type == "payment.deleted") return "Eliminación de cobro";
  if (starts_with(type, "payment.")) return "Corrección de cobro";
  return "Operación";
}

// A code outside the table is returned as it stands, so the result may be a view of the argument
// and must not outlive it.
std::string_view code_text(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTexts = {{
      {"PENDING_UPLOAD", "pendiente de envío"},
      {"SYNC_ERROR", "error de sincronización"},
      {"LOCAL_RECORD_MISSING", "Registro local no encontrado"},
      {"CASH_RESERVATION_REQUIRED", "falta la reserva del turno de caja"},
      {"PHYSICAL_CASH_REQUIRES_ONLINE", "el efectivo necesita conexión con la nube"},
      {"BOX_NOT_FOUND", "la nube no encuentra la caja"},
      {"BOX_ALREADY_CLOSED", "la caja ya estaba cerrada en la nube"},
      {"BOX_OWNER_MISMATCH", "la caja pertenece a otro equipo"},
      {"CHANNEL_FRONTIER_FROZEN", "el canal del almacén está congelado"},
      {"CHANNEL_FRONTIER_PENDING", "el canal espera operaciones anteriores"},
      {"CASH_DEVICE_SESSION_INVALID", "la sesión de caja del equipo no es válida"},
      {"WAREHOUSE_TURN_OPEN", "hay un turno abierto en el almacén"},
      {"WAREHOUSE_CHANNEL_BLOCKED", "el canal del almacén está bloqueado"},
      {"HTTP_401", "la sesión con la nube venció"},
      {"HTTP_403", "la nube negó el acceso"},
      {"HTTP_409", "la nube informó un conflicto"},
      {"HTTP_422", "la nube rechazó los datos"},
      {"HTTP_423", "la nube tiene el registro bloqueado"},
      {"HTTP_5XX", "la nube no respondió correctamente"},
  }};
  for (const auto& [known, text] : kTexts) {
    if (known == code) return text;
  }
  return code;
}

}  // namespace

Result<json::Json> build_handoff_diagnostics(db::Conn& c, std::int64_t empresa_id,
                                             const std::vector<std::string>& event_ids) {
  // Read once, before the loop, as the fallback for events without an error of their own. The key
  // is per company: company 7 reads "channel_last_push_error:7".
  const auto last_push = TRY(db::query_value<std::string>(
      c, "Error leyendo el último error de envío", "SELECT value FROM app_meta WHERE key=?1",
      "channel_last_push_error:" + std::to_string(empresa_id))).value_or("");
  json::Json operations = json::Json::array();
  std::int64_t total = 0;
  for (const std::string& id : event_ids) {
    // json_object packs the three columns into one text, which a single-value query can return.
    // COALESCE turns a NULL error into an empty one, which selects the fallback below.
    const auto row = TRY(db::query_value<std::string>(
        c, "Error leyendo el evento",
        "SELECT json_object('type',type,'status',status,'error',COALESCE(error_message,'')) FROM sync_events "
        "WHERE event_id=?1",
        id));
    json::Json operation = json::Json::object();
    operation["event_id"] = id;
    if (!row) {
      operation["event_type"] = "unknown";
      operation["status"] = "missing";
      operation["error_code"] = kMissingCode;
    } else {
      const json::Json fields = TRY(json::parse(*row));
      const std::string_view status = text_member(fields, "status");
      // Events already accepted are skipped before the count, so they appear in neither the list
      // nor the total.
      if (status == "synced" || status == "applied" || status == "done") continue;
      const std::string_view error = text_member(fields, "error");
      operation["event_type"] = text_member(fields, "type");
      operation["status"] = status;
      operation["error_code"] = normalize_cash_channel_error(error.empty() ? std::string_view(last_push) : error);
    }
    // Counted even when the list is full: 45 waiting events give 40 operations, a total of 45 and
    // `truncated` true, while exactly 40 leave it false.
    ++total;
    if (operations.size() < kMaxOperations) operations.push_back(std::move(operation));
  }
  json::Json out = json::Json::object();
  out["operations"] = std::move(operations);
  out["total"] = total;
  out["truncated"] = total > static_cast<std::int64_t>(kMaxOperations);
  return out;
}

std::vector<std::string> format_pending_operation_lines(const json::Json& diagnostics) {
  std::vector<std::string> lines;
  const auto operations = diagnostics.is_object() ? diagnostics.find("operations") : diagnostics.end();
  // The object test comes first again, so that the iterators are compared and read only when the
  // report is an object.
  if (!diagnostics.is_object() || operations == diagnostics.end() || !operations->is_array()) return lines;
  for (const auto& operation : *operations) {
    // A "box.closed" event with id "a1b2c3d4-…" and code "HTTP_409" gives "Cierre de caja ·
    // a1b2c3d4: la nube informó un conflicto".
    std::string line(event_label(text_member(operation, "event_type")));
    line += " · ";
    line += text::first_chars(text_member(operation, "event_id"), 8);
    line += ": ";
    line += code_text(text_member(operation, "error_code"));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string handoff_pending_message(const json::Json& diagnostics) {
  const auto total = diagnostics.is_object() ? diagnostics.find("total") : diagnostics.end();
  // Only an integer 0 counts as none; a missing or mistyped total falls through to the counting
  // message.
  const bool none = diagnostics.is_object() && total != diagnostics.end() && total->is_number_integer() &&
                    *total == 0;
  if (none) {
    return "La nube todavía no confirma la frontera anterior. Consulta las referencias en Canal de ventas; se "
           "conserva el cambio pendiente.";
  }
  std::string message = json::write_value(total != diagnostics.end() && diagnostics.is_object() ? *total
                                                                                               : json::Json());
  message += " operaciones pendientes de sincronizar. ";
  const auto lines = format_pending_operation_lines(diagnostics);
  // The limit shortens only the detail: the count written above still covers the operations left
  // out here.
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
    if (i > 0) message += ' ';
    message += lines[i];
  }
  return message;
}

}  // namespace mq::sync_outbox
