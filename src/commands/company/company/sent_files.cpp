// The bounds of the files the page sends as text: a logo and a signature.
#include <fmt/format.h>

#include "commands/company/company/company.hpp"
#include "image/image.hpp"

namespace mq::company {
namespace {

static_assert(kMaxLogoFileBytes == image::kMaxImageBytes);

// "data:" with a type/subtype of 127 + 127 characters and its parameters.
constexpr std::size_t kLongestHeader = 300;

// Whether the header up to the payload's comma is no longer than a media
// type's; a short text without a comma carries nothing and passes.
bool header_fits(std::string_view text) {
  if (!text.starts_with("data:")) return true;
  return text.find(',') <= kLongestHeader || text.size() <= kLongestHeader;
}

// The bytes the payload carries: three per four characters, less the
// padding. Not decoded: spaces and stray characters count as Base64.
std::size_t carried_bytes(std::string_view text) {
  if (text.starts_with("data:")) {
    const auto comma = text.find(',');
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  return (text.size() * 3 + 3) / 4 - padding;
}

std::string size_text(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return fmt::format("{} MB", bytes / (1024 * 1024));
  return fmt::format("{} KB", bytes / 1024);
}

Result<void> check_sent_file(std::string_view text, std::string_view what, std::size_t max_bytes) {
  if (!header_fits(text)) return Error{fmt::format("{} no es válido.", what), ErrorKind::InvalidArgs};
  if (carried_bytes(text) > max_bytes) {
    return Error{fmt::format("{} no puede pesar más de {}.", what, size_text(max_bytes)), ErrorKind::InvalidArgs};
  }
  return success();
}

}  // namespace

Result<void> check_logo_file(std::string_view text) { return check_sent_file(text, "El logo", kMaxLogoFileBytes); }

Result<void> check_signature_file(std::string_view text) {
  return check_sent_file(text, "El archivo de la firma", kMaxSignatureFileBytes);
}

}  // namespace mq::company
