// The kitchen ticket (comanda): header of the order, one block per product
// with its variants, extras or grouped combo components, and the footer.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/printing/comanda_grupos/comanda_grupos.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::printer {
namespace {

using comanda_grupos::ComandaBloque;
using comanda_grupos::ComandaLinea;
using escpos::EscposBuilder;

// Whole amounts print without decimals and others with one: 2.0 gives "2", 1.5 gives "1.5" and
// 2.04 gives "2.0".
std::string comanda_quantity(double q) {
  if (q == std::trunc(q)) return fmt::format("{:.0f}", q);
  return fmt::format("{:.1f}", q);
}

// A variant or extra of the flat listing: its name alone for one unit.
std::string flat_extra_text(const combos::ComandaExtra& e) {
  const std::string_view name = text::trim_unicode_space(e.nombre);
  // The comparison allows for a tiny rounding error around 1. Two units of "Queso" give "2 Queso",
  // one unit gives "Queso".
  if (std::fabs(e.cantidad - 1) < std::numeric_limits<double>::epsilon()) return std::string(name);
  return comanda_quantity(e.cantidad) + " " + std::string(name);
}

// A line led by an indent: wrapping would drop the leading spaces, so the
// lead is written whole and further pieces hang under it.
void led_wrapped(EscposBuilder& b, std::string_view lead, std::string_view text, std::size_t width) {
  b.prefixed_wrapped_text(lead, std::string(lead.size(), ' '), text, width);
}

bool comanda_flag(const std::optional<bool>& b) { return b.value_or(false); }

// Bold stays on in the printer until it is switched off, so it is reset here before the next line
// is written.
void bold_wrapped(EscposBuilder& b, std::string_view text, std::size_t width) {
  b.set_bold(1);
  b.wrapped_text(text, width);
  b.set_bold(0);
}

void comanda_bold_line(EscposBuilder& b, std::string_view text) {
  b.set_bold(1);
  b.line(text);
  b.set_bold(0);
}

// Writes without wrapping, so it suits short fixed words; names of unknown length go through
// big_bold_wrapped.
void big_bold_line(EscposBuilder& b, std::string_view text) {
  b.set_bold(1);
  b.set_size(2, 2);
  b.line(text);
  b.set_size(1, 1);
  b.set_bold(0);
}

// At double size a character takes two columns, so callers pass half the line width: 24 for a line
// of 48.
void big_bold_wrapped(EscposBuilder& b, std::string_view text, std::size_t width) {
  b.set_bold(1);
  b.set_size(2, 2);
  b.wrapped_text(text, width);
  b.set_size(1, 1);
  b.set_bold(0);
}

// The tests run in order and the first match wins: takeaway, delivery, then a table name. A
// takeaway order therefore prints no table even if it has one. A type that matches nothing, with
// no table name, prints nothing.
void write_order_type(EscposBuilder& b, const ComandaData& c, std::size_t w) {
  const std::string type = text::ascii_lower(c.tipo_orden);
  if (type.find("llevar") != std::string::npos) {
    big_bold_line(b, "PARA LLEVAR");
    return;
  }
  if (type.find("delivery") != std::string::npos) {
    big_bold_line(b, "DELIVERY");
    if (const auto platform = clean_comanda_text(c.plataforma)) b.wrapped_text("PLATAFORMA: " + *platform, w);
    return;
  }
  if (const auto table = clean_comanda_text(c.mesa_nombre)) {
    // A name that already holds "mesa" in any letter case is printed as it is; "4" becomes "MESA
    // 4".
    const bool named = text::ascii_lower(*table).find("mesa") != std::string::npos;
    big_bold_wrapped(b, named ? *table : "MESA " + *table, w / 2);
    if (const auto space = clean_comanda_text(c.mesa_espacio)) b.line(*space);
    return;
  }
  if (type.find("mesa") != std::string::npos) comanda_bold_line(b, "MESA (sin asignar)");
}

void write_grouped(EscposBuilder& b, const comanda_grupos::ComandaExtraGroups& g, bool annulled, std::size_t w) {
  // The mark is put on each item line, so a line still reads as annulled when it stands far from
  // the product's heading. Block headings do not carry it.
  const std::string p = annulled ? "[ANULA] " : "";
  const auto items = [&](const std::vector<std::string>& lines) {
    for (const auto& l : lines) b.prefixed_wrapped_text("   - ", "     ", p + l, w);
  };
  // The segments are printed in the order the grouping gave them. Each is either a loose line or a
  // block, and the loose line must be ruled out before std::get asks for a block.
  for (const auto& tramo : g.tramos) {
    if (const auto* line = std::get_if<ComandaLinea>(&tramo)) {
      b.prefixed_wrapped_text(" ", "   ", p + line->texto, w);
      continue;
    }
    const auto& block = std::get<ComandaBloque>(tramo);
    bold_wrapped(b, comanda_grupos::format_comanda_extra(block.encabezado, w), w);
    items(block.componentes);
    if (!block.incluidos.empty()) {
      b.line(" Incluidos:");
      items(block.incluidos);
    }
    if (!block.cobrados.empty()) {
      comanda_bold_line(b, " Extra:");
      items(block.cobrados);
    }
    for (const auto& l : block.anexos) b.prefixed_wrapped_text(" ", "   ", p + l, w);
  }
  // The closing section for the combo as a whole gets its heading only when there is something to
  // put under it.
  if (g.sueltos.empty() && g.incluye.empty()) return;
  bold_wrapped(b, comanda_grupos::format_comanda_extra("TODO EL COMBO", w), w);
  items(g.sueltos);
  if (!g.incluye.empty()) {
    b.line(" Incluye:");
    items(g.incluye);
  }
}

void write_product(EscposBuilder& b, const ComandaProducto& p, bool cancellation, std::size_t w) {
  const auto groups = comanda_grupos::group_comanda_extras(p.variantes, p.adicionales);
  // Cancelling the comanda annuls each of its products. The product's own flag counts only when
  // its extras were grouped.
  const bool annulled = cancellation || (groups && p.anulado);
  // Two units of "Pizza" give "[x2] Pizza", or "[ANULA x2] Pizza" when annulled.
  bold_wrapped(b, fmt::format("{}{}] {}", annulled ? "[ANULA x" : "[x", comanda_quantity(p.cantidad), p.nombre), w);
  if (groups) {
    write_grouped(b, *groups, annulled, w);
  } else {
    for (const auto& v : p.variantes) {
      if (!text::trim_unicode_space(v.nombre).empty()) led_wrapped(b, "   > ", flat_extra_text(v), w);
    }
    for (const auto& a : p.adicionales) {
      if (text::trim_unicode_space(a.nombre).empty()) continue;
      // In the flat listing a chosen option is led by a dash and a paid or added extra by a plus
      // sign; both skip blank names.
      if (a.opcion) {
        b.prefixed_wrapped_text("   - ", "     ", flat_extra_text(a), w);
      } else {
        led_wrapped(b, "   + ", flat_extra_text(a), w);
      }
    }
  }
  // The modifier and the note follow both layouts, grouped or flat.
  if (const auto modifier = clean_comanda_text(p.modificador)) led_wrapped(b, "   + ", *modifier, w);
  if (const auto note = clean_comanda_text(p.nota)) {
    b.set_bold(1);
    led_wrapped(b, "   NOTA: ", *note, w);
    b.set_bold(0);
  }
}

}  // namespace

