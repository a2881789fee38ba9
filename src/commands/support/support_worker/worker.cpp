#include "commands/support/support_worker/worker.hpp"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/support/support/support.hpp"
#include "commands/support/support_worker/support_worker.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "device_identity/device_identity.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "remote_support/key_registration.hpp"
#include "remote_support/support_request.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support_worker {

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::chrono::seconds kCyclePeriod{86'400};
constexpr std::chrono::seconds kReportWakePause{600};
constexpr std::chrono::seconds kSnapshotFileAge{86'400};
constexpr std::chrono::hours kStoppedClockJump{24 * 365};

}  // namespace

DatabaseWork::DatabaseWork(WorkerLink* link, std::shared_ptr<db::Database> database, command::Gate::Pass pass)
    : m_link(link), m_database(std::move(database)), m_pass(std::move(pass)) {}

DatabaseWork::DatabaseWork(DatabaseWork&& other) noexcept
    : m_link(std::exchange(other.m_link, nullptr)),
      m_database(std::move(other.m_database)),
      m_pass(std::move(other.m_pass)) {
  other.m_pass.reset();
}

DatabaseWork::~DatabaseWork() {
  // The pass goes back to the gate before a stop may forget the gate.
  m_pass.reset();
  m_database.reset();
  if (m_link != nullptr) m_link->left();
}

WorkerLink::WorkerLink(std::weak_ptr<db::Database> database, command::Gate* gate, fs::path data_dir,
                       std::optional<fs::path> log_dir)
    : m_database(std::move(database)), m_data_dir(std::move(data_dir)), m_log_dir(std::move(log_dir)), m_gate(gate) {}

std::optional<DatabaseWork> WorkerLink::enter() {
  std::lock_guard lock(m_mutex);
  if (m_stopping || m_gate == nullptr) return std::nullopt;
  auto database = m_database.lock();
  if (!database) return std::nullopt;
  auto pass = m_gate->enter_for_task();
  if (!pass.ok()) return std::nullopt;
  ++m_working;
  return DatabaseWork(this, std::move(database), std::move(pass).value());
}

void WorkerLink::left() {
  std::lock_guard lock(m_mutex);
  --m_working;
  m_changed.notify_all();
}

void WorkerLink::stop() {
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    first = !std::exchange(m_stopping, true);
  }
  // Once only: a later stop would leave the bit for nobody.
  if (first) remote_support::set_bit(remote_support::kStopWorker);
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_working == 0; });
  m_gate = nullptr;
}

bool WorkerLink::stopping() const {
  std::lock_guard lock(m_mutex);
  return m_stopping;
}

support_data::SnapshotClock WorkerLink::snapshot_clock() {
  return [link = shared_from_this()] {
    const auto now = Steady::now();
    return link->stopping() ? now + kStoppedClockJump : now;
  };
}

SupportEnv WorkerLink::cycle_env() {
  SupportEnv env;
  env.context = [link = shared_from_this()]() -> std::optional<SupportContext> {
    auto work = link->enter();
    if (!work) return std::nullopt;
    return support::current_support_context(work->database());
  };
  env.build = [link = shared_from_this()](const support_data::SnapshotInputs& in)
      -> Result<support_data::SupportSnapshotOutcome> {
    auto work = link->enter();
    if (!work) return Error{"CONTEXT_CHANGED"};
    return support_data::build_support_snapshot(in);
  };
  env.check_integrity = [link = shared_from_this()] {
    if (auto work = link->enter()) support::check_database_integrity(work->database());
  };
  env.flush_reports = [link = shared_from_this()](const SupportContext& ctx, const SupportContext& saved,
                                                  const cloud::HttpClient&) {
    auto work = link->enter();
    if (!work) return;
    // The pass is held across the requests, so each is bounded as the other
    // report sends are: a hung cloud holds a swap or the end of the program
    // for seconds, not for the support client's three minutes.
    support::send_queued_reports(work->database(), ctx, saved, std::nullopt, support::ReportPass::ForSnapshot,
                                 support::report_http_client(std::chrono::seconds(5)));
  };
  env.log_dir = m_log_dir;
  env.snapshot_clock = snapshot_clock();
  return env;
}

