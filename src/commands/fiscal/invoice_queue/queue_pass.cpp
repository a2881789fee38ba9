// One pass of the invoice queue, the page's command that moves the fiscal
// queue on; no timer starts it.
#include "commands/fiscal/invoice_queue/queue_pass.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <string>

#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice_queue/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/ascii_case.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::invoice_queue {

namespace {

constexpr std::string_view kQueuePassLog = "app_lib::commands::invoice";

// Due polls of one table; the device filter (?3) exists for invoices only.
// A document without a next poll compares as the empty text, before any
// time, so the due ones are one range of the polls' index.
constexpr std::string_view kDueSalePolls =
    "SELECT d.local_id AS local_id, d.sri_state AS sri_state, d.sri_first_attempt_at AS first_attempt_at FROM sales d "
    "WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND COALESCE(d.sri_next_attempt_at, '') <= ?2 "
    "AND (?3 IS NULL OR d.origin_device_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id LIMIT 10";

constexpr std::string_view kDueCreditNotePolls =
    "SELECT d.local_id AS local_id, d.sri_state AS sri_state, d.sri_first_attempt_at AS first_attempt_at FROM sale_returns_local d "
    "WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND COALESCE(d.sri_next_attempt_at, '') <= ?2 "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id LIMIT 10";

// A stored RIDE is not asked for: the queue's e-mail makes and keeps a
// missing one, so an invoice whose RIDE could not be kept is still mailed.
constexpr std::string_view kDueAutoEmails =
    "SELECT d.local_id FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.sri_state = 'AUTORIZADO' AND d.email_auto_sent = 0 "
    "AND d.fecha_autorizacion IS NOT NULL AND d.fecha_autorizacion >= ?2 "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.fecha_autorizacion, d.local_id LIMIT 10";

constexpr std::chrono::seconds kPollGiveUp{5'184'000};  // 60 days
constexpr std::chrono::hours kAutoEmailWindow{24};

constexpr std::string_view kPollTimedOut =
    "Tiempo máximo de espera (60 días) excedido. Usa Reprocesar para reintentar manualmente.";

// A document without an id or a state is passed over.
struct DuePollColumns {
  std::optional<std::string> local_id;
  std::optional<std::string> sri_state;
  std::optional<std::string> first_attempt_at;
};
constexpr auto json_record(const DuePollColumns*) { return json::record_of<DuePollColumns>("DuePollColumns"); }

Result<void> append_due_polls(db::Conn& c, std::string_view sql, FiscalTable table, std::int64_t empresa_id,
                              const std::string& now_text, const std::optional<std::string>& device_id,
                              std::vector<FiscalRetryItem>& out) {
  auto st = c.prepare(sql);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, empresa_id).bind(2, now_text);
  if (table == FiscalTable::Sales) st->bind(3, device_id);
  for (auto& poll : TRY((db::read_remaining_records<DuePollColumns, db::ColumnKinds::Converted>(*st)))) {
    if (!poll.local_id || !poll.sri_state) continue;
    out.push_back({table, std::move(*poll.local_id), std::move(*poll.sri_state), std::move(poll.first_attempt_at)});
  }
  return success();
}

struct PassCounters {
  std::uint64_t processed = 0;
  std::uint64_t authorized = 0;
  std::uint64_t failed = 0;
};

json::Json pass_answer(const PassCounters& n, bool offline) {
  return json::Json{
      {"authorized", n.authorized}, {"failed", n.failed}, {"offline", offline}, {"processed", n.processed}};
}

bool is_queue_emission(const FiscalRetryItem& item) { return text::ascii_upper(item.sri_state) == "PENDIENTE"; }

bool poll_timed_out(const FiscalRetryItem& item, time::TimePoint now) {
  const auto first = item.first_attempt_at ? time::parse_rfc3339(*item.first_attempt_at) : std::nullopt;
  return first && now - *first > kPollGiveUp;
}

