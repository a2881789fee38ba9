// Fitting a logo: the size check before decoding and the scaling of large
// images.
#include "commands/company/company/logo_image.hpp"

#include <gtest/gtest.h>

#include "cloud/data_url.hpp"
#include "commands/company/company/test_images.hpp"

namespace mq::testing {
namespace {

const char* const kTooLarge = "La imagen del logo es demasiado grande: el máximo es 10 MB y 5000 × 5000 píxeles.";

// The longer side becomes 800 and the other keeps the proportion, rounded to the nearest pixel:
// 300 × 900 gives 300 · 800 / 900 = 266.67, so 267 × 800.
TEST(FitLogo, ScalesLargeImagesOfEachFormatToAPng) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> image;
    ImageSize expected;
  };
  const Case cases[] = {
      {"wide PNG", png_bytes(1600, 400), {800, 200}},
      {"square JPEG", jpeg_bytes(1000, 1000), {800, 800}},
      {"tall GIF", gif_bytes(300, 900), {267, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The result has two layers: an error means the logo is refused, and an empty optional means
    // the bytes are to be used as sent.
    auto fitted = company::detail::fit_logo(c.image);
    ASSERT_TRUE(fitted.ok()) << fitted.error().message;
    ASSERT_TRUE(fitted->has_value());
    EXPECT_EQ(png_size((*fitted)->png), c.expected);
    EXPECT_EQ(cloud::parse_data_url((*fitted)->data_url).bytes, (*fitted)->png);
    EXPECT_EQ(cloud::parse_data_url((*fitted)->data_url).mime_type, "image/png");
  }
}

// A side of exactly 800 is not scaled. The truncated PNG declares 1200 × 1200, so it would need
// scaling, but a failed decode counts as "keep as sent" and not as an error.
TEST(FitLogo, KeepsSmallImagesAndOtherBytesAsSent) {
  std::vector<std::uint8_t> corrupt_png = png_bytes(1200, 1200);
  corrupt_png.resize(60);  // the header survives, the pixels do not
  const std::vector<std::vector<std::uint8_t>> kept = {
      png_bytes(800, 800), jpeg_bytes(20, 10), gif_bytes(64, 64), {'h', 'o', 'l', 'a'}, corrupt_png};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    auto fitted = company::detail::fit_logo(kept[i]);
    ASSERT_TRUE(fitted.ok()) << fitted.error().message;
    EXPECT_FALSE(fitted->has_value());
  }
}

// Each side is limited on its own, not the area: 5001 × 1 has few pixels and is still refused. The
// last entry is one byte over 10 · 1024 · 1024 and is not an image at all.
TEST(FitLogo, RefusesOversizedImagesFromTheirHeaderAndOversizedFiles) {
  const std::vector<std::vector<std::uint8_t>> refused = {
      png_bytes(5001, 1), jpeg_bytes(1, 5001), gif_bytes(5001, 2),
      std::vector<std::uint8_t>(10 * 1024 * 1024 + 1, 'x')};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    auto fitted = company::detail::fit_logo(refused[i]);
    ASSERT_FALSE(fitted.ok());
    EXPECT_EQ(fitted.error().message, kTooLarge);
  }
  // The limit itself is accepted. Scaling 5000 × 1 to a width of 800 would give a height of 0.16,
  // so the result must be held at one pixel at least.
  auto at_limit = company::detail::fit_logo(png_bytes(5000, 1));
  ASSERT_TRUE(at_limit.ok());
  ASSERT_TRUE(at_limit->has_value());
  EXPECT_EQ(png_size((*at_limit)->png), (ImageSize{800, 1}));
}

// Only the last extension is replaced, and a name with nothing before its dot falls back to
// "logo".
TEST(FitLogo, FittedFileNameEndsInPng) {
  EXPECT_EQ(company::detail::png_file_name("marca.empresa.jpg"), "marca.empresa.png");
  EXPECT_EQ(company::detail::png_file_name("logo"), "logo.png");
  EXPECT_EQ(company::detail::png_file_name(".jpg"), "logo.png");
}

}  // namespace
}  // namespace mq::testing
