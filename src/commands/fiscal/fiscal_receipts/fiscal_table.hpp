// The two document tables a fiscal answer may concern. A table name from a
// caller or a stored receipt reaches SQL only through this mapping, as one of
// two literals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::fiscal_receipts {

// Other units' headers declare it ahead as `enum class FiscalTable;`: its
// underlying type stays the default.
enum class FiscalTable { Sales, SaleReturns };

inline std::optional<FiscalTable> fiscal_table_named(std::string_view name) {
  if (name == "sales") return FiscalTable::Sales;
  if (name == "sale_returns_local") return FiscalTable::SaleReturns;
  return std::nullopt;
}

inline std::string_view fiscal_table_sql(FiscalTable table) {
  return table == FiscalTable::Sales ? "sales" : "sale_returns_local";
}

// Whose documents (authorised XML, RIDE) a table's row has.
inline db::DocumentOwner stored_documents_owner(FiscalTable table) {
  return table == FiscalTable::Sales ? db::DocumentOwner::Sale : db::DocumentOwner::SaleReturn;
}

// Database failures of storing and applying answers carry this context.
inline constexpr std::string_view kFiscalPersistence = "No se pudo completar la persistencia fiscal local";

// State words are compared trimmed and upper-cased.
inline std::string folded_sri_text(std::string_view text) {
  return text::ascii_upper(text::trim_unicode_space(text));
}

// Whether a folded authorisation text is one the system acts on: "PPR",
// "AUTORIZADO", "EN PROCESO", "PROCESANDO", "PROCESANDOSE", "NO AUTORIZADO".
bool is_authorisation_evidence(std::string_view folded_authorisation);

}  // namespace mq::fiscal_receipts
