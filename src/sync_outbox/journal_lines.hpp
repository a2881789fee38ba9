// The line objects of the accounting journal payload a pushed sale carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace mq::sync_outbox {

struct JournalLine {
  std::string description;
  std::int64_t account_id = 0;
  double debit = 0;
  double credit = 0;
};
// The described form carries the description, the short form leaves it out.
json::Json journal_lines_described_json(const std::vector<JournalLine>& lines);
json::Json journal_lines_short_json(const std::vector<JournalLine>& lines);

}  // namespace mq::sync_outbox
