// The transactional part of a box close, under cash_register's close
// command: the count checks and the refusal of a box a cash turn reserved
// (cash_cycle), then the box marked closed with the counted cash, its
// counted denominations and its `box.closed` event, all or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db { class Guard; }
namespace mq::cash_cycle { struct CashCount; }

namespace mq::cash_close {

struct BoxCloseInput {
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  money::Money counted_cash;
  const std::vector<cash_cycle::CashCount>& cash_counts;
  std::string_view device_id;
  // The box the page is closing; none skips the check.
  const std::optional<std::string>& expected_box;
};

// Closes the user's newest open box of the company in a savepoint of its own
// and answers its local id. The count is checked before anything is read, so
// a malformed count is refused even when the user has no open box.
Result<std::string> close_box(db::Guard& g, const BoxCloseInput& input);

}  // namespace mq::cash_close
