#include "commands/pull_readiness/pull_readiness.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_readiness {

Result<std::optional<std::string>> read_catalog_evidence_device(db::Conn&, const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> save_catalog_evidence(db::Conn&, const cloud::SyncSession&, std::int64_t, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

Result<bool> catalog_evidence_current(db::Conn&, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_readiness
