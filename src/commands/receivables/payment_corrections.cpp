// Payment corrections after the cloud's answer.
#include <array>
#include <string>

#include "commands/receivables/receivables.hpp"
#include "core/db/query.hpp"

namespace mq::receivables {

// An event of another type answers false before its code is looked at: "payment.created" with
// "FORBIDDEN" is no correction rejection.
bool is_payment_correction_rejection(std::string_view event_type, std::string_view code) {
  if (event_type != "payment.updated" && event_type != "payment.deleted") return false;
  // The size is part of the type: a nineteenth code does not compile until 18 is raised, while
  // taking one out without lowering it leaves an empty view at the end, which an empty `code`
  // would then match.
  static constexpr std::array<std::string_view, 18> kCorrectionCodes = {
      "FORBIDDEN",
      "PAYMENT_STALE",
      "SALE_NOT_FOUND",
      "PAYMENT_DELETED",
      "CASH_TURN_CLOSED",
      "CASH_TURN_FROZEN",
      "SALE_HAS_RETURNS",
      "PAYMENT_NOT_FOUND",
      "TRANSACTION_LOCKED",
      "MISSING_PAYMENT_REF",
      "PAYMENT_REF_MISMATCH",
      "PAYMENT_GATEWAY_LOCKED",
      "PAYMENT_METHOD_INVALID",
      "PAYMENT_AMOUNT_INVALID",
      "PAYMENT_CORRECTION_INVALID",
      "ACCOUNTING_PAYLOAD_REQUIRED",
      "PAYMENT_AMOUNT_EXCEEDS_BALANCE",
      "SALE_PLATFORM_COLLECTION_REQUIRES_WEB"};
  for (std::string_view listed : kCorrectionCodes) {
    if (code == listed) return true;
  }
  return false;
}

Result<void> clear_payment_correction_restore(db::Conn& c, std::int64_t empresa_id,
                                              std::string_view payment_local_id) {
  // Having no backup to delete is a success too, since a DELETE that matches no row is no error in
  // SQLite. The company in the condition keeps another company's backup out of reach.
  TRY(db::execute(c, "No se pudo limpiar el respaldo del asiento del abono",
                  "DELETE FROM payment_correction_restore WHERE payment_local_id = ?1 AND empresa_id = ?2",
                  std::string(payment_local_id), empresa_id));
  return success();
}

}  // namespace mq::receivables
