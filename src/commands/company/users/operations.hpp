// Desktop users: the local people who sign in with a PIN, their PIN rules,
// and their upload to the cloud. The operations serve the page and paired
// LAN terminals alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/company/users/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq {
namespace db { class Conn; class Database; }

// Every user of the database, active ones first, then by name. Rows that
// cannot be read as a DesktopUser are left out.
Result<std::vector<DesktopUser>> list_users(db::Database& db);

// The changing operations need `users_manage`; create_user also runs without
// it while no active desktop user exists (the first set-up). Each one writes
// a single row, so a refusal leaves the table as it was.
Result<DesktopUser> create_user(const RequestCtx& ctx, db::Database& db, std::string name,
                                std::string pin, std::string role, std::optional<std::string> email,
                                std::optional<std::string> phone);
Result<void> update_user(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                         std::string role, std::optional<std::string> email,
                         std::optional<std::string> phone);
// An id that matches no row changes nothing and succeeds.
Result<void> change_user_pin(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string pin);
// Activating an unknown id changes nothing and succeeds; deactivating one
// fails with "Usuario no encontrado.".
Result<void> set_user_active(const RequestCtx& ctx, db::Database& db, std::int64_t id, bool active);

// Sends the users waiting for upload (or without a cloud id) and records the
// cloud's confirmations. Answers how many confirmations the cloud gave; 0
// without sending anything when no user waits.
Result<std::int64_t> sync_desktop_users(db::Database& db);

// PIN rule: after trimming Unicode white space, 4 to 6 ASCII digits.
Result<void> verify_pin_format(std::string_view pin);

// Active administrators. The caller holds the database lock. Error: "Error: …".
Result<std::int64_t> count_active_admins(db::Conn& c);

}  // namespace mq
