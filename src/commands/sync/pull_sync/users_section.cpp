#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::pull_sync {
namespace {

// Every pull re-sends the users: an INSERT OR REPLACE would put each role
// back to its default, and sign-in grants by role. A user sent without a
// lookup key keeps the one stored while its PIN hash is the same (the key a
// sign-in stored; without it the next sign-in tries every hash again); a new
// hash drops it.
constexpr const char* kUpsertPulledUser =
    "INSERT INTO desktop_users (remote_id, empresa_id, name, email, user_type, pin_hash, pin_lookup, is_active, "
    "updated_at, orders_context_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (remote_id) DO UPDATE SET empresa_id = excluded.empresa_id, name = excluded.name, "
    "email = excluded.email, user_type = excluded.user_type, pin_hash = excluded.pin_hash, "
    "pin_lookup = CASE WHEN excluded.pin_lookup = '' AND excluded.pin_hash = desktop_users.pin_hash "
    "THEN desktop_users.pin_lookup ELSE excluded.pin_lookup END, "
    "is_active = excluded.is_active, updated_at = excluded.updated_at, "
    "orders_context_json = excluded.orders_context_json";

BoundValue text_or(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_text(pulled_member(record, key))) return *v;
  return fallback;
}

Result<std::optional<std::int64_t>> session_user_of(db::Conn& c, std::int64_t empresa_id) {
  auto st = TRY(c.prepare("SELECT user_id FROM auth_session WHERE id = 1 AND empresa_id = ?1"));
  st.bind(1, empresa_id);
  const bool row = TRY(st.step());
  if (!row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st.int64(0)};
}

Result<void> apply_orders_contexts(db::Conn& c, const json::Json& contexts, std::int64_t empresa_id) {
  const auto session_user = TRY(session_user_of(c, empresa_id));
  std::vector<std::pair<std::string, const json::Json*>> entries;
  for (auto it = contexts.begin(); it != contexts.end(); ++it) entries.emplace_back(it.key(), &it.value());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : entries) {
    const auto user_id = pulled_integer_text(json::Json(std::string(text::trim_unicode_space(key))));
    if (!user_id || !value->is_object()) continue;
    const std::string text = json::write_text(*value);
    TRY(run_bound(c, "UPDATE desktop_users SET orders_context_json = ?1 WHERE remote_id = ?2 AND empresa_id = ?3",
                  {text, *user_id, empresa_id}));
    if (session_user && *session_user == *user_id) {
      TRY(run_bound(c,
                    "UPDATE auth_session SET orders_context_json = ?1 WHERE id = 1 AND user_id = ?2 AND "
                    "empresa_id = ?3",
                    {text, *user_id, empresa_id}));
    }
  }
  return {};
}

}  // namespace

Result<void> apply_pulled_cash_accounts(db::Conn& c, const json::Json& changes) {
  const auto& value = pulled_member(changes, "cash_accounts");
  const json::Json& list = value.is_array() ? value : section_list(changes, "cash_accounts", "created");
  for (const auto& element : list) {
    const auto box_id = pulled_integer(pulled_member(element, "box_id"));
    const auto account_id = pulled_integer(pulled_member(element, "account_id"));
    if (!box_id || !account_id) continue;
    TRY(run_bound(c, "UPDATE boxes_local SET account_id = ?1 WHERE remote_id = ?2", {*account_id, *box_id}));
  }
  return {};
}

Result<void> apply_pulled_desktop_users(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  for (const auto& entry : section_list(changes, "desktop_users", "deleted")) {
    const auto remote_id = pulled_integer(entry);
    if (!remote_id) continue;
    TRY(run_bound(c, "DELETE FROM desktop_users WHERE remote_id = ?1", {*remote_id}));
  }
  for (const auto& record : section_list(changes, "desktop_users", "created")) {
    const auto& context = pulled_member(record, "orders_context");
    const BoundValue context_text = context.is_object() ? BoundValue(json::write_text(context)) : nullptr;
    TRY(run_bound(c, kUpsertPulledUser,
                  {pulled_integer(pulled_member(record, "id")).value_or(0), empresa_id,
                   text_or(record, "name", std::string()), text_or(record, "email", std::string()),
                   text_or(record, "user_type", nullptr), text_or(record, "pin_hash", std::string()),
                   text_or(record, "pin_lookup", std::string()),
                   pulled_integer(pulled_member(record, "is_active")).value_or(1), std::string(time_text),
                   context_text}));
  }
  const auto& contexts = pulled_member(pulled_member(changes, "desktop_users"), "orders_contexts");
  if (contexts.is_object()) {
    TRY(apply_orders_contexts(c, contexts, empresa_id));
  }
  return {};
}

}  // namespace mq::pull_sync
