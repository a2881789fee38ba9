// Comandas answered printed while their jobs were still under way (a slow
// printer taking them): each is kept with its jobs' numbers until the print
// server reports every one completed, and queued for the cashier once if one
// ends otherwise. The rows outlive the program, so a restart goes on
// following them; the programs' follower thread runs the passes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/printing/printer/printer.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::order_comandas {
namespace {

constexpr std::string_view kLogTarget = "app_lib::commands::printer";
// How often the programs ask the print server about the followed jobs.
constexpr std::chrono::seconds kFollowPeriod{3};

struct FollowedRow {
  std::string id;
  std::int64_t empresa_id = 0;
  std::string job_ids;
  std::string result_json;
};
constexpr auto json_record(const FollowedRow*) { return json::record_of<FollowedRow>("FollowedRow"); }
constexpr std::string_view kFollowedColumns = "SELECT id, empresa_id, job_ids, result_json FROM followed_comanda_jobs";

enum class Outcome { Unfinished, Completed, Failed };
struct Followed {
  Outcome outcome = Outcome::Completed;
  bool began_sending = false;  // a job's printer was seen taking the ticket now
};

// A job the print server cannot be asked about now is asked again later; a
// row whose numbers cannot be read has nothing left to follow.
Followed follow_row(platform::Printers& printers, const FollowedRow& row) {
  const auto jobs = json::decode_text<std::vector<std::int64_t>>(row.job_ids);
  if (!jobs.ok()) {
    log::warn(kLogTarget, "Seguimiento de comanda {} ilegible: {}", row.id, jobs.error().message);
    return {};
  }
  Followed followed;
  for (const std::int64_t job : *jobs) {
    const auto state = printers.raw_job_end(static_cast<int>(job));
    if (!state.ok()) {
      log::info(kLogTarget, "{}", state.error().message);
      return {Outcome::Unfinished, followed.began_sending};
    }
    followed.began_sending = followed.began_sending || state->began_sending;
    if (state->end == platform::Printers::JobEnd::Failed) return {Outcome::Failed, followed.began_sending};
    if (state->end == platform::Printers::JobEnd::Unfinished) followed.outcome = Outcome::Unfinished;
  }
  return followed;
}

// A ticket its printer was seen taking is queued, if its job fails later,
// with the cashier told all or part may be on paper; the print server
// forgets it once the job ends, so the row keeps it.
Result<void> keep_began(db::Conn& c, const std::string& id) {
  TRY(db::execute(c, "No se pudo guardar el seguimiento de la comanda",
                  "UPDATE followed_comanda_jobs SET result_json = json_set(result_json, '$.warning', ?1)"
                  " WHERE id = ?2 AND json_extract(result_json, '$.warning') IS NULL",
                  std::string(printer::kMayBePrintedWarning), id));
  return success();
}

// The row ends in one savepoint: claimed by its deletion, so two passes never
// queue it twice, and queued with it when its job failed.
Result<bool> end_row(db::Guard& g, const std::string& id, Outcome outcome) {
  db::Conn& c = g.conn();
  auto tx = TRY(g.savepoint("followed_comanda"));
  const auto row = TRY(db::read_record<FollowedRow>(c, std::string(kFollowedColumns) + " WHERE id = ?1", {id}));
  const int claimed = TRY(db::execute(c, "No se pudo cerrar el seguimiento de la comanda",
                                      "DELETE FROM followed_comanda_jobs WHERE id = ?1", id));
  bool queued = false;
  if (row && claimed == 1 && outcome == Outcome::Failed) {
    auto item = json::decode_text<printer::UnroutedComanda>(row->result_json);
    if (!item.ok()) return Error{"No se pudo recuperar la comanda seguida."};
    printer::PrintOrderResult result;
    result.unrouted.push_back(std::move(*item));
    result.skipped_no_printer = 1;
    TRY(printer::queue_comanda_delivery(c, row->empresa_id, result));
    queued = true;
  }
  TRY(tx.commit("Error guardando el seguimiento de las comandas"));
  return queued;
}

}  // namespace

