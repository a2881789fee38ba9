// A raffle ticket on paper: the HTML preview of the raffles screen, the
// ESC/POS document sent to this desktop's ticket printer, and the same bytes
// handed to a LAN terminal for its own printer.
#include <fmt/format.h>

#include "commands/printing/printer/printer.hpp"
#include "commands/printing/printer/records.hpp"
#include "commands/selling/raffles/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/base64.hpp"
#include "core/text/html_escape.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/charset.hpp"

namespace mq::escpos {

// The ticket's row as the document reads it; the company's name is not a
// column of it (NULL in the select) and is filled after.
constexpr auto json_record(const RaffleTicketPrintData*) {
  // load_raffle_ticket_print_data reads its joined row into this type, which is why its select
  // gives names to the computed `voided` and the empty `company_name`.
  return json::record_of<RaffleTicketPrintData>("RaffleTicketPrintData");
}

}  // namespace mq::escpos

namespace mq::raffles {

namespace {

// The name on the ticket's foot: the company's, else the session's.
Result<std::optional<std::string>> raffle_company_name(db::Conn& c, std::int64_t empresa_id) {
  // The commercial name wins over the legal one, and a company with neither, or with no row here,
  // falls through to the name kept with the session. A failed read ends the call instead of
  // falling through.
  auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo el nombre de la empresa",
      "SELECT COALESCE(commercial_name, legal_name) FROM companies WHERE remote_id = ?1", empresa_id));
  if (stored) return stored;
  return db::query_value<std::string>(c, "Error leyendo el nombre de la empresa",
                                      "SELECT company_name FROM auth_session WHERE id = 1");
}

// Callers dereference the optional right after this check, so an absent text must count as blank
// just as one of spaces does.
bool raffle_counts(const std::optional<std::string>& text) { return !text::is_blank_text(text); }

// Client items: the stored texts under the "auto" layout, dotted blanks for
// handwriting otherwise or where one is missing.
escpos::RafflePartyFields raffle_party_of(const escpos::RaffleTicketPrintData& t) {
  // The dot counts set how much room is left to write by hand. Under "auto", a client stored
  // without a phone gets the name and document printed and 25 dots for the phone; under any other
  // layout all three are dots, even when the texts are stored.
  const auto item = [&](const std::optional<std::string>& v, std::size_t dots) {
    return t.ticket_layout == "auto" && raffle_counts(v) ? *v : std::string(dots, '.');
  };
  // The fields are filled by position: name, phone, document.
  return {item(t.client_name, 22), item(t.client_phone, 25), item(t.client_dni, 22)};
}

// 2025-12-24 reads 24/12/2025; any other form is shown as stored.
std::string raffle_draw_date(std::string_view stored) {
  // Only the hyphens are looked at, not the digits. In 2025-12-24 they stand at 4 and 7, so the
  // day is the text from 8, the month the two characters from 5 and the year the first four.
  const auto first = stored.find('-');
  if (first == std::string_view::npos) return std::string(stored);
  const auto second = stored.find('-', first + 1);
  // Exactly two hyphens are required; a third one means another form, which is returned untouched.
  if (second == std::string_view::npos || stored.find('-', second + 1) != std::string_view::npos) {
    return std::string(stored);
  }
  return fmt::format("{}/{}/{}", stored.substr(second + 1), stored.substr(first + 1, second - first - 1),
                     stored.substr(0, first));
}

// Lines of a text section, trimmed, the empty ones left out.
std::vector<std::string> raffle_section_lines(std::string_view text) {
  std::vector<std::string> lines;
  // The last line has no newline, so a failed find is brought back to the text's size, and
  // stepping past it ends the loop. "a\r\n\nb" gives "a", then an empty line that is dropped, then
  // "b". A text ending in a newline makes one more pass over an empty line, dropped as well.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto trimmed = text::trim_unicode_space(line); !trimmed.empty()) lines.emplace_back(trimmed);
    at = end + 1;
  }
  return lines;
}

