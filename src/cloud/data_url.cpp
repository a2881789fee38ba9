/*
 * Splits a data URL at its first comma into type and payload, or takes the whole text as payload,
 * then decodes both kinds the same way.
 */
#include "cloud/data_url.hpp"

#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::cloud {

DataUrl parse_data_url(std::string_view text) {
  constexpr std::string_view kScheme = "data:";
  DataUrl out;
  std::string_view payload;
  if (text.starts_with(kScheme)) {
    const std::string_view rest = text.substr(kScheme.size());
    const auto comma = rest.find(',');
    // Without a comma the header is all the rest: "data:image/png" gives type "image/png" and no
    // bytes.
    const std::string_view header = rest.substr(0, comma);
    payload = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // Parameters such as ";base64" are not looked at: the payload is Base64.
    out.mime_type = std::string(header.substr(0, header.find(';')));
  } else {
    out.mime_type = "application/octet-stream";
    payload = text;
  }
  if (auto bytes = text::base64_decode(text::trim_unicode_space(payload))) out.bytes = std::move(*bytes);
  return out;
}

}  // namespace mq::cloud