Result<void> follow_comanda_jobs_later(db::Conn& c, std::int64_t empresa_id, const printer::UnroutedComanda& item,
                                       const std::vector<int>& jobs) {
  json::Json ids = json::Json::array();
  for (const int job : jobs) ids.push_back(job);
  TRY(db::execute(c, "No se pudo guardar el seguimiento de la comanda",
                  "INSERT INTO followed_comanda_jobs (id, empresa_id, job_ids, result_json, created_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5)",
                  sync_outbox::new_local_id(), empresa_id, json::write_value(ids),
                  json::write_value(json::encode(item)), time::now_rfc3339()));
  return success();
}

Result<std::int64_t> follow_comanda_jobs(command::Gate& gate, db::Database& db, platform::Printers& printers,
                                         ComandaDeliveryEvents* events) {
  std::vector<FollowedRow> rows;
  {
    auto pass = TRY(gate.enter_for_task());
    auto guard = db.lock();
    rows = TRY(db::read_records<FollowedRow>(guard.conn(), std::string(kFollowedColumns) + " ORDER BY created_at, rowid",
                                             {}));
  }
  if (rows.empty()) return 0;
  // The print server is asked with the database free.
  std::vector<std::pair<std::string, Outcome>> ended;
  std::vector<std::string> began_sending;
  for (const FollowedRow& row : rows) {
    const Followed followed = follow_row(printers, row);
    if (followed.began_sending) began_sending.push_back(row.id);
    if (followed.outcome != Outcome::Unfinished) ended.emplace_back(row.id, followed.outcome);
  }
  if (ended.empty() && began_sending.empty()) return 0;
  std::int64_t queued = 0;
  {
    auto pass = TRY(gate.enter_for_task());
    auto guard = db.lock();
    for (const std::string& id : began_sending) TRY(keep_began(guard.conn(), id));
    for (const auto& [id, outcome] : ended) {
      if (TRY(end_row(guard, id, outcome))) ++queued;
    }
  }
  if (queued > 0 && events != nullptr) {
    // The comandas are stored: a page that cannot be told finds them later.
    if (auto told = events->notify_pending(); !told.ok()) log::info(kLogTarget, "{}", told.error().message);
  }
  return queued;
}

namespace {

// The programs' thread of passes; the App's stop hook ends it.
class JobFollower {
 public:
  JobFollower(std::weak_ptr<db::Database> db, command::Gate* gate, std::shared_ptr<platform::PrinterPort> port,
              std::shared_ptr<ComandaDeliveryEvents> events)
      : m_db(std::move(db)), m_gate(gate), m_port(std::move(port)), m_events(std::move(events)) {}

  void start() {
    m_thread = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void run() {
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, kFollowPeriod, [this] { return m_stopping; })) return;
      }
      const auto db = m_db.lock();
      if (!db) return;
      auto followed = follow_comanda_jobs(*m_gate, *db, m_port->printers(), m_events.get());
      if (!followed.ok()) log::debug(kLogTarget, "Seguimiento de comandas: {}", followed.error().message);
    }
  }

  std::weak_ptr<db::Database> m_db;
  command::Gate* m_gate;
  std::shared_ptr<platform::PrinterPort> m_port;
  std::shared_ptr<ComandaDeliveryEvents> m_events;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_mutex
  std::thread m_thread;
};

}  // namespace

void register_comanda_job_follower_startup(startup::StartupSteps& steps) {
  steps.add({"comanda_job_follower", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               auto port = app.shared_state<platform::PrinterPort>();
               if (!port) return Error{"Sin impresoras: las comandas en curso no se siguen."};
               auto follower = std::make_shared<JobFollower>(app.database, &app.gate, std::move(port),
                                                             app.shared_state<ComandaDeliveryEvents>());
               follower->start();
               app.add_stop_hook([follower] { follower->stop(); });
               return success();
             }});
}

}  // namespace mq::order_comandas
