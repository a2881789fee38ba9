/*
 * Reads single values out of the push's JSON answers and classes each event's result. Missing or
 * mistyped members lead to none, false or "unknown" instead of an error. read_push_remote_id and
 * is_entityless_ack look at the same "remote" object: the first wants an id of at least 1, the
 * second recognizes the forms that stand for no record.
 */
#include "sync_outbox/push_answer.hpp"

#include <array>

namespace mq::sync_outbox {

namespace {

// The member when it is an object, else null.
const json::Json& object_member(const json::Json& value, const char* key) {
  // Static, so the reference returned for a missing member stays valid after the call. Otherwise
  // the reference points into `value`, which must outlive its use.
  static const json::Json kNull;
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it != value.end() && it->is_object() ? *it : kNull;
}

bool is_integer_zero(const json::Json& object, const char* key) {
  const auto it = object.find(key);
  // A negative integer converts to a large unsigned value and so is not zero; 0.0 is not an
  // integer and does not count.
  return it != object.end() && it->is_number_integer() && it->get<std::uint64_t>() == 0;
}

bool names_remote_type(const json::Json& remote, std::string_view type) {
  if (!remote.is_object()) return false;
  const auto it = remote.find("type");
  return it != remote.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

bool is_nonempty_array(const json::Json& result, const char* key) {
  if (!result.is_object()) return false;
  const auto it = result.find(key);
  return it != result.end() && it->is_array() && !it->empty();
}

}  // namespace

std::optional<std::int64_t> json_int64_member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(key));
  // Unsigned JSON integers above the signed range are left out too.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Without this test 9223372036854775808, one above the signed maximum, would turn into a
  // negative number.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

// The status decides before the code is looked at. A code outside the list, the empty one
// included, is not permanent.
bool is_permanent_push_failure(std::string_view code, std::string_view status) {
  if (status == "technical_conflict") return true;
  // The cloud's verdict on the event itself: sending it again changes nothing.
  static constexpr std::array<std::string_view, 15> kPermanentCodes = {
      "EMPTY_PAYLOAD",       "INVALID_ACTOR",         "INVALID_AMOUNT",       "INVALID_PAYLOAD",
      "UNKNOWN_TYPE",        "EMPTY_CLIENT_NAME",     "EVENT_PAYLOAD_MISMATCH", "BOX_ALREADY_OPEN",
      "BOX_CLOSE_CONFLICT",  "BOX_CLOSE_STALE_CYCLE", "BOX_OWNER_MISMATCH",   "CASH_ENTITY_CONFLICT",
      "EXPENSE_CATEGORY_NOT_FOUND", "PAYMENT_TEST_ORDER", "PAYMENT_DELIVERY_SALE_CANCELLED"};
  for (std::string_view permanent : kPermanentCodes) {
    if (code == permanent) return true;
  }
  return false;
}

std::optional<std::int64_t> read_push_remote_id(const json::Json& result, std::string_view event_type) {
  // The entity is the part before the first dot: "sale_return.created" gives "sale_return" and the
  // key "sale_return_id". A type without a dot is taken whole.
  std::string entity(event_type.substr(0, event_type.find('.')));
  if (entity == "order") entity = "sale";
  if (entity == "expense") entity = "purchase";
  const json::Json& remote = object_member(result, "remote");
  if (!names_remote_type(remote, entity)) return std::nullopt;
  const std::string key = entity == "purchase" ? "id" : entity + "_id";
  auto id = json_int64_member(remote, key);
  // "id" is tried only when the first key gives no integer. With "sale_id" 0 and "id" 7 the answer
  // is none, because the 0 was read and then fails the range test.
  if (!id) id = json_int64_member(remote, "id");
  if (!id || *id < 1) return std::nullopt;
  return id;
}

bool is_entityless_ack(const json::Json& result, std::string_view event_type) {
  const json::Json& remote = object_member(result, "remote");
  if (event_type == "order.updated") return names_remote_type(remote, "sale") && is_integer_zero(remote, "sale_id");
  if (event_type == "client.updated") {
    return names_remote_type(remote, "client") && is_integer_zero(remote, "client_id");
  }
  if (event_type == "payment.created") {
    if (!names_remote_type(remote, "payment")) return false;
    // An explicit null counts as no record, but a missing "payment_id" does not: a remote holding
    // only its type is not enough.
    const auto payment_id = remote.find("payment_id");
    return is_integer_zero(remote, "id") || (payment_id != remote.end() && payment_id->is_null()) ||
           is_integer_zero(remote, "payment_id");
  }
  if (event_type == "adjustment.created" || event_type == "sale_return.created") {
    // A "remote" that is no object counts as none.
    return remote.is_null() && is_nonempty_array(result, "warnings");
  }
  return false;
}

std::optional<std::int64_t> payload_local_category_id(const json::Json& payload) {
  return json_int64_member(payload, "local_category_id");
}
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload) {
  return json_int64_member(payload, "local_brand_id");
}

std::string read_accounting_state_flag(const json::Json& value, std::string_view section, std::string_view flag) {
  if (!value.is_object()) return "unknown";
  const auto found_section = value.find(section);
  if (found_section == value.end() || !found_section->is_object()) return "unknown";
  const auto found_flag = found_section->find(flag);
  // Only a JSON boolean counts; 1 or the text "true" gives "unknown".
  if (found_flag == found_section->end() || !found_flag->is_boolean()) return "unknown";
  return found_flag->get<bool>() ? "true" : "false";
}

}  // namespace mq::sync_outbox
