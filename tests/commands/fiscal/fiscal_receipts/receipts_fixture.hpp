// A signed-in company with invoices and credit notes, and the calls of the
// fiscal answer store as the emission and status paths make them.
#pragma once

#include <optional>
#include <string>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "support/fiscal_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {

class ReceiptsFixture : public FiscalFixture {
 protected:
  using FiscalContext = fiscal_receipts::FiscalContext;
  using Kind = fiscal_receipts::FiscalAnswerKind;

  FiscalContext context_of(const std::string& table, const std::string& local_id) {
    auto g = database().lock();
    auto made = fiscal_receipts::load_fiscal_context(RequestCtx::local(), g.conn(), table, local_id);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
    return made.ok() ? *made : FiscalContext{};
  }

  Result<std::string> store(const FiscalContext& fiscal, const std::string& data, Kind kind,
                            std::optional<std::string> doc_name = std::nullopt,
                            const fiscal_receipts::FiscalAbsencePath& absence =
                                fiscal_receipts::unconfirmed_absence_path()) {
    auto g = database().lock();
    return fiscal_receipts::store_fiscal_response_receipt(RequestCtx::local(), g, fiscal, json::parse(data).value(),
                                                          kind, std::move(doc_name), absence);
  }

  Result<std::vector<fiscal_receipts::AppliedAnswer>> retry() {
    auto g = database().lock();
    return fiscal_receipts::retry_fiscal_receipts(RequestCtx::local(), g);
  }

  Result<void> apply(const std::string& receipt_id) {
    auto g = database().lock();
    return fiscal_receipts::apply_fiscal_response_receipt(RequestCtx::local(), g, receipt_id);
  }

  std::int64_t pending_of(const std::string& local_id) {
    return count("fiscal_response_receipts", "applied_at IS NULL AND local_id = '" + local_id + "'");
  }

  // The receipt ids of the document, oldest first, joined by ",".
  std::string receipts_of(const std::string& local_id) {
    return text_of("SELECT COALESCE(group_concat(receipt_id, ','), '') FROM (SELECT receipt_id FROM "
                   "fiscal_response_receipts WHERE local_id = '" + local_id + "' ORDER BY rowid)");
  }
};

}  // namespace mq::testing
