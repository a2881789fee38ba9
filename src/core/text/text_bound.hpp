// Bounds of the texts people type into stored records, in characters, each
// one fit for its use, and the Spanish refusal above one. A text stored is
// also sent to the cloud and printed: a name of a megabyte is a mistake or
// an attack, never a name.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::text {

inline constexpr std::size_t kNameBound = 150;       // a person's, shop's, brand's, category's or unit's name
inline constexpr std::size_t kShortNameBound = 20;   // a unit's short name
inline constexpr std::size_t kIdentityBound = 30;    // a cédula, RUC or passport number, and its kind
inline constexpr std::size_t kPhoneBound = 40;
inline constexpr std::size_t kEmailBound = 254;      // the longest address mail carries
inline constexpr std::size_t kAddressBound = 300;
inline constexpr std::size_t kNoteBound = 2000;      // a free note or description
inline constexpr std::size_t kProductNameBound = 300;  // the SRI carries a line's description up to 300
inline constexpr std::size_t kCodeBound = 64;        // a product's code or auxiliary code, a VIN, an engine number
inline constexpr std::size_t kPlateBound = 20;       // a vehicle's plate
inline constexpr std::size_t kColorBound = 32;       // a colour's name or its "#rrggbb"
inline constexpr std::size_t kLabelBound = 50;       // a short kind word: a tax method, a product's type
inline constexpr std::size_t kIdBound = 64;          // a record's or device's id the page sends back (a UUID has 36)
inline constexpr std::size_t kSecretBound = 256;     // a password, PIN, key or token typed or handed over
inline constexpr std::size_t kUrlBound = 2048;       // an address of the web
inline constexpr std::size_t kPathBound = 4096;      // a file's path, as long as Linux takes one
inline constexpr std::size_t kDocumentBound = 512 * 1024;  // a JSON document of the page kept as it came: a cart, a sale's calculation

// One text to check: `what` names it with its article ("El nombre del
// cliente"), as the refusal starts with it.
struct BoundedText {
  std::string_view what;
  std::optional<std::string_view> text;
  std::size_t max_chars;
};

// The refusal of the first text longer than its bound: "{what} no puede
// tener más de {max} caracteres." Characters are UTF-8 code points.
Result<void> check_text_bounds(std::initializer_list<BoundedText> texts);

// The same for row `row_number` (1-based) of an import: "Fila {n}: ...".
Result<void> check_row_text_bounds(std::size_t row_number, std::initializer_list<BoundedText> texts);

// The same for every id of a list the page sends: "{what} no puede ...".
Result<void> check_ids_bound(std::string_view what, const std::vector<std::string>& ids);

inline std::optional<std::string_view> bounded_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace mq::text
