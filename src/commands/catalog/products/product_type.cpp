/*
 * Sorts a product's free-text type into combo, service or stock. Each test trims the text and
 * compares it with fixed codes and words, folding ASCII letters only. Stock is defined by
 * exclusion: that test asks the other two first, then goes through its own list of kinds, so a
 * word added to either of them stops counting as stock too.
 */
#include "commands/catalog/products/product_type.hpp"

#include "core/text/unicode_space.hpp"

namespace mq {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` is lower-case ASCII. Other bytes must match exactly, so a dotted
// capital I (U+0130) never stands for "i".
bool equals_ascii_folded(std::string_view text, std::string_view word) {
  // Equal sizes keep `word[i]` in range below.
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool is_combo_product_type(std::string_view type_product) {
  const std::string_view t = text::trim_unicode_space(type_product);
  return t == "7" || equals_ascii_folded(t, "comboproducto") || equals_ascii_folded(t, "combo");
}

bool is_service_product_type(std::string_view type_product) {
  const std::string_view t = text::trim_unicode_space(type_product);
  return t == "6" || equals_ascii_folded(t, "servicio") || equals_ascii_folded(t, "service");
}

bool is_stock_product_type(std::string_view type_product) {
  if (is_service_product_type(type_product) || is_combo_product_type(type_product)) return false;
  const std::string_view t = text::trim_unicode_space(type_product);
  for (std::string_view kind : {"8", "10", "11", "part", "pieza", "parte", "custom", "productbilling",
                                "product billing"}) {
    if (equals_ascii_folded(t, kind)) return false;
  }
  // An unlisted type falls through to here: "1" is stock, while " Pieza " is trimmed, folded and
  // refused above.
  return true;
}

}  // namespace mq
