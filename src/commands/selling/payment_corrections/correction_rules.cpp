// Whether a sale payment may still be edited or deleted: ten refusals in a
// fixed order, the permission rule, and the readers behind them. What cannot
// be read refuses or fails; it never allows.
#include <fmt/format.h>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/selling/payment_corrections/operations.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_corrections {
namespace {

// Shared by the full eligibility check and by ensure_sale_not_platform_collected, so a seller
// reads the same sentence whichever of the two stops the correction first.
constexpr std::string_view kPlatformCollectedRefusal = "Esta venta la cobró PedidosYa y no se puede anular aquí.";

sales::PaymentCorrectionBlock correction_block(std::string_view code, std::string message) {
  return sales::PaymentCorrectionBlock{std::string(code), std::move(message)};
}

// A column that is NULL, empty or only whitespace counts as not filled. A box_id of two spaces
// therefore means no box, and a blank payment_group does not make a payment grouped.
bool filled_text(const std::optional<std::string>& text) {
  return text && !text::trim_unicode_space(*text).empty();
}

// Stored states are compared through this, so " anulada nc " matches "ANULADA NC". Only the ends
// are trimmed: a doubled space inside a state still makes it a different state.
std::string upper_trimmed(std::string_view text) { return text::ascii_upper(text::trim_unicode_space(text)); }

// Holds only what the sales row itself can tell. The cancellation flag and the returns come from
// other tables and are added in load_sale_correction_facts. The text fields can be plain strings
// because the SELECT replaces NULL with '' or '00'.
struct SaleFactsRow {
  double grand_total = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  std::string sri_state;
  std::string receipt_type;
  bool deleted = false;
};
constexpr auto json_record(const SaleFactsRow*) { return json::record_of<SaleFactsRow>("SaleFactsRow"); }

// The fields stay optional so that a NULL column reaches the evidence check as absent and not as 0
// or an empty text.
struct SaleEvidenceRow {
  std::optional<std::int64_t> sri_transmit_uncertain;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::int64_t> sri_secuencial_reserved;
  std::optional<std::string> clave_acceso;
};
constexpr auto json_record(const SaleEvidenceRow*) { return json::record_of<SaleEvidenceRow>("SaleEvidenceRow"); }

// Whether the sale's fiscal document may be at the SRI; a failed read says
// it may.
Result<bool> sale_fiscal_in_progress(const RequestCtx& ctx, db::Conn& c, const SalePaymentRecord& payment,
                                     const SaleCorrectionFacts& facts) {
  // A sale gone or not fitting its reader counts as in progress, the safe
  // side; a failed read refuses.
  constexpr std::string_view kContext = "Error leyendo el comprobante de la venta";
  // The four signs below run from stored evidence to the plain state text, and the first that
  // holds ends the check. An error from a read travels to the caller as an error, so no correction
  // goes ahead on a sale whose evidence could not be read.
  auto st = c.prepare(
      "SELECT sri_transmit_uncertain, sri_secuencial, sri_secuencial_reserved, clave_acceso FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, payment.sale_local_id).bind(2, payment.empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return true;
  auto sale = db::read_current_record<SaleEvidenceRow, db::ColumnKinds::Converted>(*st);
  if (!sale.ok()) return true;
  fe_numbering::SriEvidence evidence;
  evidence.transmit_uncertain = sale->sri_transmit_uncertain;
  evidence.secuencial = sale->sri_secuencial;
  evidence.secuencial_reserved = sale->sri_secuencial_reserved;
  evidence.clave_acceso = std::move(sale->clave_acceso);
  // The state comes from the facts already loaded, not from this query, so the evidence check and
  // the state comparisons below judge the same value.
  evidence.sri_state = facts.sri_state;
  if (fe_numbering::sri_state_needs_check(evidence, false)) return true;
  const std::string state = upper_trimmed(facts.sri_state);
  // A refused or failed state does not settle the matter while an access key is stored: "DEVUELTA"
  // with a key counts as in progress, while "DEVUELTA" with a blank key goes on to the next two
  // checks.
  if (filled_text(evidence.clave_acceso) && (state == "NO AUTORIZADO" || state == "DEVUELTA" || state == "ERROR")) {
    return true;
  }
  // An attempt marker counts even when the sale row shows nothing. TRY keeps a failed lookup from
  // being taken for "no marker".
  if (TRY(fe_numbering::invoice_attempt_marker_exists(ctx, c, payment.sale_local_id))) return true;
  return sri_state_in_progress(facts.sri_state, facts.receipt_type);
}

// The box rule: a box that takes no more money keeps every figure it
// counted of the payment (cash, card, transfer, credit); only an edit that
// leaves method and amount as they were may touch it.
Result<bool> closed_box_refuses(db::Conn& c, const SalePaymentRecord& payment, CorrectionKind kind,
                                std::optional<std::int64_t> new_method_id, std::optional<double> new_amount) {
  // A payment tied to no box was counted in none, so the rule does not apply to it.
  if (!filled_text(payment.box_id)) return false;
  if (!TRY(cash_register::box_closed_or_counted(c, payment.empresa_id, *payment.box_id))) return false;
  // Deleting takes the whole amount out of a box already counted, so no new method or amount could
  // make it acceptable.
  if (kind == CorrectionKind::Delete) return true;
  // Both new values must be given and equal to the stored ones. A caller that passes nullopt asks
  // about edits in general and gets a refusal here. Amounts are compared in cents, so 0.1 + 0.2
  // against a stored 0.3 is 30 against 30 and not a change.
  const bool unchanged = new_method_id && *new_method_id == payment.payment_method_id && new_amount &&
                         money::to_cents(*new_amount) == money::to_cents(payment.montant);
  return !unchanged;
}

}  // namespace

// Deleted payments are returned too, with deleted_at filled, so that the eligibility check can
// answer PAYMENT_DELETED. A payment of another company gives the same NotFound as one that does
// not exist.
Result<SalePaymentRecord> load_sale_payment(db::Conn& c, std::string_view payment_local_id, std::int64_t empresa_id) {
  auto row = db::read_record<SalePaymentRecord, db::ColumnKinds::Converted>(
      c,
      "SELECT local_id, sale_local_id, remote_id, empresa_id, user_id, date, payment_method_id, bank_account_id, "
      "montant, change_amount, notes, nota_pago, payment_group, payphone_client_transaction_id, box_id, deleted_at "
      "FROM payment_sales WHERE local_id = ?1 AND empresa_id = ?2",
      {std::string(payment_local_id), empresa_id});
  if (!row.ok()) return Error{"No se pudo leer el pago: " + row.error().message};
  if (!*row) return Error{"El pago no existe en esta empresa.", ErrorKind::NotFound};
  return std::move(**row);
}

// Three outcomes must be kept apart: an error when a read fails, an empty optional when the
// company has no such sale, and the facts otherwise. A deleted sale still yields facts, with
// deleted set, and callers have to test that flag themselves.
Result<std::optional<SaleCorrectionFacts>> load_sale_correction_facts(db::Conn& c, std::string_view sale_local_id,
                                                                      std::int64_t empresa_id) {
  constexpr std::string_view kContext = "Error leyendo la venta del cobro";
  const std::string sale(sale_local_id);
  auto row = db::read_record<SaleFactsRow, db::ColumnKinds::Converted>(
      c,
      "SELECT grand_total, paid_amount, COALESCE(retention_amount, 0) AS retention_amount, "
      "COALESCE(sri_state, '') AS sri_state, COALESCE(receipt_type, '00') AS receipt_type, "
      "deleted_at IS NOT NULL AS deleted FROM sales WHERE local_id = ?1 AND empresa_id = ?2",
      {sale, empresa_id});
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::optional<SaleCorrectionFacts>{};
  SaleCorrectionFacts facts;
  facts.grand_total = (*row)->grand_total;
  facts.paid_amount = (*row)->paid_amount;
  facts.retention_amount = (*row)->retention_amount;
  facts.sri_state = std::move((*row)->sri_state);
  facts.receipt_type = std::move((*row)->receipt_type);
  facts.deleted = (*row)->deleted;
  // A cancellation is recognised by its sale.cancelled event, whatever the sales row says. One
  // such event for the sale is enough, and its own status is not looked at.
  facts.cancelled = TRY(db::query_exists(
      c, "Error leyendo la anulación de la venta",
      "SELECT 1 FROM sync_events WHERE empresa_id = ?1 AND local_entity_id = ?2 AND type = 'sale.cancelled'",
      empresa_id, sale));
  constexpr std::string_view kReturnsContext = "Error leyendo las devoluciones de la venta";
  // Returns are added up in whole cents inside the query: 10.10 and 5.05 give 1010 + 505 = 1515,
  // read back as 15.15. SUM over no rows is NULL, so COALESCE makes a sale without returns a count
  // of 0 and a total of 0.
  auto returns = c.prepare(
      "SELECT COUNT(*), COALESCE(SUM(money_cents(grand_total)), 0) FROM sale_returns_local "
      "WHERE sale_local_id = ?1 AND empresa_id = ?2");
  if (!returns.ok()) return db::db_error(kReturnsContext, returns.error());
  returns->bind(1, sale).bind(2, empresa_id);
  const auto step = returns->step();
  if (!step.ok()) return db::db_error(kReturnsContext, step.error());
  if (*step) {
    facts.returns_count = returns->int64(0);
    facts.returns_total = money::from_cents(returns->int64(1));
  }
  return std::optional<SaleCorrectionFacts>{std::move(facts)};
}

// An empty optional allows the correction, a block refuses it with a code and a message, and an
// error means the rules could not be judged. The first rule that matches decides what the user
// reads: a deleted payment of an annulled sale reports SALE_ANNULLED, not PAYMENT_DELETED. Moving
// a rule changes the reported code even when the correction stays refused.
Result<std::optional<sales::PaymentCorrectionBlock>> payment_correction_eligibility(
    const RequestCtx& ctx, db::Conn& c, const SalePaymentRecord& payment, CorrectionKind kind,
    std::optional<std::int64_t> new_method_id, std::optional<double> new_amount) {
  const auto facts = TRY(load_sale_correction_facts(c, payment.sale_local_id, payment.empresa_id));
  if (!facts) return correction_block("SALE_NOT_FOUND", "La venta de este cobro no está disponible.");
  const std::string state = upper_trimmed(facts->sri_state);
  // Any one of the four signs is enough, since a sale may carry the annulled state without being
  // deleted or having a cancellation event.
  if (facts->deleted || facts->cancelled || state == "ANULADA" || state == "ANULADA NC") {
    return correction_block("SALE_ANNULLED", "La venta está anulada; su cobro ya no se puede corregir.");
  }
  // This call answers with an error both when it refuses and when it cannot read. A Database error
  // is passed on as a failure; any other kind becomes a block whose text is the error's own
  // message. Without the split, a failed read would be shown as a platform sale.
  if (auto origin = sales::load_sale_origin(ctx, c, payment.sale_local_id, kPlatformCollectedRefusal);
      !origin.ok()) {
    if (origin.error().kind == ErrorKind::Database) return origin.error();
    return correction_block("SALE_PLATFORM_COLLECTION_REQUIRES_WEB", origin.error().message);
  }
  if (payment.deleted_at) return correction_block("PAYMENT_DELETED", "El pago ya fue eliminado.");
  if (filled_text(payment.payment_group)) {
    return correction_block("PAYMENT_GROUPED", "Este pago pertenece a un cobro agrupado; anúlalo completo.");
  }
  if (filled_text(payment.payphone_client_transaction_id)) {
    return correction_block("PAYMENT_GATEWAY_LOCKED",
                            "Este pago se cobró con pasarela; gestiona la devolución con la pasarela.");
  }
  // The facts loaded above are handed on, so the fiscal check uses the same state and receipt type
  // as the annulled check.
  if (TRY(sale_fiscal_in_progress(ctx, c, payment, *facts))) {
    return correction_block("SALE_SRI_IN_PROGRESS",
                            "El comprobante pudo llegar al SRI. Consulta su estado antes de corregir el cobro.");
  }
  if (facts->returns_count > 0) {
    return correction_block("SALE_HAS_RETURNS", "La venta tiene devoluciones; su cobro no se puede corregir.");
  }
  // The only rule that looks at the kind and the new values. Two calls for the same payment that
  // differ only in those arguments can therefore differ only here, which correction_of relies on
  // for note_only.
  if (TRY(closed_box_refuses(c, payment, kind, new_method_id, new_amount))) {
    return correction_block("CASH_TURN_CLOSED", std::string(cash_register::kCountedCashRefusal));
  }
  return std::optional<sales::PaymentCorrectionBlock>{};
}

// The early gate that run_correction applies before it opens a transaction. It covers only the
// sale, not the payment, and answers with plain errors instead of coded blocks. The complete rules
// still run later inside the transaction.
Result<void> ensure_sale_not_platform_collected(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id,
                                                std::string_view sale_local_id) {
  const auto facts = TRY(load_sale_correction_facts(c, sale_local_id, empresa_id));
  if (!facts) return Error{"La venta de este cobro no está disponible."};
  if (facts->deleted || facts->cancelled) return Error{"La venta está anulada; su cobro ya no se puede corregir."};
  return sales::load_sale_origin(ctx, c, sale_local_id, kPlatformCollectedRefusal);
}

// Returns the acting user's id along with the verdict, because the callers need it for the store
// credit movement and should not read the session twice.
Result<std::int64_t> ensure_payment_correction_permission(const RequestCtx& ctx, db::Conn& c,
                                                          std::int64_t payment_user_id, CorrectionKind kind) {
  const char* permission = kind == CorrectionKind::Delete ? "payment_sales_delete" : "payment_sales_edit";
  if (!TRY(has_permission(ctx, c, permission))) return Error{"No tienes permiso para corregir pagos."};
  const std::int64_t acting_user = TRY(read_current_user_id(ctx, c));
  // Someone else's payment also needs record_view: user 9 correcting a payment of user 7 is asked
  // for it, user 7 is not. A payment whose user id is 0 skips this test, so the edit or delete
  // permission alone is enough for it.
  if (payment_user_id != 0 && payment_user_id != acting_user && !TRY(has_permission(ctx, c, "record_view"))) {
    return Error{"Solo puedes corregir tus propios pagos."};
  }
  return acting_user;
}

// The kind comes back lowercase and trimmed, ready for direct comparison. An unknown method or a
// NULL type gives an empty text, which matches none of the kinds named in these rules; only a
// failed read is an error.
Result<std::string> payment_method_kind(db::Conn& c, std::int64_t payment_method_id) {
  const auto kind = TRY(db::query_value<std::string>(
      c, "Error leyendo el método de pago",
      "SELECT LOWER(TRIM(COALESCE(tipo_pago, ''))) FROM payment_methods_local WHERE remote_id = ?1",
      payment_method_id));
  return kind.value_or("");
}

// Both spellings occur as kinds and count alike. A method that is not found is not cash.
Result<bool> is_cash_payment_method(db::Conn& c, std::int64_t payment_method_id) {
  const std::string kind = TRY(payment_method_kind(c, payment_method_id));
  return kind == "cash" || kind == "efectivo";
}

// Folds case and outer spaces itself, so it also takes a kind that did not pass through
// payment_method_kind. The underscore and the spaced spelling are both accepted.
bool is_store_credit_kind(std::string_view kind) {
  const std::string folded = text::ascii_lower(text::trim_unicode_space(kind));
  return folded == "saldo_favor" || folded == "saldo a favor";
}

// The first three states count whatever the receipt type. "PENDIENTE" depends on it: with "01" the
// sale is in progress, with "00" it is not. A sale whose receipt type is NULL was loaded as "00",
// so its pending state does not block.
bool sri_state_in_progress(std::string_view sri_state, std::string_view receipt_type) {
  const std::string state = upper_trimmed(sri_state);
  if (state == "RECIBIDA" || state == "EN PROCESO" || state == "PROCESANDOSE") return true;
  return state == "PENDIENTE" && text::trim_unicode_space(receipt_type) != "00";
}

namespace {

// Answers for one payment what the screen may offer. The edit is judged first without values,
// which asks whether method and amount may change at all.
Result<sales::PaymentCorrection> correction_of(const RequestCtx& ctx, db::Conn& c, std::string_view payment_local_id,
                                               std::int64_t empresa_id) {
  const SalePaymentRecord payment = TRY(load_sale_payment(c, payment_local_id, empresa_id));
  sales::PaymentCorrection correction;
  correction.edit = TRY(payment_correction_eligibility(ctx, c, payment, CorrectionKind::Edit, std::nullopt, std::nullopt));
  if (correction.edit) {
    // When that is refused, the payment's own method and amount are tried as the new ones. In a
    // closed box, a payment of 20.00 kept at 20.00 with the same method passes, so note_only is
    // true. A grouped payment is refused both times, so note_only is false.
    correction.note_only = !TRY(payment_correction_eligibility(ctx, c, payment, CorrectionKind::Edit,
                                                               payment.payment_method_id, payment.montant));
  }
  correction.delete_ =
      TRY(payment_correction_eligibility(ctx, c, payment, CorrectionKind::Delete, std::nullopt, std::nullopt));
  return correction;
}

}  // namespace

// Fills the rows in place and stops at the first failure. The rows before it already carry their
// correction by then, so a caller that gets an error should not use the list.
Result<void> payment_correction_info(const RequestCtx& ctx, db::Conn& c,
                                     std::vector<sales::SaleDetailPayment>& payments) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A payment whose context cannot be read refuses the list: shown as freely
  // correctable it would invite a correction the rules would refuse.
  for (sales::SaleDetailPayment& row : payments) row.correction = TRY(correction_of(ctx, c, row.local_id, empresa_id));
  return success();
}

}  // namespace mq::payment_corrections
