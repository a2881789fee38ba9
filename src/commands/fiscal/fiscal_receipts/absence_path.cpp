// The absence path until the recovery can weigh an absence answer's evidence.
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"

namespace mq::fiscal_receipts {

namespace {

// Answers both steps with the same error and touches no data, so a caller that passes this path
// never has an absence applied to a document.
class UnconfirmedAbsencePath final : public FiscalAbsencePath {
 public:
  Result<void> load_fiscal_attempt_evidence(const RequestCtx&, db::Conn&, FiscalTable, std::string_view,
                                            const json::Json&) const override {
    return Error{std::string(kNoConfirmedAbsence)};
  }
  Result<void> apply_absent_fiscal_outcome(const RequestCtx&, db::Conn&, FiscalTable, std::string_view,
                                           const json::Json&) const override {
    return Error{std::string(kNoConfirmedAbsence)};
  }
};

}  // namespace

const FiscalAbsencePath& unconfirmed_absence_path() {
  // The one instance is built on first use and lives until the program ends, so callers may keep
  // the reference.
  static const UnconfirmedAbsencePath path;
  return path;
}

}  // namespace mq::fiscal_receipts
