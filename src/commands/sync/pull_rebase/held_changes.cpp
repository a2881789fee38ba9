// Changes the cloud keeps no book of, held by the version they were made over.
#include "commands/sync/pull_rebase/pull_rebase.hpp"

#include "core/log/log.hpp"

namespace mq::pull_rebase {

namespace {
constexpr std::string_view kRebaseLogTarget = "sync::pull_rebase";
}  // namespace

HeldChange held_change(const std::optional<std::string>& made_over, std::string_view cloud_version,
                       std::string_view what, std::int64_t remote_id, std::string_view replaced,
                       std::string_view by) {
  if (!made_over) return HeldChange::None;
  if (*made_over == cloud_version) return HeldChange::Stands;
  log::warn(kRebaseLogTarget, "{} {}: la nube cambió el registro; su cambio local ({}) se reemplaza por el de la nube ({}).",
            what, remote_id, replaced, by);
  return HeldChange::Replaced;
}

}  // namespace mq::pull_rebase
