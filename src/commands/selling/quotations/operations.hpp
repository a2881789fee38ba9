// The quotation commands, for the unit's binding table.
#pragma once

#include "commands/selling/quotations/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::quotations {

Result<QuotationItem> create_quotation(const RequestCtx& ctx, db::Database& db, CreateQuotationRequest request);

}  // namespace mq::quotations
