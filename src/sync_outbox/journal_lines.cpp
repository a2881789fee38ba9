/*
 * Writes journal lines as JSON arrays and reads a single stored line back. Both public writers
 * share one builder and differ only in the flag that adds the description. Neither writes
 * `local_id`, which the reader requires, so the objects written here are not input for the reader.
 */
#include "sync_outbox/journal_lines.hpp"

#include "sync_outbox/push_answer.hpp"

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

std::optional<JournalLine> journal_line_from_json(const json::Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto local_id = object.find("local_id");
  const auto debit = object.find("debit");
  const auto credit = object.find("credit");
  const auto account = json_int64_member(object, "account_id");
  if (local_id == object.end() || !local_id->is_string() || !account) return std::nullopt;
  // Integers pass as amounts too and are widened: a stored 12 is read as 12.0.
  if (debit == object.end() || !debit->is_number() || credit == object.end() || !credit->is_number()) {
    return std::nullopt;
  }
  const auto description = object.find("description");
  JournalLine line;
  line.local_id = local_id->get<std::string>();
  line.account_id = *account;
  line.debit = debit->get<double>();
  line.credit = credit->get<double>();
  // A missing or mistyped description does not reject the line; the field keeps its empty default.
  if (description != object.end() && description->is_string()) line.description = description->get<std::string>();
  return line;
}

}  // namespace mq::sync_outbox
