// The A4 unit's own operations (not for other units): the pieces of the
// document files and of the browser fallback, and the operations behind the
// unit's commands.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/printing/a4/a4.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "platform/printers.hpp"

namespace mq::db { class Database; }

namespace mq::a4 {

// Success when the file begins with "%PDF-".
Result<void> check_generated_pdf(const std::filesystem::path& path);

// The browser fallback alone: the first candidate that exits 0 and leaves a
// file at `output` wins.
Result<void> render_pdf_with_browser(const std::vector<std::string>& candidates, std::chrono::milliseconds limit,
                                     const std::filesystem::path& html, const std::filesystem::path& output);

// A staged PDF: base64 (a data URL's head is dropped) decoded, checked and
// written new to the temporary folder.
Result<std::filesystem::path> write_base64_pdf_to_temp(std::string_view data, std::string_view prefix);

// The canonical path of a file inside the temporary folder, or why not.
Result<std::filesystem::path> resolve_temp_source(const std::string& path);

// The page's prefix trimmed, or "documento" when absent or blank.
std::string document_prefix_or_default(const std::optional<std::string>& prefix);

// The saves where the user chose refuse the program's own files first
// (backup::refuse_kept_destination).
Result<void> save_text_file_as(const RequestCtx& ctx, db::Database& db, const std::string& destination,
                               const std::string& content);
Result<void> save_base64_as(const RequestCtx& ctx, db::Database& db, const std::string& destination,
                            const std::string& data_base64);
Result<void> save_temp_file_as(const RequestCtx& ctx, db::Database& db, const std::string& source,
                               const std::string& destination);
Result<std::string> write_temp_pdf(const RequestCtx& ctx, const std::string& pdf_base64,
                                   const std::optional<std::string>& file_prefix);

// Whether a document reached the printer, and why not.
struct PrintResult {
  bool printed = false;
  std::string message;
};
constexpr auto json_record(const PrintResult*) { return json::record_of<PrintResult>("PrintResult"); }

// Reads the first CSS "@page" rule: its "size:" (A4, letter or "Wmm Hmm")
// and "margin:" (one value in mm); anything else keeps the defaults.
PdfPageSettings parse_a4_page_settings(std::string_view html, double default_margin_mm, bool print_backgrounds);

// Prints the PDF file on the named queue. Never fails: the reason is in the
// answer and in one warning line.
PrintResult print_a4_pdf_file(platform::PrinterPort& port, A4Engine& engine, const std::string& printer_name,
                              const std::filesystem::path& pdf, const std::optional<PdfPageSettings>& settings);

Result<std::string> render_html_to_temp_pdf(A4Engine& engine, const std::string& html,
                                            const std::optional<std::string>& file_prefix);

Result<PrintResult> print_temp_pdf_a4(const RequestCtx& ctx, platform::PrinterPort& port, A4Engine& engine,
                                      const std::string& printer_name, const std::string& path);
Result<std::string> render_a4_pdf(const RequestCtx& ctx, A4Engine& engine, const std::string& html,
                                  const std::optional<std::string>& file_prefix);
Result<std::string> open_html_a4(const RequestCtx& ctx, A4Engine& engine, const std::string& html,
                                 const std::optional<std::string>& file_prefix);
Result<PrintResult> print_pdf_base64_a4(const RequestCtx& ctx, platform::PrinterPort& port, A4Engine& engine,
                                        const std::string& printer_name, const std::string& pdf_base64,
                                        const std::optional<std::string>& file_prefix);
Result<PrintResult> print_html_a4(const RequestCtx& ctx, platform::PrinterPort& port, A4Engine& engine,
                                  const std::string& printer_name, const std::string& html,
                                  const std::optional<std::string>& file_prefix);
Result<PrintResult> print_test_a4(const RequestCtx& ctx, platform::PrinterPort& port, A4Engine& engine,
                                  const std::string& printer_name);

}  // namespace mq::a4
