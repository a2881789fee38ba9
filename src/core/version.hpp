// The running version and the one ordering of dotted version texts. Which of
// two versions is newer is always decided on parsed numbers, never on text.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace mq {

// Compared byte for byte with stored texts where the question is whether the
// version changed.
inline constexpr std::string_view kRunningVersion = "0.3.124";

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// Never fails: a place that cannot be read (missing, not an optionally
// "+"-signed run of ASCII digits, or above the 64-bit range) is 0, and the
// other places keep their values. Pieces after the third are ignored.
VersionTriple parse_dotted_version(std::string_view text);

// True when `a` parses to a greater triple than `b`; equal triples are not newer.
bool is_version_newer(std::string_view a, std::string_view b);

}  // namespace mq
