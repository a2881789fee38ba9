#include <fmt/format.h>
#include <optional>
#include <string>

#include "commands/selling/quotations/quotations.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"

namespace mq::quotations {

namespace {

// The live sale other than `sale_local_id` that already bills the quotation,
// by the name a person knows it by: its fiscal number, else its sale number,
// else its local id.
Result<std::optional<std::string>> other_billing_sale(db::Conn& c, std::string_view quotation_local_id,
                                                      std::optional<std::string_view> sale_local_id,
                                                      std::string_view error_context) {
  return db::query_value<std::string>(
      c, error_context,
      "SELECT COALESCE(NULLIF(TRIM(s.doc_name), ''), NULLIF(TRIM(s.remote_ref), ''), s.local_id) "
      "FROM quotations q JOIN sales s ON s.local_id = q.sale_local_id AND s.deleted_at IS NULL "
      "WHERE q.local_id = ?1 AND q.deleted_at IS NULL AND (?2 IS NULL OR s.local_id <> ?2)",
      quotation_local_id, sale_local_id);
}

}  // namespace

// The page without a session reads as before.
Result<void> require_quotation_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  if (TRY(read_current_empresa_id(ctx, c)) != 0 && !TRY(row_in_record_view(ctx, c, "quotations", local_id))) {
    return Error{"Cotización no encontrada"};
  }
  return success();
}

Result<bool> mark_quotation_billed(db::Conn& c, std::string_view quotation_local_id,
                                   std::optional<std::string_view> sale_local_id, std::string_view now,
                                   std::string_view error_context) {
  // A second sale of the same quotation would bill its goods twice, and the
  // first sale's cancellation would reopen what the second still bills.
  const auto billing = TRY(other_billing_sale(c, quotation_local_id, sale_local_id, error_context));
  if (billing) return Error{fmt::format("Esta cotización ya está facturada en la venta {}.", *billing)};
  const int changed = TRY(db::execute(c, error_context,
                                      "UPDATE quotations SET statut = 'facturado', sale_local_id = ?1, updated_at = ?2 "
                                      "WHERE local_id = ?3 AND deleted_at IS NULL",
                                      sale_local_id, now, quotation_local_id));
  return changed > 0;
}

Result<void> release_quotation_of_sale(db::Conn& c, std::string_view quotation_local_id,
                                       std::string_view sale_local_id, std::string_view now) {
  TRY(db::execute(c, "Error actualizando cotización",
                  "UPDATE quotations SET statut = 'pending', sale_local_id = NULL, updated_at = ?1 "
                  "WHERE local_id = ?2 AND sale_local_id = ?3 AND deleted_at IS NULL",
                  now, quotation_local_id, sale_local_id));
  return success();
}

}  // namespace mq::quotations
