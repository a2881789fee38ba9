// Catalogue rows named by imported products: units, categories, brands, the
// tax of a rate and the product type code.
#include "commands/catalog/imports/import_catalog.hpp"

#include <fmt/format.h>

#include <string>

#include "commands/catalog/imports/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::imports {

namespace {

constexpr std::string_view kCatalogueReadContext = "Error consultando catálogo";

// The statement must take the company as ?1 and the name as ?2. No match is an empty optional, not
// an error, which is what lets the callers go on to create the row.
Result<std::optional<std::int64_t>> find_by_name(db::Conn& c, const char* sql, std::int64_t empresa_id,
                                                 std::string_view name) {
  return db::query_value<std::int64_t>(c, kCatalogueReadContext, sql, empresa_id, name);
}

// The table must be the one insert_sql writes to, since the id is drawn for it. The statement must
// number its parameters id, company, name, time.
Result<std::int64_t> insert_named(db::Conn& c, products::CatalogTable table, const char* insert_sql,
                                  std::int64_t empresa_id, std::string_view name, std::string_view now) {
  const std::int64_t id = TRY(products::take_provisional_id(c, table, now));
  auto insert = TRY(c.prepare(insert_sql));
  insert.bind(1, id).bind(2, empresa_id).bind(3, name).bind(4, now);
  TRY(insert.run());
  return id;
}

// Changes only A to Z, whatever the locale. The bytes of accented UTF-8 letters pass through
// unchanged, so a word is never cut or damaged.
char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

namespace detail {

// A missing text and one of nothing but spaces both come back as none, so callers have one case to
// test for an absent value.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The name is compared without regard to case but otherwise as given, so a trailing space makes
// another category. Callers pass it trimmed.
Result<std::int64_t> find_or_create_category(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                             std::string_view now) {
  const auto found = TRY(find_by_name(
      c, "SELECT remote_id FROM categories WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) LIMIT 1", empresa_id,
      name));
  // A row created for an earlier product is found here by the next one with that name, so
  // "Bebidas" followed by "BEBIDAS" gives one category, spelled as it first came.
  if (found) return *found;
  return insert_named(c, products::CatalogTable::Categories,
                      "INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (?1, ?2, ?3, ?4)",
                      empresa_id, name, now);
}

Result<std::int64_t> find_or_create_brand(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                          std::string_view now) {
  const auto found = TRY(find_by_name(
      c, "SELECT remote_id FROM brands WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) LIMIT 1", empresa_id, name));
  if (found) return *found;
  return insert_named(c, products::CatalogTable::Brands,
                      "INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (?1, ?2, ?3, ?4)",
                      empresa_id, name, now);
}

}  // namespace detail

// Does its own insert because a unit has more columns than the four insert_named binds. The base
// unit, operator and factor are used only when the unit is new; the short name starts as NULL.
Result<std::int64_t> find_or_create_unit(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                         std::optional<std::int64_t> base_unit, std::string_view op,
                                         double operator_value, std::string_view now) {
  // An existing unit keeps its own base, operator and factor.
  const auto found = TRY(find_by_name(
      c, "SELECT remote_id FROM units_local WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) LIMIT 1", empresa_id,
      name));
  if (found) return *found;
  const std::int64_t id = TRY(products::take_provisional_id(c, products::CatalogTable::Units, now));
  auto insert = TRY(c.prepare(
      "INSERT INTO units_local (remote_id, empresa_id, name, short_name, base_unit, operator, operator_value, "
      "updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7)"));
  insert.bind(1, id).bind(2, empresa_id).bind(3, name).bind(4, base_unit).bind(5, op).bind(6, operator_value).bind(
      7, now);
  TRY(insert.run());
  return id;
}

std::string normalize_product_type(std::string_view type_product) {
  std::string word(text::trim_unicode_space(type_product));
  for (char& ch : word) ch = ascii_lower(ch);
  // This test must stay ahead of the digit test below, which an empty word would also pass and so
  // be returned as an empty code.
  if (word.empty()) return "4";
  if (word == "materia prima" || word == "materia") return "1";
  if (word == "product" || word == "comercial") return "4";
  if (word == "service" || word == "servicio") return "6";
  if (word == "combo" || word == "combo producto") return "7";
  // A word of digits alone is taken as a code already and kept without a range check, so "12"
  // stays "12". A sign, a point or an inner space makes it fail: "1.0" ends as "4", like any
  // unknown word.
  if (word.find_first_not_of("0123456789") == std::string::npos) return word;
  return "4";
}

}  // namespace mq::imports
