#include "db/queries/provisional_ids.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/db/query.hpp"

namespace mq::db {
namespace {

// The Spanish contexts of a failed read and write, as the page knows them.
constexpr std::string_view kCatalogueRead = "Error consultando ids provisionales";
constexpr std::string_view kCatalogueWrite = "Error guardando ids provisionales";

struct TableFacts {
  std::string_view lowest_sql;  // the lowest negative id in the table
  std::string_view entity;      // the remote mappings' entity_type
  std::string_view next_key;    // app_meta: the next id to give
  std::int64_t highest;         // the first id of a file that never gave one
  std::string_view read_context = kCatalogueRead;
  std::string_view write_context = kCatalogueWrite;
};

// Fixed texts only: table names never come from outside.
TableFacts facts_of(ProvisionalTable table) {
  switch (table) {
    case ProvisionalTable::Units:
      return {"SELECT MIN(remote_id) FROM units_local WHERE remote_id < 0", "unit", "next_provisional_id:units", -1};
    case ProvisionalTable::Brands:
      return {"SELECT MIN(remote_id) FROM brands WHERE remote_id < 0", "brand", "next_provisional_id:brands", -1};
    case ProvisionalTable::Categories:
      return {"SELECT MIN(remote_id) FROM categories WHERE remote_id < 0", "category",
              "next_provisional_id:categories", -1};
    case ProvisionalTable::ExpenseCategories:
      return {"SELECT MIN(remote_id) FROM expense_categories_local WHERE remote_id < 0", "expense_category",
              "next_provisional_id:expense_categories", -1};
    case ProvisionalTable::PaymentMethods:
      return {"SELECT MIN(remote_id) FROM payment_methods_local WHERE remote_id < 0", "payment_method",
              "next_provisional_id:payment_methods", -1};
    case ProvisionalTable::Products:
      return {"SELECT MIN(remote_id) FROM products_local WHERE remote_id < 0", "product", "next_local_product_id",
              -1000, "Error consultando contador de productos", "Error actualizando contador de productos"};
  }
  return {};
}

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// One below `id`, or none at the bottom of the range.
std::optional<std::int64_t> below(std::int64_t id) {
  if (id == kLowest) return std::nullopt;
  return id - 1;
}

}  // namespace

Result<std::int64_t> take_provisional_ids(Conn& c, ProvisionalTable table, std::int64_t count, std::string_view now) {
  const TableFacts facts = facts_of(table);
  count = std::max<std::int64_t>(count, 0);
  const auto stored = TRY(query_value<std::int64_t>(
      c, facts.read_context, "SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = ?1", facts.next_key));
  std::int64_t first = stored ? std::min<std::int64_t>(*stored, -1) : facts.highest;
  const auto lowest_row = TRY(query_value<std::int64_t>(c, facts.read_context, facts.lowest_sql));
  // A mapping keeps the provisional id of a row whose id the cloud replaced.
  const auto lowest_mapped = TRY(query_value<std::int64_t>(
      c, facts.read_context,
      "SELECT MIN(CAST(local_id AS INTEGER)) FROM remote_mappings WHERE entity_type = ?1 "
      "AND local_id GLOB '-[0-9]*' AND CAST(local_id AS INTEGER) < 0",
      facts.entity));
  for (const auto& taken : {lowest_row, lowest_mapped}) {
    if (!taken) continue;
    const auto next = below(*taken);
    if (!next) return Error{"No quedan ids provisionales."};
    first = std::min(first, *next);
  }
  if (first < kLowest + count) return Error{"No quedan ids provisionales."};
  TRY(execute(c, facts.write_context,
              "INSERT INTO app_meta (key, value, updated_at) VALUES (?1, CAST(?2 AS TEXT), ?3) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
              facts.next_key, first - count, std::string(now)));
  return first;
}

}  // namespace mq::db
