// Fitting a company logo for storage and printing: its size is checked before
// anything decodes it, and an image larger than the documents need is scaled
// down and stored as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::company::detail {

// The longest side a stored logo keeps: enough for an A4 header and wider
// than any receipt printer.
inline constexpr int kLogoMaxSide = 800;

struct FittedLogo {
  std::vector<std::uint8_t> png;
  std::string data_url;  // "data:image/png;base64,…"
  int width = 0;
  int height = 0;
};

// Refuses (with a sentence for the page) a logo above 10 MB, or a PNG, JPEG
// or GIF whose header declares more than 5000 pixels on a side. Answers the
// scaled PNG for a readable image with a side above kLogoMaxSide; nullopt
// when the logo is kept as sent (a small image, another format, or an image
// that does not decode).
Result<std::optional<FittedLogo>> fit_logo(std::span<const std::uint8_t> bytes);

// The file name a fitted logo is uploaded under: the chosen name with ".png"
// in place of its extension ("logo.png" for a name without a stem).
std::string png_file_name(std::string_view chosen);

}  // namespace mq::company::detail
