/*
 * Walks the window as a loop of calls. Under the lock, start_call reads the checkpoint and claims
 * the attempt; the request then goes out unlocked, and apply_answer checks and stores the answer
 * under a new lock. CallStart carries what was seen before the request across that gap, so a
 * change made meanwhile can be noticed. A failed request or a failed apply goes through
 * schedule_retry with the same claim before its error is returned.
 */
#include <algorithm>
#include <chrono>
#include <utility>

#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace mq::pull_window_scan {
namespace {

constexpr int kWindowCallLimit = 200;

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
}

// The fallback recognises a server error by the transport's wording.
bool is_server_error_text(std::string_view text) {
  return text.find("500") != std::string_view::npos || text.find("Internal Server Error") != std::string_view::npos ||
         text.find("Error del servidor") != std::string_view::npos;
}

// A missing or misshapen list is skipped and not an error, because the answer has already been
// applied when this runs. The vector gathers the whole scan, so a text repeated on three pages is
// listed once.
void add_answer_warnings(const json::Json& answer, std::vector<std::string>& warnings) {
  if (!answer.is_object()) return;
  const auto it = answer.find("warnings");
  if (it == answer.end() || !it->is_array()) return;
  for (const auto& element : *it) {
    if (!element.is_string()) continue;
    const auto& text = element.get_ref<const std::string&>();
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
  }
}

// A server error on a call with since is asked once more for the whole
// window, said in the log.
Result<json::Json> ask_again_without_since(pull_transport::PullQuery& query,
                                           const pull_transport::PullTransportInputs& transport) {
  log::warn("app_lib::commands::pull_sync",
            "[pull] Fallback resiliente: llamada con since devolvió error 500 del servidor. Reintentando pull "
            "sin since (full snapshot)...");
  // Cleared in the caller's own query, so the since handed on to apply_answer is that of the
  // request really answered.
  query.since.reset();
  return pull_transport::pull_transport_request(query, transport);
}

// Two absent checkpoints are equal and an absent one differs from a present one; two present ones
// are compared by cursor alone.
bool same_pending(const std::optional<pull_sync::Pending>& a, const std::optional<pull_sync::Pending>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->cursor == b->cursor;
}

bool answer_strategy_incremental(const json::Json& answer) {
  if (!answer.is_object()) return false;
  const auto sync = answer.find("sync");
  if (sync == answer.end() || !sync->is_object()) return false;
  const auto strategy = sync->find("strategy");
  return strategy != sync->end() && strategy->is_string() && strategy->get<std::string>() == "incremental_v2";
}

// What one call found before its request, read under one lock hold.
struct CallStart {
  std::int64_t empresa_id = 0;
  std::optional<pull_sync::Pending> pending;
  pull_delta::PullCursors cursors;
  // Empty when no attempt could be claimed; the scan then stops without a request.
  std::optional<pull_sync::PullAttemptClaim> claim;
};

// The claim comes last: a changed session, a missing empresa or a failed read returns before an
// attempt is taken, so there is no retry wait to push back.
Result<CallStart> start_call(db::Conn& c, const WindowScanInputs& in, const WindowScanSteps& steps,
                             const std::string& context) {
  CallStart start;
  TRY(cloud::ensure_sync_session_unchanged(in.session, c));
  const auto empresa_id = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id=1"));
  if (!empresa_id) return Error{"La sesión de sincronización no está disponible."};
  start.empresa_id = *empresa_id;
  // In legacy mode pending stays empty, which makes the caller send since and no products cursor.
  if (in.incremental) {
    start.pending = TRY(steps.read_pending(c, context, start.empresa_id));
  }
  start.cursors = TRY(steps.read_cursors(c));
  start.claim = TRY(steps.claim_attempt(c, in.session, unix_seconds_now(), in.force));
  return start;
}

