// Promotion rules as the page sends and reads them, and the active list the
// sale screens apply. Keys are snake_case; answers keep the declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/record.hpp"

namespace mq::promotions {

struct PromotionTargetInput {
  std::string target_type;  // "product" or "category"
  std::int64_t target_id = 0;
};
constexpr auto json_record(const PromotionTargetInput*) {
  return json::record_of<PromotionTargetInput>("PromotionTargetInput");
}

// What a promotion is, as the page sends it and reads it back. The numbers
// are stored as sent, also those the kind does not use.
struct PromotionRule {
  std::string name;
  std::string kind;
  std::string scope;
  std::optional<double> percent;
  std::optional<double> buy_qty;
  std::optional<double> pay_qty;
  std::optional<double> fixed_price;
  std::optional<double> min_qty;
  std::optional<double> min_amount;
  std::optional<std::string> starts_on;
  std::optional<std::string> ends_on;
  std::optional<std::string> weekdays;
  std::optional<std::string> time_from;
  std::optional<std::string> time_to;
  std::int64_t priority = 0;
  bool is_active = true;
};
struct PromotionInput : PromotionRule {
  std::vector<PromotionTargetInput> targets;
};
constexpr auto json_record(const PromotionInput*) {
  using R = PromotionInput;
  return json::record_extending_members<R, PromotionRule>(
      "PromotionInput", json::member<&R::priority>(json::Presence::Defaulted),
      json::member<&R::is_active>().or_default(true), json::member<&R::targets>(json::Presence::Defaulted));
}

// One promotion of the admin list; `in_date_range` is against the company's
// today.
struct PromotionRow : PromotionRule {
  std::string local_id;
  std::int64_t target_count = 0;
  bool in_date_range = false;
};
constexpr auto json_record(const PromotionRow*) {
  using R = PromotionRow;
  return json::record_extending_members<R, PromotionRule>("PromotionRow",
                                                          json::before<&R::name>(json::member<&R::local_id>()),
                                                          json::member<&R::target_count>(), json::member<&R::in_date_range>());
}

struct PromotionTarget {
  std::string target_type;
  std::int64_t target_id = 0;
  std::string target_name;  // "(eliminado)" when nothing of that id exists
};
constexpr auto json_record(const PromotionTarget*) { return json::record_of<PromotionTarget>("PromotionTarget"); }

struct PromotionDetail : PromotionRow {
  std::vector<PromotionTarget> targets;
};
constexpr auto json_record(const PromotionDetail*) {
  using R = PromotionDetail;
  return json::record_extending<R, PromotionRow>("PromotionDetail", json::member<&R::targets>());
}

struct PromotionPage {
  std::vector<PromotionRow> promotions;
  std::int64_t total = 0;  // every match, paging aside
};
constexpr auto json_record(const PromotionPage*) { return json::record_of<PromotionPage>("PromotionPage"); }

// A promotion that holds today, with what it targets; the sale screen checks
// the day of the week and the time of day itself.
struct ActivePromotion {
  std::string local_id;
  std::string name;
  std::string kind;
  std::string scope;
  std::optional<double> percent;
  std::optional<double> buy_qty;
  std::optional<double> pay_qty;
  std::optional<double> fixed_price;
  std::optional<double> min_qty;
  std::optional<double> min_amount;
  std::optional<std::string> weekdays;
  std::optional<std::string> time_from;
  std::optional<std::string> time_to;
  std::int64_t priority = 0;
  std::vector<std::int64_t> product_ids;
  std::vector<std::int64_t> category_ids;
};
constexpr auto json_record(const ActivePromotion*) { return json::record_of<ActivePromotion>("ActivePromotion"); }

// [product id, category id]
using ProductCategory = std::pair<std::int64_t, std::int64_t>;

}  // namespace mq::promotions
