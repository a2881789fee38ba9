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
  using json::field;
  using R = ReportCard;
  return json::record_fields<R>("ReportCard", field("label", &R::label), field("value", &R::value),
                                field("hint", &R::hint).left_out_when_absent(), field("tone", &R::tone));
}

struct Semaphore {
  double red_below = 0;
  double amber_below = 0;
  std::optional<bool> invert;
};
constexpr auto json_record(const Semaphore*) {
  using json::field;
  using R = Semaphore;
  return json::record_fields<R>("Semaphore", field("red_below", &R::red_below),
                                field("amber_below", &R::amber_below),
                                field("invert", &R::invert).left_out_when_absent());
}

struct ColumnMeta {
  std::string kind;   // "text", "int", "money", "percent", "bar", "status"
  std::string align;  // "left" or "right"
  std::optional<Semaphore> semaphore;
};
constexpr auto json_record(const ColumnMeta*) {
  using json::field;
  using R = ColumnMeta;
  return json::record_fields<R>("ColumnMeta", field("kind", &R::kind), field("align", &R::align),
                                field("semaphore", &R::semaphore).left_out_when_absent());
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
  using json::field;
  using R = ReportDocument;
  return json::record_fields<R>("ReportDocument", field("title", &R::title), field("columns", &R::columns),
                                field("rows", &R::rows), field("total", &R::total),
                                field("cards", &R::cards).left_out_when_empty(),
                                field("column_meta", &R::column_meta).left_out_when_empty(),
                                field("note", &R::note).left_out_when_absent());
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
constexpr auto json_record(const ReportParams*) {
  using json::field;
  using R = ReportParams;
  return json::record_fields<R>(
      "ReportParams", field("category_id", &R::category_id), field("brand_id", &R::brand_id),
      field("type_product", &R::type_product), field("search", &R::search), field("sort", &R::sort),
      field("metric", &R::metric), field("group", &R::group), field("warehouse_id", &R::warehouse_id),
      field("filter_mode", &R::filter_mode), field("days", &R::days));
}

struct DashboardTopProduct {
  std::string name;
  double qty = 0;
  double revenue = 0;
};
constexpr auto json_record(const DashboardTopProduct*) {
  using json::field;
  using R = DashboardTopProduct;
  return json::record_fields<R>("DashboardTopProduct", field("name", &R::name), field("qty", &R::qty),
                                field("revenue", &R::revenue));
}

struct DashboardTopCustomer {
  std::string name;
  double total = 0;
};
constexpr auto json_record(const DashboardTopCustomer*) {
  using json::field;
  using R = DashboardTopCustomer;
  return json::record_fields<R>("DashboardTopCustomer", field("name", &R::name), field("total", &R::total));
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
constexpr auto json_record(const DashboardReport*) {
  using json::field;
  using R = DashboardReport;
  return json::record_fields<R>(
      "DashboardReport", field("sales_total", &R::sales_total), field("sales_count", &R::sales_count),
      field("expenses_total", &R::expenses_total), field("purchases_total", &R::purchases_total),
      field("product_profit", &R::product_profit), field("general_profit", &R::general_profit),
      field("sales_prev", &R::sales_prev), field("expenses_prev", &R::expenses_prev),
      field("purchases_prev", &R::purchases_prev), field("product_profit_prev", &R::product_profit_prev),
      field("general_profit_prev", &R::general_profit_prev), field("receivables_balance", &R::receivables_balance),
      field("payables_balance", &R::payables_balance), field("inventory_value_cost", &R::inventory_value_cost),
      field("inventory_value_price", &R::inventory_value_price), field("days", &R::days),
      field("group_by_month", &R::group_by_month), field("sales_series", &R::sales_series),
      field("purchases_series", &R::purchases_series), field("profit_series", &R::profit_series),
      field("top_products", &R::top_products), field("top_customers", &R::top_customers));
}

}  // namespace mq::reports
