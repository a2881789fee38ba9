// Signing in with a PIN alone, and the local session start it ends with.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/pin_hash.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::auth {
namespace {

struct Candidate {
  std::int64_t user_id = 0;
  std::string pin_hash;
};

struct LocalUser {
  std::int64_t user_id = 0;
  std::string name;
  std::optional<std::string> email;
  std::int64_t empresa_id = 0;
  std::string role;
  std::optional<std::string> user_type;
  std::optional<std::string> orders_context_json;
};
constexpr auto json_record(const LocalUser*) { return json::record_of<LocalUser>("LocalUser"); }

// Stored as an integer id and a text hash, or not a candidate; a lookup that
// is not a text is none.
struct CandidateColumns {
  std::int64_t remote_id = 0;
  std::string pin_hash;
  std::string pin_lookup;
};
constexpr auto json_record(const CandidateColumns*) { return json::record_of<CandidateColumns>("CandidateColumns"); }

Result<std::optional<LocalUser>> read_active_user(db::Conn& c, std::int64_t user_id) {
  auto st = TRY(c.prepare(
      "SELECT remote_id AS user_id, name, email, empresa_id, COALESCE(role, 'admin') AS role, user_type, "
      "orders_context_json FROM desktop_users WHERE remote_id = ?1 AND is_active = 1"));
  if (!TRY(st.bind(1, user_id).step())) return std::optional<LocalUser>{};
  return std::optional<LocalUser>{TRY((db::read_current_record<LocalUser, db::ColumnKinds::Converted>(st)))};
}

// Stored hashes are of the trimmed PIN, so a PIN sent with white space around
// it (or with a NUL, which ends the text bcrypt reads) cannot be one of them.
bool may_match_a_stored_hash(std::string_view pin) {
  return text::trim_unicode_space(pin).size() == pin.size() && pin.find('\0') == std::string_view::npos;
}

// The active users whose hash may hold this PIN, in the order they are
// checked: those whose lookup is the PIN's, then those stored without a
// lookup (accepted from the cloud without one, until their first sign-in
// stores it), each in ascending id. Lookups are unique among active users, so
// a keyed user's sign-in checks its own hash alone and never waits for the
// hashes of users stored without one.
struct Candidates {
  bool any_user = false;  // an active user with a usable hash exists
  std::vector<Candidate> keyed;
  std::vector<Candidate> unkeyed;
};

Result<Candidates> read_candidates(db::Conn& c, std::string_view lookup) {
  auto st = c.prepare(
      "SELECT remote_id, pin_hash, CASE WHEN typeof(pin_lookup) = 'text' THEN pin_lookup ELSE '' END AS pin_lookup "
      "FROM desktop_users WHERE is_active = 1 ORDER BY remote_id");
  constexpr std::string_view kContext = "Error leyendo los usuarios con PIN";
  if (!st.ok()) return db::db_error(kContext, st.error());
  const auto columns = db::RecordColumns<CandidateColumns>::of(*st);
  if (!columns.ok()) return db::db_error(kContext, columns.error());
  Candidates candidates;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!row.value()) break;
    auto user = columns->read(*st);
    if (!user.ok()) continue;
    candidates.any_user = true;
    if (user->pin_lookup == lookup) {
      candidates.keyed.push_back({user->remote_id, std::move(user->pin_hash)});
    } else if (user->pin_lookup.empty()) {
      candidates.unkeyed.push_back({user->remote_id, std::move(user->pin_hash)});
    }
  }
  return candidates;
}

// Whether the user is still active with the hash that was verified.
Result<bool> still_matches(db::Conn& c, const Candidate& chosen) {
  const auto hash = TRY(db::query_value<std::string>(
      c, "Error leyendo el PIN del usuario", "SELECT pin_hash FROM desktop_users WHERE remote_id = ?1 AND is_active = 1",
      chosen.user_id));
  return hash == chosen.pin_hash;
}

// A user changed while its PIN was checked is checked again, a few times at
// most: a sign-in never runs on a hash that is no longer stored.
constexpr int kPinSignInAttempts = 3;

// The sender the local screen's wrong PINs are counted for. Stored in the
// count's rows: never change it.
constexpr std::string_view kLocalScreen = "pantalla";

// Threads that check the hashes of one sign-in, the caller's included: bcrypt
// keeps one core busy per hash, and more threads than cores only share them.
constexpr unsigned kMaxPinCheckThreads = 8;

