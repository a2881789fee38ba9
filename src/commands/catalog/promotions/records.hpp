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
// The fields of PromotionRule from `name` to `time_to`, for the tables below.
#define MQ_PROMOTION_RULE_FIELDS(R)                                                                                \
  field("name", &R::name), field("kind", &R::kind), field("scope", &R::scope), field("percent", &R::percent),      \
      field("buy_qty", &R::buy_qty), field("pay_qty", &R::pay_qty), field("fixed_price", &R::fixed_price),         \
      field("min_qty", &R::min_qty), field("min_amount", &R::min_amount), field("starts_on", &R::starts_on),       \
      field("ends_on", &R::ends_on), field("weekdays", &R::weekdays), field("time_from", &R::time_from),           \
      field("time_to", &R::time_to)

struct PromotionInput : PromotionRule {
  std::vector<PromotionTargetInput> targets;
};
constexpr auto json_record(const PromotionInput*) {
  using json::field;
  using json::Presence;
  using R = PromotionInput;
  return json::record_fields<R>("PromotionInput", MQ_PROMOTION_RULE_FIELDS(R),
                                field("priority", &R::priority, Presence::Defaulted),
                                field("is_active", &R::is_active).or_default(true),
                                field("targets", &R::targets, Presence::Defaulted));
}

// One promotion of the admin list; `in_date_range` is against the company's
// today.
struct PromotionRow : PromotionRule {
  std::string local_id;
  std::int64_t target_count = 0;
  bool in_date_range = false;
};
#define MQ_PROMOTION_ROW_FIELDS(R)                                                                                 \
  field("local_id", &R::local_id), MQ_PROMOTION_RULE_FIELDS(R), field("priority", &R::priority),                 \
      field("is_active", &R::is_active), field("target_count", &R::target_count),                                  \
      field("in_date_range", &R::in_date_range)
constexpr auto json_record(const PromotionRow*) {
  using json::field;
  using R = PromotionRow;
  return json::record_fields<R>("PromotionRow", MQ_PROMOTION_ROW_FIELDS(R));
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
  using json::field;
  using R = PromotionDetail;
  return json::record_fields<R>("PromotionDetail", MQ_PROMOTION_ROW_FIELDS(R), field("targets", &R::targets));
}
#undef MQ_PROMOTION_ROW_FIELDS
#undef MQ_PROMOTION_RULE_FIELDS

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
