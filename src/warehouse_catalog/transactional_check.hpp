// Shared by the guards and the default-warehouse operations of this folder.
#pragma once

#include <cstdint>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::warehouse_catalog::detail {

// Whether the warehouse is a transactional warehouse of the company.
Result<bool> is_transactional_warehouse(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id);

}  // namespace mq::warehouse_catalog::detail
