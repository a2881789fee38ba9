// The shared single-statement queries: what each reads, how a missing row
// and a NULL where a value is required come back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "db/queries/catalogue_queries.hpp"
#include "db/queries/company_queries.hpp"
#include "db/queries/meta_queries.hpp"
#include "db/queries/sale_queries.hpp"
#include "db/queries/schema_queries.hpp"
#include "db/queries/session_queries.hpp"
#include "support/failing_statement.hpp"

namespace mq::db {
namespace {

// The text that comes with ErrorKind::NotFound when a query that needs a row finds none.
constexpr const char* kNoRows = "el registro no existe";

// The order of the members matters: m_guard is made from m_file, so m_file must be declared first.
// Destruction runs the other way round, and the guard is gone before the file it came from.
class QueriesTest : public ::testing::Test {
 protected:
  void sql(const std::string& text) { testing::exec(m_guard.conn(), text); }
  Conn& c() { return m_guard.conn(); }
  testing::MigratedDbFile m_file;
  Guard m_guard = m_file.lock();
};

// Works for a Result of any value type. The fatal assertion leaves only this helper, which is
// enough to keep error() from being called on a good result; the calling test goes on.
template <class T>
void expect_error(const Result<T>& r, const std::string& text, ErrorKind kind) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, text);
  EXPECT_EQ(r.error().kind, kind);
}

TEST_F(QueriesTest, SettingsAreReadWrittenAndRemoved) {
  // A key that was never written is an error of kind NotFound, not an empty text.
  expect_error(get_meta_value(c(), "never_written"), kNoRows, ErrorKind::NotFound);
  ASSERT_TRUE(set_meta_value(c(), "orders_pull_scope", "w:3", "2026-01-01T00:00:00Z").ok());
  EXPECT_EQ(*get_meta_value(c(), "orders_pull_scope"), "w:3");
  EXPECT_EQ(*read_orders_pull_scope(c()), "w:3");
  // The form without a time replaces the value already stored under the key, as the next read
  // shows.
  ASSERT_TRUE(set_meta_value(c(), "orders_pull_scope", "w:4").ok());
  EXPECT_EQ(*read_orders_pull_scope(c()), "w:4");
  // The test writes neither of these two settings: the base URL has a value all the same, while
  // the sync strategy has no row and fails.
  EXPECT_EQ(*read_cloud_base_url(c()), "https://app.merquelia.com/api/desktop-sync/v1");
  expect_error(read_desktop_sync_strategy(c()), kNoRows, ErrorKind::NotFound);
  // The result is the number of rows removed, so deleting a key that is already gone gives 0 and
  // no error.
  EXPECT_EQ(*delete_app_meta_key(c(), "orders_pull_scope"), 1);
  EXPECT_EQ(*delete_app_meta_key(c(), "orders_pull_scope"), 0);
}

TEST_F(QueriesTest, SessionReads) {
  expect_error(read_session_user_id(c()), kNoRows, ErrorKind::NotFound);
  // Leaves out the user type and the flag for showing all products, to see what the two reads give
  // without them: none for the type, 0 for the flag.
  sql("INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 3, 7, '', 't', 'Ana', 'a@x');");
  EXPECT_EQ(*read_session_user_id(c()), 3);
  EXPECT_EQ(*read_session_empresa_id(c()), 7);
  EXPECT_EQ(*read_session_user_type(c()), std::nullopt);
  EXPECT_EQ(*read_show_all_products(c()), 0);
}