// Returns the trimmed text, or nothing when it is missing, blank or a placeholder word. The whole
// text must equal the word: " Sin Mesa " is dropped, while "sin mesa 4" is kept. Lower case serves
// the comparison only; the result keeps its letters.
std::optional<std::string> clean_comanda_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = text::trim_unicode_space(*text);
  if (t.empty()) return std::nullopt;
  const std::string lower = text::ascii_lower(t);
  for (std::string_view word : {"sn", "null", "sin mesa", "sin nota", "undefined", "sin espacio"}) {
    if (lower == word) return std::nullopt;
  }
  return std::string(t);
}

std::vector<std::uint8_t> render_comanda_escpos(const ComandaData& c, const PrinterTarget& target) {
  auto b = begin_receipt_document(target);
  // The width counts characters of normal size, which is why the double-size title below gets half
  // of it.
  const std::size_t w = b.chars_per_line();
  b.set_align(1);
  const bool titled = c.titulo && !text::trim_unicode_space(*c.titulo).empty();
  big_bold_wrapped(b, titled ? *c.titulo : "ORDEN", w / 2);
  if (comanda_flag(c.es_reimpresion)) {
    b.set_align(1);
    b.reset_size();
    b.line("Reimpresi\u00f3n");
    b.set_size(1, 1);
  }
  if (comanda_flag(c.es_baja)) {
    b.set_align(1);
    comanda_bold_line(b, "** CANCELACION **");
  }
  b.set_align(1);
  write_order_type(b, c, w);
  // The title, marks and order type are centred; the details and products are written from the
  // left margin.
  b.set_align(0);
  if (const auto when = clean_comanda_text(c.fecha_hora)) b.line(*when);
  if (const auto client = clean_comanda_text(c.cliente_nombre)) b.wrapped_text("Cliente: " + *client, w);
  if (const auto waiter = clean_comanda_text(c.usuario_nombre)) b.wrapped_text("Atendido: " + *waiter, w);
  if (const auto note = clean_comanda_text(c.order_note)) bold_wrapped(b, "NOTA DEL PEDIDO: " + *note, w);
  b.separator();
  for (const auto& p : c.productos) write_product(b, p, comanda_flag(c.es_baja), w);
  b.separator();
  b.set_align(1);
  comanda_bold_line(b, "ORDEN PARA COCINA");
  b.cut();
  return std::move(b).finish();
}

Result<std::vector<platform::Printers::RawJob>> print_comanda_jobs(PrinterPort& port, const ComandaData& comanda,
                                                                   const PrinterTarget& target, std::int64_t copies) {
  // The ticket is rendered once and the same bytes are sent for each copy.
  const auto bytes = render_comanda_escpos(comanda, target);
  // Zero, negative numbers and 1 all mean one ticket; 3 sends three separate jobs.
  const std::int64_t n = copies >= 2 ? copies : 1;
  std::vector<platform::Printers::RawJob> under_way;
  for (std::int64_t i = 0; i < n; ++i) {
    // The first failure ends the loop with an error. Copies sent before it are not taken back, and
    // their jobs are not reported.
    const platform::Printers::RawJob job = TRY(port.printers().print_raw_job(target.printer_name, bytes));
    // Only jobs with a positive id are listed, so the list can be shorter than the number of
    // copies sent.
    if (job.job_id > 0) under_way.push_back(job);
  }
  return under_way;
}

// Success means that print_raw_job accepted each copy; the list of jobs is dropped.
Result<void> print_comanda_copies(PrinterPort& port, const ComandaData& comanda, const PrinterTarget& target,
                                  std::int64_t copies) {
  auto sent = print_comanda_jobs(port, comanda, target, copies);
  if (!sent.ok()) return std::move(sent).error();
  return success();
}

}  // namespace mq::printer
