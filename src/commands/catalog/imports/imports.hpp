// Bulk imports of products, clients and suppliers from the page's
// spreadsheets. Other units reach them through the commands, and share the
// warehouse an import writes into (the answer of every import is in
// records.hpp).
#pragma once

#include <cstdint>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::imports {

// The warehouse imports put stock into: the only default one among the
// company's transactional warehouses the user may use, else the only one.
// A warehouse whose check cannot be read fails the choice ("Error
// consultando almacenes: ..."): left out, it could hand the stock to another.
Result<std::int64_t> resolve_import_warehouse(const RequestCtx& ctx, db::Conn& c);

void register_imports(command::CommandTable& t);

}  // namespace mq::imports
