// The company's data and fiscal identity. What other units may call: the
// permission check of every command that changes the company's settings.
#pragma once

#include <cstddef>
#include <string_view>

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

// Files sent as a data URL or bare Base64, bounded by the bytes they carry.
// The bytes are counted from the text's length, so a text that does not
// decode is bounded too; a header longer than any media type's is refused.
// Checked before anything is written or sent.
inline constexpr std::size_t kMaxLogoFileBytes = 10 * 1024 * 1024;  // the largest image read, before it is fitted
// The signature's owner check takes a .p12 of up to 4 MB: a saved one may be as large.
inline constexpr std::size_t kMaxSignatureFileBytes = 4 * 1024 * 1024;
// "El logo no puede pesar más de 10 MB." / "El logo no es válido."
Result<void> check_logo_file(std::string_view text);
// "El archivo de la firma no puede pesar más de 4 MB." / "El archivo de la
// firma no es válido."
Result<void> check_signature_file(std::string_view text);

}  // namespace mq::company
