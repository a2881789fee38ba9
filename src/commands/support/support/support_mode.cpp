// Support mode: a switch of this process, opened by the support password and
// closed again by the page or by the end of the process.
#include <fmt/format.h>

#include "commands/company/auth/auth.hpp"
#include "commands/support/support/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "startup/shared_states.hpp"

namespace mq::support {
namespace {

constexpr std::size_t kSupportPasswordChars = 14;
constexpr std::string_view kWrittenHashPrefix = "$2b$";
constexpr std::string_view kUnlockTryKey = "support_unlock";

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

Result<std::optional<std::string>> stored_support_password_hash(db::Database& db) {
  auto guard = db.lock();
  return db::query_value<std::string>(guard.conn(), "Error leyendo la contraseña de soporte",
                                      "SELECT value FROM app_meta WHERE key = 'support_password_hash'");
}

}  // namespace

Result<void> support_unlock(db::Database& db, SupportSessionState& session, const std::string& password) {
  // Refused before the password is looked at, so a guess made while
  // waiting tells nothing.
  if (const auto left = session.unlock_tries.wait_left(kUnlockTryKey); left.count() > 0) {
    return Error{fmt::format("Demasiados intentos fallidos; vuelve a intentarlo en {} s.", left.count())};
  }
  // The hash check trims its input, so a password with white space at an end
  // would otherwise pass for the one without it.
  const bool exact_form = utf8_char_count(password) == kSupportPasswordChars &&
                          text::trim_unicode_space(password).size() == password.size() &&
                          password.find('\0') == std::string::npos;
  // A hash that cannot be read is the database's error, not a wrong try.
  std::optional<std::string> hash;
  if (exact_form) hash = TRY(stored_support_password_hash(db));
  // Only the form the program writes: "$2a$" and "$2y$" are other bcrypt
  // dialects a hash put in by hand may use.
  if (!hash || !hash->starts_with(kWrittenHashPrefix) || !verify_pin(password, *hash)) {
    const auto wait = session.unlock_tries.record_wrong(kUnlockTryKey);
    if (wait.count() > 0) {
      log::warn(kSupportLogTarget, "Contraseña de soporte incorrecta; el siguiente intento espera {} s.", wait.count());
    }
    return Error{"Contraseña incorrecta."};
  }
  session.unlock_tries.record_right(kUnlockTryKey);
  session.unlocked = true;
  log::info(kSupportLogTarget, "Sesión de soporte iniciada.");
  return success();
}

Result<void> support_lock(SupportSessionState& session) {
  session.unlocked = false;
  log::info(kSupportLogTarget, "Sesión de soporte cerrada.");
  return success();
}

Result<bool> support_is_unlocked(SupportSessionState& session) { return session.unlocked.load(); }

Result<void> require_support_session(const SupportSessionState& session) {
  if (!session.unlocked.load()) return Error{"Sesión de soporte no autorizada."};
  return success();
}

}  // namespace mq::support
