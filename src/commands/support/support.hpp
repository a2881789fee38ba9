// Support work of this desktop: the support context built from the open
// database, and the start-up steps of the support stores. Other units reach
// it through this header only.
#pragma once

#include <optional>

#include "support_keys/support_context.hpp"

namespace mq::db { class Database; }
namespace mq::startup { class StartupSteps; }

namespace mq::support {

void register_support_startup(startup::StartupSteps& steps);

// The context of the signed-in company, built under the database lock (so
// the caller must not hold it); inside, the support-key store's lock is taken
// to read the company's key. None on a LAN terminal, without a company, and
// when the connection names no main file or one that is not UTF-8.
std::optional<support_keys::SupportContext> current_support_context(db::Database& db);

// False when no context can be built now or the one built differs from
// `saved` in any field.
bool support_context_unchanged(db::Database& db, const support_keys::SupportContext& saved);

}  // namespace mq::support
