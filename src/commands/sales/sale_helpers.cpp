/*
 * Turns lower-level failures, optional values and loosely typed JSON into the exact answers the
 * sync and download code passes on. The error wrappers go through one function that puts a fixed
 * Spanish wording before the cause's text, and the JSON getters go through one reader that differs
 * only by key. Absence is handled in two ways: the require functions turn it into an error, while
 * the payload and text readers hand back none. Nothing here keeps state; the fiscal reader alone
 * touches the database, through a statement supplied by its caller.
 */
#include "commands/sales/sale_helpers.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"

namespace mq::sales {

namespace {

// The cause's kind is carried over, so code that branches on the kind acts the same on the wrapped
// error as on the bare one.
Error sale_code_worded(std::string_view wording, const Error& cause) {
  return Error{std::string(wording) + cause.message, cause.kind};
}

std::optional<std::int64_t> payload_int_member(const json::Json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find(key);
  // Unsigned JSON integers above the signed range are left out too.
  if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
  // Without this check the conversion below would wrap: 9223372036854775808, one above the signed
  // maximum, would come out as a negative id.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

}  // namespace

Error fiscal_review_identity_error(const Error& cause) {
  return sale_code_worded("No se pudo confirmar identidad de la revisión fiscal: ", cause);
}
Error local_ack_error(const Error& cause) { return sale_code_worded("No se pudo aplicar el ACK local: ", cause); }
Error sync_rejection_save_error(const Error& cause) {
  return sale_code_worded("No se pudo guardar el rechazo de sync: ", cause);
}
Error payment_sale_confirm_error(const Error& cause) {
  return sale_code_worded("No se pudo confirmar la venta del abono: ", cause);
}
Error unreadable_event_error(const Error& cause) { return sale_code_worded("Evento local ilegible: ", cause); }
Error plain_error(const Error& cause) { return sale_code_worded("Error: ", cause); }
Error event_query_error(const Error& cause) { return sale_code_worded("Error consultando eventos: ", cause); }
Error http_client_build_error(const Error& cause) { return sale_code_worded("Error creando cliente HTTP: ", cause); }

// Only a missing value is refused; an empty text counts as present and is returned.
Result<std::string> require_event_device_id(const std::optional<std::string>& device_id) {
  if (!device_id) return Error{"La outbox no conserva la identidad de su equipo; se mantiene pendiente."};
  return *device_id;
}

Result<std::string> require_cloud_session_for_download(const std::optional<std::string>& access_token) {
  if (!access_token) return Error{"No hay sesión activa en la nube. Conecte la estación para descargar."};
  return *access_token;
}

Error sale_not_found_for_pdf() { return Error{"Venta no encontrada"}; }

std::optional<std::int64_t> payload_local_category_id(const json::Json& payload) {
  return payload_int_member(payload, "local_category_id");
}
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload) {
  return payload_int_member(payload, "local_brand_id");
}

// A missing text stays missing, so the caller can still tell none from blank: "  ab " gives "ab"
// and "   " gives "".
std::optional<std::string> trimmed_text_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(text::trim_unicode_space(*text));
}

// Trimming serves only the blank test. The text returned keeps its outer spaces, so " error "
// comes back as it was.
std::optional<std::string> annulment_reason_text(const std::optional<std::string>& reason) {
  if (!reason || text::trim_unicode_space(*reason).empty()) return std::nullopt;
  return reason;
}

std::size_t count_sale_created_events(const std::vector<OutboxRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const OutboxRow& r) { return r.type == "sale.created"; }));
}

Result<std::optional<FiscalSnapshot>> read_fiscal_snapshot(db::Conn& c, std::string_view sql,
                                                           std::string_view local_id, std::int64_t empresa_id) {
  // Binds the local id as ?1 and the company as ?2, whatever statement is passed in.
  return db::read_one(c, sql, {std::string(local_id), empresa_id}, [](const db::Stmt& s) -> Result<FiscalSnapshot> {
    // Folds a NULL into an empty text but still reports a failed read, which is why its calls are
    // wrapped in TRY.
    const auto text_or_empty = [&](int col) -> Result<std::string> {
      return TRY(db::read_opt_text(s, col)).value_or("");
    };
    FiscalSnapshot f;
    f.sri_state = TRY(text_or_empty(0));
    f.doc_name = TRY(text_or_empty(1));
    // Kept optional, unlike the texts, so that a missing number is not mistaken for 0.
    f.sri_secuencial = TRY(db::read_opt_int(s, 2));
    f.numero_autorizacion = TRY(text_or_empty(3));
    f.fecha_autorizacion = TRY(text_or_empty(4));
    f.infofactura = TRY(text_or_empty(5));
    f.clave_acceso = TRY(text_or_empty(6));
    f.receipt_type = TRY(text_or_empty(7));
    return f;
  });
}

}  // namespace mq::sales