void WorkerLink::mark_ended() {
  std::lock_guard lock(m_mutex);
  m_ended = true;
  m_changed.notify_all();
}

bool WorkerLink::for_test_wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_ended; });
}

std::shared_ptr<WorkerLink> make_worker_link(App& app) {
  std::optional<fs::path> log_dir;
  if (!app.log_dir.empty()) log_dir = app.log_dir;
  return std::make_shared<WorkerLink>(app.database, &app.gate, app.database->data_dir(), std::move(log_dir));
}

void purge_old_snapshots(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& file = it->path();
    if (file.extension() != ".db" || !device_identity::is_uuid_text(file.stem().string())) continue;
    std::error_code entry_ec;
    const auto changed = fs::last_write_time(file, entry_ec);
    if (entry_ec || now - changed <= kSnapshotFileAge) continue;
    fs::remove(file, entry_ec);
  }
}

void start_worker(WorkerLink& link) {
  purge_old_snapshots(link.data_dir() / kSnapshotFolder);
  if (auto work = link.enter()) support::file_crash_report(work->database(), link.log_dir());
  std::optional<SupportContext> ctx;
  if (auto work = link.enter()) ctx = support::current_support_context(work->database());
  if (!ctx || !ctx->access_token || text::trim_unicode_space(*ctx->access_token).empty()) return;
  remote_support::register_support_key(*ctx, remote_support::build_support_client());
}

WorkerSchedule::WorkerSchedule(Steady::time_point now) : deadline(now + kCyclePeriod) {}

bool WorkerSchedule::due(Steady::time_point now) const {
  if ((reasons & (remote_support::kCloudRequestsSupport | kFirstCycle)) != 0 || now >= deadline) return true;
  return (reasons & remote_support::kSupportReport) != 0 && (!last_cycle || now - *last_cycle >= kReportWakePause);
}

void WorkerSchedule::cycle_started(Steady::time_point now) {
  last_cycle = now;
  deadline = now + kCyclePeriod;
}

void run_worker_loop(const WorkerLoop& loop) {
  WorkerSchedule schedule(loop.now());
  for (;;) {
    const auto now = loop.now();
    if (schedule.due(now)) {
      schedule.cycle_started(now);
      const auto message = loop.cycle();
      if (message && !loop.stopping()) log::debug(kSnapshotLogTarget, "[support-snapshot] {}", *message);
    }
    const auto reasons = loop.wait(schedule.deadline);
    if (!reasons) return;
    schedule.reasons = *reasons;
  }
}

void start_worker_thread(std::shared_ptr<WorkerLink> link) {
  std::thread([link = std::move(link)] {
    start_worker(*link);
    AttemptRegistry attempts;
    const SupportEnv env = link->cycle_env();
    WorkerLoop loop;
    loop.now = [] { return Steady::now(); };
    loop.wait = [&](Steady::time_point deadline) -> std::optional<std::uint8_t> {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      const std::uint8_t taken = remote_support::wait_and_take(std::max(left, std::chrono::milliseconds(0)));
      if (link->stopping()) return std::nullopt;
      return static_cast<std::uint8_t>(taken & ~remote_support::kStopWorker);
    };
    loop.cycle = [&] { return run_support_cycle(env, attempts); };
    loop.stopping = [&] { return link->stopping(); };
    if (!link->stopping()) run_worker_loop(loop);
    link->mark_ended();
  }).detach();
}

void spawn_support_worker(App& app) {
  static std::atomic<bool> spawned{false};
  if (spawned.exchange(true)) return;
  auto link = make_worker_link(app);
  app.add_stop_hook([link] { link->stop(); });
  start_worker_thread(std::move(link));
}

void register_support_worker_startup(startup::StartupSteps& steps) {
  steps.add({"support_worker", startup::StepPoint::DatabaseShared, [](App& app) -> Result<void> {
               spawn_support_worker(app);
               return success();
             }});
}

}  // namespace mq::support_worker
