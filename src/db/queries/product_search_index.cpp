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
  // The held rows were not logged one by one: the copy of the searched
  // texts reads them all again.
  TRY(execute(c, "Error anotando los productos importados",
              "INSERT INTO product_text_changes (product_id) VALUES (NULL)"));
  if (lowest > highest) return success();
  // A product whose entry already holds its texts is left alone: pulling an
  // unchanged catalogue again then costs the index nothing.
  TRY(execute(c, "Error indexando los productos importados",
              "INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description) "
              "SELECT p.remote_id, p.name || ' ', p.code || ' ', p.codigo_aux || ' ', p.description || ' ' "
              "FROM products_local AS p LEFT JOIN products_search AS s ON s.rowid = p.remote_id "
              "WHERE p.remote_id BETWEEN ?1 AND ?2 AND (s.rowid IS NULL OR s.name IS NOT p.name || ' ' "
              "OR s.code IS NOT p.code || ' ' OR s.codigo_aux IS NOT p.codigo_aux || ' ' "
              "OR s.description IS NOT p.description || ' ')",
              lowest, highest));
  return success();
}

}  // namespace mq::db
