// The report of a start-up whose database did not open or update: filed
// without a database or a session, queued like any report and sent at once,
// since the process is about to end.
#include <future>
#include <memory>
#include <thread>

#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "support_data/report_store.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::support {

namespace {

constexpr std::chrono::seconds kStartupReportWait{5};
constexpr std::chrono::seconds kStartupReportRequest{4};

}  // namespace

void run_startup_failure_report(const remote_support::SupportContext& ctx, std::chrono::milliseconds limit) {
  const cloud::HttpClient client = report_http_client(limit);
  const auto now = report_now();
  const json::Json record = build_error_report(ctx, "startup_db_failure", "STARTUP_DB_FAILURE", 1, now, now,
                                               empty_sync_counters(), true);
  // Queued first: a report the limits refuse is never sent, and one the
  // send does not finish waits for a later pass.
  const auto queued = support_data::enqueue_report_locked(ctx.data_dir, ctx, record, now);
  if (!queued.ok() || *queued != support_data::Queueing::Queued) return;
  const ReportAnswer outcome = post_report(client, ctx, record);
  if (outcome != ReportAnswer::Finished && outcome != ReportAnswer::FinishedSent) return;
  support_data::remove_report_by_content(ctx.data_dir, record)
      .ignore("the cloud has the report; a queue entry left is sent again and taken once");
  if (outcome == ReportAnswer::FinishedSent) {
    support_data::record_report_sent(ctx, "automatic", now);
    remote_support::set_bit(remote_support::kSupportReport);
  }
}

void send_startup_failure_report_within(const std::filesystem::path& data_dir,
                                        const std::optional<std::filesystem::path>& log_dir,
                                        std::chrono::milliseconds wait, std::chrono::milliseconds request_limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  try {
    // Not joined: the dialog must not wait for a cloud that does not answer.
    std::thread([data_dir, log_dir, request_limit, done] {
      if (const auto ctx = support_data::stored_support_context(data_dir, log_dir)) {
        run_startup_failure_report(*ctx, request_limit);
      }
      done->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the start-up goes on to its dialog without the report
  }
  finished.wait_for(wait);
}

void send_startup_failure_report(const std::filesystem::path& data_dir,
                                 const std::optional<std::filesystem::path>& log_dir) {
  send_startup_failure_report_within(data_dir, log_dir, kStartupReportWait, kStartupReportRequest);
}

}  // namespace mq::support
