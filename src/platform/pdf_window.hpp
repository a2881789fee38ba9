// Printing a local HTML file to a PDF file with the window program's own web
// engine, in a hidden window. The headless program has none: its A4 PDFs come
// from the browser fallback.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/async/outcome_slot.hpp"
#include "core/result.hpp"

namespace mq::platform {

// The page set-up of an A4 PDF, in inches; one margin for all four sides.
struct PdfPageSettings {
  double page_width_in = 0;
  double page_height_in = 0;
  double margin_in = 0;
  bool print_backgrounds = false;
};

// Owns one hidden PDF window; destroying it closes the window (from any
// thread: the close is queued to the window's loop).
class PdfWindow {
 public:
  virtual ~PdfWindow() = default;
};

class PdfWindows {
 public:
  virtual ~PdfWindows() = default;
  // Opens a hidden, unfocused window on `file_url` (no bridge, no other
  // navigation). Once the page has loaded it prints it once to `output`
  // with `settings` and delivers exactly one outcome into `slot`: success
  // when the file is complete, or the Spanish reason. The error is the
  // reason the window could not be created.
  virtual Result<std::unique_ptr<PdfWindow>> open(const std::string& label, const std::string& file_url,
                                                  const std::filesystem::path& output,
                                                  const PdfPageSettings& settings,
                                                  std::shared_ptr<async::OutcomeSlot> slot) = 0;
};

}  // namespace mq::platform
