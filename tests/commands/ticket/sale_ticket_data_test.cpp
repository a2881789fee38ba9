/*
 * Checks what load_sale_ticket_data returns for sale rows written straight into the database, and
 * what it writes back while loading. A sale that already has a usable number is only read; one
 * without gets a reference allocated from the counter in app_meta, which is then stored on the
 * sale. The tests therefore compare the counter and the sale row before and after a load, as well
 * as the returned data. Each fixture helper takes the database lock for its own call, so a test
 * closes the scope of its own guard before using one.
 */
#include <gtest/gtest.h>

#include "commands/ticket/ticket.hpp"
#include "core/db/database.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"
#include "support/sale_ticket_rows.hpp"

namespace mq::ticket {
namespace {

class SaleTicketDataTest : public testing::AppFixture {
 protected:
  void sql(const std::string& text) {
    auto guard = database().lock();
    testing::exec_or_fail(guard.conn(), text);
  }
  Result<SaleTicketData> load(const std::string& id) {
    auto guard = database().lock();
    return load_sale_ticket_data(guard, id);
  }
  // The scalar subquery inside COALESCE yields one row even when the key is missing, so a counter
  // that was never set reads as "" and a first allocation still shows as a change.
  std::string next_ref() {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COALESCE((SELECT value FROM app_meta WHERE key = 'next_sale_ref'), '')");
    (void)st->step();
    return st->text(0);
  }
};

TEST_F(SaleTicketDataTest, SaleNumberIsStoredOnce) {
  struct Case { const char* id; const char* doc_name; const char* remote_ref; bool allocates; const char* number; };
  // doc_name and remote_ref are SQL literals, quotes included, because they are spliced into the
  // INSERT. A blank doc_name falls through to remote_ref, giving "17", while '#17' does not count
  // as a stored number and gets a new reference. `number` is compared only where nothing is
  // allocated.
  const Case cases[] = {
      {"s-doc", "'001-001-000000123'", "'9'", false, "001-001-000000123"},
      {"s-ref", "'  '", "'17'", false, "17"},
      {"s-hash", "NULL", "'#17'", true, ""},
      {"s-blank", "NULL", "' '", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    {
      auto guard = database().lock();
      testing::insert_ticket_sale(guard.conn(), c.id, ", doc_name, remote_ref",
                                  std::string(", ") + c.doc_name + ", " + c.remote_ref);
    }
    const std::string before = next_ref();
    auto first = load(c.id);
    ASSERT_TRUE(first.ok()) << first.error().message;
    if (!c.allocates) {
      EXPECT_EQ(first->sale_number, c.number);
      EXPECT_EQ(next_ref(), before);
      continue;
    }
    EXPECT_NE(next_ref(), before);
    auto stored = [&] {
      auto guard = database().lock();
      auto st = guard.conn().prepare("SELECT remote_ref, updated_at FROM sales WHERE local_id = ?1");
      st->bind(1, c.id);
      (void)st->step();
      return std::pair{st->text(0), st->text(1)};
    }();
    EXPECT_EQ(stored.first, first->sale_number);
    EXPECT_NE(stored.second, "2026-03-05T15:30:00Z");
    const std::string after_first = next_ref();
    // The second load must find the reference the first one stored. If that were saved in a form
    // the loader rejects, as it rejects '#17', every load would use up another number.
    auto again = load(c.id);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->sale_number, first->sale_number);
    EXPECT_EQ(next_ref(), after_first);
  }
}

TEST_F(SaleTicketDataTest, FailedReferenceStoreKeepsNothing) {
  {
    auto guard = database().lock();
    testing::insert_ticket_sale(guard.conn(), "remote-sale-8812");
    testing::insert_ticket_sale(guard.conn(), "0b9e2f4a-1111-4222-8333-944445555666");
  }
  // The trigger aborts any UPDATE that sets remote_ref, so an allocated reference can never reach
  // the sale.
  sql("CREATE TRIGGER refuse_ref BEFORE UPDATE OF remote_ref ON sales BEGIN SELECT RAISE(ABORT, 'x'); END");
  const auto sales_before = testing::table_dump(database(), {"sales"});
  const auto meta_before = testing::table_dump(database(), {"app_meta"});
  auto remote = load("remote-sale-8812");
  auto uuid = load("0b9e2f4a-1111-4222-8333-944445555666");
  ASSERT_TRUE(remote.ok());
  ASSERT_TRUE(uuid.ok());
  // With no reference stored, the number comes from the local id: "remote-sale-8812" keeps its
  // tail as "#ORD-8812", and the UUID gives its first eight characters after a '#'.
  EXPECT_EQ(remote->sale_number, "#ORD-8812");
  EXPECT_EQ(uuid->sale_number, "#0b9e2f4a");
  EXPECT_EQ(testing::table_dump(database(), {"sales"}), sales_before);
  // An unchanged app_meta shows that the counter's step is undone together with the refused
  // update, so no number is lost.
  EXPECT_EQ(testing::table_dump(database(), {"app_meta"}), meta_before);
}

TEST_F(SaleTicketDataTest, HeaderLinesAndSettingsFollowTheStoredRows) {
  {
    auto guard = database().lock();
    auto& c = guard.conn();
    testing::insert_ticket_sale(c, "s1", ", receipt_type, clave_acceso, remote_ref",
                                ", 'Factu', '" + std::string(23, '0') + "2" + std::string(25, '0') + "', '5'");
    // The last argument holds the line's own id and its parent's: 11 hangs from 10, 12 from 99,
    // which no line has, and 13 from 11, which is itself a child.
    testing::insert_ticket_line(c, "s1", 1, "A", 1, 11.5, 15, "10, NULL");
    testing::insert_ticket_line(c, "s1", 2, " + Papas ", 1, 2, 0, "11, 10");
    testing::insert_ticket_line(c, "s1", 3, "+ Extra", 2, 3, 12.4, "12, 99");
    testing::insert_ticket_line(c, "s1", 4, "Nieto", 1, 1, 0, "13, 11");
    testing::exec_or_fail(c, "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
                             "updated_at) VALUES (1, 'sridata', '1790000000001', 'X', 1, 'x')");
    // With both snapshots empty, the decimals and the show flags checked below are the loader's
    // defaults.
    testing::exec_or_fail(c, "DELETE FROM pos_settings_snapshot WHERE 1");
    testing::exec_or_fail(c, "DELETE FROM settings_snapshot WHERE 1");
    testing::insert_ticket_sale(c, "s2", ", receipt_type, deleted_at", ", '01', 'x'");
    testing::insert_ticket_sale(c, "s3", ", receipt_type, clave_acceso, remote_ref", ", '01', '123', '6'");
    testing::insert_ticket_sale(c, "s4", ", receipt_type, remote_ref", ", 'factura', '7'");
  }
  auto d = load("s1");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_TRUE(d->is_invoice);
  EXPECT_EQ(d->environment, "PRODUCCION");
  ASSERT_EQ(d->lines.size(), 4u);
  EXPECT_EQ(d->lines[0].name, "A");
  EXPECT_FALSE(d->lines[0].is_child);
  // A child's name loses its leading plus and the spaces around it.
  EXPECT_EQ(d->lines[1].name, "Papas");
  EXPECT_TRUE(d->lines[1].is_child);
  EXPECT_EQ(d->lines[2].name, "+ Extra");  // its parent does not exist: top level, plus kept
  EXPECT_FALSE(d->lines[2].is_child);
  EXPECT_EQ(d->lines[3].name, "Nieto");    // its parent has a parent: top level
  EXPECT_FALSE(d->lines[3].is_child);
  ASSERT_EQ(d->taxes.size(), 2u);
  // Lines are grouped by whole rate in ascending order: 12.4 counts as 12, and the two lines at 0
  // add no entry.
  EXPECT_EQ(d->taxes[0].rate, 12);
  EXPECT_EQ(d->taxes[1].rate, 15);
  // The price includes the tax: 11.5 / 1.15 = 10, which leaves 1.5.
  EXPECT_NEAR(d->taxes[1].amount, 1.5, 1e-9);
  EXPECT_EQ(d->client_name, "CONSUMIDOR FINAL");
  EXPECT_EQ(d->client_dni, "9999999999999");
  EXPECT_EQ(d->decimals, 2);
  EXPECT_TRUE(d->mostrar_nombre_comercial && d->mostrar_ruc && d->mostrar_numero_venta && d->mostrar_metodos_pago &&
              d->show_customer && d->show_discount && d->show_address && d->show_phone);
  EXPECT_FALSE(d->show_email || d->show_seller || d->show_note || d->show_message || d->mostrar_logo || d->show_savings);
  EXPECT_EQ(d->date, "05/03/2026 10:30");

  auto deleted = load("s2");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message, "Venta no encontrada");
  // An unknown id answers the same as a deleted sale.
  EXPECT_EQ(load("nada").error().message, "Venta no encontrada");
  EXPECT_EQ(load("s3")->environment, "PRUEBAS");
  // s1's 'Factu' is an invoice but 'factura' is not, so a looser match on receipt_type would break
  // this.
  EXPECT_FALSE(load("s4")->is_invoice);

  // This comes last because s1 can no longer be loaded once the column has another name.
  sql("ALTER TABLE sale_details RENAME COLUMN tax_percent TO tax_pct");
  auto broken = load("s1");
  ASSERT_FALSE(broken.ok());
  // Prepared before the change, the cached statement fails when it runs.
  const auto& message = broken.error().message;
  EXPECT_TRUE(message.rfind("Error preparando detalle: ", 0) == 0 || message.rfind("Error consultando detalle: ", 0) == 0)
      << message;
  // The engine's own text has to survive behind the prefix, since it is what names the missing
  // column.
  EXPECT_NE(message.find("tax_percent"), std::string::npos);
}

}  // namespace
}  // namespace mq::ticket
