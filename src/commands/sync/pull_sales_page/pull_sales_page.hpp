// One page of sales made elsewhere, applied in its own transaction, with the
// sales cursor it moves and the queue of pulled sales held back meanwhile.
// What the pull run calls; the rest is in operations.hpp.
//
// A pulled sale is merged with its local copy field by field: the fiscal
// state only moves forward, identifiers and documents stored here stay, and
// local payments still in the outbox count towards the paid amount, so a
// pull never undoes what this desktop has not pushed yet. A sale whose copy
// may already hold a push of this desktop whose answer is unknown (the sale,
// a later payment, a payment's correction) is held back until it settles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_sales_page {

struct SalesPageOutcome {
  std::int64_t applied = 0;
  bool has_more = false;
};

// Checks and writes the page, storing the sales cursor with it, in one
// transaction; held-back sales are retried first. sent_cursor is the stored
// cursor the page was asked from.
Result<SalesPageOutcome> check_sales_page(db::Conn& c, const json::Json& page,
                                          const std::optional<std::string>& sent_cursor, std::string_view time_text);

}  // namespace mq::pull_sales_page
