/*
 * Sorts a combo's components into titled blocks, attached lines, loose items and included items.
 * The grouping makes two passes: the first gathers neighbouring variants of the same group into
 * segments, the second turns each segment into a block or joins it to the block before. Item texts
 * are built in a fixed order: name cleaned, quantity put ahead, then the "+ " mark. Segments point
 * into the caller's lists, so they live only during the call.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/catalog/combos/records.hpp"
#include "commands/printing/comanda_grupos/comanda_grupos.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::comanda_grupos {
namespace {

using text::trim_unicode_space;

// Counts the bytes that start a character, skipping UTF-8 continuation bytes (10xxxxxx): "año" has
// four bytes and counts 3.
std::size_t utf8_chars(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// Bytes taken by the first `chars` characters of s.
std::size_t utf8_prefix_bytes(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  std::size_t seen = 0;
  // Stops at the first byte of the character after the prefix, so no character is cut: two
  // characters of "año" take 3 bytes. A count past the end gives the whole length.
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == chars) return i;
      ++seen;
    }
  }
  return s.size();
}

bool is_connector(std::string_view word) {
  static constexpr std::array<std::string_view, 13> kConnectors = {
      "-", ":", "y", "de", "la", "el", "\u00b7", "del", "los", "las", "con", "\u2013", "para"};
  const std::string lower = text::unicode_lower(word);
  return std::find(kConnectors.begin(), kConnectors.end(), lower) != kConnectors.end();
}

// The key shortened by the block it joins: "Extras de la hamburguesa" under
// "Hamburguesa" reads "Extras".
std::string attached_label(std::string_view segment_key, std::string_view previous_key) {
  const std::string_view k = trim_unicode_space(segment_key);
  const std::string_view p = trim_unicode_space(previous_key);
  if (k.empty() || p.empty()) return std::string(k);
  const std::string lk = text::unicode_lower(k);
  const std::string lp = text::unicode_lower(p);
  const auto at = lk.find(lp);
  if (at == std::string::npos) return std::string(k);
  // The match is found in the lowered copy but cut from the original. Positions pass between them
  // as characters, because lowering can change how many bytes a letter takes.
  const std::size_t i = utf8_chars(std::string_view(lk).substr(0, at));
  const std::size_t n = utf8_chars(lp);
  const std::string_view before = k.substr(0, utf8_prefix_bytes(k, i));
  const std::string_view after = k.substr(utf8_prefix_bytes(k, i + n));
  // In the example above, "Extras de la" is left before the match and nothing after it; dropping
  // connectors from both ends leaves "Extras". Connectors between other words stay.
  std::vector<std::string_view> words = text::split_unicode_space(before);
  for (auto w : text::split_unicode_space(after)) words.push_back(w);
  auto first = words.begin();
  auto last = words.end();
  while (first != last && is_connector(*first)) ++first;
  while (first != last && is_connector(*(last - 1))) --last;
  // Nothing but connectors is left, as when both keys are equal: the full key is kept so the line
  // still has a label.
  if (first == last) return std::string(k);
  std::string out;
  for (auto w = first; w != last; ++w) {
    if (!out.empty()) out += ' ';
    out += *w;
  }
  return out;
}

// A run of variants with the same group key, in their original order.
struct Segment {
  std::string key;
  std::vector<const ComandaExtra*> variants;
  bool with_previous = false;
  bool has_included = false;
};

// An absent group and a blank one both give an empty key. The view points into the extra's own
// text.
std::string_view group_key(const ComandaExtra& e) {
  return e.grupo ? trim_unicode_space(*e.grupo) : std::string_view{};
}

}  // namespace

std::string format_extra_quantity(double cantidad, std::string_view nombre) {
  // Zero and negative quantities also print the bare name.
  if (cantidad <= 0 || std::fabs(cantidad - 1) < std::numeric_limits<double>::epsilon()) return std::string(nombre);
  if (cantidad == std::trunc(cantidad)) return fmt::format("{:.0f}x {}", cantidad, nombre);
  return fmt::format("{:.1f}x {}", cantidad, nombre);
}

CleanExtraName clean_extra_name(const ComandaExtra& extra) {
  std::string_view s = trim_unicode_space(extra.nombre);
  CleanExtraName out;
  // The blank is part of the mark: "+Queso" keeps its plus sign.
  if (s.size() >= 2 && s.substr(0, 2) == "+ ") {
    s = s.substr(2);
    s = trim_unicode_space(s);  // the end is trimmed already
    out.had_plus = true;
  }
  const std::string_view g = group_key(extra);
  // In group "Salsa", "Salsa: BBQ" becomes "BBQ". The case must match, and a bare "Salsa:" stays
  // whole rather than becoming empty.
  if (!g.empty() && s.size() > g.size() && s.substr(0, g.size()) == g && s[g.size()] == ':') {
    const std::string_view rest = trim_unicode_space(s.substr(g.size() + 1));
    if (!rest.empty()) s = rest;
  }
  out.name = std::string(s);
  return out;
}

std::string format_extra_item(const ComandaExtra& extra, bool mark) {
  const auto clean = clean_extra_name(extra);
  std::string t = format_extra_quantity(extra.cantidad, clean.name);
  // A plus sign removed by the cleaning counts as much as the flag, so it comes back here exactly
  // once.
  if (mark && (extra.agregado || clean.had_plus)) return "+ " + t;
  return t;
}

std::string format_comanda_extra(std::string_view title, std::size_t width) {
  const std::string_view t = trim_unicode_space(title);
  const std::size_t n = utf8_chars(t);
  // Six is two dashes and a blank on each side; this check also keeps the unsigned subtractions
  // below from wrapping.
  if (n + 6 > width) return std::string(t);
  const std::size_t left = (width - n - 2) / 2;
  // The right side takes the odd dash: a title of 6 in a width of 21 gets 6 dashes on the left and
  // 7 on the right.
  const std::size_t right = width - n - 2 - left;
  return fmt::format("{} {} {}", std::string(left, '-'), t, std::string(right, '-'));
}

std::optional<ComandaExtraGroups> group_comanda_extras(const std::vector<ComandaExtra>& variantes,
                                                       const std::vector<ComandaExtra>& adicionales) {
  // Tested before nameless variants are skipped, so a group named only by one of those still gives
  // a result, with no blocks.
  if (std::none_of(variantes.begin(), variantes.end(), [](const ComandaExtra& e) { return !group_key(e).empty(); })) {
    return std::nullopt;
  }
  std::vector<Segment> segments;
  std::vector<const ComandaExtra*> loose;
  std::optional<std::string> last_key;
  for (const auto& v : variantes) {
    if (trim_unicode_space(v.nombre).empty()) continue;
    const std::string_view key = group_key(v);
    if (key.empty()) {
      loose.push_back(&v);
      continue;
    }
    // Only a change of key starts a segment: groups A, B, A make three. A loose variant in between
    // does not split a group, since it leaves last_key alone.
    if (!last_key || segments.empty() || *last_key != key) {
      // The first variant alone decides whether the segment joins the previous block.
      segments.push_back({std::string(key), {}, v.imprimir_con_anterior, false});
    }
    Segment& seg = segments.back();
    seg.has_included = seg.has_included || v.con_incluidos;
    seg.variants.push_back(&v);
    last_key = std::string(key);
  }

  ComandaExtraGroups out;
  std::optional<std::string> previous_key;
  for (const auto& seg : segments) {
    if (seg.with_previous) {
      // When all items are added ones, a single plus leads the line: "+ Extras: Queso, Tocino". In
      // a mixed segment each added item carries its own: "Extras: + Queso, Tocino".
      const bool all_added = std::all_of(seg.variants.begin(), seg.variants.end(), [](const ComandaExtra* e) {
        return e->agregado || clean_extra_name(*e).had_plus;
      });
      std::string joined;
      for (const auto* e : seg.variants) {
        if (!joined.empty()) joined += ", ";
        joined += format_extra_item(*e, !all_added);
      }
      const std::string_view prefix = all_added ? "+ " : "";
      // With no block yet to join, the segment becomes a line of its own under its full key.
      if (!previous_key) {
        out.tramos.emplace_back(ComandaLinea{fmt::format("{}{}: {}", prefix, seg.key, joined)});
      } else {
        // A block exists whenever a previous key does.
        auto& block = std::get<ComandaBloque>(*std::find_if(out.tramos.rbegin(), out.tramos.rend(), [](const auto& t) {
          return std::holds_alternative<ComandaBloque>(t);
        }));
        // Attached segments never change previous_key, so several in a row join the same block and
        // are shortened by its title.
        block.anexos.push_back(fmt::format("{}{}: {}", prefix, attached_label(seg.key, *previous_key), joined));
      }
      continue;
    }
    // One charged variant, or one flagged con_incluidos, splits the whole block: its uncharged
    // items then go to incluidos, and componentes stays empty.
    const bool split = seg.has_included || std::any_of(seg.variants.begin(), seg.variants.end(),
                                                        [](const ComandaExtra* e) { return e->cobrado; });
    ComandaBloque block;
    block.encabezado = text::unicode_upper(seg.key);
    for (const auto* e : seg.variants) {
      auto item = format_extra_item(*e, true);
      if (!split) {
        block.componentes.push_back(std::move(item));
      } else if (e->cobrado) {
        block.cobrados.push_back(std::move(item));
      } else {
        block.incluidos.push_back(std::move(item));
      }
    }
    out.tramos.emplace_back(std::move(block));
    previous_key = seg.key;
  }
  for (const auto* e : loose) out.sueltos.push_back(format_extra_item(*e, true));
  // These names are only trimmed: a "+ " mark or a group prefix stays as written.
  for (const auto& a : adicionales) {
    const std::string_view name = trim_unicode_space(a.nombre);
    if (!name.empty()) out.incluye.push_back(format_extra_quantity(a.cantidad, name));
  }
  return out;
}

}  // namespace mq::comanda_grupos
