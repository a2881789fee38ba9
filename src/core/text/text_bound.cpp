/*
 * Refuses texts with too many code points. The row and id-list checks go through the same basic
 * check, so its wording is shared.
 */
#include "core/text/text_bound.hpp"

#include <fmt/format.h>

namespace mq::text {
namespace {

// Whether the text holds more than `max` code points; stops counting there.
bool longer_than(std::string_view text, std::size_t max) {
  // A code point takes at least one byte, so a text this short needs no counting.
  if (text.size() <= max) return false;
  std::size_t count = 0;
  for (const char ch : text) {
    // Continuation bytes (10xxxxxx) are skipped: "ñ" is two bytes but counts once.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80 && ++count > max) return true;
  }
  return false;
}

}  // namespace

Result<void> check_text_bounds(std::initializer_list<BoundedText> texts) {
  for (const BoundedText& t : texts) {
    // An absent text has no length to exceed and passes.
    if (t.text && longer_than(*t.text, t.max_chars)) {
      return Error{fmt::format("{} no puede tener más de {} caracteres.", t.what, t.max_chars),
                   ErrorKind::InvalidArgs};
    }
  }
  return success();
}

Result<void> check_row_text_bounds(std::size_t row_number, std::initializer_list<BoundedText> texts) {
  auto checked = check_text_bounds(texts);
  if (!checked.ok()) return Error{fmt::format("Fila {}: {}", row_number, checked.error().message), ErrorKind::InvalidArgs};
  return success();
}

Result<void> check_ids_bound(std::string_view what, const std::vector<std::string>& ids) {
  for (const auto& id : ids) TRY(check_text_bounds({{what, id, kIdBound}}));
  return success();
}

}  // namespace mq::text
