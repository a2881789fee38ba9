// HTML to PDF: the web engine in a hidden window, one rendering at a time,
// and the browsers when it fails for any reason.
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/printing/a4/operations.hpp"
#include "core/async/outcome_slot.hpp"
#include "core/log/log.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kA4LogTarget = "app_lib::commands::a4";

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_url_of(const fs::path& path) {
  std::string url = "file://";
  // Read as unsigned so that bytes from 0x80 up format as two hex digits: "é" gives "%C3%A9".
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

void remove_quietly(const fs::path& path) {
  // With an error code the removal does not throw on a filesystem error, which matters because a
  // destructor calls this; a missing file is no error either.
  std::error_code ec;
  fs::remove(path, ec);
}

Result<void> embedded_attempt(A4Engine& engine, const std::string& html, const fs::path& output,
                              const PdfPageSettings& settings) {
  // Held until the return, so other renderings wait here. That wait does not use up the deadline,
  // which is set only once the window is open.
  auto turn = engine.permit().guard();
  const auto html_path = temp_document_path("a4_render", "html");
  if (!html_path.ok()) {
    return Error{"No se pudo preparar el documento para generar el PDF: " + html_path.error().message};
  }
  if (auto written = write_new_private_file(html_path.value(), html); !written.ok()) {
    return Error{"No se pudo preparar el documento para generar el PDF: " + written.error().message};
  }
  // From here on each return removes the HTML, whether the window failed to open, the time ran out
  // or the PDF was made.
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() { remove_quietly(path); }
  } cleanup{html_path.value()};

  const auto windows = engine.windows();
  if (!windows) return Error{"No se pudo abrir el motor de PDF: este programa no tiene ventanas"};
  // The link between the window and this function: the window receives the slot when it opens, and
  // its outcome is awaited here.
  const auto slot = async::OutcomeSlot::make();
  auto window = windows->open("a4-pdf-" + sync_outbox::new_local_id(), file_url_of(html_path.value()), output,
                              settings, slot);
  if (!window.ok()) return Error{"No se pudo abrir el motor de PDF: " + window.error().message};
  const auto deadline = std::chrono::steady_clock::now() + engine.limits().embedded_deadline;
  auto outcome = slot->wait_until(deadline);
  // The window goes before the permit: never two hidden PDF windows at once.
  window.value().reset();
  if (!outcome) return Error{"El motor de PDF no respondió en 20 segundos"};
  // An outcome that arrived in time can still carry an error, which goes up as it is.
  TRY(std::move(*outcome));
  return check_generated_pdf(output);
}

}  // namespace

Result<void> check_generated_pdf(const fs::path& path) {
  // A file shorter than five bytes fails the read and gets the same answer as a missing one.
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  if (!in || !in.read(head, sizeof head)) {
    return Error{"El motor de PDF terminó pero el archivo generado está vacío o no existe"};
  }
  if (std::string_view(head, sizeof head) != "%PDF-") return Error{"El archivo generado no es un PDF válido"};
  return success();
}

Result<void> render_html_to_pdf(A4Engine& engine, const std::string& html, const fs::path& output,
                                const PdfPageSettings& settings) {
  // Any failure here leads to the browsers, even a lack of windows or a timeout. The permit is
  // free again once this returns, so the browser runs outside it.
  auto embedded = embedded_attempt(engine, html, output, settings);
  if (embedded.ok()) return success();
  const std::string first = embedded.error().message;
  log::warn(kA4LogTarget,
            "[A4] El motor integrado (WebView2) no pudo generar el PDF, se intenta el motor externo: {}", first);
  // The fallback takes a file at this path as a sign of success, so a partial or rejected PDF left
  // by the first attempt must go first.
  remove_quietly(output);

  const auto combined = [&first](std::string_view second) {
    return Error{fmt::format("No se pudo generar el PDF.\n• Motor integrado: {}\n• Motor externo: {}", first, second)};
  };
  // The HTML is written again under a new name, since the first attempt has already removed its
  // own.
  const auto html_path = temp_document_path("a4_fallback", "html");
  if (!html_path.ok()) return combined("no se pudo preparar el documento: " + html_path.error().message);
  if (auto written = write_new_private_file(html_path.value(), html); !written.ok()) {
    return combined("no se pudo preparar el documento: " + written.error().message);
  }
  const auto limits = engine.limits();
  auto browser = render_pdf_with_browser(engine.browser_candidates(), limits.browser_limit, html_path.value(), output);
  // Removed before the result is looked at, so that success and failure both clean up.
  remove_quietly(html_path.value());
  if (!browser.ok()) return combined(browser.error().message);
  return success();
}

}  // namespace mq::a4
