/*
 * Shrinks an oversized logo to fit kLogoMaxSide: decode, scale, encode as PNG, then build the data
 * URL from those same PNG bytes. An error from decoding or encoding goes straight to the caller
 * through TRY.
 */
#include "commands/company/company/logo_image.hpp"

#include <algorithm>

#include <stb_image_resize.h>

#include "core/text/base64.hpp"
#include "image/image.hpp"

namespace mq::company::detail {

std::string png_file_name(std::string_view chosen) {
  const auto dot = chosen.rfind('.');
  const std::string stem(dot == std::string_view::npos ? chosen : chosen.substr(0, dot));
  return (stem.empty() ? std::string("logo") : stem) + ".png";
}

Result<std::optional<FittedLogo>> fit_logo(std::span<const std::uint8_t> bytes) {
  auto decoded = TRY(image::decode_image(bytes));
  if (!decoded || (decoded->width <= kLogoMaxSide && decoded->height <= kLogoMaxSide)) {
    return std::optional<FittedLogo>{};
  }
  const double scale = static_cast<double>(kLogoMaxSide) / std::max(decoded->width, decoded->height);
  image::Rgba fitted;
  // One scale, set by the longer side, keeps the proportions: 1600x900 gives 0.5 and so 800x450.
  // Adding 0.5 rounds to the nearest pixel, and the minimum of 1 matters for thin images, as
  // 4000x2 would otherwise get a height of 0.
  fitted.width = std::max(1, static_cast<int>(decoded->width * scale + 0.5));
  fitted.height = std::max(1, static_cast<int>(decoded->height * scale + 0.5));
  fitted.pixels.resize(static_cast<std::size_t>(fitted.width) * fitted.height * 4);
  if (stbir_resize_uint8_srgb(decoded->pixels.data(), decoded->width, decoded->height, 0, fitted.pixels.data(),
                              fitted.width, fitted.height, 0, 4, 3, 0) == 0) {
    return Error{"No se pudo preparar el logo."};
  }
  auto png = TRY(image::encode_png(fitted));
  FittedLogo out;
  // Must come before the move below, which takes the bytes out of png.
  out.data_url = "data:image/png;base64," + text::base64_encode(png);
  out.png = std::move(png);
  out.width = fitted.width;
  out.height = fitted.height;
  return std::optional<FittedLogo>{std::move(out)};
}

}  // namespace mq::company::detail
