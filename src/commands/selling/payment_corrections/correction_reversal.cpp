// Payment corrections after the cloud's answer.
#include <algorithm>
#include <array>
#include <string>

#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"
#include "core/redact/redact.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/journal_lines.hpp"
#include "sync_outbox/push_answer.hpp"

namespace mq::payment_corrections {
namespace {

constexpr std::string_view kCorrectionLogTarget = "sync";

// Null means that the parent is not an object or the key is absent. A key holding JSON null still
// gives a pointer, so the typed readers below check the type as well.
const json::Json* correction_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> correction_integer(const json::Json& object, const char* key) {
  return sync_outbox::json_int64_member(object, key);
}

std::optional<double> correction_number(const json::Json& object, const char* key) {
  const json::Json* value = correction_member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::string> correction_text(const json::Json& object, const char* key) {
  const json::Json* value = correction_member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The payment as it stands in the database now, as opposed to the `before` and `changes` objects
// of the event.
struct CorrectedPayment {
  std::string sale_local_id;
  double montant = 0;
  bool deleted = false;
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const CorrectedPayment*) { return json::record_of<CorrectedPayment>("CorrectedPayment"); }

// Deleted rows are returned too, with a flag, because undoing a deletion has to find them. An
// empty value means that the company has no such payment.
Result<std::optional<CorrectedPayment>> read_corrected_payment(db::Conn& c, std::int64_t empresa_id,
                                                               const std::string& local_id) {
  auto st = c.prepare(
      "SELECT sale_local_id, montant, deleted_at IS NOT NULL AS deleted, payment_method_id, bank_account_id "
      "FROM payment_sales "
      "WHERE local_id = ?1 AND empresa_id = ?2");
  if (!st.ok()) return std::move(st).error();
  st->bind(1, local_id).bind(2, empresa_id);
  auto row = TRY(st->step());
  if (!row) return std::optional<CorrectedPayment>{};
  return std::optional<CorrectedPayment>{
      TRY((db::read_current_record<CorrectedPayment, db::ColumnKinds::Converted>(*st)))};
}

// Whether the row still shows the correction the event carried.
bool still_corrected(const CorrectedPayment& row, const json::Json* changes) {
  // An event without `changes` was a deletion, so the row shows it only while it is still deleted.
  // For an edit, a deleted row means that something else happened afterwards.
  if (changes == nullptr) return row.deleted;
  if (row.deleted) return false;
  const auto method = correction_integer(*changes, "payment_method_id");
  if (!method || *method != row.payment_method_id) return false;
  // Both sides are optional: two empty values are equal, while an empty one differs from any
  // account.
  if (row.bank_account_id != correction_integer(*changes, "bank_account_id")) return false;
  // Compared in cents so that tiny differences between doubles do not count as a later edit. An
  // event that carries no amount skips this test.
  if (const auto amount = correction_number(*changes, "montant");
      amount && money::to_cents(*amount) != money::to_cents(row.montant)) {
    return false;
  }
  return true;
}

// Puts back the journal entry saved before the correction. Having no backup is a success, and the
// current entry is then left alone.
Result<void> restore_payment_journal_entry(db::Conn& c, std::int64_t empresa_id, const std::string& payment_local_id) {
  const auto stored = TRY(db::query_value<std::string>(
      c, "No se pudo leer el respaldo del asiento del abono",
      "SELECT pagos_json FROM payment_correction_restore WHERE payment_local_id = ?1 AND empresa_id = ?2",
      payment_local_id, empresa_id));
  if (!stored) return success();
  auto backup = json::parse(*stored);
  if (!backup.ok()) return Error{"Respaldo del asiento ilegible: " + backup.error().message};
  // A null value stands in for a missing header. All four reads below then come back empty, and
  // the backup is refused as incomplete.
  static const json::Json kNone;
  const json::Json* header_value = correction_member(*backup, "header");
  const json::Json& header = header_value != nullptr ? *header_value : kNone;
  const auto local_id = correction_text(header, "local_id");
  const auto date = correction_text(header, "date");
  const auto status = correction_text(header, "status");
  const auto created_at = correction_text(header, "created_at");
  // Checked before the delete below, so an incomplete backup does not cost the payment its current
  // entry.
  if (!local_id || !date || !status || !created_at) return Error{"Respaldo del asiento incompleto."};
  // The corrected entry goes first, so that the payment does not end up with two entries once the
  // saved one is inserted under its own id.
  TRY(delete_payment_journal_entry(c, payment_local_id));
  TRY(db::execute(c, "No se pudo guardar el asiento del abono",
                  "INSERT INTO journal_entries_local (local_id, transaction_local_id, transaction_type, date, status, "
                  "error_reason, created_at) VALUES (?1, ?2, 'Pagos', ?3, ?4, ?5, ?6)",
                  *local_id, payment_local_id, *date, *status, correction_text(header, "error_reason"), *created_at));
  if (const json::Json* lines = correction_member(*backup, "lines"); lines != nullptr && lines->is_array()) {
    for (const auto& item : *lines) {
      const auto line = sync_outbox::journal_line_from_json(item);
      if (!line) continue;
      TRY(db::execute(c, "No se pudo guardar una línea del asiento del abono",
                      "INSERT INTO journal_entry_details_local (local_id, journal_entry_local_id, account_id, debit, "
                      "credit, description) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      line->local_id, *local_id, line->account_id, line->debit, line->credit, line->description));
    }
  }
  // The backup is dropped last, once the entry and its lines are written.
  return clear_payment_correction_restore(c, empresa_id, payment_local_id);
}

// Restores the payment row, then the sale's payment status, the store credit and the journal
// entry. `row` is read before the update and keeps the corrected values, which the later steps
// need to work out the difference.
Result<void> revert_in_savepoint(db::Conn& c, std::int64_t empresa_id, const json::Json& payload,
                                 std::string_view now) {
  const json::Json* payment = correction_member(payload, "payment");
  if (payment == nullptr) return success();
  const auto local_id = correction_text(*payment, "local_id");
  const json::Json* before = correction_member(*payment, "before");
  // A payload without a payment, its id or its earlier values gives nothing to restore, and this
  // counts as success.
  if (!local_id || before == nullptr) return success();
  const auto row = TRY(read_corrected_payment(c, empresa_id, *local_id));
  if (!row) return success();
  const json::Json* changes = correction_member(*payment, "changes");
  // If the payment was changed again after the event, writing the old values would overwrite that
  // newer change. This also makes a repeated call for a deletion harmless: the row is no longer
  // deleted, so nothing happens.
  if (!still_corrected(*row, changes)) {
    log::info(kCorrectionLogTarget, "Corrección rechazada sin nada que deshacer local_id={}", *local_id);
    return success();
  }
  // When the event does not carry the earlier amount, the current one is kept.
  const double restored = correction_number(*before, "montant").value_or(row->montant);
  // Clearing `deleted_at` brings a deleted payment back. For an edit it changes nothing, because a
  // deleted row was already turned away above.
  TRY(db::execute(c, "No se pudo restaurar el pago rechazado",
                  "UPDATE payment_sales SET payment_method_id = ?1, bank_account_id = ?2, montant = ?3, "
                  "change_amount = ?4, notes = ?5, nota_pago = ?6, deleted_at = NULL, updated_at = ?7 "
                  "WHERE local_id = ?8 AND empresa_id = ?9",
                  correction_integer(*before, "payment_method_id"), correction_integer(*before, "bank_account_id"),
                  restored, correction_number(*before, "change_amount").value_or(0.0),
                  correction_text(*before, "notes"), correction_text(*before, "nota_pago"), now, *local_id,
                  empresa_id));
  // A deleted payment counts as 0 in its sale. Undoing the deletion of a payment of 50 is a change
  // from 0 to 50, and undoing an edit from 80 to 50 is a change from 50 to 80.
  const money::Money put_back = TRY(payment_amount_change(row->deleted ? 0 : row->montant, restored));
  TRY(recompute_sale_payment_status(c, empresa_id, row->sale_local_id, put_back, now, DeletedSales::Included));
  // The store credit follows the payment back; a client who spent it
  // meanwhile leaves the correction as it is.
  const std::int64_t restored_method = correction_integer(*before, "payment_method_id").value_or(0);
  // The direction is the reverse of the event's: `before` is the corrected state and `after` the
  // restored one. An error here ends the whole reversal, including the row update above.
  TRY(move_payment_store_credit(c, PaymentHoldChange{.sale_local_id = row->sale_local_id,
                                                     .payment_local_id = *local_id,
                                                     .before = {row->payment_method_id, row->deleted ? 0 : row->montant},
                                                     .after = {restored_method, restored},
                                                     .empresa_id = empresa_id,
                                                     .user_id = 0,
                                                     .now = now}));
  return restore_payment_journal_entry(c, empresa_id, *local_id);
}

}  // namespace

// True only for the two correction events and an exact match with a listed code. `refusal_reason`
// holds the user's sentence for each of these codes.
bool is_payment_correction_rejection(std::string_view event_type, std::string_view code) {
  if (event_type != "payment.updated" && event_type != "payment.deleted") return false;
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

// The savepoint makes the reversal all or nothing within whatever the caller has open on the
// connection. Each early return leaves before the commit, so a half-restored payment is not kept.
Result<void> revert_payment_correction(db::Conn& c, std::int64_t empresa_id, std::string_view payload_json,
                                       std::string_view now) {
  auto tx = db::savepoint_in(c, "payment_correction_revert");
  if (!tx.ok()) return std::move(tx).error();
  auto payload = json::parse(payload_json);
  if (!payload.ok()) return Error{"Corrección ilegible: " + payload.error().message};
  TRY(revert_in_savepoint(c, empresa_id, *payload, now));
  return tx->commit("Error guardando la reversión de la corrección");
}

// Does not return an error: the outcome is told by the first word of the text. The notice query
// matches that word with the space after it, and `refusal_reason` takes the second word as the
// code, so "REVERTIDO PAYMENT_STALE: texto" must keep this shape.
std::string handle_payment_correction_rejection(db::Conn& c, std::int64_t empresa_id, std::string_view code,
                                                std::string_view message, std::string_view payload_json,
                                                std::string_view now) {
  auto reverted = revert_payment_correction(c, empresa_id, payload_json, now);
  // Also taken when there was nothing left to undo, since the reversal reports that as success.
  if (reverted.ok()) {
    log::warn(kCorrectionLogTarget, "Corrección de cobro rechazada por la nube ({}); cobro restaurado en este equipo",
              code);
    return "REVERTIDO " + std::string(code) + ": " + std::string(message);
  }
  // The error text is passed through redaction before it is logged. The returned text carries the
  // cloud's message and not this local error.
  log::error(kCorrectionLogTarget, "Corrección de cobro rechazada por la nube ({}) y no se pudo restaurar: {}", code,
             redact::redact_text(reverted.error().message));
  return "REVERSION_FALLIDA " + std::string(code) + ": " + std::string(message);
}

}  // namespace mq::payment_corrections
