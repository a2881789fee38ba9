// Inside the rollback unit: the readings the exception report and the
// health record share.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"

namespace mq {
namespace db { class Conn; }

// The probation test: the stored end reads as RFC 3339 and lies ahead.
Result<bool> in_probation(db::Conn& c);
// The stored banner count as a signed decimal; nullopt when absent or not a
// number.
Result<std::optional<std::int64_t>> stored_error_count(db::Conn& c);

}  // namespace mq
