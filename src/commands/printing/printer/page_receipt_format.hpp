// Formats and the writer the page-composed receipts share (not for other
// units): amounts with their sign before or after the "$", the geometry of
// the chosen printer, and a writer that maps control characters of every
// outside text to spaces before it reaches the printer.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/printing/printer/receipt_frame.hpp"
#include "commands/printing/printer/records.hpp"
#include "core/money/money.hpp"
#include "escpos/builder.hpp"
#include "escpos/charset.hpp"

namespace mq::printer {

// The sign written before the "$" ("+$0.75", "-$2.00"); the value by the
// money rule.
inline std::string receipt_signed_money(char sign, double value) {
  return fmt::format("{}${}", sign, money::format_money(value));
}

// Layout steps over the builder; every text passes printable_text, labels
// included, so no request value can issue a printer command.
class ReceiptWriter {
 public:
  explicit ReceiptWriter(escpos::EscposBuilder& b) : m_b(b) {}
  void line(std::string_view text) { m_b.line(escpos::printable_text(text)); }
  void bold_line(std::string_view text) {
    m_b.set_bold(1);
    line(text);
    m_b.set_bold(0);
  }
  void pair(std::string_view left, std::string_view right) {
    m_b.line_left_right(escpos::printable_text(left), escpos::printable_text(right));
  }
  void bold_pair(std::string_view left, std::string_view right) {
    m_b.set_bold(1);
    pair(left, right);
    m_b.set_bold(0);
  }
  void centre() { m_b.set_align(1); }
  void left() { m_b.set_align(0); }
  void separator() { m_b.separator(); }
  void cut() { m_b.cut(); }

 private:
  escpos::EscposBuilder& m_b;
};

}  // namespace mq::printer
