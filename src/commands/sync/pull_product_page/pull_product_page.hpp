// One keyset page of the company's products, applied in its own transaction.
//
// The page is checked whole against the cursor it was asked from (order,
// repeats, last id, total) before anything is written; a product of another
// company refuses the page, and a product with an unsent local change keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/sync_session.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_product_page {

struct ProductPageOutcome {
  std::int64_t applied = 0;
  bool has_more = false;
  std::int64_t next_after_id = 0;
  std::optional<std::int64_t> total;  // the cloud's estimate, when it sent one
};

// What the pull run hands each page: its captured session and, while it
// tracks the catalogue evidence, the evidence text the page must find.
struct ProductPageContext {
  cloud::SyncSession session;
  std::optional<std::string> evidence;
};

// Checks the page against the cursor and writes it whole, with the product
// cursor (or, after the last page, the completion marks) in the same
// transaction. A refused page changes nothing.
Result<ProductPageOutcome> apply_product_page(db::Conn& c, const json::Json& page, std::int64_t empresa_id,
                                              std::int64_t after_id, std::string_view time_text,
                                              const ProductPageContext& context);

}  // namespace mq::pull_product_page