// The state a fiscal answer reports: the first of its three state members
// that is a text.
std::string answered_state(const json::Json& answer) {
  if (!answer.is_object()) return {};
  for (const char* key : {"sri_state", "estado_autorizacion", "estado_recepcion"}) {
    auto found = answer.find(key);
    if (found != answer.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

bool answer_flag(const json::Json& answer, const char* key) {
  if (!answer.is_object()) return false;
  auto found = answer.find(key);
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

sync_run::FiscalOutcome run_queue_item(const RequestCtx& ctx, db::Database& db, const FiscalRetryItem& item,
                                       bool emission) {
  if (item.table == FiscalTable::Sales) {
    if (emission) return invoice::sign_invoice_entry(ctx, db, item.local_id, std::nullopt,
                                                      fiscal_run::EmissionMode::Automatic);
    return invoice::check_invoice_status(ctx, db, item.local_id);
  }
  if (emission) return credit_note::run_credit_note_emission(ctx, db, item.local_id,
                                                                fiscal_run::EmissionMode::Automatic);
  return credit_note::run_credit_note_status_check(ctx, db, item.local_id);
}

// A schedule that failed to be written leaves the document due at the next
// pass; the pass goes on.
template <class T>
void log_schedule_failure(const FiscalRetryItem& item, const Result<T>& written) {
  if (written.ok()) return;
  log::warn(kQueuePassLog, "process_invoice_queue: {} {} — {}", fiscal_receipts::fiscal_table_sql(item.table),
            item.local_id, written.error().message);
}

void close_timed_out_poll(db::Database& db, const FiscalRetryItem& item) {
  auto g = db.lock();
  auto closed = db::execute(g.conn(), "Error cerrando el documento por tiempo de espera",
                            fmt::format("UPDATE {} SET sri_state = 'ERROR', infofactura = ?2, "
                                        "sri_next_attempt_at = NULL WHERE local_id = ?1",
                                        fiscal_receipts::fiscal_table_sql(item.table)),
                            item.local_id, kPollTimedOut);
  log_schedule_failure(item, closed);
}

struct QueueWork {
  std::vector<fiscal_receipts::AppliedAnswer> applied;
  std::vector<FiscalRetryItem> items;
  std::vector<std::string> emails;
};

// A document whose answer was applied, by either road: a fresh answer of
// its emission or poll, or an answer kept by an earlier pass and applied at
// the start of this one. Its state and the end of its schedule were written
// with the answer, in one transaction. A final state is counted; an
// authorised invoice gets its automatic e-mail, which makes and keeps a
// missing RIDE. True when the state is final.
bool finish_applied_answer(const RequestCtx& ctx, db::Database& db, FiscalTable table, std::string_view local_id,
                           const std::string& state, const ride::RidePdfRenderer& ride_renderer, PassCounters& n) {
  const bool authorised = state == "AUTORIZADO";
  if (!authorised && state != "NO AUTORIZADO" && state != "DEVUELTA") return false;
  ++(authorised ? n.authorized : n.failed);
  if (authorised && table == FiscalTable::Sales) {
    invoice::maybe_auto_send_invoice_email(ctx, db, local_id, ride_renderer);
  }
  return true;
}

Result<json::Json> run_invoice_queue_pass(const RequestCtx& ctx, db::Database& db,
                                          const ride::RidePdfRenderer& ride_renderer) {
  PassCounters n;
  QueueWork work;
  time::TimePoint now;
  {
    auto g = db.lock();
    work.applied = TRY(fiscal_receipts::retry_fiscal_receipts(ctx, g));
    if (!TRY(invoice::is_electronic_invoicing_enabled(g.conn()))) return pass_answer(n, false);
    now = time::now();
    const auto device = TRY(fiscal_run::queue_device_filter(g.conn()));
    work.items = TRY(due_queue_polls(ctx, g.conn(), device, now));
    for (auto& retry : TRY(due_fiscal_retries(ctx, g, device, now))) work.items.push_back(std::move(retry));
    work.emails = TRY(due_auto_emails(ctx, g.conn(), now));
  }
  // A kept answer that settles its document finishes it here, as the poll
  // it stood for would have; the e-mail list then leaves it out.
  std::set<std::string> mailed;
  for (const auto& applied : work.applied) {
    if (finish_applied_answer(ctx, db, applied.table, applied.local_id, applied.sri_state, ride_renderer, n)) {
      ++n.processed;
      if (applied.table == FiscalTable::Sales) mailed.insert(applied.local_id);
    }
  }
  for (const FiscalRetryItem& item : work.items) {
    const bool emission = is_queue_emission(item);
    if (!emission && poll_timed_out(item, now)) {
      close_timed_out_poll(db, item);
      ++n.processed;
      ++n.failed;
      continue;
    }
    const sync_run::FiscalOutcome outcome = run_queue_item(ctx, db, item, emission);
    ++n.processed;
    if (outcome.ok()) {
      const json::Json& answer = outcome.value();
      if (answer_flag(answer, "auto_skipped")) {
        --n.processed;
        continue;
      }
      // The document that met the missing connection is not counted.
      if (fiscal_run::is_connect_failed_answer(answer)) {
        return pass_answer({n.processed - 1, n.authorized, n.failed}, true);
      }
      const std::string state = answered_state(answer);
      if (!finish_applied_answer(ctx, db, item.table, item.local_id, state, ride_renderer, n) && !emission) {
        auto g = db.lock();
        log_schedule_failure(item, record_sri_attempt(g.conn(), item.table, item.local_id));
      }
      continue;
    }
    const std::string& error = outcome.error().message;
    if (fiscal_run::is_offline_text(error)) return pass_answer({n.processed - 1, n.authorized, n.failed}, true);
    if (emission && fiscal_run::is_definitive_fiscal_error(error)) {
      auto g = db.lock();
      TRY(fiscal_run::stop_automatic_emission(ctx, g, item.table, item.local_id));
      ++n.failed;
      continue;
    }
    log::warn(kQueuePassLog, "process_invoice_queue: intento fallido {} {} — {}",
              fiscal_receipts::fiscal_table_sql(item.table), item.local_id, redact::redact_text(error));
    if (!emission) {
      auto g = db.lock();
      log_schedule_failure(item, record_sri_attempt(g.conn(), item.table, item.local_id));
    }
    ++n.failed;
  }
  for (const std::string& local_id : work.emails) {
    if (mailed.count(local_id) == 0) invoice::maybe_auto_send_invoice_email(ctx, db, local_id, ride_renderer);
  }
  return pass_answer(n, false);
}

}  // namespace

Result<std::vector<FiscalRetryItem>> due_queue_polls(const RequestCtx& ctx, db::Conn& c,
                                                     const std::optional<std::string>& device_id,
                                                     time::TimePoint now) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::string now_text = time::to_rfc3339(now);
  std::vector<FiscalRetryItem> out;
  TRY(append_due_polls(c, kDueSalePolls, FiscalTable::Sales, empresa_id, now_text, device_id, out));
  TRY(append_due_polls(c, kDueCreditNotePolls, FiscalTable::SaleReturns, empresa_id, now_text, device_id, out));
  return out;
}

Result<std::vector<std::string>> due_auto_emails(const RequestCtx& ctx, db::Conn& c, time::TimePoint now) {
  return db::query_column<std::string>(
      c, "Error leyendo las ventas por enviar por correo", kDueAutoEmails, TRY(read_current_empresa_id(ctx, c)),
      time::to_rfc3339(now - kAutoEmailWindow));
}

Result<json::Json> run_invoice_queue(const RequestCtx& ctx, db::Database& db,
                                     const ride::RidePdfRenderer& ride_renderer) {
  return sync_run::invoice_queue_gate().run([&] { return run_invoice_queue_pass(ctx, db, ride_renderer); });
}

Result<json::Json> process_invoice_queue(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine) {
  return run_invoice_queue(ctx, db, ride::a4_engine_renderer(engine));
}

}  // namespace mq::invoice_queue
