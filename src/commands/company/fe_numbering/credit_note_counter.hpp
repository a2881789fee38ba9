// The strict reading of a credit-note counter, shared by the reservation and
// the renumbering, which word its failures differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::fe_numbering::detail {

// 1 for a missing key or a NULL; the trimmed text as a whole number of at
// least 1; nullopt for any other value. A database failure is the engine's
// error, without context.
Result<std::optional<std::int64_t>> read_credit_note_counter(db::Conn& c, std::string_view key);

}  // namespace mq::fe_numbering::detail