TEST_F(QueriesTest, CompanyAndIssuerReads) {
  // Name and logo are NULL on purpose. The queries below differ in what they make of such a NULL,
  // and callers depend on that difference.
  sql("INSERT INTO companies(remote_id, ruc, legal_name, logo_url, updated_at) VALUES (7, '179', NULL, NULL, 't');");
  auto first = company_ruc_name_address(c());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->ruc, "179");
  // The same NULL name reads as a fixed text here and as an empty text in the query by company id
  // below.
  EXPECT_EQ(first->legal_name, "PRINCIPAL");
  EXPECT_EQ(first->address, "");
  EXPECT_EQ(company_ruc_and_legal_name(c(), 7)->legal_name, "");
  expect_error(company_ruc_and_legal_name(c(), 8), kNoRows, ErrorKind::NotFound);
  // The yes-or-no question takes a NULL logo as "no", while the query for the URL itself fails on
  // the same row.
  EXPECT_EQ(*company_has_logo(c(), 7), false);
  // A NULL where text is required is a read error, not an empty text.
  expect_error(read_company_logo_url(c(), 7), "Invalid column type Null at index: 0, name: logo_url",
               ErrorKind::Database);
  // No permissions were stored, and the answer is still a JSON object that can be parsed.
  EXPECT_EQ(*global_permissions_json(c()), "{}");

  // The invoice environment is NULL, and the query gives 2 for it further down.
  sql("INSERT INTO issuers_local(remote_id, issuer_type, ruc, legal_name, invoice_environment, updated_at) "
      "VALUES (21, 'sridata', '179', 'Tienda', NULL, 't');");
  auto issuer = sri_issuer_environment(c());
  ASSERT_TRUE(issuer.ok());
  EXPECT_EQ(issuer->issuer_id, 21);
  EXPECT_EQ(issuer->environment, 2);
}

TEST_F(QueriesTest, CatalogueAndCloudIds) {
  // Each row stands for one case: a live product, one with a negative id, a deleted one and one of
  // another company; then clients with an id of their own, with a mapping only, and with no usable
  // id in either place.
  sql("INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 3, 7, '', 't', 'Ana', 'a@x');"
      "INSERT INTO products_local(remote_id, empresa_id, name, updated_at, deleted_at) VALUES "
      "(1, 7, 'a', 't', NULL), (-2, 7, 'b', 't', NULL), (3, 7, 'c', 't', 'x'), (4, 8, 'd', 't', NULL);"
      "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, updated_at) VALUES "
      "('own', 50, 7, 'a', 't'), ('mapped', NULL, 7, 'b', 't'), ('zero', 0, 7, 'c', 't');"
      "INSERT INTO remote_mappings VALUES ('mapped', 60, 'client', 7, 't'), ('zero', -1, 'client', 7, 't'),"
      "('cat', 70, 'category', 7, 't');");
  // Products 1 and -2 count. Product 3 is deleted and product 4 belongs to company 8, while the
  // session is of company 7.
  EXPECT_EQ(*count_session_products(c()), 2);
  // The negative id is left out here as well, so only product 1 remains.
  EXPECT_EQ(*count_synced_products(c(), 7), 1);
  // The lookup by remote id still finds a deleted product and hands back its deletion mark, unlike
  // the counts above.
  auto state = product_sync_state_by_remote(c(), 3);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->sync_status, "synced");
  EXPECT_EQ(state->deleted_at, "x");
  // The test inserts no payment method: these three reads rest on the ones a migrated file already
  // holds. A migration that changes them changes the expected values.
  EXPECT_EQ(*max_payment_method_id(c()), 5);
  EXPECT_EQ(*purchase_method_tipo_pago(c(), 1), "cash");
  EXPECT_EQ(*payment_method_is_active(c(), 1), 1);
  EXPECT_EQ(*mapped_category_remote_id(c(), "cat", 7), 70);
  // The id "cat" is mapped as a category. The kind is part of the lookup, so asking for a brand
  // with the same id finds nothing.
  expect_error(mapped_brand_remote_id(c(), "cat", 7), kNoRows, ErrorKind::NotFound);
  // The client's own remote id comes first, 50 here; with a NULL there the mapping answers, 60 on
  // the next line.
  EXPECT_EQ(*client_remote_id(c(), "own", 7), 50);
  EXPECT_EQ(*client_remote_id(c(), "mapped", 7), 60);
  // The client holds 0 and its mapping holds -1. Neither is given out as a remote id, and the
  // result is the same as for a missing row.
  expect_error(client_remote_id(c(), "zero", 7), kNoRows, ErrorKind::NotFound);
  sql("DELETE FROM payment_methods_local");
  // The maximum of an empty table is NULL in SQL; it comes back as 0, so the query still succeeds.
  EXPECT_EQ(*max_payment_method_id(c()), 0);
}

