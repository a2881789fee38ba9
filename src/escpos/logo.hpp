// The company logo as an ESC/POS raster: scaled to 55 % of the printable
// width, laid over white, dithered, packed in GS v 0 bands of 24 rows. The
// last result is kept, as every receipt repeats the same logo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mq::escpos {

// The raster bytes, or nothing for bytes that are no image, are over the
// size limits or have no pixels: the document then prints no logo.
std::optional<std::vector<std::uint8_t>> escpos_logo_raster(std::span<const std::uint8_t> image,
                                                            std::uint16_t print_width_dots);

// A 64-bit FNV-1a hash of image bytes, their length first: the key of the
// single-entry logo caches.
std::uint64_t logo_bytes_hash(std::span<const std::uint8_t> image);

// Conversions done since the process started (cache misses that decoded).
std::uint64_t for_test_logo_conversions();
void for_test_clear_logo_cache();

}  // namespace mq::escpos
