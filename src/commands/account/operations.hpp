// The unit's command operations, for its binding table. Each is named like
// its command.
#pragma once

#include <cstdint>
#include <string>

#include "commands/account/account.hpp"
#include "commands/auth/records.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::account {

// -- administrator PIN reset --
struct PinRecoveryStarted {
  std::string token;
  std::string email_masked;
  std::int64_t cooldown_seconds = 60;
  std::string admin_name;
};
constexpr auto json_record(const PinRecoveryStarted*) {
  using json::field;
  return json::record_fields<PinRecoveryStarted>(
      "PinRecoveryStarted", field("token", &PinRecoveryStarted::token),
      field("email_masked", &PinRecoveryStarted::email_masked),
      field("cooldown_seconds", &PinRecoveryStarted::cooldown_seconds),
      field("admin_name", &PinRecoveryStarted::admin_name));
}

struct PinRecoveryVerified {
  bool verified = true;
  std::string admin_name;
};
constexpr auto json_record(const PinRecoveryVerified*) {
  using json::field;
  return json::record_fields<PinRecoveryVerified>("PinRecoveryVerified",
                                                  field("verified", &PinRecoveryVerified::verified),
                                                  field("admin_name", &PinRecoveryVerified::admin_name));
}

Result<PinRecoveryStarted> pin_recovery_start(db::Database& db, PinRecoveryState& pending);
Result<PinRecoveryVerified> pin_recovery_verify(db::Database& db, PinRecoveryState& pending, std::string token,
                                                std::string code);
Result<json::Json> pin_recovery_resend(db::Database& db, PinRecoveryState& pending, std::string token);
Result<auth::SessionUser> pin_recovery_complete(db::Database& db, PinRecoveryState& pending, std::string token,
                                          std::string new_pin);

// -- account e-mail change --
Result<json::Json> account_email_change_start(db::Database& db, std::string new_email);
Result<json::Json> account_email_change_verify(db::Database& db, std::string token, std::string code);
Result<json::Json> account_email_change_resend(db::Database& db, std::string token);

}  // namespace mq::account
