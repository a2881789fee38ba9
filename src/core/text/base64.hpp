// Base64 with the standard alphabet ("+", "/") and "=" padding, as stored
// secrets and data URLs carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mq::text {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Strict: the length is a multiple of four, padding only at the end, no
// blanks or line breaks, and the bits the padding leaves over are zero.
// Anything else is nullopt; an empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Why base64_decode refuses `text`, in Spanish; empty when it decodes.
std::string base64_fault(std::string_view text);

}  // namespace mq::text
