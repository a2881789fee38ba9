// Queueing a problem report and the passes that send the queue to the
// cloud's support service.
#include <memory>
#include <mutex>

#include "cloud/support_report_context.hpp"
#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/async/fifo_mutex.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "startup/app.hpp"
#include "startup/crash_records.hpp"
#include "remote_support/support_request.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support {

namespace {

using remote_support::SupportContext;

// One pass talks to the cloud at a time; later passes wait their turn.
async::FifoMutex g_send_lock;

// Where background report work runs, shared by the whole process. The weak pointer keeps a waiting
// task from holding the database open, and `owner` is only compared, never followed.
struct ReportTasks {
  std::weak_ptr<db::Database> database;
  async::WorkerPool* pool = nullptr;
  command::Gate* gate = nullptr;
  const App* owner = nullptr;
  db::Database* here = nullptr;  // tests: run on the calling thread
};

// Guards every use of g_tasks, from installing and stopping to posting.
std::mutex g_tasks_mutex;
ReportTasks g_tasks;

// Trailing slashes are dropped, so a base address gives the same URL with or without them.
std::string report_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + kReportPath;
}

// Whether the entry may go out in this pass; a skipped entry stays queued.
bool may_send(db::Database& db, const support_data::Queued& entry, const SupportContext& ctx,
              const SupportContext& comparison, const std::optional<std::string>& report_id, ReportPass mode) {
  // Outside a snapshot pass only the report named by `report_id` goes out; without an id nothing
  // does.
  if (mode != ReportPass::ForSnapshot && (!report_id || entry.id != *report_id)) return false;
  // A report queued for another company, device or cloud address must not go out under this
  // context's credentials.
  if (entry.company != ctx.empresa_id || entry.device != ctx.device_id || entry.base != ctx.base_url) return false;
  if (mode != ReportPass::ForSnapshot &&
      !remote_support::same_path_components(database_files::active_db_path(ctx.data_dir), ctx.db_path)) {
    return false;
  }
  const auto current = current_support_context(db);
  // With no context to compare, only the pass after an integrity report goes on, because the
  // damage it reports may be what prevents building one.
  if (!current) return mode == ReportPass::AfterIntegrityQueueing;
  return remote_support::support_context_eq(*current, comparison);
}

}  // namespace

std::int64_t report_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
}

cloud::HttpClient report_http_client(std::chrono::milliseconds limit) {
  const cloud::HttpClient shared = cloud::shared_http_client();
  cloud::HttpLimits limits = shared.limits();
  limits.request = limit;
  // The connect limit is only ever lowered: with a limit of 5 s, a shared 10 s becomes 5 s and a
  // shared 3 s stays.
  limits.connect = std::min(limits.connect, limit);
  return shared.with_limits(limits);
}

ReportAnswer judge_report_answer(std::uint16_t status, const json::Json& body) {
  if (status == 200) {
    // Either value of "accepted" finishes the report; a 200 without that boolean does not count as
    // the service's answer and keeps it. Of the other statuses, 404 finishes it, while 401, 429
    // and 500 keep it.
    const bool judged = body.is_object() && body.contains("accepted") && body["accepted"].is_boolean();
    return judged ? ReportAnswer::FinishedSent : ReportAnswer::Kept;
  }
  // A refused report is not sent again; a refused credential or a busy
  // service may accept it later.
  if (status >= 400 && status <= 499 && status != 401 && status != 403 && status != 429) {
    return ReportAnswer::Finished;
  }
  return ReportAnswer::Kept;
}

ReportAnswer post_report(const cloud::HttpClient& client, const SupportContext& ctx, const json::Json& record) {
  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, report_url(ctx.base_url), record);
  // Without authorization nothing is sent, and the pass can go on to the next entry.
  if (!remote_support::authorize_support_request(request, ctx)) return ReportAnswer::NotSent;
  const auto sent = remote_support::send_support_request(client, request);
  const auto* answer = std::get_if<remote_support::SupportAnswer>(&sent);
  if (!answer) return ReportAnswer::NoAnswer;
  return judge_report_answer(answer->status, answer->body);
}

// Sends what may_send allows, one entry after another, holding the send lock through the cloud
// calls. What is not finished stays queued for a later pass.
void send_queued_reports(db::Database& db, const SupportContext& ctx, const SupportContext& comparison,
                         const std::optional<std::string>& report_id, ReportPass mode,
                         const cloud::HttpClient& client) {
  auto hold = g_send_lock.guard();
  // Read after the wait for the lock, which can last as long as another pass's requests.
  const std::int64_t now = report_now();
  const auto pending = support_data::take_pending_reports(ctx.data_dir, now);
  if (!pending) return;
  for (const auto& entry : *pending) {
    if (!may_send(db, entry, ctx, comparison, report_id, mode)) continue;
    const ReportAnswer outcome = post_report(client, ctx, entry.report);
    if (outcome == ReportAnswer::NotSent) continue;
    // No answer, or one that keeps the report, ends the whole pass, so the remaining entries are
    // not tried against a service that is not taking reports now.
    if (outcome == ReportAnswer::NoAnswer || outcome == ReportAnswer::Kept) return;
    // A report refused for good leaves the queue too, but is not recorded as sent.
    const bool recorded = outcome == ReportAnswer::FinishedSent;
    support_data::finish_queued_report(ctx.data_dir, entry.id, ctx.empresa_id, ctx.device_id, recorded, now)
        .ignore("the cloud has the report; a queue entry left is sent again and taken once");
    if (recorded) remote_support::set_bit(remote_support::kSupportReport);
  }
}

