/*
 * Packs three bytes into one 24-bit group and writes it as four characters, and unpacks four
 * characters the same way. The decoding table is built at compile time from the alphabet the
 * encoder indexes, so the two directions always agree. The fault text comes from decoding first
 * and, on a refusal, searching the text again for the cause.
 */
#include "core/text/base64.hpp"

#include <array>

namespace mq::text {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet: the entry at a character's byte is its six-bit value ('A' 0, '/' 63), and -1
// marks every other byte, '=' included.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills a character and two bits of the next: 0x4D gives 19 and 16, "TQ==".
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                     bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // Looks at this character alone, yet "AB=C" is still refused: padding is 1, so the '=' at index
  // 2 meets the table and gives -1.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad_here = last ? padding : 0;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (j >= 4 - pad_here) {
        // Zero bits stand in for the padding, so the first byte sits at bit 16 in every group.
        n <<= 6;
        continue;
      }
      const std::int8_t v = kTable[static_cast<unsigned char>(c)];
      if (v < 0) return std::nullopt;  // also "=" anywhere but the end
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    // The bits under the padding must be zero, so each text has one reading.
    if (pad_here == 1 && (n & 0xFF) != 0) return std::nullopt;
    // "TR==" gives 0x4D1000 and is refused; "TQ==" gives 0x4D0000 and passes.
    if (pad_here == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad_here < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    if (pad_here < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  }
  return out;
}

std::string base64_fault(std::string_view text) {
  if (base64_decode(text)) return {};
  // Trailing padding is left out of the scan, so an '=' found in the body counts as an invalid
  // character. Positions count bytes from 1.
  const std::size_t body = text.size() - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0);
  for (std::size_t i = 0; i < body; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] < 0) {
      return "carácter no válido en la posición " + std::to_string(i + 1);
    }
  }
  if (text.size() % 4 != 0) return "la longitud no es múltiplo de 4 (falta el relleno \"=\")";
  return "los bits sobrantes del final no son cero";
}

}  // namespace mq::text
