// The stages of one credit-note emission inside the unit: the return and its
// sale as the emission reads them, the note's lines and its request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/records.hpp"

namespace mq::db {
class Guard;
}

namespace mq::credit_note {

// The live return of the caller's company with its live sale (NULL texts of
// `doc_name` and `clave_acceso` read as "").
struct CreditNoteRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> sri_state;
  std::string doc_mod_kind;
  double grand_total = 0;
  std::optional<std::int64_t> sri_secuencial;
  std::string doc_name;
  std::string clave_acceso;
  std::optional<std::int64_t> sri_emission_env;
  std::string sale_local_id;
  std::string sale_date;
  std::optional<std::string> sale_receipt_type;
  std::string sale_sri_state;
  std::string sale_doc_name;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
};

// "Devolución no encontrada." for a missing return or sale; a database
// failure with its context.
Result<CreditNoteRow> read_credit_note_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

// The series a numbered note keeps: the codes of its document number, which
// must be three digits each and end in the note's own number; none when
// they do not.
struct NoteSeries {
  std::string establecimiento;
  std::string pto_emision;
};
std::optional<NoteSeries> numbered_note_series(const CreditNoteRow& note);

// One detail per line of the return: its base taken out of the line's
// total at the line's rate, its IVA from the top-down apportionment against
// the return's total, code and name from the sale's line. Refused: an
// unreadable line, a rate without an SRI code, an apportionment that does
// not fit, no line. Reads only.
Result<invoice::InvoiceDetails> build_credit_note_details(db::Conn& c, std::string_view local_id,
                                                          double grand_total);

// The request of one attempt. Writes only the number a local series reserves
// (with the note's document number) and a missing device id.
Result<invoice::InvoiceSignRequest> build_credit_note_request(const RequestCtx& ctx, db::Guard& g,
                                                              const CreditNoteRow& note,
                                                              const invoice::InvoiceDetails& details,
                                                              const invoice::IssuerProfile& issuer,
                                                              std::string_view emission_date,
                                                              std::string_view attempt_at);

}  // namespace mq::credit_note
