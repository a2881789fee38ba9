// The A4 commands: HTML made into a temporary PDF, opened or printed, and PDFs
// printed as CUPS jobs. The printer's answer never fails a command.
#include <sys/stat.h>

#include <charconv>
#include <string>

#include <cstdint>

#include <fmt/format.h>

#include "commands/printing/a4/operations.hpp"
#include "core/log/log.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;

// Turns HTML into a temporary PDF and opens it, returns its path or sends it to a printer. Page
// size and margin are read from the document's own @page rule by parse_a4_page_settings, in
// millimetres, and passed to the engine in inches. The printing commands end in print_a4_pdf_file,
// which reports a refusal as a PrintResult holding false and the reason. Failures before that
// point, such as HTML that is too large or a PDF that could not be made, are returned as errors
// instead.
constexpr std::size_t kLargestA4Html = 52'428'800;
// A PDF sent to an A4 printer: far above any document of a shop, and read in
// pieces up to it.
constexpr std::int64_t kLargestA4Pdf = 209'715'200;
constexpr double kMmPerInch = 25.4;
constexpr double kDefaultPageWidthMm = 210;
constexpr double kDefaultPageHeightMm = 297;

// Pieces of the rule body split at ";", trimmed.
std::optional<std::string_view> rule_value(std::string_view body, std::string_view property) {
  while (true) {
    const auto semi = body.find(';');
    const auto piece = text::trim_unicode_space(body.substr(0, semi));
    // The match is exact, colon included: in "size:A4;margin:15mm" the property "margin:" gives
    // "15mm", while "margin-top:5mm" or "margin :5mm" does not match. The first matching piece
    // wins.
    if (piece.starts_with(property)) return text::trim_unicode_space(piece.substr(property.size()));
    if (semi == std::string_view::npos) return std::nullopt;
    body.remove_prefix(semi + 1);
  }
}

// Accepts one plain number followed by "mm": "15mm" and "15 mm" give 15. "1.5cm" is refused, and
// so is "10mm 15mm", because the parse stops at the first "mm" and does not reach the end of the
// number text.
std::optional<double> millimetres(std::string_view value) {
  if (value.size() < 2 || !value.ends_with("mm")) return std::nullopt;
  const auto number = text::trim_unicode_space(value.substr(0, value.size() - 2));
  double mm = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), mm);
  if (ec != std::errc{} || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return mm;
}

// One word is a named size and only letter is recognised, in any case; other names give A4. With
// two or more words the first two must both be millimetres: "80mm 200mm" gives 80 by 200, but
// "letter landscape" falls back to A4 portrait.
std::pair<double, double> page_size_mm(std::string_view value) {
  const auto words = text::split_unicode_space(value);
  if (words.size() == 1) {
    const auto word = text::ascii_lower(words[0]);
    if (word == "letter") return {215.9, 279.4};
    return {kDefaultPageWidthMm, kDefaultPageHeightMm};
  }
  if (words.size() >= 2) {
    const auto width = millimetres(words[0]);
    const auto height = millimetres(words[1]);
    if (width && height) return {*width, *height};
  }
  return {kDefaultPageWidthMm, kDefaultPageHeightMm};
}

// Logs the refusal and wraps it as an ordinary result, so callers can return it directly without
// failing the command.
PrintResult refused_print(const std::string& printer_name, std::string reason) {
  log::warn("app_lib::commands::a4", "[A4] Impresión directa vía WebView2 falló para \"{}\": {}", printer_name,
            reason);
  return PrintResult{false, std::move(reason)};
}

}  // namespace

// Only the first "@page" in the text is looked at, and its body runs to the first closing brace
// after it. A missing rule, or a value that cannot be read, leaves the default for that value
// alone. With "@page{size:letter}" and a default margin of 14 the result is 8.5 by 11 inches with
// a margin of about 0.551.
PdfPageSettings parse_a4_page_settings(std::string_view html, double default_margin_mm, bool print_backgrounds) {
  double margin_mm = default_margin_mm;
  std::pair<double, double> size{kDefaultPageWidthMm, kDefaultPageHeightMm};
  if (const auto at = html.find("@page"); at != std::string_view::npos) {
    const auto open = html.find('{', at);
    const auto close = html.find('}', at);
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      const auto body = html.substr(open + 1, close - open - 1);
      if (const auto margin = rule_value(body, "margin:")) margin_mm = millimetres(*margin).value_or(margin_mm);
      if (const auto value = rule_value(body, "size:")) size = page_size_mm(*value);
    }
  }
  return PdfPageSettings{size.first / kMmPerInch, size.second / kMmPerInch, margin_mm / kMmPerInch,
                         print_backgrounds};
}

