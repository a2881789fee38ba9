// The recovery identity saved before every transmission: what the SRI may
// hold under the document's number, frozen while a transmission may have
// reached it.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_recovery {

namespace {

constexpr std::string_view kInvalidAmounts =
    "El comprobante tiene importes inválidos. Revisa los totales antes de emitir o contacta a soporte.";

json::Json identity_field(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? json::Json(nullptr) : *found;
}

// {"buyer", "details", "discount", "subtotal", "total"} of the payload, or
// none when a part is unusable.
std::optional<json::Json> content_fingerprint(const json::Json& payload, bool invoice) {
  const json::Json buyer_field = identity_field(identity_field(payload, "comprador"), "identificacion");
  if (!buyer_field.is_string()) return std::nullopt;
  std::string buyer;
  for (std::string_view piece : text::split_unicode_space(buyer_field.get_ref<const std::string&>())) buyer += piece;
  if (buyer.empty()) return std::nullopt;
  const auto total = totals_amount(payload, invoice ? "importe_total" : "valor_modificacion");
  const auto subtotal = totals_amount(payload, "total_sin_impuestos");
  std::optional<std::string> discount;
  if (invoice) {
    discount = totals_amount(payload, "total_descuento");
    if (!discount) return std::nullopt;
  }
  const json::Json lines = identity_field(payload, "detalles");
  if (!total || !subtotal || !lines.is_array()) return std::nullopt;
  return json::Json{{"buyer", buyer},
                    {"details", lines.size()},
                    {"discount", discount ? json::Json(*discount) : json::Json(nullptr)},
                    {"subtotal", *subtotal},
                    {"total", *total}};
}

}  // namespace

bool same_json_value(const json::Json& a, const json::Json& b) {
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

std::string recovery_identity_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id) {
  return fmt::format("fiscal_recovery_identity:{}:{}:{}", empresa_id, fiscal_receipts::fiscal_table_sql(table),
                     local_id);
}

Result<std::optional<json::Json>> read_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                                         std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const auto text = TRY(db::query_value<std::string>(c, "Error leyendo la identificación fiscal del comprobante",
                                                     "SELECT value FROM app_meta WHERE key = ?1",
                                                     recovery_identity_key(empresa_id, table, local_id)));
  if (!text) return std::optional<json::Json>();
  auto parsed = json::parse(*text);
  if (!parsed.ok()) return Error{std::string(kCannotAskSri)};
  return std::optional<json::Json>(std::move(parsed).value());
}

Result<void> save_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table, std::string_view local_id,
                                    const json::Json& payload, EarlierSend earlier) {
  const bool invoice = table == FiscalTable::Sales;
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::string key = recovery_identity_key(empresa_id, table, local_id);
  const auto stored_text = TRY(db::query_value<std::string>(
      c, "Error leyendo la identificación fiscal del comprobante", "SELECT value FROM app_meta WHERE key = ?1", key));
  std::optional<json::Json> stored;
  if (stored_text) {
    auto parsed = json::parse(*stored_text);
    if (!parsed.ok()) return Error{std::string(kCannotAskSri)};
    stored = std::move(*parsed);
    if (stored->is_object() && stored->contains("content")) (*stored)["content"] = canonical_content((*stored)["content"]);
  }
  const auto content = content_fingerprint(payload, invoice);
  if (!content) return Error{std::string(kInvalidAmounts)};

  bool content_proven = false;
  bool environment_candidate = false;
  if (earlier == EarlierSend::CannotHaveReached) {
    content_proven = true;
    environment_candidate = true;
  } else if (stored) {
    const bool has_content = stored->is_object() && stored->contains("content");
    if (has_content && !same_json_value((*stored)["content"], *content)) {
      return Error{"Este comprobante pudo llegar al SRI. Consulta su estado antes de cambiar la identificación "
                   "del comprador o los totales."};
    }
    content_proven = has_content && identity_field(*stored, "content_proven") == json::Json(true);
    environment_candidate = identity_field(*stored, "environment_proven") == json::Json(true) &&
                            same_json_value(identity_field(*stored, "ambiente"), identity_field(payload, "ambiente"));
  }
  const bool environment_proven =
      environment_candidate && TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) != "cloud";

  const json::Json identity{{"ambiente", identity_field(payload, "ambiente")},
                            {"content", *content},
                            {"content_proven", content_proven},
                            {"environment_proven", environment_proven},
                            {"establecimiento", identity_field(payload, "establecimiento")},
                            {"fecha_emision", identity_field(payload, "fecha_emision")},
                            {"pto_emision", identity_field(payload, "pto_emision")},
                            {"ruc_adicional_id", identity_field(payload, "ruc_adicional_id")},
                            {"secuencial", identity_field(payload, "secuencial")}};
  TRY(db::execute(c, "No se pudo guardar la identificación fiscal del comprobante",
                  "INSERT INTO app_meta(key, value, updated_at) VALUES(?1, ?2, ?3) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                  key, identity.dump(), time::to_rfc3339(time::now())));
  return success();
}

}  // namespace mq::invoice_recovery