// Lets the ESC/POS renderer ask for tickets by id without knowing the database. The client items
// and the draw date come from the same helpers as the HTML preview, so paper and screen show them
// alike.
class StoredRaffleTickets final : public escpos::RaffleTicketSource {
 public:
  explicit StoredRaffleTickets(db::Conn& c) : m_conn(c) {}
  Result<escpos::RaffleTicketPrintData> load_raffle_ticket_print_data(std::string_view ticket_local_id,
                                                                     std::int64_t company_id) override {
    // The namespace must be spelled out: inside the class the bare name finds this method, which
    // hides the free function.
    return raffles::load_raffle_ticket_print_data(m_conn, ticket_local_id, company_id);
  }
  escpos::RafflePartyFields raffle_ticket_party_fields(const escpos::RaffleTicketPrintData& t) override {
    return raffle_party_of(t);
  }
  std::string format_draw_date(std::string_view stored) override { return raffle_draw_date(stored); }

 private:
  // Borrowed, not owned: a source may be used only while the guard that gave the connection is
  // held.
  db::Conn& m_conn;
};

constexpr std::string_view kRaffleTicketStyle =
    "<style>\n"
    ".raffle-ticket{font-family:'Courier New',monospace;font-size:12px;width:280px;margin:0 auto;"
    "text-align:center;color:#0f2742;background:#fff;padding:12px;border:1px dashed #b8c4d4}\n"
    ".raffle-ticket hr{border:none;border-top:1px dashed #b8c4d4;margin:6px 0}\n"
    ".rt-title{font-weight:700;font-size:13px}\n"
    ".rt-code{font-size:22px;font-weight:800;letter-spacing:1px;margin:4px 0}\n"
    ".rt-void{color:#dc2626;font-weight:700}\n"
    ".rt-block{margin:6px 0}\n"
    ".rt-draw{font-weight:700;margin:4px 0}\n"
    ".rt-left{text-align:left}\n"
    ".rt-legal{font-size:10px;color:#5b6d83}\n"
    ".rt-company{margin-top:8px;font-size:11px}\n"
    "</style>";

// Builds the preview from top to bottom as one fragment. Each stored text goes through
// html_escape, since a name or a prize may hold characters such as < or &; a new field needs the
// same.
std::string raffle_ticket_html(const escpos::RaffleTicketPrintData& t) {
  using text::html_escape;
  std::string body = "<div class='rt-title'>" + html_escape(t.name) + "</div><hr>";
  body += "<div class='rt-code'>N° " + html_escape(t.ticket_code) + "</div>";
  // A voided ticket is still shown, with its mark, rather than refused.
  if (t.voided) body += "<div class='rt-void'>*** ANULADO ***</div>";
  if (raffle_counts(t.prizes)) {
    body += "<div class='rt-block'><b>PREMIOS</b><br>";
    for (const auto& line : raffle_section_lines(*t.prizes)) body += html_escape(line) + "<br>";
    body += "</div>";
  }
  // The date is escaped after it is rearranged, because a form that is not recognised comes
  // through as stored.
  if (raffle_counts(t.draw_date)) {
    body += "<div class='rt-draw'>SORTEO: " + html_escape(raffle_draw_date(*t.draw_date)) + "</div>";
  }
  const auto party = raffle_party_of(t);
  body += "<hr><div class='rt-left'>";
  body += "Nombre: " + html_escape(party.name) + "<br>";
  body += "Tel: " + html_escape(party.phone) + "<br>";
  body += "Cedula: " + html_escape(party.dni) + "<br>";
  // Without an amount the whole line is left out, unlike the client lines above, which stay as
  // dots to be filled in.
  if (t.sale_amount) body += "Compra: $" + money::format_money(*t.sale_amount) + "<br>";
  body += "</div>";
  if (raffle_counts(t.legal_text)) {
    body += "<hr><div class='rt-legal'>";
    for (const auto& line : raffle_section_lines(*t.legal_text)) body += html_escape(line) + "<br>";
    body += "</div>";
  }
  if (raffle_counts(t.company_name)) body += "<div class='rt-company'>" + html_escape(*t.company_name) + "</div>";
  // The style goes along with the fragment, so whoever shows it needs no rules of its own for
  // these classes.
  return "<div class='raffle-ticket'>" + body + "</div>\n" + std::string(kRaffleTicketStyle);
}

}  // namespace

