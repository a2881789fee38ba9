// The independent reading of ESC/POS streams: tests/support/escpos_decode.py,
// written from the public command reference, decodes bytes into printed
// rows, rasters and commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/run_capture.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// {"rows": [{text, align, bold, width, height, kind}], "rasters": [{width,
// height, bands, black, png?}], "commands": ["ESC @", ...]}.
inline nlohmann::json decode_escpos(std::span<const std::uint8_t> bytes, const TempDir& dir,
                                    bool raster_images = false) {
  const auto file = dir.path() / "stream.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  std::string cmd = "/usr/bin/python3 -X utf8 " MQ_SOURCE_DIR "/tests/support/escpos_decode.py '" + file.string() + "'";
  if (raster_images) cmd += " '" + (dir.path() / "raster").string() + "'";
  const std::string out = run_capture(cmd);
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    ADD_FAILURE() << "decoder output: " << out;
    return {{"rows", nlohmann::json::array()}, {"rasters", nlohmann::json::array()},
            {"commands", nlohmann::json::array()}};
  }
  return parsed;
}

}  // namespace mq::testing
