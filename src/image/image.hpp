// Outside images (company logos) decoded and resized for documents. Sizes are
// checked from the headers before any pixel is decoded, so a hostile file
// cannot make one decode take unbounded memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace mq::image {

// The largest encoded image read, and the longest side a header may declare
// (5000 × 5000 × 4 bytes = 100 MB of pixels).
inline constexpr std::size_t kMaxImageBytes = 10 * 1024 * 1024;
inline constexpr int kMaxImageSide = 5000;

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top first
};

// A PNG, JPEG or GIF (its first frame) as 8-bit RGBA. An error (a sentence
// for the page) for bytes above kMaxImageBytes or a declared side above
// kMaxImageSide; nullopt for bytes that are no image of those formats or do
// not decode.
Result<std::optional<Rgba>> decode_image(std::span<const std::uint8_t> bytes);

// The image as a PNG file.
Result<std::vector<std::uint8_t>> encode_png(const Rgba& image);

// Separable Lanczos-3 resampling (radius 3, widened when shrinking) to
// width × height, both at least 1; each channel clamped to 0..255.
Rgba resize_lanczos3(const Rgba& source, int width, int height);

}  // namespace mq::image