Result<escpos::RaffleTicketPrintData> load_raffle_ticket_print_data(db::Conn& c, std::string_view ticket_local_id,
                                                                    std::int64_t empresa_id) {
  // The join does not ask whether the raffle is deleted, so tickets of a deleted raffle still
  // print. The company condition makes another company's ticket read as not found.
  auto row = db::read_record<escpos::RaffleTicketPrintData>(
      c,
      "SELECT t.ticket_code, t.client_name, t.client_phone, t.client_dni, t.ticket_layout, t.sale_amount, "
      "(t.voided_at IS NOT NULL) AS voided, r.name, r.prizes, r.draw_date, r.legal_text, NULL AS company_name "
      "FROM raffle_tickets_local t JOIN raffles_local r ON r.local_id = t.raffle_local_id "
      "WHERE t.local_id = ?1 AND t.empresa_id = ?2",
      {std::string(ticket_local_id), empresa_id});
  // Two layers are opened here: a failed read is a database error, while a read that finds no row
  // is "Boleto no encontrado".
  if (!row.ok()) return db::db_error("Error leyendo el boleto", row.error());
  if (!*row) return Error{"Boleto no encontrado"};
  escpos::RaffleTicketPrintData ticket = std::move(**row);
  ticket.company_name = TRY(raffle_company_name(c, empresa_id));
  return ticket;
}

Result<std::string> build_raffle_ticket_html(const RequestCtx& ctx, db::Database& db, std::string ticket_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  const auto ticket = TRY(load_raffle_ticket_print_data(c, ticket_local_id, empresa_id));
  return raffle_ticket_html(ticket);
}

// Answers false when there was nothing to send or no ticket printer is set, and true once the
// bytes were handed over; failures are errors.
Result<bool> print_raffle_tickets(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                  std::vector<std::string> ticket_local_ids) {
  // Checked before the database is touched, so an empty list answers false even without a session.
  if (ticket_local_ids.empty()) return false;
  // Declared outside the block so that they outlive the guard: everything the printer needs is
  // copied here before the connection is released.
  std::string printer_name;
  std::vector<std::uint8_t> bytes;
  {
    auto g = TRY(db.read());
    db::Conn& c = g.conn();
    const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
    const auto target = TRY(printer::resolve_role_printer_target(c, "ticket"));
    if (!target || text::trim_unicode_space(target->printer_name).empty()) return false;
    const auto geometry = escpos::compute_print_geometry(target->paper_width_mm, target->content_width_mm,
                                                         target->margin_left_mm, target->margin_top_mm,
                                                         target->margin_bottom_mm, target->scale_percent);
    StoredRaffleTickets source(c);
    // The source reads through the connection while rendering, so the document has to be finished
    // inside this block. One ticket that fails to load fails the whole job, and nothing is
    // printed.
    bytes = TRY(escpos::render_raffle_tickets_escpos_doc(source, empresa_id, ticket_local_ids, geometry));
    printer_name = target->printer_name;
  }
  // A slow printer holds no one else's command.
  TRY(port.printers().print_raw_bytes(printer_name, bytes));
  return true;
}

Result<EscposBytes> render_raffle_tickets_escpos(const RequestCtx& ctx, db::Database& db,
                                                 std::vector<std::string> ticket_local_ids,
                                                 std::optional<std::int64_t> paper_width_mm) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(raffle_company_id(ctx, c));
  // Here an empty list is an error, since the caller expects bytes back, and it is judged only
  // after the session.
  if (ticket_local_ids.empty()) return Error{"No hay boletos que imprimir"};
  StoredRaffleTickets source(c);
  // The geometry comes from the width the caller gives, not from this desktop's printer settings,
  // because the paper is in another machine.
  const auto bytes = TRY(escpos::render_raffle_tickets_escpos_doc(source, empresa_id, ticket_local_ids,
                                                                  escpos::plain_geometry(paper_width_mm.value_or(80))));
  // The document is binary, so it is answered as base64 text.
  return EscposBytes{text::base64_encode(bytes)};
}

}  // namespace mq::raffles
