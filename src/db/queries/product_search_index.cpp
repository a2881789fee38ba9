#include "db/queries/product_search_index.hpp"

#include "core/db/query.hpp"

namespace mq::db {

Result<void> hold_product_search_index(Conn& c) {
  if (!c.in_transaction()) return Error{"El índice de búsqueda solo se suspende dentro de una transacción."};
  TRY(execute(c, "Error suspendiendo el índice de búsqueda de productos",
              "INSERT INTO products_search_held (held) VALUES (1)"));
  return success();
}

Result<void> index_held_products(Conn& c, std::int64_t lowest, std::int64_t highest) {
  TRY(execute(c, "Error reanudando el índice de búsqueda de productos", "DELETE FROM products_search_held"));
  if (lowest > highest) return success();
  TRY(execute(c, "Error indexando los productos importados",
              "INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description) "
              "SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' FROM products_local "
              "WHERE remote_id BETWEEN ?1 AND ?2",
              lowest, highest));
  return success();
}

}  // namespace mq::db
