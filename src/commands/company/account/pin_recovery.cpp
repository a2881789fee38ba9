// The administrator's way back in after forgetting the PIN: the cloud mails
// a code to the company's account, checks it, and the new PIN is written on
// this desktop only. The recovery under way lives in PinRecoveryState, whose
// lock is never held together with the database lock nor across a request.
#include <chrono>
#include <limits>

#include "cloud/base_url.hpp"
#include "commands/company/account/cloud_requests.hpp"
#include "commands/company/account/operations.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/users/users.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::account {
namespace {

using Instant = PendingPinRecovery::Instant;

// Counted from started_at, which a successful re-send moves forward. The comparison is strict, so
// a code aged exactly 900 seconds still passes.
constexpr std::chrono::seconds kCodeLifetime{900};
// Counted from verified_at, not from the start, so the two limits follow one another: a recovery
// started at second 0 and verified at second 850 accepts the new PIN up to second 1450.
constexpr std::chrono::seconds kNewPinWindow{600};

// A start later than now counts as age zero. That can happen in pin_recovery_complete, which takes
// its instant before the lock, so a verification may be stamped in between.
std::chrono::nanoseconds age(Instant since, Instant now) {
  return now > since ? now - since : std::chrono::nanoseconds::zero();
}

// Compares bytes with '0' to '9', so signs, inner spaces and digits of other scripts fail, and
// leading zeros count: "004217" passes, "4217" does not.
bool six_digits(std::string_view s) {
  if (s.size() != 6) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}


// Filled from the query in find_recovery_company, whose column names equal these field names.
struct RecoveryCompany {
  std::int64_t remote_id = 0;
  std::string ruc;
  std::string email;
};
constexpr auto json_record(const RecoveryCompany*) { return json::record_of<RecoveryCompany>("RecoveryCompany"); }

struct RecoveryAdmin {
  std::int64_t remote_id = 0;
  std::string name;
};

constexpr std::string_view kRecoveryReadContext = "Error leyendo los datos de recuperación";

// The first query only tells two refusals apart: no company at all, or companies of which none has
// a usable ruc. Among several usable rows the highest remote_id wins.
Result<RecoveryCompany> find_recovery_company(db::Conn& c) {
  if (!TRY(db::query_exists(c, kRecoveryReadContext, "SELECT 1 FROM companies"))) {
    return Error{"No hay una empresa registrada en este equipo."};
  }
  // '0000000000001' is the standalone start's local company: it has no
  // account in the cloud to mail a code to.
  auto stmt = c.prepare(
      "SELECT remote_id, TRIM(COALESCE(ruc, '')) AS ruc, COALESCE(email, '') AS email FROM companies WHERE remote_id > 0 "
      "AND TRIM(COALESCE(ruc, '')) != '' AND TRIM(COALESCE(ruc, '')) != '0000000000001' "
      "ORDER BY remote_id DESC LIMIT 1");
  if (!stmt.ok()) return db::db_error(kRecoveryReadContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kRecoveryReadContext, row.error());
  if (!*row) return Error{"No hay un RUC o cédula de empresa válido registrado en este equipo."};
  auto company = db::read_current_record<RecoveryCompany, db::ColumnKinds::Converted>(*stmt);
  if (!company.ok()) return db::db_error(kRecoveryReadContext, company.error());
  return std::move(*company);
}

// Picks one administrator, the first in the query's order; a role of NULL counts as admin. Company
// outranks e-mail, e-mail outranks a cloud id, and the lowest remote_id breaks ties. With company
// 7, user 9 of company 7 is taken before user 4 of another company, even when only user 4 has the
// company's e-mail.
Result<RecoveryAdmin> find_recovery_admins(db::Conn& c, std::string_view company_email, std::int64_t company_id) {
  auto stmt = c.prepare(
      "SELECT remote_id, name FROM desktop_users WHERE is_active = 1 AND COALESCE(role, 'admin') = 'admin' "
      "AND LOWER(TRIM(COALESCE(email, ''))) != ?3 "
      "ORDER BY CASE WHEN empresa_id = ?2 THEN 0 ELSE 1 END, "
      "CASE WHEN ?1 != '' AND LOWER(TRIM(COALESCE(email, ''))) = ?1 THEN 0 ELSE 1 END, "
      "CASE WHEN cloud_user_id IS NOT NULL THEN 0 ELSE 1 END, remote_id ASC LIMIT 1");
  if (!stmt.ok()) return db::db_error(kRecoveryReadContext, stmt.error());
  // Lowered here because the SQL compares it with a LOWER(TRIM()) column. An empty address
  // switches the e-mail rule off, otherwise administrators without an e-mail would count as
  // matching it.
  stmt->bind(1, text::ascii_lower(text::trim_unicode_space(company_email)))
      .bind(2, company_id)
      .bind(3, auth::kStandaloneEmail);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kRecoveryReadContext, row.error());
  if (!*row) return Error{"No hay un usuario administrador activo en este equipo."};
  return RecoveryAdmin{stmt->int64(0), stmt->text(1)};
}

