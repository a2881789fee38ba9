// The invoice queue's bracket of one automatic attempt, the retry scheduler
// and the stop.
#include "commands/fiscal/fiscal_run/queue_bracket.hpp"

#include <fmt/format.h>

#include <chrono>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fiscal_run {

namespace {

// Field names match the column aliases selected in begin_fiscal_queue_attempt. Only attempts is
// not optional, since its query turns NULL into 0.
struct FiscalQueueColumns {
  std::int64_t attempts = 0;
  std::optional<std::string> first_attempt_at;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> infofactura;
};
// The unnamed pointer carries no data; its type selects this overload when a row is read into
// FiscalQueueColumns.
constexpr auto json_record(const FiscalQueueColumns*) {
  return json::record_of<FiscalQueueColumns>("FiscalQueueColumns");
}

using std::chrono::seconds;

// Used when no request went out: by schedule_fiscal_retry, and by finish_fiscal_queue_attempt for
// an unsent attempt.
constexpr seconds kUnsentRetry{1800};
// The same limit is written as a literal in the SQL of schedule_fiscal_retry (< 10) and in the
// begin and finish tests (> 9, <= 9), so all of them have to change together.
constexpr std::int64_t kAttemptLimit = 10;

// The back-off after counted attempt n; none from the tenth on.
std::optional<seconds> automatic_attempt_delay(std::int64_t n) {
  // Waits double from 30 minutes at attempt 1 to 8 hours at attempt 5, then stay at 24 hours for
  // attempts 6 to 9. Zero or a negative count also gets 30 minutes.
  if (n < 2) return seconds{1800};
  if (n == 2) return seconds{3600};
  if (n == 3) return seconds{7200};
  if (n == 4) return seconds{14400};
  if (n == 5) return seconds{28800};
  if (n < kAttemptLimit) return seconds{86400};
  return std::nullopt;
}

std::string time_after(time::TimePoint now, seconds delay) { return time::to_rfc3339(now + delay); }

// Marker "1" and no next attempt; inside the caller's transaction when there is one.
Result<void> write_auto_stop(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The marker and the cleared time go in together: an error before the commit leaves neither.
  // finish_fiscal_queue_attempt calls this with its own savepoint open, so this one nests there.
  auto tx = TRY(g.savepoint("fiscal_auto_stop"));
  TRY(fiscal_receipts::write_queue_marker(c, fiscal_receipts::auto_stop_key(empresa_id, table, local_id), "1",
                                          time::now_rfc3339()));
  const std::string clear =
      fmt::format("UPDATE {} SET sri_next_attempt_at = NULL WHERE local_id = ?1 AND empresa_id = ?2",
                  fiscal_receipts::fiscal_table_sql(table));
  TRY(db::execute(c, "Error guardando la detención automática del comprobante", clear, local_id, empresa_id));
  TRY(tx.commit("Error guardando la pausa de la cola de facturación"));
  return success();
}

}  // namespace

Result<void> schedule_fiscal_retry(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                   std::string_view local_id) {
  // The company is part of both the row filter and the stop marker's key, so it is read before
  // either is built.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const time::TimePoint now = time::now();
  // The program's clock, not SQLite's, decides what has passed.
  const std::string update = fmt::format(
      "UPDATE {} SET sri_next_attempt_at = ?3 WHERE local_id = ?1 AND empresa_id = ?2 AND sri_state = 'PENDIENTE' "
      "AND COALESCE(sri_attempts,0) < 10 AND NOT EXISTS(SELECT 1 FROM app_meta WHERE key = ?4) "
      "AND (sri_next_attempt_at IS NULL OR julianday(sri_next_attempt_at) IS NULL "
      "OR julianday(sri_next_attempt_at) <= julianday(?5))",
      fiscal_receipts::fiscal_table_sql(table));
  TRY(db::execute(
      c, "Error programando el reintento del comprobante", update, local_id, empresa_id, time_after(now, kUnsentRetry),
      fiscal_receipts::auto_stop_key(empresa_id, table, local_id), time::to_rfc3339(now)));
  return success();
}

Result<json::Json> skip_automatic_emission(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                           std::string_view local_id, bool ran_here, Result<json::Json> result) {
  // An attempt that ran here has its schedule handled by the begin and finish bracket, and an
  // error must reach the caller as it is. Only a successful result from a run that did not happen
  // here is replaced by the auto_skipped answer.
  if (ran_here || !result.ok()) return result;
  TRY(schedule_fiscal_retry(ctx, c, table, local_id));
  return json::Json{{"auto_skipped", true}};
}

