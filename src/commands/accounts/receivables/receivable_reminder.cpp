// A payment reminder of a sale sent by WhatsApp through the cloud. Nothing is
// kept here of the sending.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/accounts/receivables/operations.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/sale_documents/sale_documents.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::receivables {

Result<std::string> send_receivable_reminder_whatsapp(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                      std::string number, std::string message) {
  const std::string phone(text::trim_unicode_space(number));
  if (phone.empty()) return Error{"Ingrese un número de teléfono."};
  const std::string text(text::trim_unicode_space(message));
  if (text.empty()) return Error{"Ingrese un mensaje para el recordatorio."};
  json::Json sale_id;
  std::string token;
  std::string base_url;
  std::string device_id;
  {
    // The page reminds what the receivables list shows. The connection is
    // released before the cloud is asked.
    auto g = TRY(cloud::hold_with_device_id(db));
    db::Conn& c = g.conn();
    TRY(sales::require_receivable_in_view(ctx, c, sale_local_id));
    auto st = c.prepare("SELECT remote_id FROM sales WHERE local_id = ?1 AND deleted_at IS NULL");
    if (!st.ok()) return db::db_error("Error leyendo venta", st.error());
    st->bind(1, sale_local_id);
    auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo venta", row.error());
    if (!*row) return Error{"Venta no encontrada"};
    if (const auto remote_id = st->opt_int64(0)) sale_id = *remote_id;
    auto stored = TRY(auth::read_cloud_access_token(c));
    if (!stored) return Error{"No hay conexión con la nube. Esta acción requiere internet."};
    token = std::move(*stored);
    base_url = TRY(cloud::resolve_cloud_base_url(c));
    device_id = TRY(cloud::current_device_id(c));
  }
  const json::Json body{{"phone", phone},     {"number", phone},       {"message", text},
                        {"sms", text},        {"sale_id", sale_id},    {"device_id", device_id}};
  return sale_documents::post_whatsapp_document(base_url, token, body, "Recordatorio enviado por WhatsApp con éxito.");
}

}  // namespace mq::receivables