TEST_F(QueriesTest, SalesReturnsAndOrders) {
  // s1 is an open table order with a known client and no issuer of its own; s2 is completed, names
  // issuer 2, has client 99 that does not exist, and has a closure under its remote id 42. The
  // return r1 belongs to s2.
  sql("INSERT INTO issuers_local(remote_id, issuer_type, ruc, legal_name, updated_at) VALUES "
      "(1, 'sridata', '179', 'Tienda', 't'), (2, 'rucadicional', '099', 'Otra', 't');"
      "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, updated_at) VALUES ('c', 11, 7, 'Luis', 't');"
      "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
      "created_at, updated_at, table_id, statut, rucadicional_id, remote_ref, origin) VALUES "
      "('s1', 41, 7, 3, 2, 11, 10, '2026-01-01', 'c', 'u', 4, 'Ordenado', NULL, '00041', ' PedidosYa '),"
      "('s2', 42, 7, 3, 2, 99, 10, '2026-01-02', 'c', 'u', NULL, 'completed', 2, NULL, NULL);"
      "INSERT INTO sale_returns_local(local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
      "created_at, updated_at, clave_acceso) VALUES ('r1', 7, 3, 2, 's2', 99, '2026-01-03', 'c', 'u', 'K1');"
      "INSERT INTO spaces_local VALUES (9, 0, 'Salón', 2, 't');"
      "INSERT INTO tables_local(remote_id, empresa_id, name, space_id, updated_at) VALUES (4, 7, 'M4', 9, 't'),"
      "(5, 7, 'M5', 99, 't');"
      "INSERT INTO restaurant_order_closures VALUES ('w:2', 42, '{\"closed\":true}', 0);");
  EXPECT_EQ(sale_table_and_company(c(), "s1")->table_id, 4);
  EXPECT_EQ(*table_warehouse_id(c(), 4, 7), 2);
  // Table 5 points at space 99, which does not exist. The table itself is found, so the answer is
  // an empty optional and not NotFound.
  EXPECT_EQ(*table_warehouse_id(c(), 5, 7), std::nullopt);
  // s1 names no additional issuer and gets the ruc of issuer 1; s2 names issuer 2 and gets that
  // one's.
  EXPECT_EQ(*sale_issuer_ruc(c(), "s1"), "179");
  EXPECT_EQ(*sale_issuer_ruc(c(), "s2"), "099");
  EXPECT_EQ(sale_client_name_and_ref(c(), "s1")->client_name, "Luis");
  // A client id without a client row must not lose the sale: the query still returns it, with a
  // fixed name in place of the missing one.
  auto unknown_client = sale_client_name_and_ref(c(), "s2");
  ASSERT_TRUE(unknown_client.ok());
  EXPECT_EQ(unknown_client->client_name, "CONSUMIDOR FINAL");
  EXPECT_EQ(unknown_client->remote_ref, std::nullopt);
  EXPECT_EQ(*sale_local_id_by_remote(c(), 42, 7), "s2");
  EXPECT_TRUE(*order_is_open(c(), "s1", 7, "w:2", 41));
  // s2 has both a finished state and a closure row, while s1 has neither.
  EXPECT_FALSE(*order_is_open(c(), "s2", 7, "w:2", 42));
  EXPECT_TRUE(*order_closure_exists(c(), "w:2", 42));
  EXPECT_EQ(*order_closure_payload(c(), "w:2", 42), "{\"closed\":true}");
  EXPECT_TRUE(*sale_is_closed_by_remote(c(), 42, 7));
  EXPECT_FALSE(*sale_is_closed_by_remote(c(), 41, 7));
  // The origin of s1 is stored with spaces around it and capitals; both are evened out before the
  // comparison.
  EXPECT_TRUE(*is_pedidosya_sale(c(), 41, 7));
  // A sale without origin reads NULL where a flag is required.
  expect_error(is_pedidosya_sale(c(), 42, 7), "Invalid column type Null at index: 0, name: lower(trim(origin))='pedidosya'",
               ErrorKind::Database);

  // The insert gave s2 no tax state, emission mode or access key. The row still loads, with a text
  // in each of those fields.
  auto fiscal = load_sale_fiscal_row(c(), "s2");
  ASSERT_TRUE(fiscal.ok()) << fiscal.error().message;
  EXPECT_EQ(fiscal->grand_total, 10.0);
  EXPECT_EQ(fiscal->sri_state, "PENDIENTE");
  EXPECT_EQ(fiscal->invoice_emission_mode, "ruc_selector");
  EXPECT_EQ(fiscal->rucadicional_id, 2);
  EXPECT_EQ(fiscal->clave_acceso, "");
  auto ret = load_return_fiscal_row(c(), "r1");
  ASSERT_TRUE(ret.ok()) << ret.error().message;
  // Date and additional issuer come from the sale s2 that the return points at; the return's own
  // date is 2026-01-03.
  EXPECT_EQ(ret->sale_date, "2026-01-02");
  EXPECT_EQ(ret->sale_rucadicional_id, 2);
  // A return without a tax state gives an empty text, where the sale above gives PENDIENTE.
  EXPECT_EQ(ret->sri_state, "");
  EXPECT_EQ(return_access_key_and_issuer(c(), "r1")->access_key, "K1");
  EXPECT_EQ(return_access_key_and_env(c(), "r1")->emission_env, std::nullopt);
  expect_error(load_return_fiscal_row(c(), "nope"), kNoRows, ErrorKind::NotFound);
}

