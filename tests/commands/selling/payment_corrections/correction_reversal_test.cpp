// Payment corrections after the cloud's answer: which refusals undo them and
// the removal of their journal backup.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "db/db_test_support.hpp"

namespace mq::payment_corrections {
namespace {

TEST(PaymentCorrectionRejection, OnlyCorrectionsWithTheirCodes) {
  struct Case { const char* type; const char* code; bool undone; };
  const Case cases[] = {
      {"payment.updated", "PAYMENT_STALE", true},
      {"payment.deleted", "SALE_PLATFORM_COLLECTION_REQUIRES_WEB", true},
      {"payment.deleted", "FORBIDDEN", true},
      {"payment.updated", "PAYMENT_AMOUNT_EXCEEDS_BALANCE", true},
      {"payment.updated", "payment_stale", false},
      {"payment.updated", "PAYMENT_STALE ", false},
      {"payment.updated", "INVALID_PAYLOAD", false},
      {"payment.created", "PAYMENT_STALE", false},
      {"sale.cancelled", "FORBIDDEN", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_payment_correction_rejection(c.type, c.code), c.undone) << c.type << " " << c.code;
  }
}

TEST(PaymentCorrectionRestore, ClearsOnlyThatPaymentOfThatCompany) {
  testing::MigratedDbFile file;
  auto g = file.lock();
  testing::exec(g.conn(),
                "INSERT INTO payment_correction_restore (payment_local_id, empresa_id, pagos_json, created_at) VALUES "
                "('p1', 1, '[]', 't'), ('p2', 1, '[]', 't'), ('p3', 2, '[]', 't')");
  ASSERT_TRUE(clear_payment_correction_restore(g.conn(), 1, "p1").ok());
  ASSERT_TRUE(clear_payment_correction_restore(g.conn(), 2, "p2").ok());
  EXPECT_EQ(testing::rows(g.conn(), "SELECT payment_local_id FROM payment_correction_restore ORDER BY 1"),
            (std::vector<std::string>{"p2", "p3"}));

  testing::exec(g.conn(), "CREATE TEMP TRIGGER keep_restore BEFORE DELETE ON payment_correction_restore "
                          "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
  const auto refused = clear_payment_correction_restore(g.conn(), 1, "p2");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "No se pudo limpiar el respaldo del asiento del abono: bloqueado");
}

}  // namespace
}  // namespace mq::payment_corrections
