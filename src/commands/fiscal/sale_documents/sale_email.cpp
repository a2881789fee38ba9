// The sale's documents e-mailed by the cloud: only the sale's cloud id and
// the addresses are sent; the cloud decides what the mail carries.
#include "cloud/document_services.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::sale_documents {
namespace {

// Everything the request needs from the database, held by value so that it outlives the read
// guard.
struct SaleEmailTarget {
  std::string token;
  std::int64_t remote_id = 0;
  std::string base_url;
};

// Checks run from the general to the particular: company, view, sale, cloud id, then token. The
// first that fails gives its sentence, so an unsynchronised sale is reported as such even when
// there is no token either.
Result<SaleEmailTarget> prepare_sale_email(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const std::int64_t company = TRY(read_current_empresa_id(ctx, c));
  if (company < 1) return Error{"No hay una empresa activa para procesar la anulación."};
  TRY(sales::require_sale_in_view(ctx, c, sale_local_id));
  auto st = c.prepare("SELECT remote_id FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
  if (!st.ok()) return db::db_error("Error leyendo venta", st.error());
  st->bind(1, std::string(sale_local_id)).bind(2, company);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo venta", row.error());
  if (!*row) return Error{"Venta no encontrada"};
  // A NULL remote_id means the cloud has no id for this sale, and the request names the sale by
  // that id alone.
  if (st->is_null(0)) return Error{"La venta aún no está sincronizada con la nube."};
  SaleEmailTarget target;
  target.remote_id = st->int64(0);
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) return Error{"No hay conexión con la nube. Esta acción requiere internet."};
  target.token = std::move(*token);
  target.base_url = TRY(cloud::read_cloud_base_url(c));
  return target;
}

}  // namespace

Result<std::string> send_sale_email(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                    std::vector<std::string> emails) {
  // Addresses are trimmed and blank ones dropped: three entries of which one is only spaces give
  // two recipients. Duplicates stay, and the form of an address is not checked.
  json::Json recipients = json::Json::array();
  for (const std::string& address : emails) {
    const std::string_view trimmed = text::trim_unicode_space(address);
    if (!trimmed.empty()) recipients.push_back(std::string(trimmed));
  }
  // Tested after the trimming, so a list of blanks is refused like an empty one, before the
  // database is touched.
  if (recipients.empty()) return Error{"Ingrese al menos un correo destinatario."};
  SaleEmailTarget target;
  {
    // The read connection is given back at the end of this block, so a slow network call below
    // cannot keep it.
    auto guard = TRY(db.read());
    target = TRY(prepare_sale_email(ctx, guard.conn(), sale_local_id));
  }
  const json::Json body{{"id", target.remote_id}, {"emails", recipients}};
  const json::Json answer = TRY(cloud::post_cloud_json("sales/send/email", body, target.token, target.base_url));
  // The cloud's own message is preferred; the fixed sentence covers a successful answer without
  // one.
  return cloud::cloud_text_member(answer, "message").value_or("Correo enviado correctamente");
}

}  // namespace mq::sale_documents
