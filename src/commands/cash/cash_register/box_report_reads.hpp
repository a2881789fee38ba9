// Reads the box figures and the A4 box report share, and the lists of the
// A4 report (not for other units).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cash/cash_register/operations.hpp"

namespace mq::cash_register {

// The box row a report starts from, read whatever its status or deletion.
struct ReportedBox {
  double opening_amount = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::optional<std::int64_t> remote_id;
  std::int64_t owner = 0;
  std::optional<double> closing_amount;
};
constexpr auto json_record(const ReportedBox*) { return json::record_of<ReportedBox>("ReportedBox"); }

// "Caja no encontrada" when there is no such box or its row cannot be read.
Result<ReportedBox> read_reported_box(db::Conn& c, std::string_view box_local_id);

// The box's period: up to its close, or up to `now` while it is open.
BoxPeriod reported_box_period(std::string_view box_local_id, const ReportedBox& box, const std::string& now);

// The declared closing amount less the expected cash, in cents. An amount
// beyond the cents range: "La diferencia de la caja no es un importe válido."
Result<double> box_close_difference(double closing_amount, double expected);

// The name of the request's user: a terminal's session user, else this
// desktop's signed-in one; none without its row.
Result<std::optional<std::string>> report_user_name(const RequestCtx& ctx, db::Conn& c);

// A box report is for a signed-in user: nobody's request is refused with
// "Sin sesion activa".
Result<void> require_report_session(const RequestCtx& ctx, db::Conn& c);

// The heading's display name: the commercial name as stored when it is not
// blank, else the heading's name.
std::string report_display_name(const CompanyReportHeader& header);

// ---- the lists of the A4 report (box_report_lists.cpp) ----

// One payment line of the box as the A4 report lists it.
struct BoxReportPaymentRow {
  std::string date;
  std::string client_name;
  std::string transaction_number;
  std::string payment_method;
  std::string bank_name;
  double amount = 0;
  std::string notes;
};
constexpr auto json_record(const BoxReportPaymentRow*) {
  return json::record_of<BoxReportPaymentRow>("BoxReportPaymentRow");
}

// Per method, or per method and bank: a name, a second text (the method's
// payment type, or the bank) and the total, a sum of cents.
struct BoxReportTotal {
  std::string method_name;
  std::string detail;
  std::int64_t total_cents = 0;
};
constexpr auto json_record(const BoxReportTotal*) { return json::record_of<BoxReportTotal>("BoxReportTotal"); }

// The box's payments in the order they were recorded; the totals per method,
// by method name; the totals per method and bank of the payments with a bank,
// by method and bank name. A row that cannot be read is left out.
Result<std::vector<BoxReportPaymentRow>> read_box_report_payments(db::Conn& c, const BoxPeriod& p);
Result<std::vector<BoxReportTotal>> read_box_report_method_totals(db::Conn& c, const BoxPeriod& p);
Result<std::vector<BoxReportTotal>> read_box_report_bank_totals(db::Conn& c, const BoxPeriod& p);

// One cash movement as the A4 report lists it: the number is the prefix, "-"
// and the first eight characters of the local id that are not "-", in upper
// case.
struct BoxReportMovement {
  std::string created_at;
  std::string description;
  std::string transaction_number;
  double amount = 0;
};
// The box's movements of one type, oldest first; a row that cannot be read is
// left out.
Result<std::vector<BoxReportMovement>> load_box_movements_for_report(db::Conn& c, std::string_view box_local_id,
                                                                     std::string_view movement_type,
                                                                     std::string_view prefix);

}  // namespace mq::cash_register
