/*
 * Gives the run operations their definitions, each answering the fixed text kPullStepMissingText.
 * The parameters are unnamed and unused, so no run is begun, advanced, discarded or credited and
 * the connection is not touched. Callers get a failure instead of a value and have to pass it on
 * before using a run, a listing or a count.
 */
#include "commands/pull_reconcile_store/pull_reconcile_store.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_reconcile_store {

Result<ReconcileRun> start_reconcile_run(db::Conn&, std::int64_t, std::string_view, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> ensure_reconcile_run_unchanged(db::Conn&, const ReconcileRun&) {
  return fixed_message_value(kPullStepMissingText);
}

// The failure is distinct from false, which would mean that the retry wait is still running.
Result<bool> reconcile_retry_due_at(db::Conn&, const ReconcileRun&, std::int64_t) {
  return fixed_message_value(kPullStepMissingText);
}

Result<ReconcileRun> save_reconcile_id_page(db::Conn&, const ReconcileRun&, const json::Json&, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> record_reconcile_retry(db::Conn&, const ReconcileRun&, const std::vector<std::int64_t>&, std::int64_t) {
  return fixed_message_value(kPullStepMissingText);
}

Result<ReconcileListing> list_reconcile_ids(db::Conn&, const ReconcileRun&) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> discard_reconcile_run(db::Conn&, const ReconcileRun&) { return fixed_message_value(kPullStepMissingText); }

// No batches are answered either; an empty list would read as nothing being due yet.
Result<std::vector<std::vector<std::int64_t>>> load_due_reconcile_retries(db::Conn&, const ReconcileRun&,
                                                                         const std::vector<std::int64_t>&,
                                                                         std::int64_t) {
  return fixed_message_value(kPullStepMissingText);
}

Result<std::int64_t> apply_repair_batch(db::Conn&, const json::Json&, const std::vector<std::int64_t>&, std::int64_t,
                                        std::string_view, const ReconcileRun&, std::size_t) {
  return fixed_message_value(kPullStepMissingText);
}

Result<std::int64_t> complete_reconcile_run(db::Conn&, const ReconcileRun&, const ReconcileListing&,
                                            std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_reconcile_store
