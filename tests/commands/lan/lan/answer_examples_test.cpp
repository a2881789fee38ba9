// The answer examples as the built commands show them: a sale's payments in
// the detail, their numbers written by the one number rule in both forms,
// and a payment's correction state in both key orders.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/sales/sale_rows.hpp"
#include "commands/selling/sales/sale_views.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

class AnswerExamplesTest : public SaleFixture {
 protected:
  void add_amounts(const char* id, const char* amount, const char* change, const char* date) {
    exec(
        fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, "
                    "payment_method_id, montant, change_amount, created_at, updated_at) "
                    "VALUES ('{}', 'n1', 1, 7, '{}', {}, {}, {}, '{}', '{}')",
                    id, date, kCash, amount, change, date, date));
  }
};

// Whole values keep one fractional zero, the plain notation holds from 1e-5
// to below 1e16, the exponent form outside it (written as the outbox writes
// it: no sign before a positive exponent), and what is not finite is null;
// the value form writes the same numbers with its keys sorted.
TEST_F(AnswerExamplesTest, SalePaymentNumbersFollowTheNumberRuleInBothForms) {
  store_sale({.local_id = "n1", .grand_total = 40, .paid_amount = 40});
  struct Example {
    const char* id;
    const char* stored_amount;
    const char* stored_change;
    const char* date;
    const char* amount;  // as written
    const char* change;
  };
  const std::vector<Example> newest_first = {
      {"p-inf", "9e999", "0", "2025-03-01T14:06:00Z", "null", "0.0"},
      {"p-big", "1e16", "2.5e20", "2025-03-01T14:05:00Z", "1e16", "2.5e20"},
      {"p-edge", "9999999999999998", "0.00001", "2025-03-01T14:04:00Z", "9999999999999998.0", "0.00001"},
      {"p-tiny", "0.000001", "0.0000015", "2025-03-01T14:03:00Z", "1e-6", "1.5e-6"},
      {"p-half", "12.5", "0.5", "2025-03-01T14:02:00Z", "12.5", "0.5"},
      {"p-whole", "15", "250", "2025-03-01T14:01:00Z", "15.0", "250.0"},
  };
  for (const auto& e : newest_first) add_amounts(e.id, e.stored_amount, e.stored_change, e.date);

  const auto answer = call("get_sale_detail", {{"localId", "n1"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto guard = database().lock();
  const auto detail = sales::load_sale_detail(guard.conn(), "n1", kCompany);
  ASSERT_TRUE(detail.ok()) << detail.error().message;
  const std::string value = json::write_value(json::encode(*detail));
  for (const auto& e : newest_first) {
    SCOPED_TRACE(e.id);
    const std::string id = e.id, date = e.date, amount = e.amount, change = e.change;
    EXPECT_NE(answer.json.find(R"({"local_id":")" + id + R"(","date":")" + date +
                               R"(","payment_method_name":"Efectivo","bank_name":null,"montant":)" + amount +
                               R"(,"change_amount":)" + change + ","),
              std::string::npos)
        << answer.json;
    EXPECT_NE(value.find(R"({"bank_account_id":null,"bank_name":null,"change_amount":)" + change +
                         R"(,"correction":null,"date":")" + date + R"(","local_id":")" + id + R"(","montant":)" +
                         amount + ","),
              std::string::npos)
        << value;
  }
}

// The correction state of a payment: `edit`, `delete` and `note_only` in
// the record form, each refusal with its code and message; sorted at every
// depth in the value form.
TEST(AnswerExamplesOfPayments, CorrectionStateInBothForms) {
  sales::SaleDetailPayment payment;
  payment.local_id = "p1";
  payment.date = "2025-03-01T14:01:00Z";
  payment.payment_method_name = "Efectivo";
  payment.montant = 15;
  payment.correction = sales::PaymentCorrection{
      .edit = sales::PaymentCorrectionBlock{.code = "PAGO_EN_CAJA_CERRADA", .message = "La caja está cerrada"},
      .delete_ = std::nullopt,
      .note_only = true};
  const std::string text = json::encode_text(payment);
  EXPECT_NE(text.find(R"("correction":{"edit":{"code":"PAGO_EN_CAJA_CERRADA","message":"La caja está cerrada"},)"
                      R"("delete":null,"note_only":true}})"),
            std::string::npos)
      << text;
  const std::string value = json::write_value(json::encode(payment));
  EXPECT_NE(value.find(R"("correction":{"delete":null,"edit":{"code":"PAGO_EN_CAJA_CERRADA",)"
                       R"("message":"La caja está cerrada"},"note_only":true})"),
            std::string::npos)
      << value;
  const TempDir scratch;
  EXPECT_EQ(value, python_sorted_compact(scratch / "payment.json", text));
}

}  // namespace
}  // namespace mq::testing