TEST_F(QueriesTest, BoxOrdinalCountsEveryCompanyByCreationText) {
  // Box b belongs to another company and another user than a and c, and is still counted in the
  // same sequence.
  sql("INSERT INTO boxes_local(local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) VALUES "
      "('a', 1, 1, 1, 't', '2026-01-01T08:00:00Z'), ('b', 2, 9, 1, 't', '2026-01-01 09:00:00'),"
      "('c', 1, 1, 1, 't', '2026-01-02T08:00:00Z');");
  // Text order, not time order: the SQL form with its space sorts before
  // the RFC 3339 form of the same day.
  EXPECT_EQ(*box_ordinal(c(), "b"), 1);
  // The texts of a and b are equal up to the tenth character; then the space of b sorts before the
  // T of a. So a, opened at 08:00, comes after b at 09:00.
  EXPECT_EQ(*box_ordinal(c(), "a"), 2);
  EXPECT_EQ(*box_ordinal(c(), "c"), 3);
  // An unknown box gives 0, which no existing box gets here, since the numbering starts at 1.
  EXPECT_EQ(*box_ordinal(c(), "none"), 0);
}

TEST_F(QueriesTest, DatabaseQuestions) {
  EXPECT_EQ(*integrity_check_result(c()), "ok");
  EXPECT_TRUE(*table_exists(c(), "sales"));
  // A table that does not exist is a plain "no"; an error is kept for a question that could not be
  // asked.
  EXPECT_FALSE(*table_exists(c(), "printer_configs"));
  EXPECT_EQ(*count_sales(c()), 0);
  EXPECT_EQ(*count_products(c()), 0);
  EXPECT_EQ(*count_clients(c()), 0);
  // A failed look for a table is named, not the engine's text alone.
  Result<bool> failed = false;
  {
    // The fault is bound to this block. The result is declared outside, so it can be checked once
    // the fault is over, and it starts as a good value that expect_error would reject if the call
    // did not replace it.
    testing::FailingStatement failing(c(), "FROM sqlite_master");
    failed = table_exists(c(), "sales");
  }
  expect_error(failed, std::string("Error leyendo las tablas de la base de datos: ") + kWriteFaultMessage,
               ErrorKind::Database);
}

}  // namespace
}  // namespace mq::db
