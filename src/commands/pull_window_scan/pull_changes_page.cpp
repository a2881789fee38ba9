#include "commands/pull_window_scan/pull_window_scan.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_window_scan {

Result<PullChangesCounts> apply_pull_changes(db::Conn&, const json::Json&, const PullChangesContext&) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_window_scan
