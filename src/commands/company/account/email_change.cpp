// Changing the e-mail of the company's cloud account. The cloud keeps the
// change between the steps; the local copies are written only after it has
// accepted the code, all in one transaction.
#include <limits>

#include "commands/company/account/cloud_requests.hpp"
#include "commands/company/account/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::account {
namespace {

// What an e-mail change request needs from this device, as owned strings that stay valid after the
// database guard is gone.
struct Prepared {
  std::string token;
  CloudRequestContext context;
};

// The token comes first, so without one the user reads the sign-in sentence and the device id is
// not looked up.
Result<Prepared> prepare_request(db::Database& db) {
  std::string token = TRY(require_account_token(db));
  CloudRequestContext context = TRY(load_cloud_request_context(db));
  return Prepared{std::move(token), std::move(context)};
}

// Expects a non-empty e-mail; a user_id of 0 means the cloud named no usable user. Every failure
// returns before the commit, so the tables are not left with only part of the change.
Result<void> save_local_account_email(db::Database& db, std::string_view email, std::int64_t user_id) {
  // Taken once, so the company and user rows carry the same time.
  const std::string now = time::now_rfc3339();
  auto guard = db.lock();
  auto& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("No se pudo abrir la transacción local", tx.error());
  // Read inside the transaction, so the comparison below uses the same session row that the update
  // would change. It may hold no value, and then it equals no user_id.
  const auto session_user = TRY(db::query_value<std::int64_t>(c, "No se pudo leer la sesión",
                                                              "SELECT user_id FROM auth_session WHERE id = 1"));
  {
    // Every company row: the account's address is the company's.
    auto update = c.prepare("UPDATE companies SET email = ?1, updated_at = ?2");
    if (!update.ok()) return db::db_error("No se pudo actualizar el correo de la empresa", update.error());
    update->bind(1, email).bind(2, now);
    if (auto ran = update->run(); !ran.ok()) {
      return db::db_error("No se pudo actualizar el correo de la empresa", ran.error());
    }
  }
  // With 0 only the company rows change; the user and session rows keep their old address.
  if (user_id != 0) {
    auto update = c.prepare("UPDATE desktop_users SET email = ?1, updated_at = ?2 WHERE remote_id = ?3");
    if (!update.ok()) return db::db_error("No se pudo actualizar el correo del usuario", update.error());
    update->bind(1, email).bind(2, now).bind(3, user_id);
    if (auto ran = update->run(); !ran.ok()) {
      return db::db_error("No se pudo actualizar el correo del usuario", ran.error());
    }
    // The session's copy follows only when the changed user is the one signed in. With user_id 12
    // and a session of user 7, the row with remote_id 12 changes and the session stays as it was.
    if (session_user == user_id) {
      auto session = c.prepare("UPDATE auth_session SET user_email = ?1 WHERE id = 1");
      if (!session.ok()) return db::db_error("No se pudo actualizar la sesión", session.error());
      session->bind(1, email);
      if (auto ran = session->run(); !ran.ok()) return db::db_error("No se pudo actualizar la sesión", ran.error());
    }
  }
  TRY(tx->commit("No se pudo guardar el correo localmente"));
  return success();
}

}  // namespace

Result<json::Json> account_email_change_start(db::Database& db, std::string new_email) {
  // Trimmed before the empty check, so a field of spaces counts as empty.
  const std::string email = text::ascii_lower(text::trim_unicode_space(new_email));
  if (email.empty()) return Error{"Escribe el correo nuevo."};
  const auto at = email.find('@');
  const std::string_view domain =
      at == std::string::npos ? std::string_view() : std::string_view(email).substr(at + 1);
  // The dot must stand between the first @ and the next one, or the end. A domain of "b.c" passes
  // and "b" is refused; a dot that comes only after a second @ does not count.
  if (at == std::string::npos || domain.substr(0, domain.find('@')).find('.') == std::string_view::npos) {
    return Error{"Escribe un correo válido (ejemplo: nombre@empresa.com)."};
  }
  // Reached only with a well-formed address, so a typing mistake costs no token renewal or
  // request.
  const Prepared p = TRY(prepare_request(db));
  json::Json body = json::Json::object();
  body["device_id"] = p.context.device_id;
  body["new_email"] = email;
  return post_account_request(p.context.base_url, "account/email/change-start", p.token, body);
}

Result<json::Json> account_email_change_verify(db::Database& db, std::string token, std::string code) {
  TRY(text::check_text_bounds({{"El token del cambio de correo", token, text::kSecretBound}}));
  const std::string_view trimmed = text::trim_unicode_space(code);
  // The length is in bytes and the digits are ASCII: " 123456 " passes once trimmed, while "12345"
  // and "12a456" are refused before the cloud is asked.
  bool six_digits = trimmed.size() == 6;
  for (char ch : trimmed) six_digits = six_digits && ch >= '0' && ch <= '9';
  if (!six_digits) return Error{"El código son 6 dígitos."};

  const Prepared p = TRY(prepare_request(db));
  json::Json body = json::Json::object();
  body["device_id"] = p.context.device_id;
  body["token"] = token;
  // Sends the trimmed digits, not the text as typed.
  body["code"] = std::string(trimmed);
  json::Json answer = TRY(post_account_request(p.context.base_url, "account/email/change-verify", p.token, body));

  std::string email;
  std::int64_t user_id = 0;
  if (answer.is_object()) {
    // A value that is absent or not a string leaves the e-mail empty, which is handled below.
    if (auto e = answer.find("email"); e != answer.end() && e->is_string()) {
      email = std::string(text::trim_unicode_space(e->get_ref<const std::string&>()));
    }
    if (auto u = answer.find("user_id"); u != answer.end()) {
      // The JSON library counts unsigned numbers as integers too, so this branch takes only signed
      // ones. A parsed 12 is unsigned and goes to the next branch; 9223372036854775808 is one
      // above the signed maximum and leaves user_id at 0, as a string or a fraction does.
      if (u->is_number_integer() && !u->is_number_unsigned()) {
        user_id = u->get<std::int64_t>();
      } else if (u->is_number_unsigned() &&
                 u->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        user_id = static_cast<std::int64_t>(u->get<std::uint64_t>());
      }
    }
  }
  // The cloud has already changed the address here, so the sentence says so; without the new value
  // there is nothing to store locally.
  if (email.empty()) {
    return Error{
        "El servidor confirmó el cambio pero no devolvió el correo nuevo. Vuelve a abrir Configuración para ver el "
        "valor actual."};
  }
  // Runs only after the cloud's acceptance. If the local save fails, its error is returned in
  // place of the cloud's answer.
  TRY(save_local_account_email(db, email, user_id));
  return answer;
}

// Stores no e-mail locally, like the start step; it passes the page's token on and hands back the
// cloud's answer.
Result<json::Json> account_email_change_resend(db::Database& db, std::string token) {
  const Prepared p = TRY(prepare_request(db));
  json::Json body = json::Json::object();
  body["device_id"] = p.context.device_id;
  body["token"] = token;
  return post_account_request(p.context.base_url, "account/email/change-resend", p.token, body);
}

}  // namespace mq::account
