/*
 * Lays out raffle tickets one after another on a single builder, loading each from the source just
 * before its layout. Stored texts go through printable_text before they reach the builder, and
 * optional blocks are skipped when missing or blank. Size and bold stay in force from one call to
 * the next, so a step that turns them on also turns them back.
 */
#include "escpos/raffle_ticket.hpp"

#include <fmt/format.h>

#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::escpos {
namespace {

// Present only when stored and not blank; outside text, so its control
// characters are mapped to spaces before it is split into lines.
std::optional<std::string> raffle_present(const std::optional<std::string>& v) {
  // Only the test trims: the value is returned as stored, so its line breaks are still there for
  // raffle_text_lines.
  if (!v || text::trim_unicode_space(*v).empty()) return std::nullopt;
  return v;
}

// Splits before calling printable_text, which would turn the line breaks into spaces. "A\r\n\n B"
// gives "A" and "B": the "\r" is cut off, the empty line dropped and the space trimmed.
std::vector<std::string> raffle_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    const std::string printable = printable_text(piece);
    const auto trimmed = text::trim_unicode_space(printable);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
    start = end + 1;
  }
  return lines;
}

// Full Unicode upper case of the letters a raffle name holds in practice:
// ASCII, Latin-1 and Latin Extended-A.
std::string raffle_upper(std::string_view text) {
  std::u32string chars = code_points(text);
  for (char32_t& c : chars) {
    if (c >= U'a' && c <= U'z') {
      c -= 32;
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      // Capitals sit 32 below here too; 0xF7 is the division sign and has no case.
      c -= 32;
    } else if (c == 0xFF) {
      c = 0x178;
    } else if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && c != 0x17F) {
      // Pairs sit side by side, but which half is the capital varies: 0x101 (odd) goes down to
      // 0x100, while in these two ranges the small letter is even, as 0x142 to 0x141.
      const bool odd_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      if (odd_lower ? (c % 2 == 0) : (c % 2 == 1)) c -= 1;
    }
  }
  return utf8_of(chars);
}

}  // namespace

Result<std::vector<std::uint8_t>> render_raffle_tickets_escpos_doc(RaffleTicketSource& source,
                                                                   std::int64_t company_id,
                                                                   const std::vector<std::string>& ticket_local_ids,
                                                                   const PrintGeometry& geometry) {
  auto b = EscposBuilder::begin_document(geometry, current_print_charset());
  const std::size_t c = b.chars_per_line();
  for (const auto& id : ticket_local_ids) {
    // A loader error returns from here and drops the builder with what it holds.
    const RaffleTicketPrintData t = TRY(source.load_raffle_ticket_print_data(id, company_id));
    b.set_align(1);
    b.set_bold(1);
    b.wrapped_text(raffle_upper(printable_text(t.name)), c);
    b.set_bold(0);
    b.separator();
    b.set_size(2, 2);
    // Double-size characters take two columns, so a 48-column line wraps at 24.
    b.wrapped_text(fmt::format("N {}", printable_text(t.ticket_code)), c / 2);
    b.set_size(1, 1);
    if (t.voided) {
      b.set_bold(1);
      b.line("*** ANULADO ***");
      b.set_bold(0);
    }
    if (const auto prizes = raffle_present(t.prizes)) {
      b.newline();
      b.line("PREMIOS");
      for (const auto& prize : raffle_text_lines(*prizes)) b.wrapped_text(prize, c);
    }
    if (const auto draw = raffle_present(t.draw_date)) {
      b.newline();
      b.set_bold(1);
      b.line(fmt::format("SORTEO: {}", printable_text(source.format_draw_date(*draw))));
      b.set_bold(0);
    }
    b.newline();
    b.set_align(0);
    b.separator();
    const RafflePartyFields party = source.raffle_ticket_party_fields(t);
    b.wrapped_text(fmt::format("Nombre: {}", printable_text(party.name)), c);
    b.line(fmt::format("Tel: {}", printable_text(party.phone)));
    b.line(fmt::format("Cedula: {}", printable_text(party.dni)));
    // The test is for presence, so an amount of 0 still prints its line.
    if (t.sale_amount) b.line_left_right("Compra:", "$" + money::format_money(*t.sale_amount));
    if (const auto legal = raffle_present(t.legal_text)) {
      b.separator();
      for (const auto& line : raffle_text_lines(*legal)) b.wrapped_text(line, c);
    }
    if (const auto company = raffle_present(t.company_name)) {
      b.set_align(1);
      b.newline();
      b.wrapped_text(printable_text(*company), c);
    }
    // The cut belongs to the loop: three ids give three separate papers, and an empty list gives
    // none.
    b.cut();
  }
  return std::move(b).finish();
}

}  // namespace mq::escpos
