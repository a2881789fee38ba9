// The emission of a sale's electronic invoice: the entry the page's command
// and the invoice queue share. Its first checks run without the document's
// fiscal lock, so an authorised sale answers at once; the emission repeats
// them under the lock.
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"

namespace mq::invoice {

Result<json::Json> sign_invoice_entry(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                      std::optional<std::string> override_date, fiscal_run::EmissionMode mode) {
  const bool automatic = mode == fiscal_run::EmissionMode::Automatic;
  {
    auto g = db.lock();
    if (automatic && !TRY(fiscal_run::automatic_emission_allowed(ctx, g.conn(), FiscalTable::Sales, local_id))) {
      return json::Json{{"auto_skipped", true}};
    }
    // A stored answer not yet applied may change the verdict: the emission
    // applies it first and decides then.
    const std::string_view sales = fiscal_receipts::fiscal_table_sql(FiscalTable::Sales);
    if (!TRY(fiscal_receipts::has_pending_fiscal_receipt(ctx, g.conn(), sales, local_id))) {
      const std::optional<std::string_view> typed =
          override_date ? std::optional<std::string_view>(*override_date) : std::nullopt;
      const EmissionDateCheck check = TRY(resolve_invoice_emission_date(ctx, g.conn(), local_id, typed));
      if (check.verdict == EmissionDateVerdict::AlreadyAuthorised) return already_authorised_answer();
    }
  }
  bool ran_here = false;
  const std::string id(local_id);
  auto result = fiscal_run::run_invoice_emission(
      ctx, db, local_id, std::move(override_date),
      mode, ran_here,
      [&](const fiscal_run::EmissionAttempt& attempt) { return emit_invoice(ctx, db, id, attempt); });
  if (!automatic) return result;
  auto g = db.lock();
  return fiscal_run::skip_automatic_emission(ctx, g.conn(), FiscalTable::Sales, local_id, ran_here,
                                             std::move(result));
}

Result<json::Json> sign_invoice(const RequestCtx& ctx, db::Database& db, std::string localUuid,
                                std::optional<std::string> overrideDate) {
  TRY(sales::require_sale_in_view(ctx, db, localUuid));
  return sign_invoice_entry(ctx, db, localUuid, std::move(overrideDate), fiscal_run::EmissionMode::Manual);
}

}  // namespace mq::invoice
