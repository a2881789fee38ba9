// The fiscal state of a sale as the push reads it.
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "sync_outbox/fiscal_snapshot.hpp"

namespace mq::sync_outbox {
namespace {

class FiscalSnapshotTest : public testing::AppFixture {};

TEST_F(FiscalSnapshotTest, NullTextsAreEmptyAndTheCompanyFilters) {
  auto g = database().lock();
  // The INSERT leaves out doc_name and numero_autorizacion, which the snapshot must give as empty
  // strings, while sri_secuencial is stored as a number and read back as 42.
  ASSERT_TRUE(g.conn()
                  .exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                        "created_at, updated_at, sri_state, sri_secuencial, clave_acceso) VALUES "
                        "('v1', 1, 7, 2, 0, 10, 'd', 'd', 'd', 'AUTORIZADO', 42, '0103')")
                  .ok());
  // ?1 takes the sale's local id and ?2 the company, so the company filter under test lies in this
  // statement.
  const char* sql =
      "SELECT sri_state, doc_name, sri_secuencial, numero_autorizacion, fecha_autorizacion, infofactura, "
      "clave_acceso, COALESCE(receipt_type, '') AS receipt_type FROM sales WHERE local_id = ?1 AND empresa_id = ?2";
  const auto snapshot = read_fiscal_snapshot(g.conn(), sql, "v1", 1).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sri_state, "AUTORIZADO");
  EXPECT_EQ(snapshot->doc_name, "");
  EXPECT_EQ(snapshot->sri_secuencial, 42);
  EXPECT_EQ(snapshot->numero_autorizacion, "");
  EXPECT_EQ(snapshot->clave_acceso, "0103");
  // The same sale asked for company 2. value() unwraps a read that succeeded, and the empty
  // optional inside it says that no row matched; a missing sale is not an error.
  EXPECT_FALSE(read_fiscal_snapshot(g.conn(), sql, "v1", 2).value());
}

}  // namespace
}  // namespace mq::sync_outbox
