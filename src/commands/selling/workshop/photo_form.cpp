// The form a work order's photo must have before it is decoded: outside
// input, as the page or a terminal sends it.
#include <string_view>

#include "commands/selling/workshop/operations.hpp"

namespace mq::workshop {
namespace {

bool is_photo_alnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

bool is_image_data_url_form(std::string_view text) {
  constexpr std::string_view kPrefix = "data:image/";
  constexpr std::string_view kMarker = ";base64,";
  if (!text.starts_with(kPrefix)) return false;
  std::size_t i = kPrefix.size();
  const std::size_t subtype_start = i;
  while (i < text.size() && (is_photo_alnum(text[i]) || text[i] == '.' || text[i] == '+' || text[i] == '-')) ++i;
  if (i == subtype_start || text.substr(i, kMarker.size()) != kMarker) return false;
  std::string_view payload = text.substr(i + kMarker.size());
  while (payload.ends_with('=')) payload.remove_suffix(1);
  for (char ch : payload) {
    if (!is_photo_alnum(ch) && ch != '+' && ch != '/') return false;
  }
  return true;
}

}  // namespace mq::workshop
