// The developer tools' operations, for the unit's binding table.
#pragma once

#include <string>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command { class Gate; }
namespace mq::db { class Database; }

namespace mq::dev {

// A Debug build (MQ_DEVELOPMENT_BUILD) is a development build; every other
// build type is a release build.
bool is_development_build();

// Makes is_development_build answer as a release build would (Release), or
// as this build does (Own), so the refusal is tested in a development build.
enum class BuildForTest { Own, Release };
void for_test_act_as(BuildForTest build);

// Starts again from an empty database. A release build refuses at once
// ("El reset de base de datos solo está disponible en builds de
// desarrollo.") and touches nothing. A development build needs
// `setting_system` while an active desktop user exists, then puts an empty
// database in place of the active file through the swap of the active file
// (the road closed, the old file kept until the next start, a failure at any
// step leaving the old file live), which migrates it, and restarts the
// program through the restart hook; where none is installed (the headless
// program, tests) it answers. `mode` is not used.
Result<void> dev_reset_database(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                const std::string& mode);

}  // namespace mq::dev
