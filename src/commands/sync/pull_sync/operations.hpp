// The section appliers' own declarations: the catalogue layout list, the
// price and combo steps the sections share, and the pure checks of the
// product window's cursors and bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/records.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_sync {

// The sixteen catalogue tables in the order the page applier runs them.
const std::vector<CatalogSectionLayout>& catalog_section_layouts();

// The price a product is stored with before tax: a tax-inclusive price
// (tax method "2" with a positive rate) divided out at six decimals.
double pulled_net_price(double price, std::string_view tax_method, double tax_percent);

// The combo's choice groups and their options.
Result<void> delete_combo_group_rows(db::Conn& c, std::int64_t combo_id);

// Whether the point-of-sale settings were edited on this desktop ("1").
Result<bool> read_pos_settings_local_dirty(db::Conn& c);

// The stored attempt under the key, checked; none without one.
Result<std::optional<Attempt>> read_pull_attempt(db::Conn& c, const std::string& key);

// A product delta cursor text decoded and checked for the company; the
// cursor's own sentence for each refusal. Pure.
Result<Cursor> parse_pull_cursor(std::string_view text, std::int64_t empresa_id);

// A window time with its offset; two texts of one instant are equal whatever
// offset they are written with.
Result<time::TimePoint> parse_window_instant(std::string_view text);

// Both absent, or both read and the same instant.
Result<bool> same_window_instant(const std::optional<std::string>& a, const std::optional<std::string>& b);

// Whether two window bounds differ: one absent, or not read as one instant
// (a bound that does not read counts as different). Pure.
bool window_bounds_differ(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The checkpoint's cursor, decoded, when it was saved under `context`;
// "Cambió el contexto de continuación." otherwise. Pure.
Result<Cursor> resume_pending_cursor(std::string_view context, std::int64_t empresa_id, const Pending& pending);

// Abandons the sale's waiting repair, or every waiting one of the company.
Result<void> abandon_line_contract_repairs(db::Conn& c, std::int64_t empresa_id,
                                           const std::optional<std::int64_t>& remote_id);

}  // namespace mq::pull_sync
