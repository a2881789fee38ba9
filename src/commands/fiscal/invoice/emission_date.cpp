// Whether a sale may be emitted now, and the date it carries. Once a send may
// have reached the SRI the date is frozen: a re-send carries exactly the date
// that went out the first time.
#include "commands/fiscal/invoice/emission.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::invoice {

namespace {

constexpr std::string_view kFrozenOverride =
    "DATE_FROZEN_UNCERTAIN::Puede que esta factura ya esté en el SRI. Consulta el estado o reenvíala con la misma "
    "fecha.";
// effective_emission_date looks for this same code, the part before the `::`, in a date refusal,
// so changing the code here means changing it there.
constexpr std::string_view kInvalidOverride =
    "INVALID_INVOICE_DATE::Elige una fecha válida en formato YYYY-MM-DD o ISO.";

// The date rule with its refusal as the page's date payload.
Result<void> check_emission_date(db::Conn& c, std::string_view candidate, datetime::DateStrictness strictness,
                                 time::TimePoint now) {
  // A timezone that cannot be read leaves through TRY with its own error; only a refusal by the
  // date rule is turned into the date payload.
  auto checked = datetime::validate_emission_date(TRY(datetime::read_company_timezone(c)), candidate, strictness, now);
  if (!checked.ok()) return Error{date_error_payload(checked.error().message)};
  return success();
}

// One sale's columns as read_emission_row selects them. An empty sri_secuencial means the sale has
// no number yet, and a NULL clave_acceso arrives as empty text.
struct EmissionRow {
  std::string date;
  std::optional<std::int64_t> sri_secuencial;
  std::string clave_acceso;
};
constexpr auto json_record(const EmissionRow*) { return json::record_of<EmissionRow>("EmissionRow"); }

// The lookup is limited to the caller's company and to rows not deleted, so another company's sale
// and a deleted one both answer "Venta no encontrada."
Result<EmissionRow> read_emission_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto st = c.prepare(
      "SELECT date, sri_secuencial, COALESCE(clave_acceso, '') AS clave_acceso FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
  if (!st.ok()) return std::move(st).error();
  st->bind(1, local_id).bind(2, empresa_id);
  auto row = TRY(st->step());
  if (!row) return Error{"Venta no encontrada."};
  return db::read_current_record<EmissionRow, db::ColumnKinds::Converted>(*st);
}

}  // namespace

bool is_sri_in_flight_state(std::string_view state) {
  const std::string folded = text::ascii_upper(text::trim_unicode_space(state));
  return folded == "RECIBIDA" || folded == "EN PROCESO" || folded == "PROCESANDOSE";
}

// An absent or blank override means "no choice" and is accepted even for a document that may be at
// the SRI. Exactly "today" or "now" becomes the current instant; any other valid date comes back
// trimmed but otherwise as typed.
Result<std::optional<std::string>> parse_override_date(std::optional<std::string_view> override_date,
                                                       bool may_be_at_sri) {
  if (!override_date) return std::optional<std::string>{};
  const std::string_view typed = text::trim_unicode_space(*override_date);
  if (typed.empty()) return std::optional<std::string>{};
  // Tested before the text is validated, so on a frozen document even "today" or a malformed date
  // gets the frozen message.
  if (may_be_at_sri) return Error{std::string(kFrozenOverride)};
  if (typed == "today" || typed == "now") return std::optional<std::string>{time::now_rfc3339()};
  if (datetime::is_valid_date_text(typed)) return std::optional<std::string>{std::string(typed)};
  return Error{std::string(kInvalidOverride)};
}

// A single reading of the clock serves both the check and the fallback, so the date handed back is
// the instant the candidate was judged against.
Result<std::string> effective_emission_date(db::Conn& c, std::string_view candidate, DateRule rule) {
  const time::TimePoint now = time::now();
  auto checked = check_emission_date(c, candidate, datetime::DateStrictness::Strict, now);
  if (checked.ok()) return std::string(candidate);
  // A date nothing has fixed yet (no number, key or send) gives way to now.
  if (rule == DateRule::NowIfUnreadable && checked.error().message.find("INVALID_INVOICE_DATE") != std::string::npos) {
    return time::to_rfc3339(now);
  }
  return std::move(checked).error();
}

json::Json already_authorised_answer() {
  json::Json answer = json::Json::object();
  answer["already"] = true;
  answer["estado_autorizacion"] = "AUTORIZADO";
  return answer;
}

// Settles the sale's state before any date is looked at: annulled and in-flight sales are errors,
// and an authorised one returns early with its own verdict. For the rest the date is only
// validated; the result carries the identity, not the chosen date.
Result<EmissionDateCheck> resolve_invoice_emission_date(const RequestCtx& ctx, db::Conn& c, std::string_view local_id,
                                                        std::optional<std::string_view> override_date) {
  EmissionDateCheck check;
  check.identity = TRY(read_sale_fiscal_identity(ctx, c, local_id));
  const std::string& state = check.identity.sri_state;
  if (text::ascii_upper(state) == "ANULADA" || text::ascii_upper(state) == "ANULADA NC") {
    return Error{"Esta factura ya fue anulada ante el SRI y no puede volver a emitirse."};
  }
  if (text::ascii_upper(state) == "AUTORIZADO") {
    check.verdict = EmissionDateVerdict::AlreadyAuthorised;
    return check;
  }
  if (is_sri_in_flight_state(state)) {
    return Error{
        "El SRI ya recibió esta factura y está pendiente su autorización. Usa «Consultar SRI»; no se vuelve a "
        "enviar."};
  }
  // Called only for its errors; the parsed date is dropped. An override that is malformed, or
  // given for a sale that may be at the SRI, is refused before the row is read.
  TRY(parse_override_date(override_date, check.identity.may_be_at_sri));

  const EmissionRow row = TRY(read_emission_row(ctx, c, local_id));
  const bool has_key = !text::trim_unicode_space(row.clave_acceso).empty();
  // Frozen bars a new date, strict only tightens the check. A sale with number 123 but no key and
  // no possible send is strict yet not frozen, so an override still replaces its date. With a key,
  // a valid override is ignored and the stored date is checked.
  const bool frozen = check.identity.may_be_at_sri || has_key;
  const bool strict = row.sri_secuencial.has_value() || frozen;
  std::string candidate = row.date;
  if (!frozen) {
    auto chosen = TRY(parse_override_date(override_date, false));
    if (chosen) candidate = std::move(*chosen);
  }
  auto checked = check_emission_date(c, candidate,
                                     strict ? datetime::DateStrictness::Strict : datetime::DateStrictness::Lenient,
                                     time::now());
  if (!checked.ok()) return Error{annotate_date_error(checked.error().message, frozen, has_key)};
  return check;
}

}  // namespace mq::invoice