void for_test_wait_until_report_passes_queued(std::uint64_t count) { g_send_lock.for_test_wait_until_queued(count); }

// Builds the record, stores it, then posts a pass to send it. The caller must hold neither the
// database lock nor the report store's lock, as both are taken here.
void queue_support_report(db::Database& db, const SupportContext& ctx, std::string_view kind,
                          std::string_view message, std::uint32_t occurrences, std::int64_t first_seen) {
  const std::int64_t now = report_now();
  json::Json counters = sync_counters_json(db, ctx.empresa_id);
  json::Json record =
      build_error_report(ctx, kind, message, occurrences, first_seen, now, std::move(counters), kind == "crash");

  std::optional<std::string> queued_id;
  {
    auto hold = support_data::lock_report_store();
    auto store = support_data::load_report_store(ctx.data_dir);
    if (!store.ok()) return;
    if (support_data::enqueue_report(*store, ctx, record, now) == support_data::Queueing::Queued) {
      queued_id = store->queue.back().id;
    }
    // Must be saved before the pass is posted, because the pass reads the queue back from the data
    // folder. If saving fails, nothing is sent.
    if (!support_data::save_report_store(ctx.data_dir, *store).ok()) return;
  }
  if (!queued_id) return;

  SupportContext comparison = ctx;
  // Callers such as check_database_integrity add the log folder after the context is built, while
  // may_send compares with a freshly built one; a folder left here could make the two differ.
  comparison.log_dir.reset();
  const ReportPass mode = kind == "db_integrity" ? ReportPass::AfterIntegrityQueueing : ReportPass::AfterQueueing;
  post_report_task([ctx, comparison, id = *queued_id, mode](db::Database& task_db) {
    send_queued_reports(task_db, ctx, comparison, id, mode, report_http_client(std::chrono::seconds(5)));
  });
}

// Drops the report when the database, company, device or cloud address has changed since
// `identity` was taken, so an error is not filed under another company.
void queue_report_if_unchanged(db::Database& db, const cloud::SupportReportContext& identity, std::string_view kind,
                               std::string_view message, std::uint32_t occurrences, std::int64_t first_seen) {
  auto ctx = current_support_context(db);
  if (!ctx) return;
  if (const auto log_dir = startup::log_folder_path()) ctx->log_dir = *log_dir;
  if (!remote_support::same_path_components(ctx->db_path, identity.database_path) ||
      ctx->empresa_id != identity.empresa_id || ctx->device_id != identity.device_id ||
      ctx->base_url != identity.cloud_base_url) {
    return;
  }
  queue_support_report(db, *ctx, kind, message, occurrences, first_seen);
}

void spawn_fiscal_error_report(const cloud::SupportReportContext& identity, std::string_view kind,
                               std::string_view message, std::uint32_t occurrences, std::int64_t first_seen) {
  // The views are copied into strings because the task can run after the caller's text is gone.
  post_report_task([identity, kind = std::string(kind), message = std::string(message), occurrences,
                    first_seen](db::Database& db) {
    queue_report_if_unchanged(db, identity, kind, message, occurrences, first_seen);
  });
}

// --- Background tasks -------------------------------------------------------------

void install_report_tasks(App& app) {
  {
    std::lock_guard lock(g_tasks_mutex);
    db::Database* here = g_tasks.here;
    // The test database is carried over, so installing an app does not end a test's setting.
    g_tasks = ReportTasks{app.database, &app.pool, &app.gate, &app, here};
  }
  const App* owner = &app;
  app.add_stop_hook([owner] {
    std::lock_guard lock(g_tasks_mutex);
    // Clears only what this app installed: if another app has installed its tasks since, its entry
    // stays.
    if (g_tasks.owner == owner) g_tasks = ReportTasks{{}, nullptr, nullptr, nullptr, g_tasks.here};
  });
}

// False means the task was dropped and will not run: nothing is installed or the gate refused it.
// True means it ran here or was posted to the pool.
bool post_report_task(std::function<void(db::Database&)> task) {
  std::unique_lock lock(g_tasks_mutex);
  if (g_tasks.here) {
    db::Database* here = g_tasks.here;
    // Released before the task runs, because a task can post another on this same thread, as
    // queue_report_if_unchanged does through queue_support_report, and would wait forever for the
    // mutex.
    lock.unlock();
    task(*here);
    return true;
  }
  if (!g_tasks.pool || !g_tasks.gate) return false;
  auto admitted = g_tasks.gate->enter_for_task();
  if (!admitted.ok()) return false;
  auto pass = std::make_shared<command::Gate::Pass>(std::move(admitted).value());
  g_tasks.pool->post([database = g_tasks.database, task = std::move(task), pass]() mutable {
    // A database already gone skips the task. The pass is given back only after the task has ended
    // and this reference to the database is dropped.
    if (auto db = database.lock()) task(*db);
    pass.reset();
  });
  return true;
}

// Null returns to posting on the pool. The database must outlive its stay here, since only a plain
// pointer is kept.
void for_test_run_report_tasks_here(db::Database* db) {
  std::lock_guard lock(g_tasks_mutex);
  g_tasks.here = db;
}

}  // namespace mq::support