// The first candidate, in their order, whose hash holds the PIN; nullopt when
// none does. Users stored without a lookup may be many, so the hashes are
// checked on several threads, each taking the next unchecked candidate. A
// thread stops at a match or at a candidate beyond the earliest match found,
// so every candidate before the answer has been checked: the lower id still
// wins when two hashes hold the PIN. All threads have ended on return.
std::optional<std::size_t> first_matching_candidate(std::string_view pin, std::span<const Candidate> candidates) {
  const std::size_t count = candidates.size();
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> earliest{count};
  std::mutex failure_mutex;
  std::exception_ptr failure;  // guarded by failure_mutex
  auto check = [&] {
    try {
      for (std::size_t i = next++; i < count && i < earliest.load(); i = next++) {
        if (!verify_pin(pin, candidates[i].pin_hash)) continue;
        std::size_t seen = earliest.load();
        while (i < seen && !earliest.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      earliest = 0;  // the others stop; the failure is the answer
    }
  };
  const std::size_t threads =
      std::min<std::size_t>({count, std::max(1u, std::thread::hardware_concurrency()), kMaxPinCheckThreads});
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(check);
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller's own still checks every candidate
    }
  }
  check();
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  if (earliest.load() == count) return std::nullopt;
  return earliest.load();
}

// The keyed candidates' match, else the first unkeyed one's.
std::optional<Candidate> matching_candidate(std::string_view pin, const Candidates& candidates) {
  if (const auto keyed = first_matching_candidate(pin, candidates.keyed)) return candidates.keyed[*keyed];
  if (const auto unkeyed = first_matching_candidate(pin, candidates.unkeyed)) return candidates.unkeyed[*unkeyed];
  return std::nullopt;
}

// Stores the PIN's lookup on a user who has just signed in with it and was
// stored without one, so its next sign-ins check its hash alone. Only a
// shortcut: the sign-in stands when it cannot be written, and the next one
// tries again.
void store_missing_lookup(db::Conn& c, std::int64_t user_id, std::string_view lookup) {
  const auto stored = db::execute(
      c, "Error guardando la búsqueda del PIN", "UPDATE desktop_users SET pin_lookup = ?1 WHERE remote_id = ?2 AND COALESCE(pin_lookup, '') = ''",
      lookup, user_id);
  if (!stored.ok()) {
    log::warn("app_lib::commands::auth", "[auth] No se guardó la clave de búsqueda del PIN del usuario {}: {}",
              user_id, stored.error().message);
  }
}

std::mutex g_pin_check_hook_mutex;
std::function<void()> g_pin_check_hook;  // guarded by g_pin_check_hook_mutex

void run_pin_check_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_pin_check_hook_mutex);
    hook = g_pin_check_hook;
  }
  if (hook) hook();
}

}  // namespace

Result<SessionUser> start_local_session(db::Guard& g, std::int64_t user_id) {
  db::Conn& c = g.conn();
  const auto read = read_active_user(c, user_id);
  if (!read.ok()) return db::db_error("Error leyendo el usuario del PIN", read.error());
  if (!read->has_value()) return Error{"Usuario no encontrado o inactivo.", ErrorKind::NotFound};
  const LocalUser& user = **read;

  auto sp = g.savepoint("local_session");
  if (!sp.ok()) return db::db_error("Error guardando sesion", sp.error());
  TRY(replace_permissions(g, user.role));
  // Only shown in the answer, which goes without it when it cannot be read.
  auto legal = db::query_value<std::string>(c, "Error leyendo el nombre de la empresa", "SELECT legal_name FROM companies WHERE remote_id = ?1",
                                            user.empresa_id);
  const std::optional<std::string> legal_name = legal.ok() ? std::move(legal).value() : std::nullopt;
  const auto stored_types = TRY(db::query_value<std::string>(
      c, "Error leyendo los módulos de la empresa", "SELECT type_company_json FROM companies WHERE remote_id = ?1", user.empresa_id));
  const std::string types = stored_types.value_or("[]");
  const std::string now = time::now_rfc3339();
  const std::string token = TRY(detail::protected_kept_token(c));
  TRY(detail::write_local_session_row(c, detail::LocalSessionRow{
                                             .user_id = user.user_id,
                                             .empresa_id = user.empresa_id,
                                             .access_token = token,
                                             .logged_in_at = now,
                                             .user_name = user.name,
                                             .user_email = user.email.value_or(""),
                                             .type_company_json = types,
                                             .user_type = user.user_type,
                                             .orders_context_json = user.orders_context_json,
                                         }));
  if (auto written = detail::write_sync_mode(c, "offline", now); !written.ok()) {
    return db::db_error("Error guardando el modo de sincronización", written.error());
  }
  auto permissions = TRY(detail::granted_permissions(c));
  TRY(sp->commit("Error guardando sesion"));

  return SessionUser{
      .user_id = user.user_id,
      .user_name = user.name,
      .user_email = user.email.value_or(""),
      .user_type = user.user_type,
      .empresa_id = user.empresa_id,
      .empresa_name = legal_name,
      .permissions = std::move(permissions),
      .type_company = detail::type_company_list(types),
      .orders_context = detail::orders_context_object(user.orders_context_json),
  };
}

