#include "commands/selling/quotations/quotations.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"

namespace mq::quotations {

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
  const int changed = TRY(db::execute(c, error_context,
                                      "UPDATE quotations SET statut = 'facturado', sale_local_id = ?1, updated_at = ?2 "
                                      "WHERE local_id = ?3 AND deleted_at IS NULL",
                                      sale_local_id, now, quotation_local_id));
  return changed > 0;
}

}  // namespace mq::quotations
