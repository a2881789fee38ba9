/*
 * Reads a dotted version as three numbers and orders versions by them. Each piece between dots is
 * parsed on its own, so a bad one leaves the others intact.
 */
#include "core/version.hpp"

#include <charconv>

#include "core/text/unicode_space.hpp"

namespace mq {

#ifdef MQ_VERSION
static_assert(kRunningVersion == std::string_view(MQ_VERSION),
              "the running version must match the project version of the build");
#endif

namespace {

std::uint64_t parse_place(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  const char* end = piece.data() + piece.size();
  // from_chars takes no sign, so "+-1" and "++1" fail here as they should.
  auto [ptr, ec] = std::from_chars(piece.data(), end, value, 10);
  // Digits must fill the whole piece: "3rc" stops before the end and gives 0, not 3.
  if (ec != std::errc{} || ptr != end) return 0;
  return value;
}

}  // namespace

VersionTriple parse_dotted_version(std::string_view text) {
  std::string_view rest = text::trim_unicode_space(text);
  std::uint64_t places[3] = {0, 0, 0};
  for (std::uint64_t& place : places) {
    const std::size_t dot = rest.find('.');
    // On the last piece dot is npos and substr takes all that is left, so "1.2" gives 1, 2 and the
    // initial 0.
    place = parse_place(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return VersionTriple{places[0], places[1], places[2]};
}

bool is_version_newer(std::string_view a, std::string_view b) {
  return parse_dotted_version(a) > parse_dotted_version(b);
}

}  // namespace mq