// The returned snapshot holds the values from before the count, and the caller has to hand it to
// finish_fiscal_queue_attempt, which cannot rebuild them from the row.
Result<FiscalQueueSnapshot> begin_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                                       std::string_view local_id) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Reading the old values, counting the attempt and writing the markers share this savepoint, so
  // a failure at any step leaves the attempt uncounted.
  auto tx = TRY(g.savepoint("fiscal_queue_begin"));
  FiscalQueueSnapshot snapshot;
  {
    auto st = c.prepare(fmt::format("SELECT COALESCE(sri_attempts,0) AS attempts, sri_first_attempt_at AS "
                                    "first_attempt_at, sri_next_attempt_at AS next_attempt_at, infofactura "
                                    "FROM {} WHERE local_id = ?1",
                                    fiscal_receipts::fiscal_table_sql(table)));
    if (!st.ok()) return std::move(st).error();
    st->bind(1, local_id);
    // No such document: the call ends before anything is written.
    if (!TRY(st->step())) return db::no_rows_error();
    auto row = TRY((db::read_current_record<FiscalQueueColumns, db::ColumnKinds::Converted>(*st)));
    snapshot = {row.attempts, std::move(row.first_attempt_at), std::move(row.next_attempt_at),
                std::move(row.infofactura)};
  }
  const time::TimePoint now = time::now();
  // With 2 attempts stored, n is 3 and the next time is two hours ahead. With 9 stored, n is 10,
  // there is no delay, and next is written as NULL.
  const std::int64_t n = snapshot.attempts + 1;
  const auto delay = automatic_attempt_delay(n);
  const std::optional<std::string> next = delay ? std::optional<std::string>{time_after(now, *delay)} : std::nullopt;
  const std::string now_text = time::to_rfc3339(now);
  // COALESCE keeps the time of the very first attempt; later attempts change only the count and
  // the next time.
  const std::string update = fmt::format(
      "UPDATE {} SET sri_attempts = ?2, sri_first_attempt_at = COALESCE(sri_first_attempt_at, ?3), "
      "sri_next_attempt_at = ?4 WHERE local_id = ?1 AND empresa_id = ?5",
      fiscal_receipts::fiscal_table_sql(table));
  TRY(db::execute(c, "Error registrando el intento de emisión", update, local_id, n, now_text, next, empresa_id));
  TRY(fiscal_receipts::write_queue_marker(c, fiscal_receipts::queue_phase_key(empresa_id, table, local_id), "1",
                                          now_text));
  TRY(db::execute(c, "Error borrando la marca de la cola de emisión", "DELETE FROM app_meta WHERE key = ?1",
                  fiscal_receipts::queue_seed_key(empresa_id, table, local_id)));
  // Reached together with the empty back-off: from the tenth attempt the document has no next time
  // and carries a stop marker, whose value "attempt_limit" differs from the "1" of
  // write_auto_stop.
  if (n > 9) {
    TRY(fiscal_receipts::write_queue_marker(c, fiscal_receipts::auto_stop_key(empresa_id, table, local_id),
                                            "attempt_limit", now_text));
  }
  TRY(tx.commit("Error guardando el intento de la cola de facturación"));
  return snapshot;
}

