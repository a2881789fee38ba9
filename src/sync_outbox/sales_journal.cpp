/*
 * Decides whether a sale or payment event goes out with its local journal entry, goes out
 * unchanged, or is held back. The build step reads the company's accounting setting, the principal
 * entry and, for a sale, the inventory entry inside one savepoint, then adds them to a parsed copy
 * of the payload. The event in memory changes only after that savepoint is committed. Refusals
 * from the readers become the reason of a hold, and the savepoint must be closed before the hold
 * writes its reservation and retry.
 */
#include "sync_outbox/sales_journal.hpp"

#include <fmt/format.h>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_confirmation.hpp"
#include "sync_outbox/outbox_selection.hpp"

namespace mq::sync_outbox {
namespace {

// Mirrors the columns of the header query in read_local_journal_entry; only the reason may be
// absent.
struct JournalHeaderRow {
  std::string local_id;
  std::string date;
  std::string status;
  std::optional<std::string> error_reason;
};
constexpr auto json_record(const JournalHeaderRow*) { return json::record_of<JournalHeaderRow>("JournalHeaderRow"); }

constexpr std::string_view kJournalLogTarget = "sync";

// The length is compared first, so surrounding spaces make it fail. Folding touches only A to Z
// ('C' is 67, plus 32 gives 'c'), which keeps the result independent of the locale.
bool is_accounting_word(std::string_view text) {
  constexpr std::string_view kWord = "contabilidad";
  if (text.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (ch != kWord[i]) return false;
  }
  return true;
}

// A stored line: an account is an integer, amounts are numbers and the
// description is text.
struct JournalLineColumns {
  std::int64_t account_id = 0;
  double debit = 0;
  double credit = 0;
  std::string description;
};
constexpr auto json_record(const JournalLineColumns*) {
  return json::record_of<JournalLineColumns>("JournalLineColumns");
}

// Answers the lines in rowid order, so repeated reads of unchanged rows give the same sequence. An
// entry without lines gives an empty list, not an error; refusing that is left to
// read_local_journal_entry.
Result<std::vector<JournalLine>> read_journal_lines(db::Conn& c, std::string_view header_local_id) {
  auto st = c.prepare(
      "SELECT account_id, debit, credit, COALESCE(description, '') AS description FROM journal_entry_details_local\n"
      "WHERE journal_entry_local_id = ?1 ORDER BY rowid");
  if (!st.ok()) return db::db_error("No se pudieron preparar las líneas del asiento", st.error());
  st->bind(1, header_local_id);
  std::vector<JournalLine> lines;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error("No se pudieron consultar las líneas del asiento", row.error());
    if (!*row) break;
    // A line that does not fit is damaged, not a zero, and fails the read.
    auto line = db::read_current_record<JournalLineColumns>(*st);
    if (!line.ok()) return Error{"No se pudo leer una línea del asiento: " + line.error().message};
    // Filled by position: the order is that of JournalLine's members, not of the query's columns.
    lines.push_back(JournalLine{std::move(line->description), line->account_id, line->debit, line->credit, ""});
  }
  return lines;
}

// Leaves the optional empty, so it may be called when the savepoint never opened or is already
// closed.
void rollback_quietly(std::optional<db::Tx>& tx) {
  if (tx) tx->rollback().ignore("the dropped transaction rolls back what a failed rollback leaves");
  tx.reset();
}

}  // namespace

bool company_types_include_accounting(const json::Json& types) {
  if (!types.is_array()) return false;
  for (const auto& element : types) {
    if (element.is_string() && is_accounting_word(element.get_ref<const std::string&>())) return true;
  }
  return false;
}