// White space around the code is forgiven, as with a pasted " 123456 ", and the trimmed form is
// what goes to the cloud. A malformed code is refused before any state is read or request sent.
Result<std::string> check_recovery_code(std::string_view code) {
  const std::string_view trimmed = text::trim_unicode_space(code);
  if (!six_digits(trimmed)) return Error{"Ingresa el código de 6 dígitos que llegó a tu correo."};
  return std::string(trimmed);
}

// The gate shared by verify and re-send, both of which need an unverified recovery. It takes and
// releases the lock itself, so callers must not hold it, and must check again after their request
// what they still rely on.
Result<void> check_pending_recovery(PinRecoveryState& state, std::string_view token) {
  std::lock_guard lock(state.mutex);
  if (!state.pending) return Error{"No hay una recuperación de PIN en curso. Solicita un nuevo código."};
  if (state.pending->token != token) return Error{"La sesión de recuperación no coincide. Solicita un nuevo código."};
  // Tested before the age, so a late verify or re-send cannot drop a verified recovery whose code
  // lifetime has passed; from then on only kNewPinWindow limits it.
  if (state.pending->verified) return Error{"El código ya fue verificado. Define tu nuevo PIN."};
  if (age(state.pending->started_at, state.now()) > kCodeLifetime) {
    state.pending.reset();
    return Error{"El código de recuperación expiró. Solicita uno nuevo."};
  }
  return success();
}

// The read guard ends on return, so the request that follows runs without it.
Result<std::string> read_base_url(db::Database& db) {
  auto guard = TRY(db.read());
  return cloud::resolve_cloud_base_url(guard.conn());
}

// The new PIN and the administrator's session in one transaction: a failure
// leaves both as they were.
Result<auth::SessionUser> confirm_pin_reset(db::Database& db, std::int64_t admin_id, std::string_view new_pin) {
  auto guard = db.lock();
  auto& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando transacción", tx.error());
  // The administrator was chosen when the recovery started and may have been deactivated or given
  // another role since, so both are read again inside the transaction that writes the PIN.
  const auto role = TRY(db::query_value<std::string>(
      c, kRecoveryReadContext, "SELECT COALESCE(role, 'admin') FROM desktop_users WHERE remote_id = ?1 AND is_active = 1",
      admin_id));
  if (!role) return Error{"El usuario administrador ya no está activo."};
  if (*role != "admin") return Error{"El usuario seleccionado ya no tiene rol de administrador."};
  const std::string lookup = pin_lookup(new_pin);
  if (TRY(mq::pin_lookup_in_use(c, lookup, admin_id))) {
    return Error{"Ese PIN ya está en uso por otro usuario. Elige uno diferente."};
  }
  auto hash = hash_pin(new_pin);
  if (!hash.ok()) return Error{"Error al cifrar el PIN: " + hash.error().message};
  {
    // sync_state stays: a PIN reset here is not queued for upload.
    auto update = c.prepare(
        "UPDATE desktop_users SET pin_hash = ?1, pin_lookup = ?2, updated_at = ?3 WHERE remote_id = ?4 AND "
        "is_active = 1");
    if (!update.ok()) return db::db_error("Error actualizando el PIN", update.error());
    update->bind(1, *hash).bind(2, lookup).bind(3, time::now_rfc3339()).bind(4, admin_id);
    if (auto ran = update->run(); !ran.ok()) return db::db_error("Error actualizando el PIN", ran.error());
    // Read right after the update, before another statement can change the count. Anything but one
    // row leaves before the commit.
    if (c.changes() != 1) return Error{"No se pudo actualizar el usuario administrador."};
  }
  // Runs before the commit on the guard already held, so a session that cannot be opened also
  // undoes the new PIN. start_local_session uses a savepoint, which lets it nest in this
  // transaction.
  auth::SessionUser user = TRY(auth::start_local_session(guard, admin_id));
  TRY(tx->commit("Error confirmando el cambio de PIN"));
  return user;
}

}  // namespace

