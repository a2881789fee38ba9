// The request of an invoice emission inside the unit: the sale row it is
// built from, its detail lines, its number and the request itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/records.hpp"

namespace mq::invoice {

// ---- The detail lines -----------------------------------------------------

// One detail per line of the sale, with its IVA from the top-down
// apportionment against `grand_total`. A line whose product matches two
// catalogue rows takes one (the remote id's first): a tax document never
// repeats a line. Refused: an unreadable line, a rate without an SRI code,
// an apportionment that does not fit, no line. Reads only.
Result<InvoiceDetails> build_invoice_details(db::Conn& c, std::string_view local_id, double grand_total);

// ---- The request ----------------------------------------------------------

// The sale row the emission reads (NULL texts of `doc_name`, `clave_acceso`
// read as "", a NULL mode as "ruc_selector").
struct InvoiceSaleRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> receipt_type;
  double grand_total = 0;
  std::int64_t client_id = 0;
  std::string sri_state;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::string doc_name;
  std::optional<std::int64_t> warehouse_id;
  std::string invoice_emission_mode;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
  std::string clave_acceso;
};

// The live sale of the caller's company; "Venta no encontrada." for a
// missing sale or any failed read.
Result<InvoiceSaleRow> read_invoice_sale_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

// The RIMPE regime labels; another regime trimmed as stored; none when blank.
std::optional<std::string> sri_regimen_label(const std::optional<std::string>& tipo_sri);

// The sale's number: the one it holds, else the series' next, reserved and
// written to the sale (it stays there whatever happens to the attempt).
Result<std::int64_t> prepare_invoice_numbering(const RequestCtx& ctx, db::Guard& g,
                                               std::optional<std::int64_t> sri_secuencial,
                                               std::optional<std::int64_t> rucadicional_id,
                                               std::string_view establecimiento, std::string_view pto_emision,
                                               std::string_view local_id, std::string_view attempt_at);

// The request of one attempt. Writes only the number a local series reserves
// (and a missing device id). Refused: the series, the numbering, the
// payments, the buyer, a final consumer above $50.00, no usable token.
Result<InvoiceSignRequest> build_invoice_sign_request(const RequestCtx& ctx, db::Guard& g, const InvoiceSaleRow& sale,
                                                      const InvoiceDetails& details, std::string_view emission_date,
                                                      std::string_view attempt_at);

}  // namespace mq::invoice
