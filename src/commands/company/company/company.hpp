// The company's data and fiscal identity. What other units may call: the
// permission check of every command that changes the company's settings.
#pragma once

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq {
namespace command { class CommandTable; }
namespace db { class Conn; }
void register_company(command::CommandTable& t);
}  // namespace mq

namespace mq::company {

// "No tienes permiso para modificar la configuración de la empresa." unless
// the acting user holds `setting_system`, the permission of every command
// that changes the company's settings. The caller holds the database lock.
Result<void> require_setting_system(const RequestCtx& ctx, db::Conn& c);

// The same, except while no active desktop user exists: on a new machine,
// before its first user, anyone may (a restore of a copy, say). A failed
// read of the users is "Error leyendo los usuarios: …".
Result<void> require_setting_system_unless_no_users(const RequestCtx& ctx, db::Conn& c);

}  // namespace mq::company
