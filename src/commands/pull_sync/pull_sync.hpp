// The pull run's section appliers and records, as the page applier of a
// "/pull" answer calls them: each runs on the caller's connection inside its
// transaction and answers success or one failure text (the database's own
// text unless a step names its own).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/pull_sync/records.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_sync {

// One catalogue table written from one section of "changes".
struct CatalogSectionLayout {
  std::string_view section_key;
  std::string_view table;
  std::vector<std::string_view> columns;
  std::vector<std::pair<std::string_view, std::string_view>> constant_columns;
};

// The sixteen catalogue tables in the order the page applier runs them.
const std::vector<CatalogSectionLayout>& catalog_section_layouts();
// The layout of a section key, or null; the only road from a key to a table.
const CatalogSectionLayout* find_catalog_section_layout(std::string_view section_key);

// Deletes the section's "deleted" ids (a payment method is retired instead)
// and writes each "created" record with INSERT OR REPLACE; a record without
// a usable id is skipped with a "[pull_sync]" line on standard error.
Result<void> apply_pulled_catalog_section(db::Conn& c, const json::Json& changes, const CatalogSectionLayout& layout,
                                          std::string_view time_text);

// Sets boxes_local.account_id from "cash_accounts" (the value itself when it
// is a list, else its "created"); elements without two integers are skipped.
Result<void> apply_pulled_cash_accounts(db::Conn& c, const json::Json& changes);

// Deletes the "deleted" users and upserts each "created" one on remote_id,
// setting only the columns the cloud sends: a row's role, phone, cloud user
// id and upload state stay. "orders_contexts" then sets each listed user's
// order permissions, and the signed-in user's session row with them.
Result<void> apply_pulled_desktop_users(db::Conn& c, const json::Json& changes, std::string_view time_text);

}  // namespace mq::pull_sync
