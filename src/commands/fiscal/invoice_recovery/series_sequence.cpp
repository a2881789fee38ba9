// Settling a number the cloud refused as taken in its series: the SRI's own
// authorisation of this document is adopted, or the number is retired and
// the series counter lifted above what the cloud reports as claimed. The
// database lock is never held while the cloud is asked; the write re-checks
// the context, the identity snapshot and the absence of a fiscal trace.
#include <limits>

#include "cloud/base_url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_recovery {

namespace {

constexpr std::string_view kSriUnconfirmed = "No pudimos confirmarlo con el SRI. Inténtalo de nuevo en un momento.";
// The next number must keep nine digits.
constexpr std::int64_t kHighestActionableClaim = 999999998;

json::Json conflict_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? json::Json(nullptr) : *found;
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> fitting_integer(const json::Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string series_code(const json::Json& request, const char* key) {
  const json::Json v = conflict_member(request, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

enum class SeriesFinding { Recovered, OtherDocument, Absent };

// The checks that must hold before asking and again before writing.
Result<bool> still_unsettled(const RequestCtx& ctx, db::Conn& c, FiscalTable table, std::string_view local_id,
                             const json::Json& snapshot) {
  const json::Json now = TRY(load_recovery_identity(ctx, c, table, local_id));
  if (!same_json_value(now, snapshot)) return false;
  return document_has_no_fiscal_trace(ctx, c, table, local_id);
}

}  // namespace

Result<SeriesRecovery> recover_series_sequence(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                               std::string_view local_id, const json::Json& payload,
                                               std::string_view conflict_body, const json::Json& snapshot) {
  const SeriesRecovery not_applicable{};
  auto parsed = json::parse(conflict_body);
  const json::Json conflict = parsed.ok() ? std::move(parsed).value() : json::Json(nullptr);
  const json::Json conflict_data = conflict_member(conflict, "data");

  fiscal_receipts::FiscalContext fiscal;
  json::Json request;
  std::string base_url;
  std::string token;
  {
    auto g = db.lock();
    if (TRY(fiscal_receipts::get_meta_value_fiscal(g.conn(), "sync_mode", "")) == "cloud") return not_applicable;
    if (conflict_member(conflict, "code") != json::Json("SEQUENTIAL_CONFLICT")) return not_applicable;
    const auto secuencial = identity_secuencial(payload);
    if (!secuencial) return Error{"Número fiscal ausente."};
    if (fitting_integer(conflict_member(conflict_data, "secuencial")) != secuencial) return not_applicable;
    for (const char* key : {"establecimiento", "pto_emision"}) {
      if (conflict_member(conflict_data, key) != conflict_member(payload, key)) return not_applicable;
    }
    fiscal = TRY(
        fiscal_receipts::load_fiscal_context(ctx, g.conn(), fiscal_receipts::fiscal_table_sql(table), local_id));
    if (!TRY(still_unsettled(ctx, g.conn(), table, local_id, snapshot))) return not_applicable;
    request = payload;
    request["comprobante_type"] = table == FiscalTable::Sales ? "01" : "04";
    base_url = TRY(cloud::resolve_cloud_base_url(g.conn()));
    const auto stored_token = TRY(auth::read_cloud_access_token(g.conn()));
    if (!stored_token) return Error{std::string(kCannotAskSri)};
    token = *stored_token;
  }

  const json::Json entry = TRY(post_key_status(base_url, token, request));
  const json::Json status_value = conflict_member(entry, "status");
  const std::string status = status_value.is_string() ? status_value.get<std::string>() : "UNKNOWN";
  SeriesFinding finding = SeriesFinding::Absent;
  json::Json recovered;
  if (status == "AUTHORIZED" || status == "IN_PROCESS" || status == "NOT_AUTHORIZED") {
    auto prior = TRY(recover_prior_access_key(ctx, db, table, local_id, base_url, token, request, entry));
    if (prior.finding == PriorKeyFinding::Inconclusive) return Error{std::string(kSriUnconfirmed)};
    finding = prior.finding == PriorKeyFinding::Recovered ? SeriesFinding::Recovered : SeriesFinding::OtherDocument;
    recovered = std::move(prior.answer);
  } else if (status != "ABSENT") {
    return Error{std::string(kSriUnconfirmed)};
  }

  auto g = db.lock();
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, g.conn()));
  if (!TRY(still_unsettled(ctx, g.conn(), table, local_id, snapshot))) return not_applicable;
  if (finding == SeriesFinding::Recovered) {
    const std::string state = TRY(fiscal_receipts::store_fiscal_response_receipt(
        ctx, g, fiscal, recovered, fiscal_receipts::FiscalAnswerKind::Status, std::nullopt, recovery_absence_path()));
    recovered["sri_state"] = state;
    return SeriesRecovery{SeriesRecoveryOutcome::Recovered, std::move(recovered)};
  }
  const auto secuencial = identity_secuencial(request);
  if (!secuencial) return Error{std::string(kCannotAskSri)};
  const std::int64_t max_claimed =
      fitting_integer(conflict_member(conflict_data, "max_claimed_secuencial")).value_or(0);
  if (max_claimed < *secuencial || max_claimed > kHighestActionableClaim) return not_applicable;
  const auto series = TRY(fe_numbering::resolve_document_issuer(
      g.conn(), identity_ruc_adicional(request), series_code(request, "establecimiento"),
      series_code(request, "pto_emision")));
  fe_numbering::DocumentSeries asked = series;
  if (const auto env = fitting_integer(conflict_member(request, "ambiente"))) asked.ambiente = *env;
  const bool renumbered = TRY(fe_numbering::renumber_after_conflict(
      ctx, g,
      table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice : fe_numbering::FiscalDocument::CreditNote,
      asked, local_id, *secuencial, max_claimed, time::to_rfc3339(time::now()),
      finding == SeriesFinding::OtherDocument ? fe_numbering::RetiredNumber::UsedElsewhere
                                              : fe_numbering::RetiredNumber::Conflict));
  if (!renumbered) return not_applicable;
  return SeriesRecovery{SeriesRecoveryOutcome::Renumbered, nullptr};
}

}  // namespace mq::invoice_recovery
