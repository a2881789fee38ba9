// Images and files that arrive as text ("data:image/png;base64,...") for the
// printing and document code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::cloud {

struct DataUrl {
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
};

// A "data:" text gives its type (the header up to ";" or ",", as written)
// and the decoded payload; any other text is taken as bare Base64 of type
// "application/octet-stream". A payload that is not strict padded Base64
// gives no bytes. Never fails.
DataUrl parse_data_url(std::string_view text);

}  // namespace mq::cloud
