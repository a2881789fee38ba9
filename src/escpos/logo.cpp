/*
 * Turns an encoded image into printer raster commands and remembers the latest result. A call
 * hashes the image bytes and the width into a key and returns a copy of the kept raster when the
 * key matches; otherwise it decodes, scales, dithers to one bit per dot and packs the rows into
 * bands. The mutex guards the lookup and the store but not the conversion, so two threads that
 * miss together both convert, and the later store stays.
 */
#include "escpos/logo.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "image/image.hpp"

namespace mq::escpos {
namespace {

struct LogoRasterCache {
  std::mutex mutex;
  bool filled = false;
  std::uint64_t key = 0;
  std::vector<std::uint8_t> raster;
};

LogoRasterCache& logo_raster_cache() {
  static LogoRasterCache cache;
  return cache;
}

std::atomic<std::uint64_t> g_logo_conversions{0};

std::uint64_t fnv1a_mix(std::uint64_t h, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 0x100000001B3ULL;
  }
  return h;
}

// The width is part of the key because the same logo gives a different raster at another width:
// 576 mixes in the bytes 0x40, 0x02.
std::uint64_t logo_key(std::span<const std::uint8_t> image, std::uint16_t width) {
  const std::uint64_t h = logo_bytes_hash(image);
  const std::uint8_t w[2] = {static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8)};
  return fnv1a_mix(h, w, 2);
}

std::vector<std::uint8_t> dither_and_pack(const image::Rgba& img) {
  const int w = img.width;
  const int h = img.height;
  std::vector<float> grey(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* px = img.pixels.data() + i * 4;
    const float a = px[3] / 255.0f;
    // A fully transparent pixel has a = 0 and becomes 255, white, whatever colour it stores.
    auto over_white = [a](std::uint8_t x) { return x * a + (1.0f - a) * 255.0f; };
    grey[i] = 0.299f * over_white(px[0]) + 0.587f * over_white(px[1]) + 0.114f * over_white(px[2]);
  }
  const int row_bytes = w / 8;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(row_bytes) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float v = grey[static_cast<std::size_t>(y) * w + x];
      const bool black = v < 128.0f;
      const float err = black ? v : v - 255.0f;
      if (black) bits[static_cast<std::size_t>(y) * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      auto spread = [&](int dx, int dy, float f) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || nx >= w || ny >= h) return;
        grey[static_cast<std::size_t>(ny) * w + nx] += err * f;
      };
      spread(1, 0, 7.0f / 16);
      spread(-1, 1, 3.0f / 16);
      spread(0, 1, 5.0f / 16);
      spread(1, 1, 1.0f / 16);
    }
  }
  std::vector<std::uint8_t> out;
  // The row count of a band goes out in one byte with a fixed 0 above it; a height of 160 gives
  // six bands of 24 and one of 16.
  for (int top = 0; top < h; top += 24) {
    const int rows = std::min(24, h - top);
    out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<std::uint8_t>(row_bytes % 256),
                           static_cast<std::uint8_t>(row_bytes / 256), static_cast<std::uint8_t>(rows), 0x00});
    const auto* from = bits.data() + static_cast<std::size_t>(top) * row_bytes;
    out.insert(out.end(), from, from + static_cast<std::size_t>(rows) * row_bytes);
  }
  return out;
}

}  // namespace

std::uint64_t logo_bytes_hash(std::span<const std::uint8_t> image) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  const std::uint64_t len = image.size();
  std::uint8_t len_bytes[8];
  for (int i = 0; i < 8; ++i) len_bytes[i] = static_cast<std::uint8_t>(len >> (8 * i));
  h = fnv1a_mix(h, len_bytes, 8);
  return fnv1a_mix(h, image.data(), image.size());
}

std::optional<std::vector<std::uint8_t>> escpos_logo_raster(std::span<const std::uint8_t> image_bytes,
                                                            std::uint16_t print_width_dots) {
  const std::uint64_t key = logo_key(image_bytes, print_width_dots);
  auto& cache = logo_raster_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.filled && cache.key == key) return cache.raster;
  }
  auto decoded = image::decode_image(image_bytes);
  // A failure is not cached: the same bytes are decoded again on the next call.
  if (!decoded.ok() || !decoded.value() || decoded.value()->width <= 0 || decoded.value()->height <= 0) {
    return std::nullopt;
  }
  const image::Rgba& src = *decoded.value();
  // For 576 dots, 316.8 becomes 316 and then 312, exactly 39 bytes a row; a very narrow width
  // still gets 8 dots.
  int target_w = static_cast<int>(static_cast<float>(print_width_dots) * 0.55f);
  target_w = std::max(8, target_w / 8 * 8);
  // The height follows the rounded width: 1000 × 400 at 312 gives 124.8, so 125. The clamp leaves
  // the width alone, so 500 × 500 comes out as 312 × 160.
  const double scaled_h = std::round(static_cast<double>(src.height) * target_w / src.width);
  const int target_h = static_cast<int>(std::clamp(scaled_h, 1.0, 160.0));
  auto raster = dither_and_pack(image::resize_lanczos3(src, target_w, target_h));
  g_logo_conversions.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(cache.mutex);
  cache.filled = true;
  cache.key = key;
  cache.raster = raster;
  return raster;
}

std::uint64_t for_test_logo_conversions() { return g_logo_conversions.load(std::memory_order_relaxed); }

void for_test_clear_logo_cache() {
  auto& cache = logo_raster_cache();
  std::lock_guard lock(cache.mutex);
  cache.filled = false;
  cache.raster.clear();
}

}  // namespace mq::escpos
