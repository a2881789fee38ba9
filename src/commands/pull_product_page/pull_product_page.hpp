// One keyset page of the company's products, applied in its own transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::cloud { struct SyncSession; }

namespace mq::pull_product_page {

struct ProductPageOutcome {
  std::int64_t applied = 0;
  bool has_more = false;
  std::int64_t next_after_id = 0;
  std::optional<std::int64_t> total;  // the cloud's estimate, when it sent one
};

// Checks and writes the page, storing last_product_sync_id with it.
Result<ProductPageOutcome> apply_product_page(db::Conn& c, const json::Json& page, std::int64_t empresa_id,
                                              std::int64_t after_id, std::string_view time_text,
                                              const cloud::SyncSession& session);

}  // namespace mq::pull_product_page
