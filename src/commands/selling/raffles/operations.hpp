// The raffle unit's operations. Every command holds the connection for its
// whole body, takes the company from the request's session and checks no
// permission: the page offers the screen by permission instead. The ticket
// printer is sent its bytes only after the connection is released, so a slow
// printer never holds the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/raffles/raffles.hpp"
#include "commands/selling/raffles/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"
#include "escpos/raffle_ticket.hpp"
#include "platform/printers.hpp"

namespace mq {
namespace db {
class Database;
}

namespace raffles {

// ---- raffles

// The request's company; "Sin sesion activa" without one.
Result<std::int64_t> raffle_company_id(const RequestCtx& ctx, db::Conn& c);

// Nothing, or the sentence of the first failed rule.
Result<void> validate_raffle_input(const RaffleInput& input);

// The company's raffle that issues tickets on its today, or none. A failed
// read is an error: a sale would go without the tickets it earned.
Result<std::optional<Raffle>> load_active_raffle(db::Conn& c, std::int64_t empresa_id);

// Pauses every other active raffle of the company, inside the caller's hold.
Result<void> deactivate_other_raffles(db::Conn& c, std::int64_t empresa_id, std::string_view kept_local_id,
                                      std::string_view now);

Result<std::vector<Raffle>> list_raffles(const RequestCtx& ctx, db::Database& db);
Result<Raffle> get_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<std::optional<Raffle>> get_active_raffle(const RequestCtx& ctx, db::Database& db);
// The write and the pausing of the others are one transaction, so two
// raffles of a company are never active together.
Result<std::string> create_raffle(const RequestCtx& ctx, db::Database& db, RaffleInput input);
Result<void> update_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id, RaffleInput input);
Result<void> toggle_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id, bool is_active);
Result<void> delete_raffle(const RequestCtx& ctx, db::Database& db, std::string local_id);

// ---- tickets

// The tickets a sale total earns; never negative.
std::int64_t count_raffle_tickets(const Raffle& raffle, double sale_total);

struct RaffleClient {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
};
// The sale's client as the ticket keeps it; nothing for the final consumer,
// an unknown client or a row that does not fit. A failed read is an error.
Result<RaffleClient> resolve_raffle_client(db::Conn& c, std::int64_t client_id,
                                           const std::optional<std::string>& client_local_id, std::int64_t empresa_id);

// "PREFIX" + the number with at least six digits.
std::string raffle_ticket_code(std::string_view prefix, std::int64_t number);

Result<std::optional<IssuedRaffleTickets>> issue_raffle_tickets(const RequestCtx& ctx, db::Database& db,
                                                                std::string sale_local_id);
Result<std::vector<RaffleTicket>> list_raffle_tickets(const RequestCtx& ctx, db::Database& db,
                                                      std::string raffle_local_id, std::optional<std::string> search,
                                                      std::optional<std::int64_t> limit,
                                                      std::optional<std::int64_t> offset);
Result<std::int64_t> void_raffle_tickets_for_sale(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                  std::optional<std::string> reason);

// ---- documents

// One ticket with its raffle and company; "Boleto no encontrado" when it is
// not the company's.
Result<escpos::RaffleTicketPrintData> load_raffle_ticket_print_data(db::Conn& c, std::string_view ticket_local_id,
                                                                    std::int64_t empresa_id);

Result<std::string> build_raffle_ticket_html(const RequestCtx& ctx, db::Database& db, std::string ticket_local_id);
// Renders under the connection, then releases it before the job goes out.
Result<bool> print_raffle_tickets(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                  std::vector<std::string> ticket_local_ids);
Result<EscposBytes> render_raffle_tickets_escpos(const RequestCtx& ctx, db::Database& db,
                                                 std::vector<std::string> ticket_local_ids,
                                                 std::optional<std::int64_t> paper_width_mm);

}  // namespace raffles
}  // namespace mq
