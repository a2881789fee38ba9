// Images from outside (company logos, logos in documents): the bytes, or a
// data URL of them, through the decoder, the receipt logo's raster and the
// company logo's fitting. A decoded image keeps its size promises, comes
// back whole from the PNG writer and resizes to any size asked. The first
// byte chooses bytes or data URL.
#include <cstdint>
#include <span>
#include <string_view>

#include "cloud/data_url.hpp"
#include "commands/company/company/logo_image.hpp"
#include "escpos/logo.hpp"
#include "image/image.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// Resizing and writing grow with the pixels; beyond this the decoding alone
// is checked, so a run does not spend its time on a few huge images.
constexpr std::int64_t kPixelsChecked = 256 * 256;

void check_image(const image::Rgba& decoded) {
  require(decoded.width > 0 && decoded.height > 0, "an image without pixels decodes");
  require(decoded.width <= image::kMaxImageSide && decoded.height <= image::kMaxImageSide,
          "an image beyond the side limit decodes");
  require(decoded.pixels.size() == static_cast<std::size_t>(decoded.width) * decoded.height * 4,
          "the pixels are not width × height × 4 bytes");
  if (std::int64_t(decoded.width) * decoded.height > kPixelsChecked) return;

  auto png = image::encode_png(decoded);
  require(png.ok(), "a decoded image cannot be written as PNG");
  auto again = image::decode_image(*png);
  require(again.ok() && again->has_value(), "a written PNG does not decode");
  const image::Rgba& back = **again;
  require(back.width == decoded.width && back.height == decoded.height && back.pixels == decoded.pixels,
          "a written PNG decodes to other pixels");

  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{decoded.width / 3 + 1, decoded.height * 2},
                            std::pair{decoded.width, decoded.height}}) {
    const image::Rgba resized = image::resize_lanczos3(decoded, w, h);
    require(resized.width == w && resized.height == h &&
                resized.pixels.size() == static_cast<std::size_t>(w) * h * 4,
            "a resize answers another size");
  }
}

void check_bytes(std::span<const std::uint8_t> bytes) {
  auto decoded = image::decode_image(bytes);
  if (decoded.ok() && decoded->has_value()) check_image(**decoded);

  const auto raster = escpos::escpos_logo_raster(bytes, 384);
  if (raster) require(decoded.ok() && decoded->has_value(), "a logo prints from bytes that are no image");
  auto fitted = company::detail::fit_logo(bytes);
  if (fitted.ok() && fitted->has_value()) {
    require((*fitted)->width <= company::detail::kLogoMaxSide && (*fitted)->height <= company::detail::kLogoMaxSide,
            "a fitted logo is larger than its limit");
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(image_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 2);
  if (choice.which == 0) {
    check_bytes(as_bytes(choice.rest));
  } else {
    const mq::cloud::DataUrl url = mq::cloud::parse_data_url(choice.rest);
    check_bytes(url.bytes);
  }
  return 0;
}
