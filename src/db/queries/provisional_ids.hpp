// Provisional ids: the negative ids of rows made on this desktop before the
// cloud gives its own. Once a row's provisional id has become its cloud id,
// that provisional id must never be given again on this file: its remote
// mapping, and every row still naming it, would then point at two entities.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

// A change made here to a row the cloud sent (a positive id) holds it at
// the cloud version it was made over: a pull of that same version keeps the
// change, another one replaces it. An assignment for an UPDATE of a table
// with `cloud_version` and `local_edit_over`.
#define MQ_HELD_OVER_CLOUD_VERSION                                                                      \
  "local_edit_over = CASE WHEN remote_id > 0 THEN COALESCE(local_edit_over, cloud_version, '') ELSE " \
  "local_edit_over END"

namespace mq::db {

// The tables whose rows take provisional ids, with what each one's ids are
// remembered by.
enum class ProvisionalTable { Units, Brands, Categories, ExpenseCategories, PaymentMethods, Products };

// Takes `count` provisional ids for `table` and answers the first; the
// others follow it downwards (first - 1, first - 2, ...). The first is the
// table's stored next id (an app_meta key; for products
// "next_local_product_id"), or -1 (-1000 for products) on a file that has
// none, moved below the lowest negative id in the table (all companies,
// deleted rows included) and below the lowest provisional id its remote
// mappings keep: below every id ever given for the table on this file. The
// next id is stored at once, in the caller's transaction, so a failed
// creation gives its ids back with the rollback; a count of 0 takes none and
// only stores it. Errors: the engine's text after "Error consultando ids
// provisionales: " or "Error guardando ids provisionales: " (for products
// "Error consultando contador de productos: " or "Error actualizando
// contador de productos: "), or "No quedan ids provisionales." at the
// bottom of the range.
Result<std::int64_t> take_provisional_ids(Conn& c, ProvisionalTable table, std::int64_t count, std::string_view now);

inline Result<std::int64_t> take_provisional_id(Conn& c, ProvisionalTable table, std::string_view now) {
  return take_provisional_ids(c, table, 1, now);
}

}  // namespace mq::db
