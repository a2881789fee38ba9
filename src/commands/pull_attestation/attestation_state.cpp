#include "commands/pull_attestation/pull_attestation.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_attestation {

Result<bool> load_attestation_state(db::Conn&, std::string_view) { return fixed_message_value(kPullStepMissingText); }

}  // namespace mq::pull_attestation
