-- The products whose searched texts, filters or liveness changed, one row a
-- change, in the order of the commits: the search's copy of the live
-- products' texts reads again only those products. Written by triggers, so
-- that a change from any connection or statement is logged in its own
-- transaction (a rolled back change leaves no row).
--
-- A bulk write (a pulled page, an import), which holds the search index
-- (products_search_held), logs one row without a product instead, as it
-- lets the hold go: the copy then reads the whole catalogue again, and the
-- bulk write pays nothing a product.
--
-- Only the newest changes are kept: a copy older than the oldest row reads
-- the whole catalogue again. The numbers never go back and have no gaps, so
-- a copy can tell whether it has missed a change.
CREATE TABLE IF NOT EXISTS product_text_changes (
  seq        INTEGER PRIMARY KEY,
  product_id INTEGER
);

-- The oldest dropped once every 1024 changes, down to the newest 4096: a
-- change pays one insert, not an insert and a delete.
CREATE TRIGGER IF NOT EXISTS product_text_changes_trimmed AFTER INSERT ON product_text_changes
  WHEN new.seq % 1024 = 0
BEGIN
  DELETE FROM product_text_changes WHERE seq <= new.seq - 4096;
END;

-- OR REPLACE removes a product without its delete trigger (recursive
-- triggers off), but only a product of the same id (remote_id is the only
-- unique key; the copy checks that before it trusts these rows), which the
-- insert logs.
CREATE TRIGGER IF NOT EXISTS product_text_changes_added AFTER INSERT ON products_local
  WHEN NOT EXISTS (SELECT 1 FROM products_search_held)
BEGIN
  INSERT INTO product_text_changes (product_id) VALUES (new.remote_id);
END;

-- A change of id always: UPDATE OR REPLACE onto another product's id removes
-- that one unlogged. Otherwise only a change of a column the copy holds, of a
-- product live before or after: a price or stock write costs nothing here.
CREATE TRIGGER IF NOT EXISTS product_text_changes_changed
  AFTER UPDATE OF remote_id, name, code, codigo_aux, description, category_id, brand_id, tax_id, type_product,
                  is_active, deleted_at ON products_local
  WHEN (old.remote_id IS NOT new.remote_id
         OR ((old.is_active = 1 AND old.deleted_at IS NULL) OR (new.is_active = 1 AND new.deleted_at IS NULL))
            AND (old.name IS NOT new.name OR old.code IS NOT new.code OR old.codigo_aux IS NOT new.codigo_aux
                 OR old.description IS NOT new.description OR old.category_id IS NOT new.category_id
                 OR old.brand_id IS NOT new.brand_id OR old.tax_id IS NOT new.tax_id
                 OR old.type_product IS NOT new.type_product OR old.is_active IS NOT new.is_active
                 OR old.deleted_at IS NOT new.deleted_at))
    AND NOT EXISTS (SELECT 1 FROM products_search_held)
BEGIN
  INSERT INTO product_text_changes (product_id) VALUES (old.remote_id);
  INSERT INTO product_text_changes (product_id) SELECT new.remote_id WHERE new.remote_id IS NOT old.remote_id;
END;

CREATE TRIGGER IF NOT EXISTS product_text_changes_removed AFTER DELETE ON products_local
  WHEN old.is_active = 1 AND old.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM products_search_held)
BEGIN
  INSERT INTO product_text_changes (product_id) VALUES (old.remote_id);
END;
