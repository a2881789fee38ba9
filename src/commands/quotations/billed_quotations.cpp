/*
 * Links a quotation to its sale with one UPDATE; the condition tests just the id and deleted_at,
 * so billing it again replaces the earlier sale link.
 */
#include "commands/quotations/quotations.hpp"
#include "core/db/query.hpp"

namespace mq::quotations {

Result<void> mark_quotation_billed(db::Conn& c, std::string_view quotation_local_id, std::string_view sale_local_id,
                                   std::string_view now) {
  TRY(db::execute(c, "Error vinculando cotización",
                  "UPDATE quotations SET statut = 'facturado', sale_local_id = ?1, updated_at = ?2 "
                  "WHERE local_id = ?3 AND deleted_at IS NULL",
                  sale_local_id, now, quotation_local_id));
  return {};
}

}  // namespace mq::quotations
