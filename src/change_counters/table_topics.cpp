/*
 * Ties table names to topics through one constant array, where a table's index also serves as its
 * slot in the per-table counters. A linear scan turns a name into a position, and the position
 * then gives the topic. kWatchedTables has to equal the number of rows: too many rows do not
 * compile, and too few leave empty entries at the end that an empty name would match.
 */
#include <array>
#include <utility>

#include "change_counters/change_counters.hpp"

namespace mq::change_counters {

namespace {

// The watched tables. A table left out here is never counted, so a view that
// depends on a new table needs its row here.
constexpr std::array<std::pair<std::string_view, std::string_view>, kWatchedTables> kTableTopics{{
    {"sales", "sales"},
    {"sale_details", "sales"},
    {"payment_sales", "sales"},
    {"sale_documents", "sales"},
    {"brands", "products"},
    {"categories", "products"},
    {"units_local", "products"},
    {"products_local", "products"},
    {"product_prices_local", "products"},
    {"product_warehouses_local", "products"},
    {"app_meta", "app_meta"},
    {"companies", "company"},
    {"quotations", "quotations"},
    {"quotation_details", "quotations"},
    {"warehouses", "warehouses"},
    {"boxes_local", "cash"},
    {"box_cash_movements", "cash"},
    {"held_orders", "held_orders"},
    {"permissions", "permissions"},
    {"banks_local", "banks"},
    {"spaces_local", "restaurant"},
    {"tables_local", "restaurant"},
    {"clients_local", "clients"},
    {"desktop_users", "users"},
    {"issuers_local", "issuers"},
    {"expenses_local", "expenses"},
    {"vehicles_local", "workshop"},
    {"work_orders_local", "workshop"},
    {"work_order_details_local", "workshop"},
    {"work_order_images_local", "workshop"},
    {"work_order_statuses_local", "workshop"},
    {"purchases_local", "purchases"},
    {"purchase_details_local", "purchases"},
    {"payment_purchases_local", "purchases"},
    {"suppliers_local", "suppliers"},
    {"tax_codes_local", "tax_codes"},
    {"combo_items_local", "combos"},
    {"combo_variants_local", "combos"},
    {"settings_snapshot", "settings"},
    {"pos_settings_snapshot", "pos_settings"},
    {"payment_methods_local", "payment_methods"},
    {"sale_returns_local", "returns"},
    {"sale_return_details_local", "returns"},
    {"sale_return_documents", "returns"},
    {"expense_categories_local", "expense_categories"},
    {"advance_transactions_local", "advances"},
}};

}  // namespace

std::optional<std::size_t> watched_table_position(std::string_view table) noexcept {
  for (std::size_t i = 0; i < kTableTopics.size(); ++i) {
    // The whole name is compared, so "sales" answers 0 and "payment_sales" answers 2, while
    // "Sales" runs through the array and finds nothing.
    if (kTableTopics[i].first == table) return i;
  }
  return std::nullopt;
}

// Indexes the array directly, so the position must be below kWatchedTables; 4, the row of
// "brands", gives "products". The view points at a string literal and stays valid for the whole
// run.
std::string_view topic_at_position(std::size_t position) noexcept { return kTableTopics[position].second; }

std::optional<std::string_view> change_topic_for_table(std::string_view table) noexcept {
  const auto position = watched_table_position(table);
  if (!position) return std::nullopt;
  return topic_at_position(*position);
}

}  // namespace mq::change_counters
