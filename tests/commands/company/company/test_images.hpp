// Images for the logo tests, encoded with libpng, libjpeg and giflib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mq::testing {

std::vector<std::uint8_t> png_bytes(int width, int height);
std::vector<std::uint8_t> jpeg_bytes(int width, int height);
std::vector<std::uint8_t> gif_bytes(int width, int height);

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};
// The size of a PNG as libpng reads it; {0, 0} when it is not one.
ImageSize png_size(const std::vector<std::uint8_t>& png);

std::string data_url(const std::string& media_type, const std::vector<std::uint8_t>& bytes);

}  // namespace mq::testing
