// A signed-in company with its issuers, for the tests of the invoice unit's
// operations; the clock is fixed and put back after each test.
#pragma once

#include <string>

#include "support/fiscal_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {

class InvoiceFixture : public FiscalFixture {
 protected:
  void SetUp() override {
    FiscalFixture::SetUp();
    if (HasFatalFailure()) return;
    add_company_issuers();
    fix_clock("2026-03-10T15:00:00Z");
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    FiscalFixture::TearDown();
  }
  void fix_clock(const std::string& rfc3339) { time::for_test_set_now(*time::parse_rfc3339(rfc3339)); }
  std::string attempt_marker(const std::string& local_id) {
    return meta("fiscal_invoice_attempt:1:" + local_id);
  }
};

}  // namespace mq::testing
