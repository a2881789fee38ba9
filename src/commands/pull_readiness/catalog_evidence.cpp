#include "commands/pull_readiness/pull_readiness.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/error_texts.hpp"
#include "sync_run/evidence.hpp"

namespace mq::pull_readiness {

Result<std::optional<std::string>> read_catalog_evidence_device(db::Conn&, const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> save_catalog_evidence(db::Conn&, const cloud::SyncSession&, std::int64_t, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> invalidate_catalog_evidence(db::Conn& c) {
  if (!c.in_transaction()) return Error{"La evidencia se confirma junto con los datos."};
  TRY(db::execute(c, "", "DELETE FROM app_meta WHERE key=?1", std::string(sync_run::kCatalogEvidenceKey)));
  return success();
}

Result<bool> catalog_reconcile_pending(db::Conn&, const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

Result<bool> catalog_evidence_current(db::Conn&, std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_readiness