// Reads company and administrator, asks the cloud for a code, and stores the recovery only once
// the answer holds a usable token. A failure at any earlier step leaves a recovery already under
// way untouched.
Result<PinRecoveryStarted> pin_recovery_start(db::Database& db, PinRecoveryState& pending) {
  RecoveryAdmin admin;
  RecoveryCompany company;
  std::string base_url;
  std::string device_id;
  {
    auto guard = TRY(db.read());
    company = TRY(find_recovery_company(guard.conn()));
    admin = TRY(find_recovery_admins(guard.conn(), company.email, company.remote_id));
  }
  {
    auto context = TRY(load_cloud_request_context(db));
    base_url = std::move(context.base_url);
    device_id = std::move(context.device_id);
  }
  json::Json body = json::Json::object();
  body["ruc"] = company.ruc;
  body["email"] = nullptr;  // the cloud mails the address it holds, never one from here
  body["device_id"] = device_id;
  body["purpose"] = "pin_reset";
  const json::Json answer = TRY(post_recovery_request(base_url, "auth/recovery/start", body));

  PinRecoveryStarted started;
  if (!answer.is_object()) return Error{"El servidor no devolvió un token de recuperación válido."};
  const auto token = answer.find("token");
  // A token of white space alone counts as missing. The trimmed form is both stored and returned,
  // since the later steps compare tokens exactly.
  if (token == answer.end() || !token->is_string() ||
      text::trim_unicode_space(token->get_ref<const std::string&>()).empty()) {
    return Error{"El servidor no devolvió un token de recuperación válido."};
  }
  started.token = std::string(text::trim_unicode_space(token->get_ref<const std::string&>()));
  // Optional: without it the start still succeeds and the masked address stays empty.
  if (auto masked = answer.find("email_masked"); masked != answer.end() && masked->is_string()) {
    started.email_masked = masked->get<std::string>();
  }
  if (auto cooldown = answer.find("cooldown_seconds"); cooldown != answer.end()) {
    // Whole numbers from 0 to the signed 64-bit maximum are taken; anything else keeps the default
    // of 60. So 45 gives 45, while -5, 1.5 and "30" give 60. An unsigned value above the maximum
    // fails here and is kept out of the signed branch too, where reading it would change its
    // value.
    if (cooldown->is_number_unsigned() &&
        cooldown->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      started.cooldown_seconds = static_cast<std::int64_t>(cooldown->get<std::uint64_t>());
    } else if (cooldown->is_number_integer() && !cooldown->is_number_unsigned() && cooldown->get<std::int64_t>() >= 0) {
      started.cooldown_seconds = cooldown->get<std::int64_t>();
    }
  }
  started.admin_name = admin.name;

  std::lock_guard lock(pending.mutex);
  // Replaces any earlier recovery, whose token then no longer matches in the other operations. The
  // code's lifetime starts here, after the cloud has answered.
  pending.pending = PendingPinRecovery{started.token, admin.name, admin.remote_id, pending.now(), false, std::nullopt,
                                       false};
  return started;
}

