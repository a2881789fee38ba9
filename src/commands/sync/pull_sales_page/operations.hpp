// The sales page's own declarations: one pulled sale's writer and checks,
// the sales cursor and the held-back sales.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/sync/pull_sales_page/pull_sales_page.hpp"
#include "commands/sync/pull_sales_page/records.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_sales_page {

// Applied, refused (Held: the sale cannot be taken now) or failed.
using SingleSaleOutcome = pull_sync::PulledSaleOutcome<std::monostate>;

// Writes one pulled sale, its lines and its payments inside the caller's
// transaction, merged with the local copy: held (refused) when the data
// cannot be taken now, failed on a database error; nothing is undone here,
// the caller rolls back.
SingleSaleOutcome apply_single_sale(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                    std::string_view time_text);

// The sequential number of a fiscal answer whose "secuencial" is a text: an
// optional sign and decimal digits that fit 64 bits signed. Any other text
// or value gives none. Pure.
std::optional<std::int64_t> read_fiscal_secuencial(const json::Json& answer);

// The sale's remote id once its ids, company and line and payment lists
// hold together. Pure.
Result<std::int64_t> check_pulled_sale_shape(const json::Json& sale, std::int64_t empresa_id);

// As check_sales_page, with the writer of one sale given: tests hand in one
// that fails where they need it.
using SingleSaleApplier =
    std::function<SingleSaleOutcome(db::Conn&, const json::Json&, std::int64_t, std::string_view)>;
Result<SalesPageOutcome> check_sales_page_with(db::Conn& c, const json::Json& page,
                                               const std::optional<std::string>& sent_cursor,
                                               std::string_view time_text, const SingleSaleApplier& apply_sale);

// ---- Sales cursor ----

// Where the page's cursor goes: the app_meta key and the text, as the cloud
// wrote it.
struct SalesCursorWrite {
  std::string key;
  std::string text;
};

// Any instant of the sales cursor or its page, offset kept. Pure.
Result<time::TimePoint> parse_cursor_time(std::string_view text);
// A v2 cursor text decoded and checked for the company and its window. Pure.
Result<Cursor> parse_sales_cursor(std::string_view text, std::int64_t empresa_id);
// The page's cursor fields checked against the cursor it was asked from: the
// position only moves forward, inside the window the cloud opened. Pure.
Result<SalesCursorWrite> check_sales_window(const json::Json& page, const std::optional<std::string>& sent_cursor,
                                            std::int64_t empresa_id, bool has_more);

// ---- Held-back pulled sales ----

struct DeferredSale {
  std::int64_t remote_id = 0;
  std::string sale_json;
};

// Keeps the sale (compact text) until its local copy's own events are sent;
// a sale already held is replaced and moved to the back.
Result<void> defer_pulled_sale(db::Conn& c, std::int64_t empresa_id, const json::Json& sale,
                               std::string_view time_text);
// At most 50, oldest check first, ties by remote id.
Result<std::vector<DeferredSale>> read_deferred_sales(db::Conn& c, std::int64_t empresa_id);
// Drops the held copy; none held is fine.
Result<void> confirm_deferred_sale(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id);
// Moves the held sale to the back; exactly one row must change.
Result<void> postpone_deferred_sale(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                    std::string_view time_text);

}  // namespace mq::pull_sales_page
