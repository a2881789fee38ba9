// The order list: one page of the company's live orders, newest number
// first, searched by number, plate or client name.
#include <algorithm>

#include "commands/selling/workshop/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::workshop {

namespace {

// ?1 company, ?2 number-and-name pattern, ?3 plate pattern, then each
// filter's switch and text; deleted vehicles still give their plate.
constexpr std::string_view kMatchingOrders =
    "FROM work_orders_local w LEFT JOIN vehicles_local v ON v.local_id = w.vehicle_local_id "
    "LEFT JOIN clients_local cl ON (w.client_local_id IS NOT NULL AND cl.local_id = w.client_local_id) "
    "OR (w.client_local_id IS NULL AND w.client_id > 0 AND cl.remote_id = w.client_id) ";
constexpr std::string_view kOrderCondition =
    "WHERE w.empresa_id = ?1 AND w.deleted_at IS NULL "
    "AND (CAST(w.number AS TEXT) LIKE ?2 OR v.plate LIKE ?3 OR COALESCE(cl.name,'') LIKE ?2) "
    "AND (?4 = 0 OR w.status_local_id = ?5) AND (?6 = 0 OR w.start_date >= ?7) "
    "AND (?8 = 0 OR w.start_date <= ?9) AND (?10 = 0 OR w.sale_local_id IS NULL) ";

// A filter text is on when something is left once trimmed; it is compared
// as it came.
std::pair<std::int64_t, std::string> filter_switch(const std::optional<std::string>& text) {
  if (!text || text::trim_unicode_space(*text).empty()) return {0, ""};
  return {1, *text};
}

}  // namespace

Result<WorkOrderPage> fetch_work_orders(const RequestCtx& ctx, db::Database& db, WorkOrderFilters f) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_view"));
  const std::int64_t page = std::max<std::int64_t>(f.page, 1);
  const std::int64_t size = std::clamp<std::int64_t>(f.per_page, 1, 100);
  // A page number past the offset's range reads nothing.
  const std::int64_t offset = page - 1 > INT64_MAX / size ? INT64_MAX : (page - 1) * size;
  const std::string_view trimmed = f.search ? text::trim_unicode_space(*f.search) : std::string_view{};
  std::string text_pattern = "%", plate_pattern = "%";
  if (!trimmed.empty()) {
    text_pattern = "%" + std::string(trimmed) + "%";
    plate_pattern = "%" + normalize_plate(trimmed) + "%";
  }
  const auto [status_on, status_text] = filter_switch(f.status_local_id);
  const auto [from_on, from_text] = filter_switch(f.from);
  const auto [to_on, to_text] = filter_switch(f.to);
  const std::int64_t open_on = f.only_open.value_or(false) ? 1 : 0;
  const std::vector<db::SqlValue> values{empresa_id, text_pattern, plate_pattern, status_on, status_text, from_on,
                                         from_text,  to_on,        to_text,       open_on};

  WorkOrderPage out;
  auto total = db::read_one(c, "SELECT COUNT(*) " + std::string(kMatchingOrders) + std::string(kOrderCondition),
                            values, [](const db::Stmt& s) { return db::read_int(s, 0); });
  // The rows are read leniently; a count that fails whole is an error, not 0.
  if (!total.ok()) return db::db_error("Error contando órdenes de trabajo", total.error());
  out.total = total->value_or(0);
  std::vector<db::SqlValue> paged = values;
  paged.emplace_back(size);
  paged.emplace_back(offset);
  auto rows = db::read_fitting_records<WorkOrderListRow>(
      c,
      "SELECT w.local_id, w.number, COALESCE(v.plate,'') AS plate, "
      "TRIM(COALESCE(v.brand,'') || ' ' || COALESCE(v.model,'')) AS vehicle_label, "
      "COALESCE(cl.name,'') AS client_name, w.status_local_id, COALESCE(st.name,'') AS status_name, "
      "st.color AS status_color, w.grand_total, w.start_date, w.end_date, w.sale_local_id " +
          std::string(kMatchingOrders) + "LEFT JOIN work_order_statuses_local st ON st.local_id = w.status_local_id " +
          std::string(kOrderCondition) + "ORDER BY w.number DESC LIMIT ?11 OFFSET ?12",
      paged);
  if (!rows.ok()) return db::db_error("Error", rows.error());
  out.orders = std::move(rows).value();
  out.current_page = page;
  out.total_pages = (out.total + size - 1) / size;
  return out;
}

}  // namespace mq::workshop