// Steps 13 to 18 of one call, under the lock; an error here takes the
// failure path.
Result<PullChangesCounts> apply_answer(db::Conn& c, json::Json& answer, std::int64_t revision,
                                       const WindowScanInputs& in, const WindowScanSteps& steps,
                                       const CallStart& start, const std::string& context, bool full_snapshot,
                                       const std::optional<std::string>& since,
                                       std::optional<pull_sync::CheckedProductDelta>& page) {
  // An answer that is neither an object nor null goes on as it is: the page
  // applier refuses it as a window without its members.
  if (answer.is_null()) answer = json::Json::object();
  // This revision was read before the request went out, not now. A null answer has just become an
  // empty object, so it can carry the field too.
  if (answer.is_object()) answer["_local_stock_revision"] = revision;
  // Checked a second time because the lock was free during the request, and the session may have
  // changed since start_call.
  TRY(cloud::ensure_sync_session_unchanged(in.session, c));
  if (in.incremental) {
    // The checkpoint must still be the one the request was built from. If the call asked with
    // cursor A and another run has since stored B, applying this page would move the checkpoint
    // from a place it no longer holds.
    const auto now_pending = TRY(steps.read_pending(c, context, start.empresa_id));
    if (!same_pending(now_pending, start.pending)) {
      return Error{"Otro recorrido avanzó el delta de productos; se conserva su checkpoint."};
    }
    page = TRY(steps.check_delta(answer, start.pending, since, start.empresa_id, context));
  }
  PullChangesContext applied;
  applied.first_pull_done = in.first_pull_done;
  applied.full_snapshot = full_snapshot;
  applied.delta = page;
  // Cursors and claim are those of start_call, not read again. The session is only borrowed, so
  // the context must not outlive the inputs.
  applied.cursors = start.cursors;
  applied.claim = start.claim;
  applied.session = &in.session;
  return steps.apply_changes(c, answer, applied);
}

}  // namespace

// A refused claim and a spent call limit are not errors: both return the counts so far with a
// warning and complete left false. An error discards the outcome, but pages applied by earlier
// calls stay stored.
Result<PullWindowOutcome> scan_pull_window(db::Database& db, const WindowScanInputs& in,
                                           const WindowScanSteps& steps) {
  PullWindowOutcome out;
  const std::string context = cloud::sync_session_to_json(in.session);
  bool full_snapshot = false;
  for (int call = 1; call <= kWindowCallLimit; ++call) {
    CallStart start;
    {
      // The block ends the lock before the request is made.
      auto guard = db.lock();
      start = TRY(start_call(guard.conn(), in, steps, context));
    }
    // Decided on the first call only. In a window asked without since, the first page may leave a
    // checkpoint; call 2 then finds it pending, and deciding again would turn true into false
    // halfway through the window.
    if (call == 1) full_snapshot = !in.since && !start.pending;
    if (!start.claim) {
      out.warnings.emplace_back(
          "La descarga de cambios tiene un intento en curso o una espera de recuperación; se conserva el avance "
          "pendiente.");
      return out;
    }

    pull_transport::PullQuery query;
    query.incremental = in.incremental;
    // A pending cursor takes the place of since, so the rest of the old window is asked for first.
    if (start.pending) {
      query.products_cursor = start.pending->cursor;
    } else {
      query.since = in.since;
    }
    std::int64_t revision = 0;
    {
      auto guard = db.lock();
      revision = TRY(steps.read_stock_revision(guard.conn()));
    }
    auto answer = pull_transport::pull_transport_request(query, in.transport);
    // Only a legacy call that sent since is repeated, and only once; an error of the second
    // request takes the failure path below.
    if (!answer.ok() && query.since && !in.incremental && is_server_error_text(answer.error().message)) {
      answer = ask_again_without_since(query, in.transport);
    }

    // Held to the end of the iteration, so applying the answer and rescheduling after a failure
    // happen under one lock. It must be released before the next iteration locks again.
    auto guard = db.lock();
    std::optional<pull_sync::CheckedProductDelta> page;
    json::Json body;
    // Joins a request error and an apply error in one result, so both reach the same rescheduling.
    const auto counts = [&]() -> Result<PullChangesCounts> {
      if (!answer.ok()) return answer.error();
      body = std::move(answer).value();
      return apply_answer(guard.conn(), body, revision, in, steps, start, context, full_snapshot, query.since, page);
    }();
    if (!counts.ok()) {
      // If the wait cannot be stored either, the first error still leads the message and the
      // second is appended.
      const auto rescheduled = steps.schedule_retry(*start.claim, guard.conn(), in.session, unix_seconds_now());
      if (!rescheduled.ok()) {
        return Error{counts.error().message + " No se pudo actualizar la espera de este intento: " +
                     rescheduled.error().message};
      }
      return counts.error();
    }
    out.products += counts.value().products;
    out.clients += counts.value().clients;
    add_answer_warnings(body, out.warnings);
    // Without a checked delta page there is nothing to continue from, so one answer completes the
    // window. With a page, the scan goes on for as long as it names a next one.
    if (!page) {
      out.complete = true;
      out.server_incremental = false;
    } else {
      out.complete = !page->next.has_value();
      out.server_incremental = answer_strategy_incremental(body);
    }
    if (out.complete) return out;
  }
  out.warnings.emplace_back(
      "El delta de productos conserva páginas pendientes; continuará desde su checkpoint.");
  return out;
}

}  // namespace mq::pull_window_scan
