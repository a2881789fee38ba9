// The LAN settings in app_meta, the role and the pairing code. Each change
// needs `setting_system` once an active desktop user exists.
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "commands/company/company/company.hpp"
#include "commands/lan/lan/attempt_limits.hpp"
#include "commands/lan/lan/operations.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "db/queries/row_record.hpp"
#include "startup/lan_autostart.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::lan {

std::optional<std::string> get_meta_value_lan(db::Conn& c, std::string_view key) {
  return startup::read_meta_setting(c, key);
}

// Keeps a failed read apart from an absent key: the first is an error, the second an empty
// optional. The return type of get_meta_value_lan has no room for that difference.
Result<std::optional<std::string>> lan_setting(db::Conn& c, std::string_view key) {
  return startup::read_meta_setting_or_error(c, key);
}

namespace {

// Reads a stored port, falling back to the default when it is absent, malformed or too large.
// "+8080" gives 8080, since one leading plus is dropped; "", "-1", "80a" and "70000" give the
// default, while "0" stays 0.
std::uint16_t lan_port_of(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultLanPort;
  std::string_view digits = *stored;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return kDefaultLanPort;
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return kDefaultLanPort;
  return port;
}

}  // namespace

std::uint16_t read_lan_port(db::Conn& c) { return lan_port_of(get_meta_value_lan(c, "lan_port")); }

// Passes a failed read on to the caller, where read_lan_port can only return a number.
Result<std::uint16_t> lan_port_setting(db::Conn& c) { return lan_port_of(TRY(lan_setting(c, "lan_port"))); }

// Only the exact text "1" is set; an absent key compares unequal and so reads as false.
bool lan_flag_set(db::Conn& c, std::string_view key) { return get_meta_value_lan(c, key) == "1"; }

Result<bool> lan_flag_setting(db::Conn& c, std::string_view key) { return TRY(lan_setting(c, key)) == "1"; }

std::string lan_server_name(db::Conn& c) { return get_meta_value_lan(c, "lan_device_name").value_or("Servidor"); }

// Derives six digits from the hash of a new local id and the current milliseconds. Nothing is
// stored here; lan_get_pairing_code does that.
std::string generate_pairing_code() {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time::now().time_since_epoch()).count();
  const std::string digest = crypto::sha256_hex(fmt::format("{}-{}", sync_outbox::new_local_id(), millis));
  // The first eight bytes of the digest, big-endian.
  std::uint64_t value = 0;
  // Sixteen hexadecimal digits fill 64 bits exactly, so the value cannot overflow.
  std::from_chars(digest.data(), digest.data() + 16, value, 16);
  // The zero padding keeps the code six characters long: 12000345 leaves 345, written "000345".
  return fmt::format("{:06}", value % 1000000);
}

Result<std::string> lan_get_role(db::Database& db) {
  auto guard = TRY(db.read());
  return TRY(lan_setting(guard.conn(), "device_role")).value_or("");
}

// The empty role is accepted too, and lan_get_role then answers the same as for a role never
// stored. Only the setting changes here: a running server goes on, and a later start reads the new
// role.
Result<void> lan_set_role(const RequestCtx& ctx, db::Database& db, std::string role) {
  if (role != "server" && role != "terminal" && role != "standalone" && !role.empty()) {
    return Error{"Rol inválido"};
  }
  auto guard = db.lock();
  TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
  auto stored = db::set_meta_value(guard.conn(), "device_role", role);
  if (!stored.ok()) return db::db_error("Error guardando el rol LAN", stored.error());
  return success();
}

// One failed read fails the whole answer, so a caller does not mistake an error for a default.
// Absent keys give empty texts, a disabled LAN and the default port.
Result<LanConfig> lan_get_config(db::Database& db) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  auto name = TRY(lan_setting(c, "lan_device_name")).value_or("");
  const bool enabled = TRY(lan_flag_setting(c, "lan_enabled"));
  const std::uint16_t port = TRY(lan_port_setting(c));
  auto role = TRY(lan_setting(c, "device_role")).value_or("");
  auto server_url = TRY(lan_setting(c, "lan_server_url")).value_or("");
  return LanConfig{std::move(name), enabled, port, std::move(role), std::move(server_url)};
}

// The switch is written on each save, while a missing port or name leaves its stored value alone.
// Saving does not start or stop the server; switching off only ends the retries of a taken port.
Result<void> lan_save_config(const RequestCtx& ctx, db::Database& db, bool enabled, std::optional<std::uint16_t> port,
                             std::optional<std::string> device_name) {
  TRY(text::check_text_bounds({{"El nombre del equipo", text::bounded_view(device_name), text::kNameBound}}));
  constexpr std::string_view kContext = "Error guardando la configuración LAN";
  {
    // This guard must be gone before end_lan_port_retry joins the retry thread: that thread may be
    // waiting for the same lock, and neither could then go on.
    auto guard = db.lock();
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return db::db_error(kContext, tx.error());
    auto& c = guard.conn();
    auto written = db::set_meta_value(c, "lan_enabled", enabled ? "1" : "0");
    // Each write runs only if the one before succeeded, so the first failure is the one reported.
    if (written.ok() && port) written = db::set_meta_value(c, "lan_port", std::to_string(*port));
    if (written.ok() && device_name) written = db::set_meta_value(c, "lan_device_name", *device_name);
    if (!written.ok()) return db::db_error(kContext, written.error());
    TRY(tx->commit(kContext));
  }
  // The LAN switched off: a taken port is no longer waited for. Outside the
  // lock, which a try of the port takes.
  if (!enabled) end_lan_port_retry();
  return success();
}

// Each call stores a new code over the previous one, under the same key, so asking again replaces
// a code already handed out.
Result<std::string> lan_get_pairing_code(const RequestCtx& ctx, db::Database& db) {
  constexpr std::string_view kContext = "Error guardando el código de vinculación";
  std::string code = generate_pairing_code();
  const std::string expires = time::to_rfc3339(time::now() + kPairingCodeLife);
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(company::require_setting_system_unless_no_users(ctx, c));
  // The code, its expiry and the lifted wait are committed together, so a new code is not left
  // with an older code's expiry.
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kContext, tx.error());
  auto stored = db::set_meta_value(c, "lan_pairing_code", code);
  if (stored.ok()) stored = db::set_meta_value(c, "lan_pairing_code_expires_at", expires);
  // The operator asks for a code to pair now: whoever kept the server's
  // wait running must not keep this code from pairing.
  if (stored.ok()) stored = lan_pairing_limits().lift_server_wait(c);
  if (!stored.ok()) return db::db_error(kContext, stored.error());
  TRY(tx->commit(kContext));
  // Reached only after the commit, so the operator is not shown a code that failed to be stored.
  return code;
}

}  // namespace mq::lan
