// Reads the box figures and the A4 box report share (not for other units).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/cash_register/operations.hpp"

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

// "Caja no encontrada" when there is no such box or its row cannot be read.
Result<ReportedBox> read_reported_box(db::Conn& c, std::string_view box_local_id);

// The box's period: up to its close, or up to `now` while it is open.
BoxPeriod reported_box_period(std::string_view box_local_id, const ReportedBox& box, const std::string& now);

// The declared closing amount less the expected cash, in cents. An amount
// beyond the cents range: "La diferencia de la caja no es un importe válido."
Result<double> box_close_difference(double closing_amount, double expected);

// The signed-in user's name from the session row; none when it cannot be read.
std::optional<std::string> report_session_user_name(db::Conn& c);

// The heading's display name: the commercial name as stored when it is not
// blank, else the heading's name.
std::string report_display_name(const CompanyReportHeader& header);

}  // namespace mq::cash_register
