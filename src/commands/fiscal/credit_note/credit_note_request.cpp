// The request of a credit-note emission: the return, the invoice it modifies,
// its lines and its number as the cloud e-invoicing service reads them. In
// the cloud's numbering mode the cloud numbers a note that has no number;
// otherwise this desktop numbers it from the credit-note counter of the
// sale's series.
#include <fmt/format.h>

#include <cmath>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/fiscal/credit_note/note_emission.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/records.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"
#include "sri_lines/sri_details/sale_detail_rows.hpp"
#include "sri_lines/sri_details/sri_details.hpp"
#include "sri_lines/top_down/top_down.hpp"

namespace mq::credit_note {

namespace {

// Code and name come from the sale's line the return line names, else from
// the product, as on the invoice.
constexpr std::string_view kCreditNoteLinesSql =
    "SELECT COALESCE(NULLIF(TRIM(sd.product_code), ''), NULLIF(TRIM(p.code), ''), '') AS code,\n"
    "       COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), 'Producto') AS name,\n"
    "       srd.quantity AS quantity, srd.total AS total, srd.tax_net AS rate\n"
    "FROM sale_return_details_local srd\n"
    "LEFT JOIN sale_details sd ON sd.local_id = srd.sale_detail_local_id\n"
    "LEFT JOIN products_local p ON p.rowid = COALESCE(\n"
    "    (SELECT p2.rowid FROM products_local p2 WHERE p2.remote_id = COALESCE(sd.product_id, srd.product_id)),\n"
    "    (SELECT p3.rowid FROM products_local p3\n"
    "     WHERE p3.local_id = CAST(COALESCE(sd.product_id, srd.product_id) AS TEXT) ORDER BY p3.rowid LIMIT 1))\n"
    "WHERE srd.sale_return_local_id = ?1\n"
    "ORDER BY srd.rowid";

// A return line's columns by name; a number that is not one (text, NULL)
// reads as none, for the error to name it.
struct NoteLineColumns {
  // Code and name are plain strings because the query's COALESCE never yields NULL for them; the
  // three numbers are optional because their columns are read raw.
  std::string code;
  std::string name;
  std::optional<double> quantity;
  std::optional<double> total;
  std::optional<double> rate;
};
constexpr auto json_record(const NoteLineColumns*) {
  using R = NoteLineColumns;
  // Only the numbers are lenient. A bad one survives the read as none, so that
  // build_credit_note_details can refuse it with a message that says which value is wrong.
  return json::record_of<R>("NoteLineColumns", json::member<&R::quantity>().as_lenient(),
                            json::member<&R::total>().as_lenient(), json::member<&R::rate>().as_lenient());
}

// Turns a missing number into an error, with wording that places the line in a return.
Result<double> note_line_number(const std::optional<double>& value, std::string_view what) {
  return sri_lines::detail_line_number(value, what, "la devolución");
}

// Leading zeros count: "001" passes, while "1", "0011" and "0A1" do not.
bool is_three_digits(std::string_view code) {
  return code.size() == 3 && code.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The aliases in the query of read_credit_note_row match the field names of CreditNoteRow, so a
// renamed field needs its alias renamed too.
constexpr auto json_record(const CreditNoteRow*) { return json::record_of<CreditNoteRow>("CreditNoteRow"); }

// The company is resolved first and bound into the query. A return of another company, a deleted
// return and a return whose sale is deleted or belongs to another company therefore all end as the
// same NotFound error.
Result<CreditNoteRow> read_credit_note_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto st = c.prepare(
      "SELECT d.local_id AS local_id, d.date AS date, d.sri_state AS sri_state, d.doc_mod_kind AS doc_mod_kind, "
      "d.grand_total AS grand_total, d.sri_secuencial AS sri_secuencial, COALESCE(d.doc_name, '') AS doc_name, "
      "COALESCE(d.clave_acceso, '') AS clave_acceso, d.sri_emission_env AS sri_emission_env, "
      "s.local_id AS sale_local_id, s.date AS sale_date, s.receipt_type AS sale_receipt_type, "
      "COALESCE(s.sri_state, '') AS sale_sri_state, COALESCE(s.doc_name, '') AS sale_doc_name, "
      "s.client_id AS client_id, s.client_local_id AS client_local_id, s.rucadicional_id AS rucadicional_id, "
      "s.establecimiento_code AS establecimiento_code, s.pto_emision_code AS pto_emision_code, "
      "s.dir_establecimiento AS dir_establecimiento "
      "FROM sale_returns_local d JOIN sales s ON s.local_id = d.sale_local_id AND s.empresa_id = d.empresa_id "
      "AND s.deleted_at IS NULL WHERE d.local_id = ?1 AND d.empresa_id = ?2 AND d.deleted_at IS NULL");
  if (!st.ok()) return db::db_error("Error leyendo la devolución", st.error());
  st->bind(1, local_id).bind(2, empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo la devolución", row.error());
  if (!*row) return Error{"Devolución no encontrada.", ErrorKind::NotFound};
  auto note = db::read_current_record<CreditNoteRow, db::ColumnKinds::Converted>(*st);
  if (!note.ok()) return db::db_error("Error leyendo la devolución", note.error());
  return std::move(note).value();
}

// Trusts the stored number only when the document name agrees with it. With sri_secuencial 45,
// "001-002-000000045" gives the series 001 and 002; "001-002-000000046", "1-002-45" and "001-002"
// give none, and the note then counts as unnumbered.
std::optional<NoteSeries> numbered_note_series(const CreditNoteRow& note) {
  if (!note.sri_secuencial) return std::nullopt;
  const std::string_view name = note.doc_name;
  const auto first = name.find('-');
  // Without a first hyphen, second takes npos as well, so the one check below covers a name with
  // no hyphen and a name with a single one.
  const auto second = first == std::string_view::npos ? first : name.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view establecimiento = name.substr(0, first);
  const std::string_view pto_emision = name.substr(first + 1, second - first - 1);
  // Takes everything after the second hyphen, so a third hyphen ends up here and fails the digit
  // check.
  const std::string_view number = name.substr(second + 1);
  if (!is_three_digits(establecimiento) || !is_three_digits(pto_emision)) return std::nullopt;
  // Eighteen digits always fit in 64 bits, and digits alone leave no sign or blank. Both checks
  // must stay ahead of std::stoll, which throws on empty or overflowing text.
  if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // Compared as numbers, so the zero padding of the document name does not matter.
  if (std::stoll(std::string(number)) != *note.sri_secuencial) return std::nullopt;
  return NoteSeries{std::string(establecimiento), std::string(pto_emision)};
}

// Works in two passes: the first derives each line's base and provisional IVA, the second adds the
// details once the IVA has been apportioned over all the lines. The apportionment needs the
// complete list, so the passes cannot be merged.
Result<invoice::InvoiceDetails> build_credit_note_details(db::Conn& c, std::string_view local_id,
                                                          double grand_total) {
  auto st = c.prepare(kCreditNoteLinesSql);
  if (!st.ok()) return db::db_error("Error leyendo los detalles de la devolución", st.error());
  st->bind(1, local_id);
  auto rows = db::read_remaining_records<NoteLineColumns>(*st);
  if (!rows.ok()) return db::db_error("Error leyendo los detalles de la devolución", rows.error());
  std::vector<sri_lines::SriDetailLine> lines;
  std::vector<sri_lines::TaxLine> tax_lines;
  for (auto& row : *rows) {
    sri_lines::SriDetailLine line;
    line.code = std::move(row.code);
    line.name = std::move(row.name);
    line.quantity = TRY(note_line_number(row.quantity, "la cantidad"));
    // Rounded before the base is derived, so that base and IVA are both parts of the same amount
    // in whole cents.
    const double total = money::round_money(TRY(note_line_number(row.total, "el total")));
    line.rate = TRY(note_line_number(row.rate, "la tarifa"));
    // Must come before the division below, which relies on an accepted rate.
    TRY(sri_lines::require_sri_rate(line.rate));
    // The line's total includes its IVA: the base comes out of it at the line's rate.
    line.base = money::round_money(total / (1 + line.rate / 100));
    // The IVA is what is left of the total, not base times rate, so the two add up to the line's
    // total again. The subtraction is done in cents; plain doubles serve only when sum_cents gives
    // no result.
    const auto tax = money::sum_cents({total, -line.base});
    tax_lines.push_back({line.base, line.rate, tax ? money::from_cents(*tax) : total - line.base});
    lines.push_back(std::move(line));
  }
  // The result is read by index below, so tax_lines must keep the order and length of lines. These
  // amounts, not the provisional ones, become the IVA of the details.
  const std::vector<double> taxes = TRY(sri_lines::compute_top_down_taxes(tax_lines, grand_total));
  invoice::InvoiceDetails details;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].tax = taxes[i];
    TRY(sri_lines::add_sri_detail(details, lines[i]));
  }
  if (details.detalles.empty()) return Error{"La devolución no tiene detalles."};
  return details;
}

namespace {

// Where the note is numbered: the number it already has, else in cloud mode
// the cloud's, else the emission point and a number reserved here.
struct CreditNoteSeries {
  // Both codes stay empty for an unnumbered note in cloud mode.
  std::string establecimiento;
  std::string pto_emision;
  // Filled only outside cloud mode, from the resolved emission point.
  std::string dir_establecimiento;
  // None only in cloud mode, where it makes the request ask for a number.
  std::optional<std::int64_t> secuencial;
};

// Three outcomes: a numbered note keeps its number in either mode; an unnumbered one in cloud mode
// returns with no number and no codes; an unnumbered one in local mode gets an emission point and
// a freshly reserved number. Only the last one uses up a number.
Result<CreditNoteSeries> credit_note_series(const RequestCtx& ctx, db::Guard& g, const CreditNoteRow& note,
                                            bool cloud_mode, std::string_view attempt_at) {
  db::Conn& c = g.conn();
  const std::optional<NoteSeries> kept = numbered_note_series(note);
  CreditNoteSeries s;
  // A stored number whose document name does not match is dropped here, and the note is handled as
  // if it had none.
  s.secuencial = kept ? note.sri_secuencial : std::nullopt;
  if (kept) {
    s.establecimiento = kept->establecimiento;
    s.pto_emision = kept->pto_emision;
  }
  if (!cloud_mode) {
    // A kept series takes the place of the sale's own codes, so a numbered note is resolved at the
    // point it was numbered for, even when the sale carries other codes.
    const auto point = TRY(fiscal_routing::resolve_emission_point(
        c, note.rucadicional_id, kept ? std::optional<std::string>(s.establecimiento) : note.establecimiento_code,
        kept ? std::optional<std::string>(s.pto_emision) : note.pto_emision_code, note.dir_establecimiento));
    s.establecimiento = point.establecimiento;
    s.pto_emision = point.pto_emision;
    s.dir_establecimiento = point.dir_establecimiento;
    // Skipped for a kept number, so repeating the emission of a numbered note does not consume
    // another one.
    if (!s.secuencial) {
      // The counter is looked up with the codes the emission point resolved to, not with those of
      // the sale, so the number belongs to the series that is sent.
      const auto series =
          TRY(fe_numbering::resolve_document_issuer(c, note.rucadicional_id, s.establecimiento, s.pto_emision));
      s.secuencial = TRY(fe_numbering::reserve_fiscal_sequential(ctx, g, fe_numbering::FiscalDocument::CreditNote,
                                                                 series, note.local_id, attempt_at));
    }
  }
  return s;
}

// Holds references only, so everything it names must outlive the call. It is built as a temporary
// for a single credit_note_body call.
struct CreditNoteBodyParts {
  const CreditNoteRow& note;
  const invoice::InvoiceDetails& details;
  const invoice::IssuerProfile& issuer;
  const CreditNoteSeries& series;
  bool cloud_mode;
  const clients::BuyerIdentity& buyer;
  const std::string& device_id;
};

// Assembles the JSON without writing any number itself: the series is settled before it is called.
// A date that cannot be formatted or an invalid total ends it with an error.
Result<json::Json> credit_note_body(db::Conn& c, const CreditNoteBodyParts& p, std::string_view emission_date) {
  const CreditNoteRow& note = p.note;
  json::Json body = json::Json::object();
  body["ambiente"] = p.issuer.ambiente;
  if (p.cloud_mode) {
    // True only for a note without a number. The local mode leaves this member out and sends the
    // issuer's members instead.
    body["assign_sequential"] = !p.series.secuencial;
  } else {
    invoice::add_issuer_members(body, p.issuer);
  }
  body["cod_doc_modificado"] = "01";
  body["comprador"] = json::encode(p.buyer);
  body["detalles"] = json::Json(p.details.detalles);
  body["device_id"] = p.device_id;
  body["dir_establecimiento"] = p.series.dir_establecimiento;
  body["establecimiento"] = p.series.establecimiento;
  body["fecha_emision"] = TRY(datetime::format_sri_date(c, emission_date));
  body["fecha_emision_doc_sustento"] = TRY(datetime::format_sri_date(c, note.sale_date));
  body["motivo"] = "DEVOLUCION DE MERCADERIA";
  body["num_doc_modificado"] = note.sale_doc_name;
  body["pto_emision"] = p.series.pto_emision;
  body["return_local_id"] = note.local_id;
  body["ruc_adicional_id"] = note.rucadicional_id ? json::Json(*note.rucadicional_id) : json::Json(nullptr);
  body["sale_local_id"] = note.sale_local_id;
  // Sent as text without padding, so 45 becomes "45"; null goes together with assign_sequential
  // true.
  body["secuencial"] = p.series.secuencial ? json::Json(std::to_string(*p.series.secuencial)) : json::Json(nullptr);
  body["total_con_impuestos"] = invoice::collect_tax_totals(p.details.tax_groups);
  json::Json totales = json::Json::object();
  // An amount that has no value in cents is refused rather than sent.
  const auto total_cents = money::to_cents(note.grand_total);
  if (!total_cents) return Error{"El total de la devolución no es un importe válido."};
  // The base is the sum gathered in cents while the details were added, whereas valor_modificacion
  // is the return's stored total, the same figure the IVA was apportioned against.
  totales["total_sin_impuestos"] = money::from_cents(p.details.base_cents);
  totales["valor_modificacion"] = money::from_cents(*total_cents);
  body["totales"] = std::move(totales);
  return body;
}

}  // namespace

// The order matters: the token, the device id and the mode are read before credit_note_series, the
// step that may reserve a number. The note is const, so a number reserved here appears in the
// series and the request, not in the caller's row.
Result<invoice::InvoiceSignRequest> build_credit_note_request(const RequestCtx& ctx, db::Guard& g,
                                                              const CreditNoteRow& note,
                                                              const invoice::InvoiceDetails& details,
                                                              const invoice::IssuerProfile& issuer,
                                                              std::string_view emission_date,
                                                              std::string_view attempt_at) {
  db::Conn& c = g.conn();
  // Without a token nothing can leave: no number is taken for nothing.
  const auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) {
    return Error{
        "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet e inténtalo "
        "de nuevo."};
  }
  const std::string device_id = TRY(cloud::current_device_id(c));
  // Only the exact text "cloud" selects the cloud's numbering; with any other value the number is
  // reserved locally.
  const bool cloud_mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  const CreditNoteSeries series = TRY(credit_note_series(ctx, g, note, cloud_mode, attempt_at));

  const clients::BuyerIdentity buyer =
      TRY(clients::load_client_identity(c, note.client_id, note.client_local_id, std::nullopt));

  invoice::InvoiceSignRequest request;
  // An unnumbered note in cloud mode passes no number and empty codes here.
  request.doc_name = invoice::format_doc_name(series.secuencial, series.establecimiento, series.pto_emision);
  request.token = *token;
  request.body = TRY(credit_note_body(
      c, CreditNoteBodyParts{note, details, issuer, series, cloud_mode, buyer, device_id}, emission_date));

  // Trailing slashes are stripped because the path appended below starts with its own.
  std::string base = TRY(cloud::resolve_cloud_base_url(c));
  while (!base.empty() && base.back() == '/') base.pop_back();
  request.url = base + "/invoice/sign-credit-note";
  return request;
}

}  // namespace mq::credit_note
