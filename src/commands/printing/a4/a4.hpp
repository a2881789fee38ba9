// A4 documents as other units meet them: HTML turned into PDF (the window's
// own web engine, a headless browser when that fails) by the program's
// engine, a name for it in the private temporary folder
// (platform::temp_documents_dir), and opening it. The unit's commands (PDFs
// printed as CUPS jobs, the files the page saves and stages) are in
// operations.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/fifo_mutex.hpp"
#include "core/result.hpp"
#include "platform/pdf_window.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace startup {
class StartupSteps;
}

namespace a4 {

using platform::PdfPageSettings;

// The browsers tried, in order, when the web engine cannot make a PDF: full
// paths first, then bare names looked up in PATH.
std::vector<std::string> default_browser_candidates();

// How this program makes A4 PDFs, a managed state. The window program gives
// it its hidden PDF windows; the headless program has none. Tests put fakes
// and shorter limits in place.
class A4Engine {
 public:
  struct Limits {
    std::chrono::milliseconds embedded_deadline{20'000};
    std::chrono::milliseconds browser_limit{60'000};
    std::chrono::milliseconds print_limit{45'000};
  };

  A4Engine() : m_candidates(default_browser_candidates()) {}

  void use_windows(std::shared_ptr<platform::PdfWindows> windows) {
    std::lock_guard lock(m_mutex);
    m_windows = std::move(windows);
  }
  std::shared_ptr<platform::PdfWindows> windows() const {
    std::lock_guard lock(m_mutex);
    return m_windows;
  }
  std::vector<std::string> browser_candidates() const {
    std::lock_guard lock(m_mutex);
    return m_candidates;
  }
  Limits limits() const {
    std::lock_guard lock(m_mutex);
    return m_limits;
  }
  // One rendering at a time uses the web engine, in the order they asked.
  async::FifoMutex& permit() { return m_permit; }

  void for_test_use_browsers(std::vector<std::string> candidates) {
    std::lock_guard lock(m_mutex);
    m_candidates = std::move(candidates);
  }
  void for_test_set_limits(Limits limits) {
    std::lock_guard lock(m_mutex);
    m_limits = limits;
  }

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<platform::PdfWindows> m_windows;  // guarded by m_mutex
  std::vector<std::string> m_candidates;            // guarded by m_mutex
  Limits m_limits;                                  // guarded by m_mutex
  async::FifoMutex m_permit;
};

// A new name in the private temporary folder: "merquelia_" + prefix + "_" +
// a random UUID + "." + extension (leading dots dropped). Characters of the
// prefix other than ASCII letters, digits, "_" and "-" become "_", and it is
// cut to 64. The file is not created; the error is the folder's.
Result<std::filesystem::path> temp_document_path(std::string_view prefix, std::string_view extension);

// Makes the PDF at `output` from one complete HTML document: the web engine
// first, the browsers when it fails (one warning says why). On failure the
// text carries both reasons and the file may be missing.
Result<void> render_html_to_pdf(A4Engine& engine, const std::string& html, const std::filesystem::path& output,
                                const PdfPageSettings& settings);

// Creates the file new (never over an existing one), mode 0600, with `bytes`.
// The error is the system's reason.
Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// A PDF the engine made, read whole for an answer or a mail that carries it
// in base64 (its base64 stays under what the page may send back to print):
// one above 32 MiB (33,554,432 bytes) is refused before a byte is read, with
// "El PDF generado supera el límite permitido (32 MB)". Any other failure is
// `unreadable` followed by the system's reason.
inline constexpr std::uint64_t kLargestRenderedPdf = 33'554'432;
Result<std::string> read_rendered_pdf(const std::filesystem::path& path, std::string_view unreadable);

// Opens the file with the desktop's default program, not waiting for it.
Result<void> open_file_with_default_app(const std::filesystem::path& path);

void register_a4(command::CommandTable& t);
void register_a4_startup(startup::StartupSteps& steps);

}  // namespace a4
}  // namespace mq
