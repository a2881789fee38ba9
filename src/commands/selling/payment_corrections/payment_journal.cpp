// The journal entry a sale payment owns ('Pagos'), copied aside before a
// correction deletes the payment so that a refused correction can put it
// back under the same ids. The copy never leaves this desktop.
#include "commands/selling/payment_corrections/payment_corrections.hpp"

#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_corrections {
namespace {

// One record serves both directions: it reads the row of the SELECT below and is encoded as
// "header" in the kept copy, so its fields, that column list and the stored JSON must change
// together.
struct PaymentJournalHeader {
  std::string local_id;
  std::string date;
  std::string status;
  // Read without COALESCE, so a NULL reason stays apart from an empty text.
  std::optional<std::string> error_reason;
  std::string created_at;
};
constexpr auto json_record(const PaymentJournalHeader*) {
  return json::record_of<PaymentJournalHeader>("PaymentJournalHeader");
}

struct PaymentJournalLine {
  std::string local_id;
  std::int64_t account_id = 0;
  double debit = 0;
  double credit = 0;
  std::string description;
};
constexpr auto json_record(const PaymentJournalLine*) {
  return json::record_of<PaymentJournalLine>("PaymentJournalLine");
}

// The newest entry of the payment, none without one.
Result<std::optional<PaymentJournalHeader>> load_journal_entry_of_payment(db::Conn& c,
                                                                          std::string_view payment_local_id) {
  // When two entries share the same created_at, the higher rowid wins: of rowids 7 and 9, 9 is
  // taken.
  auto header = db::read_record<PaymentJournalHeader, db::ColumnKinds::Converted>(
      c,
      "SELECT local_id, date, status, error_reason, created_at FROM journal_entries_local "
      "WHERE transaction_local_id = ?1 AND transaction_type = 'Pagos' ORDER BY created_at DESC, rowid DESC LIMIT 1",
      {std::string(payment_local_id)});
  if (!header.ok()) return Error{"No se pudo leer el asiento del abono: " + header.error().message};
  return header;
}

}  // namespace

// Must run before delete_payment_journal_entry, since it reads the very rows that one removes. It
// opens no transaction of its own, so the copy stands or falls with the caller's.
Result<bool> backup_payment_journal_entry(db::Conn& c, std::int64_t empresa_id, std::string_view payment_local_id,
                                          std::string_view now) {
  const auto header = TRY(load_journal_entry_of_payment(c, payment_local_id));
  if (!header) {
    // A copy left by an earlier correction would otherwise pass for the entry of a payment that
    // now has none.
    TRY(clear_payment_correction_restore(c, empresa_id, payment_local_id));
    return false;
  }
  // Rowid order keeps the lines in the copy as they were inserted. The description is a plain
  // string here, so a NULL one is read, and later kept, as empty text.
  auto lines = db::read_records<PaymentJournalLine, db::ColumnKinds::Converted>(
      c,
      "SELECT local_id, account_id, debit, credit, COALESCE(description, '') AS description "
      "FROM journal_entry_details_local WHERE journal_entry_local_id = ?1 ORDER BY rowid",
      {header->local_id});
  if (!lines.ok()) return Error{"No se pudo leer las líneas del asiento del abono: " + lines.error().message};
  json::Json backup = json::Json::object();
  backup["header"] = json::encode(*header);
  // Set before the loop so that an entry without lines is stored with an empty array and not
  // without the key.
  backup["lines"] = json::Json::array();
  for (const PaymentJournalLine& line : *lines) backup["lines"].push_back(json::encode(line));
  TRY(db::execute(c, "No se pudo guardar el respaldo del asiento del abono",
                  "INSERT OR REPLACE INTO payment_correction_restore (payment_local_id, empresa_id, pagos_json, "
                  "created_at) VALUES (?1, ?2, ?3, ?4)",
                  std::string(payment_local_id), empresa_id, json::write_value(backup), std::string(now)));
  return true;
}

Result<void> delete_payment_journal_entry(db::Conn& c, std::string_view payment_local_id) {
  const std::string payment(payment_local_id);
  // The lines go first because their DELETE finds them through the entry rows; with the entries
  // gone the subquery would match nothing and the lines would stay behind. A failure of the second
  // statement does not bring the lines back here: that is left to the caller's transaction.
  for (std::string_view sql :
       {"DELETE FROM journal_entry_details_local WHERE journal_entry_local_id IN (SELECT local_id FROM "
        "journal_entries_local WHERE transaction_local_id = ?1 AND transaction_type = 'Pagos')",
        "DELETE FROM journal_entries_local WHERE transaction_local_id = ?1 AND transaction_type = 'Pagos'"}) {
    TRY(db::execute(c, "No se pudo quitar el asiento del abono", sql, payment));
  }
  return success();
}

Result<void> clear_payment_correction_restore(db::Conn& c, std::int64_t empresa_id,
                                              std::string_view payment_local_id) {
  // Both the payment and the company must match, so a copy kept under another company is left
  // alone.
  TRY(db::execute(c, "No se pudo limpiar el respaldo del asiento del abono",
                  "DELETE FROM payment_correction_restore WHERE payment_local_id = ?1 AND empresa_id = ?2",
                  std::string(payment_local_id), empresa_id));
  return success();
}

}  // namespace mq::payment_corrections
