#include "sync_outbox/journal_lines.hpp"

namespace mq::sync_outbox {

namespace {

json::Json journal_lines_json(const std::vector<JournalLine>& lines, bool described) {
  json::Json out = json::Json::array();
  for (const auto& line : lines) {
    json::Json item = {{"account_id", line.account_id}, {"debit", line.debit}, {"credit", line.credit}};
    if (described) item["description"] = line.description;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

json::Json journal_lines_described_json(const std::vector<JournalLine>& lines) {
  return journal_lines_json(lines, true);
}

json::Json journal_lines_short_json(const std::vector<JournalLine>& lines) {
  return journal_lines_json(lines, false);
}

}  // namespace mq::sync_outbox
