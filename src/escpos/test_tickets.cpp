/*
 * Builds three set-up tickets that show how a printer maps bytes to glyphs. They switch the
 * printer's code page with raw commands and send sample bytes under each page, so the user can
 * compare the printed rows. A selected page stays in force until the next selection, so each
 * ticket returns to the effective page before its closing text.
 */
#include "escpos/test_tickets.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

namespace mq::escpos {
namespace {

constexpr std::string_view kAccentSample = "áéíóú ÁÉÍÓÚ ñÑ ¿¡";

// Sends ESC t directly and leaves the charset the builder encodes with as it was, so the caller
// must keep the two in step.
void select_code_page(EscposBuilder& b, std::uint8_t page) {
  const std::uint8_t bytes[] = {0x1B, 0x74, page};
  b.raw_bytes(bytes);
}

// Eight rows, 80 to F0: the label, then a space before each of the sixteen
// byte values of the row, in the code page in force.
void escpos_code_page_rows(EscposBuilder& b) {
  // Starts at 0x80 because the code pages differ in the upper half. Row 8 covers 0x80 to 0x8F, row
  // 15 ends at 15 * 16 + 15 = 255.
  for (int h = 8; h <= 15; ++h) {
    b.text(fmt::format("{:X}0:", h));
    std::vector<std::uint8_t> row;
    for (int l = 0; l < 16; ++l) {
      row.push_back(0x20);
      row.push_back(static_cast<std::uint8_t>(h * 16 + l));
    }
    row.push_back(0x0A);
    // Raw, since encoding would replace the very byte values the table has to show.
    b.raw_bytes(row);
  }
}

}  // namespace

EscposDocument print_test_page_escpos(const PrintGeometry& geometry) {
  const PrintCharset current = current_print_charset();
  auto b = EscposBuilder::begin_document(geometry, current);
  b.set_align(1);
  b.set_size(2, 2);
  b.set_bold(1);
  b.line("MERQUELIA");
  b.set_bold(0);
  b.set_size(1, 1);
  b.line("Prueba de impresion");
  b.separator();
  b.set_align(0);
  b.set_bold(1);
  b.line("Juegos de caracteres:");
  b.set_bold(0);
  for (PrintCharset cs : {PrintCharset::Cp850, PrintCharset::Cp437, PrintCharset::Windows1252, PrintCharset::Ascii}) {
    // Each row needs the charset's own page; with an override set, effective_code_page would put
    // all four rows on the same one.
    select_code_page(b, own_code_page(cs));
    b.text(fmt::format("{:<7} ", print_charset_name(cs)));
    // Encoded here for this row's charset, because the builder was begun with the current one.
    b.text_bytes(kAccentSample, encode_printer_text(kAccentSample, cs));
    b.newline();
  }
  select_code_page(b, effective_code_page(current));
  b.line("(elija en Configuracion el que se lea bien)");
  b.separator();
  b.set_align(0);
  b.line(fmt::format("Actual ({}):", print_charset_name(current)));
  b.line(kAccentSample);
  b.line("Símbolos: $ % # & °");
  b.separator();
  b.line_left_right("Producto de ejemplo", "$ 9.99");
  b.line_left_right("Otro producto", "$ 12.50");
  b.separator();
  b.set_align(2);
  b.set_bold(1);
  b.set_size(1, 2);
  b.line_left_right("TOTAL", "$ 22.49");
  b.set_size(1, 1);
  b.set_bold(0);
  b.set_align(1);
  b.newline();
  b.line("Si lee esto, la impresora");
  b.line("ESC/POS funciona correctamente");
  b.cut();
  return std::move(b).finish_with_preview();
}

// Table A must print on the page the printer has after ESC @, so no page is selected before it.
// Table B repeats the same bytes after asking for page 2; identical tables mean the request had no
// effect.
std::vector<std::uint8_t> charset_dump_escpos(std::int64_t paper_width_mm) {
  auto b = EscposBuilder::without_prologue(plain_geometry(paper_width_mm), PrintCharset::Ascii);
  const std::uint8_t init[] = {0x1B, 0x40};
  b.raw_bytes(init);
  b.set_align(1);
  b.set_bold(1);
  b.line("TABLA DE CARACTERES");
  b.set_bold(0);
  b.set_align(0);
  b.line("Envie una foto de este ticket.");
  b.separator();
  b.set_bold(1);
  b.line("A) Tabla de fabrica");
  b.set_bold(0);
  escpos_code_page_rows(b);
  b.separator();
  b.set_bold(1);
  b.line("B) Tras pedir CP850");
  b.set_bold(0);
  select_code_page(b, 2);
  escpos_code_page_rows(b);
  select_code_page(b, effective_code_page(current_print_charset()));
  b.separator();
  b.line("Si A y B son iguales, la");
  b.line("impresora ignora el cambio de");
  b.line("pagina de codigos.");
  b.cut();
  return std::move(b).finish();
}

std::vector<std::uint8_t> accent_diagnostic_escpos(std::int64_t paper_width_mm) {
  auto b = EscposBuilder::begin_document(plain_geometry(paper_width_mm), PrintCharset::Cp850);
  b.set_align(1);
  b.set_bold(1);
  b.line("DIAGNOSTICO DE ACENTOS");
  b.set_bold(0);
  b.set_align(0);
  b.line("Busque la linea que se lea:");
  b.line("   aeiou AEIOU nN");
  b.line("(con tildes y enie)");
  b.separator();
  // The bytes are encoded once and stay the same for all pages tried: the row that reads correctly
  // names the page number on which this printer keeps code page 850.
  auto sample = encode_text_cp850(kAccentSample);
  sample.push_back(0x0A);
  for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21}) {
    select_code_page(b, static_cast<std::uint8_t>(page));
    // Right-aligned to two places, so " 2: " and "16: " keep the samples in one column.
    b.text(fmt::format("{:>2}: ", page));
    b.raw_bytes(sample);
  }
  select_code_page(b, effective_code_page(current_print_charset()));
  b.separator();
  b.line("Anote el numero de esa linea y");
  b.line("escribalo en Configuracion >");
  b.line("Impresion > Tildes y n >");
  b.line("Codigo de pagina.");
  b.newline();
  b.line("Si NINGUNA se lee bien, use la");
  b.line("opcion 'Sin acentos'.");
  b.cut();
  return std::move(b).finish();
}

}  // namespace mq::escpos
