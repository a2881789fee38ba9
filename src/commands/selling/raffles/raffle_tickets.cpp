// The tickets a stored sale earns in the raffle active today: their count,
// their numbering within the raffle, the client data frozen on them, their
// list and their voiding.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/selling/raffles/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::raffles {

namespace {

// Turns a stored sale into numbered tickets of the company's active raffle, lists a raffle's
// tickets and voids those of a sale. Issuing runs under one database hold: it checks the sale,
// answers the live tickets it already has, or else counts new ones from its total, copies the
// client's data and writes the batch. The ticket rows and the raffle's `next_number` change in one
// savepoint, so the numbering and the tickets move together. Voiding marks rows and keeps them,
// and issuing looks only at rows not voided, so `voided_at` is what links the two paths.
constexpr std::string_view kTicketSelect =
    "SELECT local_id, raffle_local_id, ticket_number, ticket_code, sale_local_id, client_name, client_phone, "
    "sale_amount, issued_at, voided_at, void_reason FROM raffle_tickets_local ";

// The columns are optional because a sale may lack a total or a client; issue_raffle_tickets gives
// each absence its own meaning.
struct RaffleSaleRow {
  std::optional<double> grand_total;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_local_id;
};
constexpr auto json_record(const RaffleSaleRow*) { return json::record_of<RaffleSaleRow>("RaffleSaleRow"); }

struct RaffleClientRow {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
};
constexpr auto json_record(const RaffleClientRow*) { return json::record_of<RaffleClientRow>("RaffleClientRow"); }

Error sale_not_found() { return Error{"Venta no encontrada", ErrorKind::NotFound}; }

// Turns blank text into none, so the ticket stores NULL and not spaces; other text is returned as
// stored, untrimmed.
std::optional<std::string> raffle_client_item(const std::optional<std::string>& text) {
  if (text::is_blank_text(text)) return std::nullopt;
  return text;
}

// The LAN terminal that asked, else this desktop's stored id, else none; a
// failed read is an error, not a ticket stored without its device.
Result<std::optional<std::string>> raffle_issuing_device(const RequestCtx& ctx, db::Conn& c) {
  // A terminal's id wins and the stored one is then not read.
  if (auto terminal = current_terminal_device_id(ctx)) return terminal;
  return db::query_value<std::string>(c, "Error leyendo el identificador del equipo",
                                      "SELECT value FROM app_meta WHERE key = 'device_id'");
}

}  // namespace

// Works in whole cents. With a step of 10.00, a sale of 125.00 gives 12500 / 1000 = 12 tickets,
// and a cap of 5 lowers that to 5. An award mode that is neither of the two leaves the count at
// zero.
std::int64_t count_raffle_tickets(const Raffle& raffle, double sale_total) {
  // In cents, as the figures print: a total of 29.999 reads 30.00 and earns
  // its third ticket at 10 a ticket; a step or minimum of 0.00 is none.
  const auto total = money::to_cents(sale_total);
  // A sale stored without a total arrives here as NaN; a total with no value in cents, or one of
  // zero or less, earns nothing.
  if (!total || *total <= 0) return 0;
  std::int64_t count = 0;
  if (raffle.award_mode == "min_sale") {
    // The first fallback covers a minimum that was not set, the second one that has no value in
    // cents; both end in the zero test below.
    const std::int64_t minimum = money::to_cents(raffle.min_sale_amount.value_or(0)).value_or(0);
    if (minimum <= 0) return 0;
    // The minimum is inclusive: a sale of exactly 20.00 earns its one ticket when the minimum is
    // 20.00.
    count = minimum <= *total ? 1 : 0;
  } else if (raffle.award_mode == "per_amount") {
    const std::int64_t step = money::to_cents(raffle.amount_per_ticket.value_or(0)).value_or(0);
    // Also keeps the division below from dividing by zero.
    if (step <= 0) return 0;
    count = *total / step;
  }
  const auto cap = raffle.max_tickets_per_sale;
  // The cap only lowers the count; a cap of zero or less is taken as no cap.
  if (cap && *cap > 0 && *cap < count) count = *cap;
  return count;
}

