// The three fixed tickets that help set up a receipt printer: the test page
// (also the settings screen's preview), the code-page table and the accent
// diagnostic that finds the ESC t page a printer needs.
#pragma once

#include <cstdint>
#include <vector>

#include "escpos/builder.hpp"

namespace mq::escpos {

EscposDocument print_test_page_escpos(const PrintGeometry& geometry);
std::vector<std::uint8_t> charset_dump_escpos(std::int64_t paper_width_mm);
std::vector<std::uint8_t> accent_diagnostic_escpos(std::int64_t paper_width_mm);

}  // namespace mq::escpos
