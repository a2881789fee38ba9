// The line objects of the accounting journal payload a pushed sale carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace mq::sync_outbox {

struct JournalLine {
  std::string description;
  std::int64_t account_id = 0;
  double debit = 0;
  double credit = 0;
  std::string local_id;  // the line's own id, where the line is kept locally
};
// The described form carries the description, the short form leaves it out.
json::Json journal_lines_described_json(const std::vector<JournalLine>& lines);
json::Json journal_lines_short_json(const std::vector<JournalLine>& lines);

// A stored line object: `local_id` a string, `account_id` an integer in the
// signed 64-bit range, `debit` and `credit` numbers; `description` when it is
// a string, else empty. None when one of the first four does not hold.
std::optional<JournalLine> journal_line_from_json(const json::Json& object);

}  // namespace mq::sync_outbox
