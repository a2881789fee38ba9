/*
 * Builds the data that the box report tests share, on top of the cash fixture. SetUp fixes the
 * clock, and each test then calls the seeding helpers it needs. The amounts are chosen so that
 * each total can be traced to its rows, and a few carry a third decimal to show where rounding to
 * cents happens.
 */
#include "commands/cash/cash_register/box_report_rows.hpp"

#include <fmt/format.h>

namespace mq::testing {

void BoxReportRows::SetUp() {
  CashFixture::SetUp();
  // The clock is set only on a fixture that was built whole.
  if (HasFatalFailure()) return;
  set_clock(kNow);
}

void BoxReportRows::seed_mixed_box() {
  insert_box("box-r", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 100.123, 77);
  add_method(901, "Efectivo", "efectivo");
  add_method(902, "Transferencia", "transferencia");
  add_method(903, "Tarjeta", "tarjeta");
  add_sale("s1", kUser, "2025-03-01T09:00:00+00:00", 50);
  add_sale("s2", kUser, "2025-03-01T10:00:00+00:00", 30.25);
  add_sale("s-other", 8, "2025-03-01T09:30:00+00:00", 999);
  add_sale("s-early", kUser, "2025-02-28T15:00:00+00:00", 40);
  add_payment({"p1", "s1", 901, 20.004, "box-r", "2025-03-01T09:00:00+00:00", kUser});
  add_payment({"p2", "s1", 902, 10, "box-r", "2025-03-01T09:05:00+00:00", kUser});
  // It has no box id, yet its 30.25 appears in the report's card sales.
  add_payment({"p3", "s2", 903, 30.25, nullptr, "2025-03-01T10:00:00+00:00", kUser});
  add_payment({"p4", "s-early", 901, 15, "box-r", "2025-03-01T11:00:00+00:00", kUser});
  add_payment({"p-other", "s-other", 901, 999, nullptr, "2025-03-01T09:30:00+00:00", 8});
  add_movement("m-in", "box-r", "ingreso", 25, "2025-03-01T09:10:00+00:00");
  add_movement("m-out", "box-r", "retiro", 5.5, "2025-03-01T09:20:00+00:00");
  add_expense("e1", 3, 901, nullptr, "box-r", "2025-03-01T09:30:00+00:00");
  add_purchase_payment("pp1", 2, 901, "box-r", "2025-03-01T09:40:00+00:00");
  add_return("r1", 1, "box-r", "2025-03-01T09:50:00+00:00", kUser);
  add_refund("rp1", "r1", 1, 901, "box-r", "2025-03-01T09:50:00+00:00");
  add_advance("a1", "deposit", 4, 901, "box-r", "2025-03-01T10:30:00+00:00");
}

void BoxReportRows::add_counts(const std::string& box) {
  // The row ids are made from the box id, so several boxes in one test can have counts.
  exec(fmt::format("INSERT INTO box_cash_counts (local_id, box_local_id, empresa_id, denomination, quantity, "
                   "subtotal, created_at) VALUES ('{0}-20', '{0}', 1, 20, 2, 40, 'x'), "
                   "('{0}-050', '{0}', 1, 0.5, 1, 0.5, 'x')",
                   box));
}

}  // namespace mq::testing
