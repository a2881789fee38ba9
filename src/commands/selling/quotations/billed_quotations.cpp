#include "commands/selling/quotations/quotations.hpp"
#include "core/db/query.hpp"

namespace mq::quotations {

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
