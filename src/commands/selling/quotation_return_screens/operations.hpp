// The quotation and return screen commands, for the unit's binding table.
// Each body takes the connection whose lock the caller holds, for the LAN
// road too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/quotation_return_screens/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "db/queries/row_read.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::platform {
class PrinterPort;
}

namespace mq::quotation_return_screens {

// ---- what both lists share ----

// "#" and the first 8 characters of a local id: the number of a document
// that has no other.
std::string local_id_doc(std::string_view local_id);

// What a list is asked for: the page and its size as sent, the search text
// and the company days it spans (absent or blank: no bound).
struct ListQuery {
  std::int32_t page = 1;
  std::int32_t per_page = 1;
  std::string search;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

// The page used (from 1), its size (1 to 100) and the rows skipped.
struct ListPage {
  std::int32_t page = 1;
  std::int32_t per_page = 1;
  std::int64_t offset = 0;
};
ListPage list_page(std::int32_t page, std::int32_t per_page);

// The conditions on the company day of `date_sql` for the bounds given and
// not blank; each value is appended to `values` and named by its position.
void add_day_bounds(std::vector<std::string>& conditions, std::vector<db::SqlValue>& values,
                    std::string_view date_sql, const std::optional<std::string>& date_from,
                    const std::optional<std::string>& date_to);

// ---- quotations ----

// What a quotation shows as its number: the trimmed ref, else "COT-" and the
// cloud id, else "#" and the start of the local id.
std::string quotation_doc(const std::optional<std::string>& ref, std::optional<std::int64_t> remote_id,
                          std::string_view local_id);

// The search text without its leading "#", "COT-" and "cot-" runs.
std::string cleaned_quotation_search(std::string_view search);

Result<QuotationsPage> quotations_page_on(const RequestCtx& ctx, db::Conn& c, const ListQuery& query);

Result<QuotationsPage> get_quotations(const RequestCtx& ctx, db::Database& db, std::int32_t page,
                                      std::int32_t per_page, std::string search, std::optional<std::string> date_from,
                                      std::optional<std::string> date_to);
Result<QuotationDetail> get_quotation_detail(const RequestCtx& ctx, db::Database& db, std::string local_id);

// Soft-deletes a live quotation of the caller's company and withdraws its
// creation event while the cloud cannot have seen it.
Result<void> delete_quotation_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
// Any company's live quotation; "Cotización no encontrada o ya eliminada"
// when there is none.
Result<void> mark_quotation_billed_on(const RequestCtx& ctx, db::Conn& c, std::string_view quotation_local_id,
                                      std::optional<std::string_view> sale_local_id);
Result<void> delete_quotation(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<void> mark_quotation_billed(const RequestCtx& ctx, db::Database& db, std::string quotation_local_id,
                                   std::optional<std::string> sale_local_id);

// ---- sale returns ----

Result<SaleReturnsPage> sale_returns_page_on(const RequestCtx& ctx, db::Conn& c, const ListQuery& query);
Result<QuotationDetail> quotation_detail_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
Result<SaleReturnDetail> sale_return_detail_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

Result<SaleReturnsPage> get_sale_returns(const RequestCtx& ctx, db::Database& db, std::int32_t page,
                                         std::int32_t per_page, std::string search,
                                         std::optional<std::string> date_from, std::optional<std::string> date_to);
Result<SaleReturnDetail> get_sale_return_detail(const RequestCtx& ctx, db::Database& db, std::string local_id);

// ---- documents ----

// A ticket on the settings' printer, "No hay impresora configurada" before
// anything else is read; a return's ticket has the drawer pulse ahead.
Result<void> print_quotation_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                    std::string local_id);
Result<void> print_sale_return_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                      std::string local_id);
Result<std::string> build_quotation_ticket_html(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<std::string> build_sale_return_ticket_html(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<std::string> build_sale_return_a4_html(const RequestCtx& ctx, db::Database& db, std::string local_id);

// The PDF the page made, written into the private temporary folder and
// opened with the desktop's viewer.
Result<void> open_pdf_base64(std::string base64, std::optional<std::string> file_name);

}  // namespace mq::quotation_return_screens
