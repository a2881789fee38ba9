// Support mode: a switch of this process, opened by the support password and
// closed again by the page or by the end of the process.
#include <fmt/format.h>

#include <filesystem>
#include <limits>

#include "commands/company/auth/auth.hpp"
#include "commands/support/support/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/async/wrong_try_limiter.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/file_sync.hpp"
#include "startup/shared_states.hpp"

namespace mq::support {
namespace {

constexpr std::size_t kSupportPasswordChars = 14;
constexpr std::string_view kWrittenHashPrefix = "$2b$";
// In the data folder, not in a company's database: a company switch, a
// restore or a reset must not clear the count either.
constexpr std::string_view kUnlockTriesFile = "support_unlock_tries.json";
constexpr async::WrongTryPolicy kUnlockPolicy{};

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

// The stored count; none when there is no file. A file that cannot be read
// as one is an error: read as no count it would give the free tries back.
Result<async::WrongTries> read_unlock_tries(const std::filesystem::path& data_dir) {
  constexpr std::string_view kUnreadable = "No se pudo leer la cuenta de intentos de soporte: ";
  auto text = platform::read_file_if_present(data_dir / kUnlockTriesFile);
  if (!text.ok()) return Error{std::string(kUnreadable) + text.error().message};
  if (!*text) return async::WrongTries{};
  const auto stored = json::parse(**text);
  if (stored.ok() && stored->is_object()) {
    const auto wrong = stored->find("wrong");
    const auto next_try = stored->find("next_try");
    const bool readable = wrong != stored->end() && wrong->is_number_unsigned() &&
                          wrong->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max() &&
                          next_try != stored->end() && next_try->is_string();
    const auto when = readable ? time::parse_rfc3339(next_try->get_ref<const std::string&>()) : std::nullopt;
    if (when) return async::WrongTries{static_cast<std::uint32_t>(wrong->get<std::uint64_t>()), *when};
  }
  return Error{std::string(kUnreadable) + "el archivo está dañado"};
}

Result<void> write_unlock_tries(const std::filesystem::path& data_dir, const async::WrongTries& tries) {
  json::Json stored = json::Json::object();
  stored["next_try"] = time::to_rfc3339(tries.next_try);
  stored["wrong"] = tries.wrong;
  auto written = platform::replace_file(data_dir / kUnlockTriesFile, json::write_text(stored));
  if (!written.ok()) return Error{"No se pudo guardar la cuenta de intentos de soporte: " + written.error().message};
  return success();
}

}  // namespace

Result<void> support_unlock(db::Database& db, SupportSessionState& session, const std::string& password) {
  std::lock_guard one_try(session.unlock_tries);
  const async::WrongTries before = TRY(read_unlock_tries(db.data_dir()));
  // Refused before the password is looked at, so a guess made while
  // waiting tells nothing.
  if (const auto left = async::wait_left(before, time::now()); left.count() > 0) {
    return Error{fmt::format("Demasiados intentos fallidos; vuelve a intentarlo en {} s.", left.count())};
  }
  // Counted wrong before it is checked: a program ended during the check
  // (a restart, a kill) finds the try counted.
  const async::WrongTries counted = async::after_wrong_try(kUnlockPolicy, before, time::now());
  TRY(write_unlock_tries(db.data_dir(), counted));
  // The hash check trims its input, so a password with white space at an end
  // would otherwise pass for the one without it.
  const bool exact_form = utf8_char_count(password) == kSupportPasswordChars &&
                          text::trim_unicode_space(password).size() == password.size() &&
                          password.find('\0') == std::string::npos;
  // A hash that cannot be read is the database's error, not a wrong try.
  std::optional<std::string> hash;
  if (exact_form) {
    auto read = stored_support_password_hash(db);
    if (!read.ok()) {
      TRY(write_unlock_tries(db.data_dir(), before));
      return std::move(read).error();
    }
    hash = std::move(read).value();
  }
  // Only the form the program writes: "$2a$" and "$2y$" are other bcrypt
  // dialects a hash put in by hand may use; verify_pin refuses a cost above
  // the program's own.
  if (!hash || !hash->starts_with(kWrittenHashPrefix) || !verify_pin(password, *hash)) {
    if (const auto wait = async::wait_left(counted, time::now()); wait.count() > 0) {
      log::warn(kSupportLogTarget, "Contraseña de soporte incorrecta; el siguiente intento espera {} s.", wait.count());
    }
    return Error{"Contraseña incorrecta."};
  }
  TRY(write_unlock_tries(db.data_dir(), async::WrongTries{}));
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
