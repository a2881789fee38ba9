// The generic report document every back-office table is drawn from, its
// filter record, and the dashboard's answer. Cells are texts made here; the
// page knows nothing of the queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::reports {

struct ReportCard {
  std::string label;
  std::string value;
  std::optional<std::string> hint;
  std::string tone;  // "good", "warn", "bad" or "neutral"
};
constexpr auto json_record(const ReportCard*) {
  using R = ReportCard;
  return json::record_of<R>("ReportCard", json::member<&R::hint>().left_out_when_absent());
}

struct Semaphore {
  double red_below = 0;
  double amber_below = 0;
  std::optional<bool> invert;
};
constexpr auto json_record(const Semaphore*) {
  using R = Semaphore;
  return json::record_of<R>("Semaphore", json::member<&R::invert>().left_out_when_absent());
}

struct ColumnMeta {
  std::string kind;   // "text", "int", "money", "percent", "bar", "status"
  std::string align;  // "left" or "right"
  std::optional<Semaphore> semaphore;
};
constexpr auto json_record(const ColumnMeta*) {
  using R = ColumnMeta;
  return json::record_of<R>("ColumnMeta", json::member<&R::semaphore>().left_out_when_absent());
}

struct ReportDocument {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  double total = 0;
  std::vector<ReportCard> cards;
  std::vector<ColumnMeta> column_meta;
  std::optional<std::string> note;
};
constexpr auto json_record(const ReportDocument*) {
  using R = ReportDocument;
  return json::record_of<R>("ReportDocument", json::member<&R::cards>().left_out_when_empty(),
                            json::member<&R::column_meta>().left_out_when_empty(),
                            json::member<&R::note>().left_out_when_absent());
}

// The optional filters of a report; each report type reads the ones it
// names and ignores the rest. Unknown keys are ignored, a key given twice or
// a value of the wrong kind is refused.
struct ReportParams {
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> type_product;
  std::optional<std::string> search;
  std::optional<std::string> sort;
  std::optional<std::string> metric;
  std::optional<std::string> group;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> filter_mode;
  std::optional<std::int64_t> days;
};
constexpr auto json_record(const ReportParams*) { return json::record_of<ReportParams>("ReportParams"); }

struct DashboardTopProduct {
  std::string name;
  double qty = 0;
  double revenue = 0;
};
constexpr auto json_record(const DashboardTopProduct*) {
  return json::record_of<DashboardTopProduct>("DashboardTopProduct");
}

struct DashboardTopCustomer {
  std::string name;
  double total = 0;
};
constexpr auto json_record(const DashboardTopCustomer*) {
  return json::record_of<DashboardTopCustomer>("DashboardTopCustomer");
}

struct DashboardReport {
  double sales_total = 0;
  std::int64_t sales_count = 0;
  double expenses_total = 0;
  double purchases_total = 0;
  double product_profit = 0;
  double general_profit = 0;
  double sales_prev = 0;
  double expenses_prev = 0;
  double purchases_prev = 0;
  double product_profit_prev = 0;
  double general_profit_prev = 0;
  double receivables_balance = 0;
  double payables_balance = 0;
  double inventory_value_cost = 0;
  double inventory_value_price = 0;
  std::vector<std::string> days;
  bool group_by_month = false;
  std::vector<double> sales_series;
  std::vector<double> purchases_series;
  std::vector<double> profit_series;
  std::vector<DashboardTopProduct> top_products;
  std::vector<DashboardTopCustomer> top_customers;
};
constexpr auto json_record(const DashboardReport*) { return json::record_of<DashboardReport>("DashboardReport"); }

}  // namespace mq::reports
