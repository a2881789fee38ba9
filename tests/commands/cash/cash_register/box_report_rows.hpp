// The cash fixture with one box whose every figure is known by hand, for the
// box figures, the A4 box report and its PDF.
#pragma once

#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq::testing {

class BoxReportRows : public CashFixture {
 protected:
  void SetUp() override;

  // Box "box-r" of user 7 (cloud id 77), opened 2025-03-01T08:00:00Z with
  // 100.123 and still open. Its owner's sales: 50 at 09:00 and 30.25 at 10:00
  // (a sale of user 8 and one dated the day before are not its sales).
  // Payments: cash 20.004 and transfer 10 on the first sale, card 30.25
  // unstamped on the second, cash 15 on the earlier sale; movements: ingreso
  // 25, retiro 5.5; cash expense 3, purchase payment 2, return 1, advance
  // deposit 4. Methods 901 Efectivo, 902 Transferencia, 903 Tarjeta.
  void seed_mixed_box();
  // 2 x 20 and 1 x 0.5 counted for the box: 40.5.
  void add_counts(const std::string& box);
};

}  // namespace mq::testing