// A refused code or failed request returns before the state is touched, so the same recovery can
// be tried again with another code.
Result<PinRecoveryVerified> pin_recovery_verify(db::Database& db, PinRecoveryState& pending, std::string token,
                                                std::string code) {
  const std::string trimmed_code = TRY(check_recovery_code(code));
  TRY(check_pending_recovery(pending, token));
  const std::string base_url = TRY(read_base_url(db));
  json::Json body = json::Json::object();
  body["token"] = token;
  body["code"] = trimmed_code;
  TRY(post_recovery_request(base_url, "auth/recovery/verify", body));

  std::lock_guard lock(pending.mutex);
  // The lock was free during the request, so the recovery may have been dropped or replaced
  // meanwhile. Without both checks, a code accepted for one token could mark another recovery as
  // verified.
  if (!pending.pending) return Error{"La sesión de recuperación expiró. Vuelve a solicitar el código."};
  if (pending.pending->token != token) return Error{"La sesión de recuperación cambió. Vuelve a intentarlo."};
  pending.pending->verified = true;
  pending.pending->verified_at = pending.now();
  return PinRecoveryVerified{true, pending.pending->admin_name};
}

// Gives the cloud's answer back unchanged. Only a successful request renews the lifetime: a
// re-send at second 800 keeps the code valid up to second 1700.
Result<json::Json> pin_recovery_resend(db::Database& db, PinRecoveryState& pending, std::string token) {
  TRY(check_pending_recovery(pending, token));
  const std::string base_url = TRY(read_base_url(db));
  json::Json body = json::Json::object();
  body["token"] = token;
  json::Json answer = TRY(post_recovery_request(base_url, "auth/recovery/resend-code", body));

  std::lock_guard lock(pending.mutex);
  // A recovery replaced or verified during the request keeps its own times; the answer is still
  // returned.
  if (pending.pending && pending.pending->token == token && !pending.pending->verified) {
    pending.pending->started_at = pending.now();
  }
  return answer;
}

// Works in three steps: claim the recovery under its lock, write the PIN with that lock released,
// then take the lock again to close or release the claim.
Result<auth::SessionUser> pin_recovery_complete(db::Database& db, PinRecoveryState& pending, std::string token,
                                          std::string new_pin) {
  // Taken on entry, so time spent waiting for the lock does not count against the window.
  const Instant now = pending.now();
  // Unlike the mailed code, the PIN is not trimmed: white space around it is refused. Checked
  // before the claim, so a malformed PIN leaves the recovery as it was.
  if (!six_digits(new_pin)) return Error{"El nuevo PIN debe tener exactamente 6 dígitos numéricos."};
  std::int64_t admin_id = 0;
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.pending) return Error{"No hay una verificación de recuperación activa. Solicita un nuevo código."};
    auto& p = *pending.pending;
    if (p.token != token) return Error{"El token de recuperación no coincide. Solicita un nuevo código."};
    if (!p.verified || !p.verified_at) return Error{"Primero debes verificar el código enviado a tu correo."};
    if (age(*p.verified_at, now) > kNewPinWindow) {
      pending.pending.reset();
      return Error{"El tiempo para definir tu nuevo PIN expiró. Solicita un nuevo código."};
    }
    if (p.completing) return Error{"Ya se está procesando el cambio de PIN. Espera un momento."};
    // Set under the same lock as the test above, so of two simultaneous calls only one goes on to
    // write. Every path after this must reach the block below, or the recovery would stay refused
    // as in progress.
    p.completing = true;
    admin_id = p.admin_remote_id;
  }

  auto outcome = confirm_pin_reset(db, admin_id, new_pin);

  std::lock_guard lock(pending.mutex);
  // A new recovery may have started during the write; the token keeps this call from closing or
  // releasing that one.
  if (pending.pending && pending.pending->token == token) {
    if (outcome.ok()) {
      pending.pending.reset();
    } else {
      // The verification and its time stay, so after a failure such as a PIN already in use
      // another can be tried without a new code, within what is left of the same window.
      pending.pending->completing = false;
    }
  }
  return outcome;
}

}  // namespace mq::account
