// Keeping the product search's index out of a bulk write of new products.
//
// The index is kept by triggers, and it writes what it has gathered to disk
// at every savepoint: an import that writes each row in a savepoint of its
// own would make that many small pieces of index and merge them over and
// over. Inside one transaction, the import holds the index, writes its rows,
// and indexes them all at once before it commits.
#pragma once

#include <cstdint>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// New products inserted from now on, in this transaction, are not indexed
// by the insert trigger, and no product written is logged for the copy of
// the searched texts. Only inside a transaction: a rollback takes the
// hold back with it.
Result<void> hold_product_search_index(Conn& c);

// Ends the hold and indexes the products whose ids lie in [lowest, highest]
// (the ids the bulk write gave out; an empty range indexes nothing) and
// whose entry is missing or holds other texts; logs a change of unknown
// products, which has the copy of the searched texts read them all again.
Result<void> index_held_products(Conn& c, std::int64_t lowest, std::int64_t highest);

}  // namespace mq::db