// Finds the client by remote id or local id within the company. No reference, no matching row and
// the final consumer all give an empty RaffleClient, which is a normal answer; only a failing
// prepare or step is an error.
Result<RaffleClient> resolve_raffle_client(db::Conn& c, std::int64_t client_id,
                                           const std::optional<std::string>& client_local_id, std::int64_t empresa_id) {
  constexpr std::string_view kContext = "Error leyendo el cliente de la rifa";
  if (client_id <= 0 && !client_local_id) return RaffleClient{};
  std::optional<std::int64_t> remote;
  // Left empty for an id of zero or less, which binds NULL: `remote_id = NULL` is never true in
  // SQL, so only the local id can then match.
  if (client_id > 0) remote = client_id;
  // The two ids may match different rows; the order by rowid makes the lowest one win each time.
  auto stmt = c.prepare(
      "SELECT name, phone, dni FROM clients_local WHERE empresa_id = ?1 AND (remote_id = ?2 OR local_id = ?3) "
      "ORDER BY rowid LIMIT 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, empresa_id).bind(2, remote).bind(3, client_local_id);
  auto found = stmt->step();
  if (!found.ok()) return db::db_error(kContext, found.error());
  if (!*found) return RaffleClient{};
  auto row = db::read_current_record<RaffleClientRow, db::ColumnKinds::Converted>(*stmt);
  // A row that cannot be read as a client leaves the ticket blank and does not stop the sale's
  // tickets.
  if (!row.ok()) return RaffleClient{};
  // The final consumer is nobody in particular: the ticket stays blank.
  if (row->dni && *row->dni == "9999999999999") return RaffleClient{};
  // Matches anywhere in the name and in any ASCII case, so "CONSUMIDOR FINAL 2" is blank too.
  if (row->name && text::ascii_lower(*row->name).find("consumidor final") != std::string::npos) return RaffleClient{};
  return RaffleClient{row->name, raffle_client_item(row->phone), raffle_client_item(row->dni)};
}

std::string raffle_ticket_code(std::string_view prefix, std::int64_t number) {
  // Pads to at least six digits: prefix "R-" and number 42 give "R-000042", while 1234567 is
  // printed whole.
  return fmt::format("{}{:06}", prefix, number);
}

namespace {

// A sale earns its tickets once: asking again answers the same ones. All or
// nothing, so an unreadable ticket never lets a second batch through.
Result<std::vector<RaffleTicket>> read_issued_tickets(db::Conn& c, const std::string& sale_local_id) {
  // The search is by sale, not by raffle, and leaves out voided rows: once all of a sale's tickets
  // are voided this answers an empty list, and issuing goes on to a new batch with new numbers.
  auto read_issued = db::read_records<RaffleTicket>(
      c, std::string(kTicketSelect) + "WHERE sale_local_id = ?1 AND voided_at IS NULL ORDER BY ticket_number ASC",
      {sale_local_id});
  if (!read_issued.ok()) return db::db_error("Error leyendo los boletos de la venta", read_issued.error());
  return std::move(read_issued).value();
}

Result<RaffleSaleRow> read_raffle_sale(db::Conn& c, const std::string& sale_local_id, std::int64_t empresa_id) {
  auto sale = db::read_record<RaffleSaleRow>(
      c,
      "SELECT grand_total, client_id, client_local_id FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {sale_local_id, empresa_id});
  if (!sale.ok()) return db::db_error("Error leyendo la venta de la rifa", sale.error());
  // A deleted sale and one of another company get the same answer as one that does not exist.
  if (!*sale) return sale_not_found();
  return std::move(**sale);
}

// One batch of tickets: who earned them, where the numbers start and how many.
struct TicketBatch {
  // The reference members point at the caller's own variables, so a batch must not outlive the
  // call it is built for.
  const Raffle& raffle;
  const std::string& sale_local_id;
  const RaffleSaleRow& sale;
  const RaffleClient& client;
  std::optional<std::int64_t> stored_client;
  std::int64_t empresa_id;
  std::int64_t user_id;
  const std::optional<std::string>& device;
  // The batch takes the numbers from `first` to `first + count - 1`.
  std::int64_t first;
  std::int64_t count;
  const std::string& now;
};

// Expects an open savepoint and a range already checked for overflow. It returns at the first
// failing insert, leaving earlier rows of the batch to the caller's savepoint.
Result<std::vector<RaffleTicket>> insert_raffle_tickets(db::Conn& c, const TicketBatch& b) {
  const std::string prefix = b.raffle.number_prefix.value_or("");
  std::vector<RaffleTicket> tickets;
  for (std::int64_t i = 0; i < b.count; ++i) {
    // Filled by position, so the values must follow the order in which RaffleTicket declares its
    // members; the two empty ones at the end are the voiding time and reason.
    RaffleTicket t{sync_outbox::new_local_id(),
                   b.raffle.local_id,
                   b.first + i,
                   raffle_ticket_code(prefix, b.first + i),
                   b.sale_local_id,
                   b.client.name,
                   b.client.phone,
                   b.sale.grand_total,
                   b.now,
                   std::nullopt,
                   std::nullopt};
    // The row keeps more than the answer shows: company, client id and dni, layout, user and
    // device. Client data is copied here, so a later edit of the client leaves the ticket as
    // issued.
    TRY(db::execute(c, "Error emitiendo boletos",
                    "INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, "
                    "ticket_code, sale_local_id, client_id, client_name, client_phone, client_dni, ticket_layout, "
                    "sale_amount, issued_at, issued_by_user_id, device_id) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                    t.local_id, b.empresa_id, t.raffle_local_id, t.ticket_number, t.ticket_code, b.sale_local_id,
                    b.stored_client, b.client.name, b.client.phone, b.client.dni, b.raffle.ticket_layout,
                    t.sale_amount, b.now, b.user_id, b.device));
    tickets.push_back(std::move(t));
  }
  return tickets;
}

}  // namespace

// Answers none, not an error, when no raffle is active or the sale earns no ticket. Calling it
// again for the same sale is harmless to the numbering while its tickets are live.
Result<std::optional<IssuedRaffleTickets>> issue_raffle_tickets(const RequestCtx& ctx, db::Database& db,
                                                                std::string sale_local_id) {
  // Held until the return, so the look for issued tickets and the insert of new ones belong to one
  // hold.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  // The sales unit's view of a sale, read here: the sales unit calls this one.
  if (!TRY(row_in_record_view(ctx, c, "sales", sale_local_id))) return sale_not_found();
  const bool live = TRY(db::query_exists(
      c, "Error leyendo la venta de la rifa",
      "SELECT 1 FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL", sale_local_id, empresa_id));
  if (!live) return sale_not_found();
  const auto raffle = TRY(load_active_raffle(c, empresa_id));
  if (!raffle) return std::optional<IssuedRaffleTickets>{};

  auto issued = TRY(read_issued_tickets(c, sale_local_id));
  if (!issued.empty()) {
    return std::optional<IssuedRaffleTickets>{
        IssuedRaffleTickets{raffle->local_id, raffle->name, raffle->auto_print, std::move(issued)}};
  }

  const RaffleSaleRow sale = TRY(read_raffle_sale(c, sale_local_id, empresa_id));
  const double total = sale.grand_total.value_or(std::numeric_limits<double>::quiet_NaN());
  const std::int64_t count = count_raffle_tickets(*raffle, total);
  // Leaves before the savepoint, so a sale that earns nothing uses up no number.
  if (count < 1) return std::optional<IssuedRaffleTickets>{};

  const std::int64_t client_id = sale.client_id.value_or(0);
  RaffleClient client = TRY(resolve_raffle_client(c, client_id, sale.client_local_id, empresa_id));
  // The dni is kept on the ticket only under the "auto" layout; under another one `client_dni` is
  // stored as NULL.
  if (raffle->ticket_layout != "auto") client.dni.reset();
  const std::string now = time::now_rfc3339();
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  const auto device = TRY(raffle_issuing_device(ctx, c));

  // Covers the inserts and the new `next_number`. Each early return below leaves it uncommitted.
  auto tx = g.savepoint("issue_raffle_tickets");
  if (!tx.ok()) return tx.error();
  const auto next = db::query_value<std::int64_t>(c, "Error leyendo la numeración",
                                                  "SELECT next_number FROM raffles_local WHERE local_id = ?1",
                                                  raffle->local_id);
  if (!next.ok()) return next.error();
  if (!*next) return db::db_error("Error leyendo la numeración", db::no_rows_error());
  const std::int64_t first = **next;
  // Compared by subtraction because `first + count` could itself overflow: with two numbers left
  // below the maximum, a count of 3 is refused before anything is written.
  if (count > std::numeric_limits<std::int64_t>::max() - first) {
    return Error{"Error emitiendo boletos: la numeración de la rifa llegó a su límite"};
  }
  std::optional<std::int64_t> stored_client;
  // Zero stood for no client in the lookup; the row stores NULL for it.
  if (client_id >= 1) stored_client = client_id;

  IssuedRaffleTickets answer{raffle->local_id, raffle->name, raffle->auto_print, {}};
  answer.tickets = TRY(insert_raffle_tickets(c, TicketBatch{*raffle, sale_local_id, sale, client, stored_client,
                                                            empresa_id, user_id, device, first, count, now}));
  // Must move by the whole batch: first 41 with 3 tickets uses 41, 42 and 43 and stores 44.
  TRY(db::execute(c, "Error actualizando la numeración",
                  "UPDATE raffles_local SET next_number = ?1, updated_at = ?2 WHERE local_id = ?3", first + count, now,
                  raffle->local_id));
  TRY(tx->commit("Error guardando los boletos de la rifa"));
  return std::optional<IssuedRaffleTickets>{std::move(answer)};
}

Result<std::vector<RaffleTicket>> list_raffle_tickets(const RequestCtx& ctx, db::Database& db,
                                                      std::string raffle_local_id, std::optional<std::string> search,
                                                      std::optional<std::int64_t> limit,
                                                      std::optional<std::int64_t> offset) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  // The stored texts go through SQLite's LOWER, which folds ASCII letters
  // only; the term is folded the same way so that it still finds itself.
  const std::string term = text::ascii_lower(text::trim_unicode_space(search.value_or("")));
  // No limit means 200 rows; 0 becomes 1 and 5000 becomes 1000.
  const std::int64_t rows = !limit ? 200 : std::clamp<std::int64_t>(*limit, 1, 1000);
  const std::int64_t skip = offset && *offset > 0 ? *offset : 0;
  std::vector<db::SqlValue> values = {raffle_local_id, empresa_id};
  std::string where = "WHERE raffle_local_id = ?1 AND empresa_id = ?2";
  if (!term.empty()) {
    // Takes position 3, which both LIKE tests in the added condition share.
    values.emplace_back(fmt::format("%{}%", term));
    where += " AND (LOWER(ticket_code) LIKE ?3 OR LOWER(COALESCE(client_name, '')) LIKE ?3)";
  }
  // The limit and then the offset must be the last two values, since the query numbers them from
  // the list's size: ?3 and ?4 without a search term, ?4 and ?5 with one.
  values.emplace_back(rows);
  values.emplace_back(skip);
  auto tickets = db::read_fitting_records<RaffleTicket>(
      c,
      fmt::format("{}{} ORDER BY ticket_number DESC LIMIT ?{} OFFSET ?{}", kTicketSelect, where, values.size() - 1,
                  values.size()),
      values);
  if (!tickets.ok()) return db::db_error("Error leyendo los boletos de la rifa", tickets.error());
  return tickets;
}

Result<std::int64_t> void_sale_raffle_tickets(db::Conn& c, const std::vector<std::string>& sale_local_ids,
                                              std::string_view reason) {
  if (sale_local_ids.empty()) return std::int64_t{0};
  // One time for the whole call, so tickets voided together carry the same `voided_at`.
  const std::string now = time::now_rfc3339();
  std::int64_t voided = 0;
  for (const std::string& sale_local_id : sale_local_ids) {
    // Tickets already voided keep their first time and reason and are not counted again, so a
    // repeated call or a sale listed twice adds zero.
    voided += TRY(db::execute(c, "Error anulando boletos",
                              "UPDATE raffle_tickets_local SET voided_at = ?1, void_reason = ?2 "
                              "WHERE sale_local_id = ?3 AND voided_at IS NULL",
                              now, reason, sale_local_id));
  }
  return voided;
}

Result<std::int64_t> void_raffle_tickets_for_sale(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                  std::optional<std::string> reason) {
  // Checked before the lock is taken, so an overlong reason never holds the database.
  TRY(text::check_text_bounds({{"El motivo de la anulación", text::bounded_view(reason), text::kNoteBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  if (!TRY(row_in_record_view(ctx, c, "sales", sale_local_id))) return sale_not_found();
  // A sale already gone (a local one is deleted with its tickets voided)
  // is still known by its tickets; only a sale the company never had is
  // refused.
  const bool known = TRY(db::query_exists(
      c, "Error leyendo la venta de la rifa",
      "SELECT 1 WHERE EXISTS (SELECT 1 FROM sales WHERE local_id = ?1 AND empresa_id = ?2) "
      "OR EXISTS (SELECT 1 FROM raffle_tickets_local WHERE sale_local_id = ?1 AND empresa_id = ?2)",
      sale_local_id, empresa_id));
  if (!known) return sale_not_found();
  // Asked after the sale checks, so a sale outside the user's view answers "not found" whatever
  // their permissions.
  if (!TRY(has_permission(ctx, c, "raffles_manage"))) return Error{"No tienes permiso para gestionar rifas."};
  // The default stands in only for a missing reason; an empty one that was sent is stored as it
  // came.
  return void_sale_raffle_tickets(c, {sale_local_id}, reason ? std::string_view(*reason) : "venta anulada");
}

}  // namespace mq::raffles
