// The searched texts of every live product, folded as LIKE folds them and
// held in memory beside the connection, so that a search matching much of
// the catalogue is counted and listed without testing each product in SQL.
// The copy answers as the search's LIKE conditions and filters do, and only
// where it can do so exactly; it is read again once the products may have
// changed: the products a log kept by triggers names as changed since are
// read again, or the whole catalogue when the log cannot tell them all (too
// many, a schema that hides some, another connection or schema).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "commands/catalog/sale_catalogue/product_search.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sale_catalogue {

// The live products the search matches, each with its name and id, found on
// the copy, which is made first when it is missing or stale. None when the
// copy cannot answer exactly: a blank text or one holding a wildcard or a NUL,
// a text of the catalogue or the search that LIKE would read otherwise than
// its bytes (not well-formed UTF-8, U+FFFE or U+FFFF), a type stored as a
// number, or a copy to be made while the connection holds uncommitted writes.
// The engine's error on failure.
Result<std::optional<std::vector<NamedMatch>>> matches_in_memory(db::Conn& c, const ProductSearch& search);

// The same matches but those of `left_out` (sorted ids), counted, and of
// them the first `window` in the listing's order, in no order, their names
// viewed in the copy, which `copy` keeps while they are used; none likewise.
struct ListedInMemory {
  std::shared_ptr<const void> copy;
  std::size_t count = 0;
  std::vector<ListedMatch> matches;
};
Result<std::optional<ListedInMemory>> listed_in_memory(db::Conn& c, const ProductSearch& search,
                                                       const std::vector<std::int64_t>& left_out,
                                                       std::int64_t window);

// Whether the copy answers the search with no read of the whole catalogue
// first: as it stands, or once it has read the few products changed since.
// The engine's error on failure.
Result<bool> answers_without_reading(db::Conn& c, const ProductSearch& search);

// How many live products pass the search's filters, its text left aside
// (the count of a blank search while no live name is a BLOB), from the copy
// when it stands or needs only the few products changed since. None when it
// would have to read the whole catalogue, or cannot answer exactly. The
// engine's error on failure.
Result<std::optional<std::int32_t>> live_count_in_memory(db::Conn& c, const ProductSearch& search);

// How many times the process has read the whole catalogue into the copy.
std::uint64_t for_test_whole_reads();

// While set, the copy answers nothing: every search takes its SQL road.
void for_test_decline_every_search(bool decline);

}  // namespace mq::sale_catalogue
