/*
 * Checks the Code 128 barcode in two ways: zbar_read renders the SVG and has a scanner read it
 * back, and code128_geometry measures its bars with regular expressions. The first shows that the
 * digits survive, the second that the symbol has the expected width and quiet zone. Input without
 * digits gives an empty string.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>

#include "commands/fiscal/ride/operations.hpp"
#include "support/escpos_oracle.hpp"
#include "support/temp_dir.hpp"

namespace mq::ride {
namespace {

// What zbarimg reads from the SVG drawn at `scale` pixels per module by an
// independent rasteriser, with nothing added around the SVG's own box.
std::string zbar_read(const std::string& svg, const testing::TempDir& dir, int scale) {
  const auto file = dir.path() / "code.svg";
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the script opens it. Error output joins the result and shows up in a failed comparison.
  std::ofstream(file) << svg;
  return testing::run_capture("/usr/bin/python3 " MQ_SOURCE_DIR "/tests/support/svg_barcode_read.py '" +
                              file.string() + "' " + std::to_string(scale) + " 2>&1");
}

struct Code128Geometry {
  long view_x = 0;
  long view_width = 0;
  long last_bar_end = 0;
  long first_bar = -1;
};

// The patterns follow the exact order of the SVG's attributes. If none matches, the view stays 0
// and first_bar stays -1, which the geometry test does not accept.
Code128Geometry code128_geometry(const std::string& svg) {
  Code128Geometry g;
  std::smatch m;
  if (std::regex_search(svg, m, std::regex("viewBox=\"(-?\\d+) 0 (\\d+) 42\""))) {
    g.view_x = std::stol(m[1]);
    g.view_width = std::stol(m[2]);
  }
  const std::regex rect("<rect x=\"(\\d+)\" y=\"0\" width=\"(\\d+)\" height=\"42\" fill=\"#000000\"/>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    if (g.first_bar < 0) g.first_bar = std::stol((*it)[1]);
    g.last_bar_end = std::stol((*it)[1]) + std::stol((*it)[2]);
  }
  return g;
}

TEST(RideBarcodeTest, ScannerReadsTheKeyDigits) {
  testing::TempDir dir;
  // The fixed seed repeats the same keys on each run, and the random lengths from 2 to 60 bring
  // both odd and even digit counts.
  std::mt19937 random(20260305);
  std::vector<std::string> keys = {"12345", "1234567890", "7",
                                   "0503202601179001122300110010020000000451234567811",
                                   "05032026011790011223001100100200000004512345678"};
  for (int n = 0; n < 6; ++n) {
    std::string key;
    const auto length = std::uniform_int_distribution<int>(2, 60)(random);
    for (int i = 0; i < length; ++i) key += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
    keys.push_back(key);
  }
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const auto svg = code128_svg(key);
    for (int scale : {2, 4}) EXPECT_EQ(zbar_read(svg, dir, scale), key) << "scale " << scale;
  }
  // Only the digits are encoded.
  EXPECT_EQ(zbar_read(code128_svg("12a34 5-"), dir, 3), "12345");
}

TEST(RideBarcodeTest, SymbolsQuietZoneAndEmptyKey) {
  struct Case {
    const char* key;
    long modules;
  };
  // 12345: start, 12, 34, code B, "5", check 54, stop.
  const Case cases[] = {{"12345", 6 * 11 + 13},
                        {"1234", 4 * 11 + 13},
                        {"0503202601179001122300110010020000000451234567811", 321}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto g = code128_geometry(code128_svg(c.key));
    EXPECT_EQ(g.view_x, -10);
    // The view starts 10 modules before the first bar and ends 10 after the last, hence 20 more
    // than the bars.
    EXPECT_EQ(g.view_width, c.modules + 20);
    EXPECT_EQ(g.first_bar, 0);
    EXPECT_EQ(g.last_bar_end, c.modules);
  }
  // Worked example: check symbol 54 is 311123, then the stop 2331112.
  const auto svg = code128_svg("12345");
  // The check is (105 + 12 + 2*34 + 3*100 + 4*21) mod 103 = 569 mod 103 = 54. Five symbols precede
  // it, so its first bar is at 55 and the stop begins at 66.
  EXPECT_NE(svg.find("<rect x=\"55\" y=\"0\" width=\"3\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"59\" y=\"0\" width=\"1\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"61\" y=\"0\" width=\"2\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"66\" y=\"0\" width=\"2\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"71\" y=\"0\" width=\"3\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"75\" y=\"0\" width=\"1\" height=\"42\" fill=\"#000000\"/>"
                     "<rect x=\"77\" y=\"0\" width=\"2\" height=\"42\" fill=\"#000000\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(code128_svg(""), "");
  EXPECT_EQ(code128_svg("sin clave"), "");
}

}  // namespace
}  // namespace mq::ride
