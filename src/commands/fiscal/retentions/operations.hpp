// Withholding vouchers recorded on a sale. The sale's `retention_amount`
// always equals the `total_retention` of its live voucher (0 without one),
// and its payment state counts that amount as paid. Saving or deleting one
// is purely local (no outbox event); the voucher reaches the cloud only by
// its own post, which writes nothing here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/fiscal/retentions/records.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::retentions {

// The sale's live voucher with its lines (by kind, then tax code), or null.
Result<std::optional<SaleRetentionRecord>> get_sale_retention(const RequestCtx& ctx, db::Database& db,
                                                              std::string sale_local_id);

// Checks the voucher and the sale, then stores the voucher and updates the
// sale's withheld amount and payment state, all or nothing.
Result<SaleRetentionResult> save_sale_retention_local(const RequestCtx& ctx, db::Database& db,
                                                      std::string sale_local_id, std::string document_number,
                                                      std::optional<std::string> access_key,
                                                      std::string date_retention,
                                                      std::vector<SaleRetentionLineInput> lines);

// Marks the sale's live voucher deleted and recomputes the sale's state.
Result<SaleRetentionResult> delete_sale_retention(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id);

// Posts the voucher of a sale the cloud already knows and answers the
// cloud's confirmation. Writes nothing locally. Needs
// `sales_retention_manage` and the sale in the caller's view.
Result<std::string> create_sale_retention(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                          std::vector<sales::RetentionLineInput> income, std::vector<sales::RetentionLineInput> iva);

// Downloads the active withholding tax codes into tax_codes_local, all or
// nothing, and answers how many were written. An answer that arrives after
// a change of session or database profile is dropped.
Result<std::int64_t> sync_tax_codes(db::Database& db);

// One code of the cloud's list as it is stored: blank texts and a zero
// percentage where the answer has none it can read.
struct TaxCodeRow {
  std::int64_t remote_id = 0;
  std::string code;
  double percentage = 0;
  std::string type;
  std::string name;
};
// The codes of a 2xx answer's "data" that have a whole-number id fitting 64
// bits, in the answer's order; anything else in the answer is left out.
std::vector<TaxCodeRow> read_tax_codes(const json::Json& answer);
// Why a refused answer was refused: its "error", else its "message" (blank
// ones say nothing), else a fixed sentence, with the status.
std::string tax_codes_refusal(const json::Json& answer, int status);

}  // namespace mq::retentions
