// What the user operations share inside this unit: who may change users, the
// checks of the form fields, and the reading of a user row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/company/users/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; class Stmt; }

namespace mq::users_detail {

enum class FirstSetUp { Allowed, NotAllowed };

// `users_manage` is needed; with FirstSetUp::Allowed it is not while no
// active desktop user exists.
Result<void> require_users_manage(const RequestCtx& ctx, db::Conn& c, FirstSetUp first_set_up);

// The name trimmed, or "El nombre es requerido." when nothing is left.
Result<std::string> checked_name(std::string_view name);
// The refusal of a user's e-mail or phone longer than its use allows.
Result<void> check_contact_bounds(const std::optional<std::string>& email, const std::optional<std::string>& phone);
// Exactly "admin", "cashier" or "supervisor".
Result<void> check_role(std::string_view role);
// Trimmed; absent or empty after trimming is NULL.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value);

// Columns 0..7 in DesktopUser order: remote_id, name, email, phone, role,
// is_active, cloud_user_id, sync_state.
Result<DesktopUser> read_user_row(const db::Stmt& s);

// The stored role ('admin' when NULL); "Usuario no encontrado." when the row
// is missing.
Result<std::string> read_stored_role(db::Conn& c, std::int64_t id);

// The company of the local sign-in row; 0 without one.
Result<std::int64_t> session_empresa_id(db::Conn& c);

struct PinForms {
  std::string hash;
  std::string lookup;
};
// Both stored forms of a PIN that passed verify_pin_format.
Result<PinForms> pin_forms(std::string_view pin);

}  // namespace mq::users_detail