Result<PinSignIn> sign_in_with_pin(db::Database& db, std::string_view pin, FirstPin first_pin,
                                   const PinUserOpen& open) {
  const std::string lookup = pin_lookup(pin);
  for (int attempt = 0; attempt < kPinSignInAttempts; ++attempt) {
    Candidates candidates;
    std::string first_pin_hash;
    {
      auto guard = db.lock();
      candidates = TRY(read_candidates(guard.conn(), lookup));
      if (first_pin == FirstPin::Refused) first_pin_hash = TRY(standalone_pin_hash(guard.conn()));
    }
    if (!candidates.any_user) return PinSignIn::NoUsers;
    if (!may_match_a_stored_hash(pin)) return PinSignIn::WrongPin;
    run_pin_check_hook();
    const auto chosen = matching_candidate(pin, candidates);
    if (!chosen) return PinSignIn::WrongPin;
    // The same hash holds the same PIN: only a user who set that PIN again
    // costs one more check.
    if (first_pin == FirstPin::Refused && (chosen->pin_hash == first_pin_hash || verify_pin(pin, first_pin_hash))) {
      return Error{"Cambia el PIN inicial en este equipo antes de usarlo desde una terminal."};
    }
    auto guard = db.lock();
    if (!TRY(still_matches(guard.conn(), *chosen))) continue;
    TRY(open(guard, chosen->user_id));
    store_missing_lookup(guard.conn(), chosen->user_id, lookup);
    return PinSignIn::Opened;
  }
  return PinSignIn::WrongPin;
}

Result<void> check_pin_bound(std::string_view pin) {
  return text::check_text_bounds({{"El PIN", pin, text::kSecretBound}});
}

Result<SessionUser> auth_login_pin(const RequestCtx&, db::Database& db, std::string pin) {
  TRY(check_pin_bound(pin));
  // The screen is one sender: its wrong PINs wait as a terminal's do.
  AttemptLimits& limits = local_pin_limits();
  TryTicket ticket;
  if (const auto wait = TRY(limits.admit(db, kLocalScreen, ticket))) {
    return Error{fmt::format("Demasiados intentos con un PIN incorrecto. Espera {} antes de intentarlo de nuevo.",
                             wait_text(*wait))};
  }
  std::optional<SessionUser> session;
  const auto outcome =
      sign_in_with_pin(db, pin, FirstPin::Accepted, [&](db::Guard& g, std::int64_t user_id) -> Result<void> {
        session = TRY(start_local_session(g, user_id));
        return success();
      });
  if (!outcome.ok()) {
    limits.settle(db, ticket, TryOutcome::Void);
    return outcome.error();
  }
  if (*outcome == PinSignIn::NoUsers) {
    limits.settle(db, ticket, TryOutcome::Void);
    return Error{"No hay usuarios configurados. Conecte a la nube primero."};
  }
  if (*outcome == PinSignIn::WrongPin || !session) {
    limits.settle(db, ticket, *outcome == PinSignIn::WrongPin ? TryOutcome::Wrong : TryOutcome::Void);
    return Error{"PIN incorrecto."};
  }
  limits.settle(db, ticket, TryOutcome::Right);
  return std::move(*session);
}

void for_test_while_checking_pins(std::function<void()> hook) {
  std::lock_guard lock(g_pin_check_hook_mutex);
  g_pin_check_hook = std::move(hook);
}

}  // namespace mq::auth