PrintResult print_a4_pdf_file(platform::PrinterPort& port, A4Engine& engine, const std::string& printer_name,
                              const fs::path& pdf, const std::optional<PdfPageSettings>& settings) {
  const std::string trimmed(text::trim_unicode_space(printer_name));
  if (trimmed.empty()) return refused_print(printer_name, "No hay impresora A4 configurada");
  struct stat st{};
  if (::stat(pdf.c_str(), &st) != 0) return refused_print(printer_name, "El documento A4 no existe");
  // The size is taken from stat, before the file is handed to the printer. A file of exactly
  // 209,715,200 bytes still passes.
  if (static_cast<std::int64_t>(st.st_size) > kLargestA4Pdf) {
    return refused_print(printer_name, "El documento A4 supera el límite permitido (200 MB)");
  }
  std::optional<platform::PageMedia> media;
  // The settings are in inches and the printer port takes millimetres, so an A4 width of about
  // 8.268 goes back to 210. Without settings no page size is passed, as for PDFs that were not
  // rendered here.
  if (settings) media = platform::PageMedia{settings->page_width_in * kMmPerInch, settings->page_height_in * kMmPerInch};
  auto sent = port.printers().print_pdf_file(trimmed, pdf, media, engine.limits().print_limit);
  if (!sent.ok()) return refused_print(printer_name, sent.error().message);
  return PrintResult{true, "Documento enviado a la impresora A4"};
}

Result<std::string> render_html_to_temp_pdf(A4Engine& engine, const std::string& html,
                                            const std::optional<std::string>& file_prefix) {
  // Checked before a name is made or the engine is started; exactly 52,428,800 bytes is still
  // accepted.
  if (html.size() > kLargestA4Html) return Error{"El documento supera el límite permitido (50 MB)"};
  const fs::path output = TRY(temp_document_path(document_prefix_or_default(file_prefix), "pdf"));
  // The margin is 14 mm unless the @page rule gives a readable one, even when the document has a
  // rule without a margin. print_html_a4 differs on this point.
  TRY(render_html_to_pdf(engine, html, output, parse_a4_page_settings(html, 14, true)));
  return output.string();
}

Result<PrintResult> print_temp_pdf_a4(const RequestCtx&, platform::PrinterPort& port, A4Engine& engine,
                                      const std::string& printer_name, const std::string& path) {
  // A path that cannot be resolved is an error of the command, unlike the printer's refusals,
  // which come back as a result.
  const fs::path source = TRY(resolve_temp_source(path));
  return print_a4_pdf_file(port, engine, printer_name, source, std::nullopt);
}

Result<std::string> render_a4_pdf(const RequestCtx&, A4Engine& engine, const std::string& html,
                                  const std::optional<std::string>& file_prefix) {
  return render_html_to_temp_pdf(engine, html, file_prefix);
}

Result<std::string> open_html_a4(const RequestCtx&, A4Engine& engine, const std::string& html,
                                 const std::optional<std::string>& file_prefix) {
  const std::string path = TRY(render_html_to_temp_pdf(engine, html, file_prefix));
  // A failure to open is returned as an error although the PDF has already been made.
  TRY(open_file_with_default_app(path));
  return std::string("PDF generado y abierto correctamente");
}

Result<PrintResult> print_pdf_base64_a4(const RequestCtx&, platform::PrinterPort& port, A4Engine& engine,
                                        const std::string& printer_name, const std::string& pdf_base64,
                                        const std::optional<std::string>& file_prefix) {
  // The printer call takes a path, so the decoded PDF is first written to the temporary folder.
  const fs::path path = TRY(write_base64_pdf_to_temp(pdf_base64, document_prefix_or_default(file_prefix)));
  return print_a4_pdf_file(port, engine, printer_name, path, std::nullopt);
}

Result<PrintResult> print_html_a4(const RequestCtx&, platform::PrinterPort& port, A4Engine& engine,
                                  const std::string& printer_name, const std::string& html,
                                  const std::optional<std::string>& file_prefix) {
  if (html.size() > kLargestA4Html) return Error{"El documento supera el límite permitido (50 MB)"};
  const fs::path output = TRY(temp_document_path(document_prefix_or_default(file_prefix), "pdf"));
  // A document with its own @page rule is taken to control its margins, so the fallback is 0:
  // "@page{size:A4}" prints with no margin here, while a document without the rule gets 14 mm.
  const double default_margin = html.find("@page") != std::string::npos ? 0 : 14;
  const auto settings = parse_a4_page_settings(html, default_margin, true);
  TRY(render_html_to_pdf(engine, html, output, settings));
  return print_a4_pdf_file(port, engine, printer_name, output, settings);
}

Result<PrintResult> print_test_a4(const RequestCtx&, platform::PrinterPort& port, A4Engine& engine,
                                  const std::string& printer_name) {
  static constexpr std::string_view kTestPage =
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><style>\n"
      "@page{size:A4;margin:15mm}body{font-family:Arial,sans-serif;color:#172033}h1{font-size:24px}\n"
      ".card{border:2px solid #2563eb;border-radius:12px;padding:24px;margin-top:24px}.ok{color:#15803d;font-weight:"
      "700}\n"
      "</style></head><body><h1>Prueba de impresión A4</h1><div class=\"card\"><p class=\"ok\">Merquelia "
      "Desktop</p><p>La impresora A4 quedó configurada correctamente.</p></div></body></html>";
  const fs::path output = TRY(temp_document_path("a4_test", "pdf"));
  // The page rule of kTestPage worked out by hand in inches: 210 / 25.4, 297 / 25.4 and 15 / 25.4,
  // with backgrounds off. A change to that rule has to be made here as well, since this page is
  // not parsed.
  const PdfPageSettings settings{8.267716535433072, 11.692913385826772, 0.5905511811023623, false};
  TRY(render_html_to_pdf(engine, std::string(kTestPage), output, settings));
  return print_a4_pdf_file(port, engine, printer_name, output, settings);
}

}  // namespace mq::a4
