// Stands in for the A4 engine as the RIDE's renderer: records what it was
// asked and writes the bytes the test chose (or fails with its text).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/fiscal/ride/ride.hpp"

namespace mq::testing {

struct FakeRidePdfEngine {
  std::string output = "%PDF-1.7\nfake";
  std::optional<std::string> error;
  int calls = 0;
  std::string last_html;
  std::filesystem::path last_path;
  ride::RidePageSetup last_page;

  ride::RidePdfRenderer renderer() {
    return [this](const std::string& html, const std::filesystem::path& path,
                  const ride::RidePageSetup& page) -> Result<void> {
      ++calls;
      last_html = html;
      last_path = path;
      last_page = page;
      if (error) return Error{*error};
      std::ofstream(path, std::ios::binary) << output;
      return {};
    };
  }
};

}  // namespace mq::testing