Result<bool> company_accounting_enabled(db::Conn& c, std::int64_t empresa_id) {
  // NULL columns read as an empty object and an empty list, which together mean accounting is off.
  // Damaged text is different: it becomes an error, so that a broken configuration never lets a
  // sale leave without its entry.
  auto st = c.prepare(
      "SELECT COALESCE(global_permissions_json, '{}'), COALESCE(type_company_json, '[]') FROM companies "
      "WHERE remote_id=?1");
  if (!st.ok()) return db::db_error("No se pudo leer configuración contable de la empresa", st.error());
  st->bind(1, empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("No se pudo leer configuración contable de la empresa", row.error());
  if (!*row) return Error{"No está disponible la empresa del evento contable."};
  const std::string permissions_text = st->text(0);
  const std::string types_text = st->text(1);
  auto permissions = json::parse(permissions_text);
  if (!permissions.ok()) return Error{"Configuración de empresa ilegible; no se puede omitir contabilidad."};
  if (!permissions->is_object()) return Error{"Configuración de empresa inválida; se conserva el evento."};
  if (const auto flag = permissions->find("accounting_enabled"); flag != permissions->end()) {
    // Only true settles the question. False, null or an absent flag falls through to the company
    // types, so false beside ["Contabilidad"] still answers true.
    if (flag->is_boolean() && flag->get<bool>()) return true;
    if (!flag->is_null() && !flag->is_boolean()) {
      return Error{"Capacidad contable inválida; no se interpreta como desactivada."};
    }
  }
  auto types = json::parse(types_text);
  if (!types.ok()) return Error{"Tipo de empresa ilegible; no se interpreta como contabilidad desactivada."};
  if (types->is_null()) return false;
  // A single string is trimmed before the comparison, while list elements are not: " Contabilidad
  // " counts as a plain string but not inside an array.
  if (types->is_string()) return is_accounting_word(text::trim_unicode_space(types->get_ref<const std::string&>()));
  if (types->is_array()) return company_types_include_accounting(*types);
  return Error{"Tipo de empresa inválido; no se interpreta como contabilidad desactivada."};
}

Result<std::optional<LocalJournalEntry>> read_local_journal_entry(db::Conn& c, std::string_view transaction_local_id,
                                                                  std::string_view journal_type,
                                                                  std::int64_t empresa_id) {
  // Must come before the choice of ownership query below, whose second branch takes anything other
  // than "Pagos" for a sale.
  if (journal_type != "Pagos" && journal_type != "Ventas" && journal_type != "Ventas_Inventario") {
    return Error{"Tipo de asiento no soportado para sincronización."};
  }
  // For a payment, both the payment and the sale it belongs to must be the company's.
  const std::string_view owner_sql =
      journal_type == "Pagos"
          ? "SELECT EXISTS(SELECT 1 FROM payment_sales p JOIN sales s ON s.local_id=p.sale_local_id\n"
            "WHERE p.local_id=?1 AND p.empresa_id=?2 AND s.empresa_id=?2)"
          : "SELECT EXISTS(SELECT 1 FROM sales WHERE local_id=?1 AND empresa_id=?2)";
  const auto owned = TRY(db::query_value<bool>(c, "No se pudo verificar la empresa del asiento", owner_sql,
                                               transaction_local_id, empresa_id));
  // The header query below does not filter by company, so this check is what keeps another
  // company's entry out of the event.
  if (!owned.value_or(false)) return Error{"La transacción del asiento no pertenece a la empresa del evento."};
  // Only the newest entry counts, with rowid settling equal creation times. A newer "error" entry
  // therefore hides an older "ok" one.
  auto st = c.prepare(
      "SELECT local_id, date, status, error_reason FROM journal_entries_local\n"
      "WHERE transaction_local_id = ?1 AND transaction_type = ?2\n"
      "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  if (!st.ok()) return db::db_error("No se pudo leer la cabecera del asiento", st.error());
  st->bind(1, transaction_local_id).bind(2, journal_type);
  auto row = st->step();
  if (!row.ok()) return db::db_error("No se pudo leer la cabecera del asiento", row.error());
  if (!*row) return std::optional<LocalJournalEntry>{};
  auto header = db::read_current_record<JournalHeaderRow, db::ColumnKinds::Converted>(*st);
  if (!header.ok()) return db::db_error("No se pudo leer la cabecera del asiento", header.error());
  const std::string header_id = std::move(header->local_id);
  LocalJournalEntry entry{std::move(header->status), std::move(header->date), {}, std::move(header->error_reason)};
  // An entry in error returns before its lines are read, so lines stored for it are neither sent
  // nor able to fail the read.
  if (entry.status == "error") return std::optional<LocalJournalEntry>{std::move(entry)};
  if (entry.status != "ok") return Error{"Estado de asiento local inválido; no se enviará como correcto."};
  entry.lines = TRY(read_journal_lines(c, header_id));
  // An "ok" entry without lines is refused here, which makes the caller hold the event instead of
  // sending an empty booking.
  if (entry.lines.empty()) return Error{"Asiento local correcto sin líneas; requiere revisión, no un envío vacío."};
  return std::optional<LocalJournalEntry>{std::move(entry)};
}

Result<void> defer_outbox_event(db::Conn& c, const OutboxRow& event, std::string_view reason, std::string_view now) {
  // The lease runs from `now`; the clock stands in only when that text cannot be parsed.
  const std::string reserved_until = time::to_rfc3339(time::parse_rfc3339(now).value_or(time::now()) + kOutboxReservation);
  const auto reserved = TRY(reschedule_outbox_event(c, {event}, reserved_until, now));
  // Loops over the rows the reservation answered, not over the event passed in: when nothing was
  // reserved, no reason is written and the call succeeds. The same `reserved_until` text goes to
  // both calls, tying the confirmation to this reservation.
  for (const auto& row : reserved) TRY(confirm_local_event(c, row, reserved_until, reason, now));
  return success();
}

namespace {

// An entry in error, the principal's or else the inventory's, sends its reason.
struct JournalStatus {
  std::string status = "ok";
  std::optional<std::string> reason;
};

// The principal's error wins when both entries are in error, and the inventory's reason is then
// dropped. An absent inventory entry does not affect the status.
JournalStatus journal_status(const LocalJournalEntry& principal, const std::optional<LocalJournalEntry>& inventory) {
  JournalStatus s;
  if (principal.status == "error") {
    s.status = "error";
    s.reason = principal.error_reason;
  } else if (inventory && inventory->status == "error") {
    s.status = "error";
    s.reason = inventory->error_reason;
  }
  return s;
}

// Puts the entry in the payload's transaction and logs its outline.
void attach_journal_entry(json::Json& transaction, const OutboxRow& event, const LocalJournalEntry& principal,
                          const std::optional<LocalJournalEntry>& inventory, const JournalStatus& s) {
  const std::vector<JournalLine> no_lines;
  const auto& inventory_lines = inventory ? inventory->lines : no_lines;
  json::Json asiento = json::Json::object();
  asiento["status"] = s.status;
  // The key is written even without a reason, as null.
  asiento["error_reason"] = s.reason ? json::Json(*s.reason) : json::Json();
  asiento["date"] = principal.date;
  asiento["principal"] = journal_lines_described_json(principal.lines);
  asiento["inventario"] = journal_lines_described_json(inventory_lines);
  transaction["asiento"] = std::move(asiento);

  json::Json outline = json::Json::object();
  outline["principal"] = journal_lines_short_json(principal.lines);
  outline["inventario"] = journal_lines_short_json(inventory_lines);
  const std::string line = fmt::format(
      "Payload contable preparado event_id={} local_sale_id={} empresa_id={} status={} principal_lines={} "
      "inventory_lines={} error_reason={} structure={}",
      event.event_id, event.local_entity_id, event.empresa_id, s.status, principal.lines.size(),
      inventory_lines.size(), s.reason.value_or("none"), json::write_value(outline));
  // An entry in error is still sent with its status and reason; it only raises the log level.
  if (s.status == "error") {
    log::warn(kJournalLogTarget, line);
  } else {
    log::info(kJournalLogTarget, line);
  }
}

}  // namespace

Result<JournalDecision> build_sale_journal_payload(db::Conn& c, OutboxRow& event, std::string_view now) {
  const bool is_sale = event.type == "sale.created";
  // Other event types leave before any database work.
  if (!is_sale && event.type != "payment.created") return JournalDecision::Send;
  const std::string member = is_sale ? "sale" : "payment";

  // One read transaction, so the company, the ownership, the header and the
  // lines are read as one state.
  std::optional<db::Tx> tx;
  // Rolls back first: a reservation written inside the read savepoint would be undone with it.
  // After that, only a failure of the deferral itself leaves as an error; the reason ends up in
  // the event's row.
  auto hold = [&](std::string reason) -> Result<JournalDecision> {
    rollback_quietly(tx);
    TRY(defer_outbox_event(c, event, reason, now));
    return JournalDecision::Hold;
  };
  if (auto begun = db::savepoint_in(c, "sales_journal_read"); begun.ok()) {
    tx.emplace(std::move(begun).value());
  } else {
    return hold("No se pudo iniciar lectura contable: " + begun.error().message);
  }

  auto enabled = company_accounting_enabled(c, event.empresa_id);
  if (!enabled.ok()) return hold(enabled.error().message);
  if (!*enabled) {
    log::info(kJournalLogTarget, "Contabilidad deshabilitada para event_id={} empresa_id={}", event.event_id,
              event.empresa_id);
    // Nothing was written under the savepoint, so rolling back loses nothing.
    rollback_quietly(tx);
    return JournalDecision::Send;
  }
  auto principal = read_local_journal_entry(c, event.local_entity_id, is_sale ? "Ventas" : "Pagos", event.empresa_id);
  if (!principal.ok()) return hold(principal.error().message);
  std::optional<LocalJournalEntry> inventory;
  if (is_sale) {
    // A payment skips this read, so its inventory stays empty and the checks below depend on the
    // principal alone.
    auto read = read_local_journal_entry(c, event.local_entity_id, "Ventas_Inventario", event.empresa_id);
    if (!read.ok()) return hold(read.error().message);
    inventory = std::move(read).value();
  }
  // Both entries absent means no local accounting was recorded, and the event goes out with its
  // payload as it was. An inventory entry alone is inconsistent and is held just below.
  if (!*principal && !inventory) {
    log::warn(kJournalLogTarget,
              "Borrador contable local ausente event_id={} local_sale_id={} empresa_id={} fallback_cloud=true",
              event.event_id, event.local_entity_id, event.empresa_id);
    rollback_quietly(tx);
    return JournalDecision::Send;
  }
  if (!*principal) return hold("Asiento de inventario sin principal; se conserva el evento.");
  const JournalStatus status = journal_status(**principal, inventory);

  // Parsed only once there is an entry to add, so an event sent without one keeps its payload text
  // byte for byte.
  auto payload = json::parse(event.payload_json);
  if (!payload.ok()) return hold("Payload contable ilegible; no se enviará sin asiento.");
  // The entry goes inside the "sale" or "payment" object, so that member must exist and be an
  // object itself.
  if (!payload->is_object() || !payload->contains(member) || !(*payload)[member].is_object()) {
    return hold("Payload sin transacción contable válida.");
  }
  attach_journal_entry((*payload)[member], event, **principal, inventory, status);
  if (auto done = tx->commit("No se pudo cerrar lectura contable"); !done.ok()) {
    // Dropped here so that the hold below finds no open savepoint and goes straight to the
    // deferral.
    tx.reset();
    return hold(done.error().message);
  }
  tx.reset();
  // Assigned last, after the commit: an event that was held still has its original payload text.
  event.payload_json = json::write_value(*payload);
  return JournalDecision::Send;
}

}  // namespace mq::sync_outbox
