// The quotation screen commands, for the unit's binding table. Each body
// takes the connection whose lock the caller holds, for the LAN road too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/transactions/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::transactions {

// What a quotation shows as its number: the trimmed ref, else "COT-" and the
// cloud id, else "#" and the start of the local id.
std::string quotation_doc(const std::optional<std::string>& ref, std::optional<std::int64_t> remote_id,
                          std::string_view local_id);

// The search text without its leading "#", "COT-" and "cot-" runs.
std::string cleaned_quotation_search(std::string_view search);

struct QuotationsQuery {
  std::int32_t page = 1;
  std::int32_t per_page = 1;
  std::string search;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

Result<QuotationsPage> quotations_page_on(const RequestCtx& ctx, db::Conn& c, const QuotationsQuery& query);

Result<QuotationsPage> get_quotations(const RequestCtx& ctx, db::Database& db, std::int32_t page,
                                      std::int32_t per_page, std::string search, std::optional<std::string> date_from,
                                      std::optional<std::string> date_to);
Result<QuotationDetail> get_quotation_detail(const RequestCtx& ctx, db::Database& db, std::string local_id);

// Soft-deletes a live quotation of the caller's company and withdraws its
// creation event while the cloud cannot have seen it.
Result<void> delete_quotation_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
// Any company's live quotation; "Cotización no encontrada o ya eliminada"
// when there is none.
Result<void> mark_quotation_billed_on(db::Conn& c, std::string_view quotation_local_id,
                                      std::optional<std::string_view> sale_local_id);
Result<void> delete_quotation(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<void> mark_quotation_billed(const RequestCtx& ctx, db::Database& db, std::string quotation_local_id,
                                   std::optional<std::string> sale_local_id);

}  // namespace mq::transactions
