// The small pieces other units take from the sale code: the wrapped and fixed
// wordings, the JSON member and text readers, the event count, the fiscal
// snapshot and the PedidosYa platform test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sales/sale_helpers.hpp"
#include "commands/sales/sale_payment.hpp"
#include "support/app_fixture.hpp"

namespace mq::sales {
namespace {

// Calls small sale helpers with fixed inputs and pins their exact results. The first two tests
// need no fixture: they cover error wrappers, checks that turn a missing value into an error, and
// readers that turn unusable input into an empty optional. The last test inserts one sale into the
// fixture's database and reads it back through a query the test supplies. Each test builds its own
// data, so they can run in any order.
TEST(SaleHelpers, WordingsKeepTheLowerErrorAfterThem) {
  // The kind is checked along with the text: a wrapper puts its sentence in front of the message
  // but must pass Busy on, so callers can still tell a locked database from other failures.
  const Error cause{"database is locked", ErrorKind::Busy};
  struct Case {
    Error (*wrap)(const Error&);
    const char* expect;
  };
  const Case cases[] = {
      {fiscal_review_identity_error, "No se pudo confirmar identidad de la revisión fiscal: database is locked"},
      {local_ack_error, "No se pudo aplicar el ACK local: database is locked"},
      {sync_rejection_save_error, "No se pudo guardar el rechazo de sync: database is locked"},
      {payment_sale_confirm_error, "No se pudo confirmar la venta del abono: database is locked"},
      {unreadable_event_error, "Evento local ilegible: database is locked"},
      {plain_error, "Error: database is locked"},
      {event_query_error, "Error consultando eventos: database is locked"},
      {http_client_build_error, "Error creando cliente HTTP: database is locked"},
  };
  for (const auto& c : cases) {
    const Error e = c.wrap(cause);
    EXPECT_EQ(e.message, c.expect);
    EXPECT_EQ(e.kind, ErrorKind::Busy);
  }
  // An absent value becomes an error with a fixed wording, and a present one comes back unchanged.
  EXPECT_EQ(require_event_device_id(std::nullopt).error().message,
            "La outbox no conserva la identidad de su equipo; se mantiene pendiente.");
  EXPECT_EQ(*require_event_device_id("dev-1"), "dev-1");
  EXPECT_EQ(require_cloud_session_for_download(std::nullopt).error().message,
            "No hay sesión activa en la nube. Conecte la estación para descargar.");
  EXPECT_EQ(*require_cloud_session_for_download("tok"), "tok");
  EXPECT_EQ(sale_not_found_for_pdf().message, "Venta no encontrada");
}

TEST(SaleHelpers, ValueReaders) {
  struct IdCase {
    const char* json;
    std::optional<std::int64_t> category;
  };
  // Only a JSON integer that fits 64 signed bits counts. Text "12" and 12.0 are not converted, and
  // 9223372036854775808, one above the largest value, reads as absent instead of wrapping to a
  // negative id.
  const IdCase ids[] = {
      {R"({"local_category_id":12})", 12},
      {R"({"local_category_id":-3})", -3},
      {R"({"local_category_id":"12"})", std::nullopt},
      {R"({"local_category_id":12.0})", std::nullopt},
      {R"({"local_category_id":9223372036854775808})", std::nullopt},
      {R"({"local_category_id":9223372036854775807})", 9223372036854775807},
      {R"([12])", std::nullopt},
      {R"({"local_brand_id":12})", std::nullopt},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(payload_local_category_id(json::Json::parse(c.json)), c.category);
  }
  EXPECT_EQ(payload_local_brand_id(json::Json::parse(R"({"local_brand_id":7})")), 7);

  // Blank text stays present here as an empty string, whereas annulment_reason_text below treats
  // blank as no reason at all. That one also keeps the leading space of a real reason, so the two
  // are not interchangeable.
  EXPECT_EQ(trimmed_text_opt(std::string("   ")), "");
  EXPECT_EQ(trimmed_text_opt(std::string(" a b ")), "a b");
  EXPECT_EQ(trimmed_text_opt(std::nullopt), std::nullopt);
  EXPECT_EQ(annulment_reason_text(std::string("   ")), std::nullopt);
  EXPECT_EQ(annulment_reason_text(std::string(" error de precio")), " error de precio");
  EXPECT_EQ(annulment_reason_text(std::nullopt), std::nullopt);

  // Types must match exactly: the fourth has a trailing space and is not counted, which leaves the
  // first and the last, so 2.
  std::vector<OutboxRow> rows(5);
  const char* types[] = {"sale.created", "sale.cancelled", "sale.sri_updated", "sale.created ", "sale.created"};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].type = types[i];
  EXPECT_EQ(count_sale_created_events(rows), 2u);

  // Outer whitespace and letter case are ignored, but an inner space or an extra letter makes it
  // another platform.
  for (const char* yes : {"PedidosYa", "  pedidosya\t", "PEDIDOSYA"}) EXPECT_TRUE(is_pedidosya_platform(yes)) << yes;
  for (const char* no : {"pedidos ya", "pedidosyaa", "", "rappi"}) EXPECT_FALSE(is_pedidosya_platform(no)) << no;
}

class FiscalSnapshotTest : public testing::AppFixture {};

TEST_F(FiscalSnapshotTest, NullTextsAreEmptyAndTheCompanyFilters) {
  // The guard stays alive to the end of the test because the insert and both reads use its
  // connection.
  auto g = database().lock();
  ASSERT_TRUE(g.conn()
                  .exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                        "created_at, updated_at, sri_state, sri_secuencial, clave_acceso) VALUES "
                        "('v1', 1, 7, 2, 0, 10, 'd', 'd', 'd', 'AUTORIZADO', 42, '0103')")
                  .ok());
  // Only receipt_type is coalesced in the query. doc_name and numero_autorizacion are not set by
  // the insert, so their empty texts below have to come from the reader.
  const char* sql =
      "SELECT sri_state, doc_name, sri_secuencial, numero_autorizacion, fecha_autorizacion, infofactura, "
      "clave_acceso, COALESCE(receipt_type, '') FROM sales WHERE local_id = ?1 AND empresa_id = ?2";
  // The outer value() unwraps the query's outcome and leaves an optional row, which must be
  // checked before its fields are read.
  const auto snapshot = read_fiscal_snapshot(g.conn(), sql, "v1", 1).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sri_state, "AUTORIZADO");
  EXPECT_EQ(snapshot->doc_name, "");
  EXPECT_EQ(snapshot->sri_secuencial, 42);
  EXPECT_EQ(snapshot->numero_autorizacion, "");
  EXPECT_EQ(snapshot->clave_acceso, "0103");
  // The same sale under company 2 matches no row, and that is a successful read with an empty
  // optional, not an error.
  EXPECT_FALSE(read_fiscal_snapshot(g.conn(), sql, "v1", 2).value());
}

}  // namespace
}  // namespace mq::sales
