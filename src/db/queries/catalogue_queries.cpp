/*
 * Each function runs one SELECT through query_row and returns what its row holds, changing nothing
 * and keeping no state between calls. The single-integer reads mostly hand the query's Result
 * straight to first_int, while the others unwrap it with TRY and read the row themselves. Either
 * way a failed query ends the call with its own error.
 */
#include "db/queries/catalogue_queries.hpp"

#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db {

namespace {

// Takes the Result unopened so that a caller can nest query_row in the call. The error is moved
// out before the statement is touched, and only column 0 is read.
Result<std::int64_t> first_int(Result<Stmt> stmt) {
  if (!stmt.ok()) return std::move(stmt).error();
  return read_int(*stmt, 0);
}

}  // namespace

// With no auth_session row of id 1 the subquery is NULL, the comparison matches nothing and the
// count is 0, not an error.
Result<std::int64_t> count_session_products(Conn& c) {
  return first_int(query_row(c,
                             "SELECT COUNT(*) FROM products_local WHERE empresa_id=(SELECT empresa_id FROM "
                             "auth_session WHERE id=1) AND deleted_at IS NULL"));
}

// A NULL remote_id fails "> 0" too, so products without a cloud id are left out along with zero
// and negative ones.
Result<std::int64_t> count_synced_products(Conn& c, std::int64_t empresa_id) {
  return first_int(query_row(
      c, "SELECT COUNT(*) FROM products_local WHERE empresa_id=?1 AND deleted_at IS NULL AND remote_id > 0",
      empresa_id));
}

constexpr auto json_record(const ProductSyncState*) { return json::record_of<ProductSyncState>("ProductSyncState"); }

// Deleted products are answered as well, since the caller gets deleted_at to judge by. The
// selected columns carry the names and order of the struct's fields; keep them in step.
Result<ProductSyncState> product_sync_state_by_remote(Conn& c, std::int64_t product_id) {
  auto stmt =
      TRY(query_row(c, "SELECT empresa_id,sync_status,deleted_at FROM products_local WHERE remote_id=?1", product_id));
  return read_current_record<ProductSyncState>(stmt);
}

Result<std::string> purchase_method_tipo_pago(Conn& c, std::int64_t method_id) {
  auto stmt =
      TRY(query_row(c, "SELECT COALESCE(tipo_pago, '') FROM payment_methods_local WHERE remote_id = ?1", method_id));
  return read_text(stmt, 0);
}

Result<std::int32_t> payment_method_is_active(Conn& c, std::int64_t method_id) {
  auto stmt = TRY(query_row(c, "SELECT is_active FROM payment_methods_local WHERE remote_id = ?1", method_id));
  return read_int32(stmt, 0);
}

// MAX over an empty table still gives one row, holding NULL, which COALESCE turns into 0.
Result<std::int64_t> max_payment_method_id(Conn& c) {
  return first_int(query_row(c, "SELECT COALESCE(MAX(remote_id), 0) FROM payment_methods_local"));
}

// The entity_type literal keeps apart mappings of different kinds that share a local_id. Unlike
// client_remote_id, this has no sign filter.
Result<std::int64_t> mapped_category_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id) {
  return first_int(query_row(c,
                             "SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND empresa_id = ?2 AND "
                             "entity_type = 'category'",
                             local_id, empresa_id));
}

Result<std::int64_t> mapped_brand_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id) {
  return first_int(query_row(
      c, "SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND empresa_id = ?2 AND entity_type = 'brand'",
      local_id, empresa_id));
}

Result<std::int64_t> mapped_rucadicional_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id) {
  return first_int(query_row(c,
                             "SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND empresa_id = ?2 AND "
                             "entity_type = 'rucadicional'",
                             local_id, empresa_id));
}

// The first arm's row is taken before the second's, and LIMIT 1 stops there: own id 7 with mapped
// id 42 gives 7, own id 0 with mapped id 42 gives 42. Both arms reuse ?1 and ?2, so two bound
// values serve all four places.
Result<std::int64_t> client_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id) {
  return first_int(query_row(c,
                             "SELECT remote_id FROM clients_local WHERE local_id = ?1 AND empresa_id = ?2 AND "
                             "remote_id IS NOT NULL AND remote_id > 0 "
                             "UNION ALL SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND "
                             "empresa_id = ?2 AND entity_type = 'client' AND remote_id > 0 LIMIT 1",
                             local_id, empresa_id));
}

}  // namespace mq::db