Result<void> finish_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                         std::string_view local_id, const FiscalQueueSnapshot& snapshot,
                                         const Result<json::Json>& result, bool request_sent) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  bool offline = false;
  bool definitive = false;
  // A lost connection can arrive as a successful result whose answer says CONNECT_FAILED, or as an
  // error text, so both forms are tested. Only an error can be definitive.
  if (result.ok()) {
    offline = is_connect_failed_answer(result.value());
  } else {
    offline = is_offline_text(result.error().message);
    definitive = is_definitive_fiscal_error(result.error().message);
  }
  auto tx = TRY(g.savepoint("fiscal_queue_finish"));
  // Any one of the three undoes the count, so an unsent request costs no attempt even when its
  // result is a success.
  if (offline || !request_sent || definitive) {
    const time::TimePoint now = time::now();
    // An unsent attempt waits 30 minutes from now. One that was sent but lost its connection goes
    // back to its earlier schedule. A definitive refusal also takes the earlier time here, but
    // write_auto_stop clears it below.
    const std::optional<std::string> next = request_sent || definitive
                                                ? snapshot.next_attempt_at
                                                : std::optional<std::string>{time_after(now, kUnsentRetry)};
    // infofactura is put back too, although begin does not write it, so a change made to it during
    // the attempt is undone with the count.
    const std::string restore = fmt::format(
        "UPDATE {} SET sri_attempts = ?2, sri_first_attempt_at = ?3, sri_next_attempt_at = ?4, infofactura = ?6 "
        "WHERE local_id = ?1 AND empresa_id = ?5",
        fiscal_receipts::fiscal_table_sql(table));
    TRY(db::execute(
        c, "Error restaurando el intento de emisión",
        restore, local_id, snapshot.attempts, snapshot.first_attempt_at, next, empresa_id,
        snapshot.infofactura));
    // Removes the stop marker that begin wrote if this was the tenth attempt: a snapshot of 9
    // means the count is back under the limit. With 10 or more already stored, the marker stays.
    if (snapshot.attempts <= 9) {
      TRY(db::execute(
          c, "Error borrando la detención automática del comprobante", "DELETE FROM app_meta WHERE key = ?1",
          fiscal_receipts::auto_stop_key(empresa_id, table, local_id)));
    }
    // Must follow the deletion above, which would otherwise remove the marker written here.
    if (definitive) TRY(write_auto_stop(ctx, g, table, local_id));
    TRY(tx.commit("Error guardando el resultado de la cola de facturación"));
    return success();
  }
  const auto state = TRY(db::query_value<std::string>(
      c, "Error leyendo el estado SRI del comprobante",
      fmt::format("SELECT COALESCE(sri_state,'') FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
                         fiscal_receipts::fiscal_table_sql(table)),
      local_id, empresa_id));
  // Still pending after a real attempt: the count and back-off stored by begin stand. Nothing was
  // written since the savepoint opened, so there is nothing to commit. A NULL state reads as empty
  // text and counts as having left PENDIENTE.
  if (state.value_or("") == "PENDIENTE") return success();
  TRY(fiscal_receipts::reset_fiscal_queue_markers(ctx, c, table, local_id));
  TRY(tx.commit("Error guardando el resultado de la cola de facturación"));
  return success();
}

Result<void> stop_automatic_emission(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                     std::string_view local_id) {
  return write_auto_stop(ctx, g, table, local_id);
}

// Matches the user-facing Spanish text byte for byte, accents and case included, so rewording
// those messages changes which attempts finish_fiscal_queue_attempt gives back.
bool is_offline_text(std::string_view text) {
  return text.starts_with("Sin conexión") || text.find("conexión a internet") != std::string_view::npos;
}

bool is_connect_failed_answer(const json::Json& answer) {
  if (!answer.is_object()) return false;
  auto code = answer.find("error_code");
  // The type test comes first because get_ref needs a string; an absent or non-string code is
  // simply not a connection failure.
  return code != answer.end() && code->is_string() && code->get_ref<const std::string&>() == "CONNECT_FAILED";
}

// Accepts two shapes of error: a JSON object with the code in error_code, or plain text starting
// with the code and "::", such as "DATE_TOO_OLD::" plus a message. A code elsewhere in the text
// does not count.
bool is_definitive_fiscal_error(std::string_view text) {
  static constexpr std::string_view kDefinitive[] = {"SEQUENTIAL_CONFLICT", "DATE_TOO_OLD", "INVALID_INVOICE_DATE",
                                                     "DATE_IN_FUTURE"};
  auto parsed = json::parse(text);
  // Points into parsed, so it is valid only while parsed lives; it stays null for text that is not
  // a JSON object with a string code.
  const json::Json* code = nullptr;
  if (parsed.ok() && parsed->is_object()) {
    auto found = parsed->find("error_code");
    if (found != parsed->end() && found->is_string()) code = &*found;
  }
  for (std::string_view definitive : kDefinitive) {
    if (code && code->get_ref<const std::string&>() == definitive) return true;
    // The length test keeps both substr calls within the text: DATE_TOO_OLD has 12 characters, so
    // anything under 14 is passed over.
    if (text.size() >= definitive.size() + 2 && text.substr(0, definitive.size()) == definitive &&
        text.substr(definitive.size(), 2) == "::") {
      return true;
    }
  }
  return false;
}

}  // namespace mq::fiscal_run
