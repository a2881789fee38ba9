// The correction rules of a sale payment, which the listing answers and the
// edit and the delete apply again before they write. Everything reads on the
// caller's locked connection. Private to the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/payment_corrections/records.hpp"
#include "commands/selling/sales/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::payment_corrections {

enum class CorrectionKind { Edit, Delete };

// The payment of the company, deleted or not. "El pago no existe en esta
// empresa." without a row; "No se pudo leer el pago: …" on a failed read.
Result<SalePaymentRecord> load_sale_payment(db::Conn& c, std::string_view payment_local_id, std::int64_t empresa_id);

// The sale of the company, deleted or not, with its cancel marker and
// returns; none without a row. A failed read is an error.
Result<std::optional<SaleCorrectionFacts>> load_sale_correction_facts(db::Conn& c, std::string_view sale_local_id,
                                                                      std::int64_t empresa_id);

// None when the correction is allowed, else the first refusal in the fixed
// order. An edit passes the requested method and the amount in cents. A
// failed read of the sale or a method is an error; the fiscal and box reads
// refuse instead.
Result<std::optional<sales::PaymentCorrectionBlock>> payment_correction_eligibility(
    const RequestCtx& ctx, db::Conn& c, const SalePaymentRecord& payment, CorrectionKind kind,
    std::optional<std::int64_t> new_method_id, std::optional<double> new_amount);

// The acting user when the caller may make the correction: the edit or the
// delete permission, and "record_view" for another user's payment.
Result<std::int64_t> ensure_payment_correction_permission(const RequestCtx& ctx, db::Conn& c,
                                                          std::int64_t payment_user_id, CorrectionKind kind);

// The light guard before a correction's transaction: the company's sale, not
// deleted nor cancelled, not collected by PedidosYa.
Result<void> ensure_sale_not_platform_collected(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id,
                                                std::string_view sale_local_id);

// The method's `tipo_pago`, trimmed and lower-cased; empty when unknown.
Result<std::string> payment_method_kind(db::Conn& c, std::int64_t payment_method_id);
Result<bool> is_cash_payment_method(db::Conn& c, std::int64_t payment_method_id);
bool is_store_credit_kind(std::string_view kind);
bool sri_state_in_progress(std::string_view sri_state, std::string_view receipt_type);

// Copies the payment's newest journal entry aside (replacing an older copy);
// without an entry removes any older copy and answers false.
Result<bool> backup_payment_journal_entry(db::Conn& c, std::int64_t empresa_id, std::string_view payment_local_id,
                                          std::string_view now);

// The company's 20 newest refused corrections that are still to be seen.
Result<std::vector<PaymentCorrectionNotice>> get_payment_correction_notices(const RequestCtx& ctx, db::Database& db);
// Marks one as seen; nothing is undone. An id that is no notice succeeds.
Result<void> dismiss_payment_correction_notice(const RequestCtx& ctx, db::Database& db, std::string event_id);

Result<SalePaymentCorrectionResult> delete_sale_payment(const RequestCtx& ctx, db::Database& db,
                                                        std::string payment_local_id);
Result<SalePaymentCorrectionResult> update_sale_payment(const RequestCtx& ctx, db::Database& db,
                                                        UpdateSalePaymentRequest request);

}  // namespace mq::payment_corrections
