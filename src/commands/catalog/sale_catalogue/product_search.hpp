// Which live products a search of the sale screen matches: their number and
// the ids of one page in the listing's order, without reading their rows.
// The answers are those of LIKE conditions tested on every product; the
// index of three-character pieces and the listing indexes only make them
// cheaper.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sale_catalogue {

// Compared as exact text: a type written "Servicio" is sold.
inline constexpr std::string_view kSellableTypeCondition =
    " AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo',"
    "'ComboProducto','productBilling','parte','part'))";
inline constexpr std::string_view kNotRawMaterialCondition =
    " AND (p.type_product IS NULL OR p.type_product NOT IN ('1','materia prima','materiaprima','raw material'))";

// A search: the text, trimmed, is LIKE "%text%" against the name, code,
// auxiliary code or description ("%" and "_" typed keep their meaning), and
// each filter given must hold.
struct ProductSearch {
  std::string text;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> brand_id;
  std::optional<std::int64_t> tax_id;
  std::optional<std::string> type_product;
  bool exclude_service_combo = false;
  bool exclude_raw_material = false;
};

// A product's place in the listing after the exact code matches: its name as
// SQLite orders it (a name stored as a BLOB after every text), then its id.
struct NamedMatch {
  bool blob_name = false;
  std::string name;
  std::int64_t id = 0;
};

// The same, its name viewed in what the matches hold.
struct ListedMatch {
  bool blob_name = false;
  std::string_view name;
  std::int64_t id = 0;
};

// What a search found. A blank search that can trust the listing index only
// counts its matches, and each page is read from the index. A search the
// copy of the live products' texts answers, or one with few candidates in
// the index of pieces, reads every match once, to count them and to cut its
// page from them; any other (broad) search counts its matches and reads
// each page in the listing's order, stopping at the page.
struct ProductMatches {
  std::int32_t total = 0;
  bool listing = false;
  bool broad = false;
  std::vector<std::int64_t> exact;    // code or auxiliary code equal to the text upper-cased, ranked
  std::vector<ListedMatch> others;    // the rest, or the window's first of them, in no order; none when broad
  std::shared_ptr<const void> names;  // what the others' names are viewed in
};

// The ids as a JSON array, for a statement to read with json_each.
std::string json_id_list(const std::vector<std::int64_t>& ids);

// Of the matches read one by one, those the page needs may be only the
// first `window` in the listing's order. The engine's error on failure.
Result<ProductMatches> find_product_matches(db::Conn& c, const ProductSearch& search, std::int64_t window);

// The ids of the matches from `offset`, at most `limit` (`offset + limit`
// at most the window they were found with): the exact matches,
// a code match before an auxiliary code match, then the others by name,
// equal names by id. Reorders `matches.others`. Failures carry the search's
// Spanish context.
Result<std::vector<std::int64_t>> product_match_page(db::Conn& c, const ProductSearch& search,
                                                     ProductMatches& matches, std::int64_t offset,
                                                     std::int64_t limit);

}  // namespace mq::sale_catalogue
