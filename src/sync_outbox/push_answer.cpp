#include "sync_outbox/push_answer.hpp"

namespace mq::sync_outbox {

namespace {

std::optional<std::int64_t> payload_int_member(const json::Json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find(key);
  // Unsigned JSON integers above the signed range are left out too.
  if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

}  // namespace

std::optional<std::int64_t> payload_local_category_id(const json::Json& payload) {
  return payload_int_member(payload, "local_category_id");
}
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload) {
  return payload_int_member(payload, "local_brand_id");
}

std::string read_accounting_state_flag(const json::Json& value, std::string_view section, std::string_view flag) {
  if (!value.is_object()) return "unknown";
  const auto found_section = value.find(section);
  if (found_section == value.end() || !found_section->is_object()) return "unknown";
  const auto found_flag = found_section->find(flag);
  if (found_flag == found_section->end() || !found_flag->is_boolean()) return "unknown";
  return found_flag->get<bool>() ? "true" : "false";
}

}  // namespace mq::sync_outbox
