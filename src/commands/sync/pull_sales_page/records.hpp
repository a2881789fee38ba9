// The sales pull's position, decoded from the cursor text the cloud hands
// out; the desktop never builds one, it keeps and sends the text as it came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::pull_sales_page {

// app_meta keys of the stored sales cursor: the v2 record, or the older
// plain instant.
inline constexpr const char* kSalesCursorV2Key = "last_sales_pull_cursor_v2";
inline constexpr const char* kSalesCursorLegacyKey = "last_sales_pull_cursor";

struct Cursor {
  std::uint8_t v = 0;
  std::int64_t empresa_id = 0;
  std::string after_time;
  std::int64_t after_id = 0;
  std::optional<std::string> until;  // none on a final checkpoint
  bool bootstrap = false;
};
constexpr auto json_record(const Cursor*) {
  using R = Cursor;
  return json::record_of<R>("Cursor", json::member<&R::until>(json::Presence::Optional));
}

}  // namespace mq::pull_sales_page
