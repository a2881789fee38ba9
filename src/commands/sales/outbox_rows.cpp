// What the cloud synchronisation takes from the sale code: the pending
// outbox rows of one push, a `sale.created` event read back by the pull, and
// the journal lines of the accounting payload.
#include "commands/sales/sales.hpp"

namespace mq::sales {

namespace {

// Columns are read by position, so the statement handed to read_outbox_batch must select these
// seven in exactly this order. The first failed read ends the function and no partly filled row
// gets out.
Result<OutboxRow> outbox_row_from_columns(const db::Stmt& s) {
  OutboxRow r;
  r.event_id = TRY(db::read_text(s, 0));
  r.empresa_id = TRY(db::read_int(s, 1));
  r.device_id = TRY(db::read_text(s, 2));
  r.local_entity_id = TRY(db::read_text(s, 3));
  r.type = TRY(db::read_text(s, 4));
  r.payload_hash = TRY(db::read_text(s, 5));
  r.payload_json = TRY(db::read_text(s, 6));
  return r;
}

json::Json journal_lines_json(const std::vector<JournalLine>& lines, bool described) {
  // Starting as an explicit array makes an empty list of lines come out as [], not null.
  json::Json out = json::Json::array();
  for (const auto& line : lines) {
    json::Json item = {{"account_id", line.account_id}, {"debit", line.debit}, {"credit", line.credit}};
    // In the short form the description key is absent altogether, not present with an empty text.
    if (described) item["description"] = line.description;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

// Runs the caller's statement to its end. An error while binding, stepping or reading a column
// drops the rows gathered so far, so the caller gets the whole batch or none of it.
Result<std::vector<OutboxRow>> read_outbox_batch(db::Conn& c, std::string_view sql,
                                                 const std::vector<db::SqlValue>& values) {
  auto stmt = TRY(db::prepare_bound(c, sql, values));
  std::vector<OutboxRow> rows;
  while (TRY(stmt.step())) rows.push_back(TRY(outbox_row_from_columns(stmt)));
  return rows;
}

Result<std::optional<SaleOriginEvent>> read_sale_origin_event(db::Conn& c, std::int64_t empresa_id,
                                                              std::string_view event_id) {
  // The type is part of the condition, so an event id that belongs to another kind of event, or to
  // another company, gives none, just like an unknown id.
  return db::read_one(c,
                      "SELECT local_entity_id,device_id,payload_hash,remote_id FROM sync_events "
                      "WHERE empresa_id=?1 AND event_id=?2 AND type='sale.created'",
                      {empresa_id, std::string(event_id)}, [](const db::Stmt& s) -> Result<SaleOriginEvent> {
                        SaleOriginEvent e;
                        e.local_entity_id = TRY(db::read_text(s, 0));
                        e.device_id = TRY(db::read_text(s, 1));
                        e.payload_hash = TRY(db::read_text(s, 2));
                        // May be absent, unlike the three texts above.
                        e.remote_id = TRY(db::read_opt_int(s, 3));
                        return e;
                      });
}

json::Json journal_lines_described_json(const std::vector<JournalLine>& lines) {
  return journal_lines_json(lines, true);
}

json::Json journal_lines_short_json(const std::vector<JournalLine>& lines) {
  return journal_lines_json(lines, false);
}

}  // namespace mq::sales
