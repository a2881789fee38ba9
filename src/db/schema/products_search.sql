-- The product search's substring index: every three characters of a
-- product's name, code, auxiliary code and description, case folded, keyed
-- by the product's id. It only narrows a search down to candidates; the
-- search still applies its own LIKE conditions to the products themselves,
-- so a candidate too many never shows.
--
-- It keeps its own copy of the texts: removing a row then needs only the id,
-- so a product removed by any statement (a REPLACE too) leaves nothing
-- behind that could spoil the index.
CREATE VIRTUAL TABLE IF NOT EXISTS products_search
  USING fts5(name, code, codigo_aux, description, tokenize = 'trigram case_sensitive 0', columnsize = 0);

-- A row here, only ever inside a bulk write's transaction, holds the insert
-- trigger: the bulk write indexes its new products at once before it commits
-- (db/queries/product_search_index).
CREATE TABLE IF NOT EXISTS products_search_held (held INTEGER);

-- OR REPLACE: a product replaced without its delete trigger (recursive
-- triggers off) still has its old entry. The trigger of the first versions
-- had no hold.
DROP TRIGGER IF EXISTS products_search_insert;
CREATE TRIGGER IF NOT EXISTS products_search_added AFTER INSERT ON products_local
  WHEN NOT EXISTS (SELECT 1 FROM products_search_held)
BEGIN
  INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description)
    VALUES (new.remote_id, new.name, new.code, new.codigo_aux, new.description);
END;

CREATE TRIGGER IF NOT EXISTS products_search_update
  AFTER UPDATE OF remote_id, name, code, codigo_aux, description ON products_local
  WHEN old.remote_id IS NOT new.remote_id OR old.name IS NOT new.name OR old.code IS NOT new.code
    OR old.codigo_aux IS NOT new.codigo_aux OR old.description IS NOT new.description
BEGIN
  DELETE FROM products_search WHERE rowid = old.remote_id;
  INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description)
    VALUES (new.remote_id, new.name, new.code, new.codigo_aux, new.description);
END;

CREATE TRIGGER IF NOT EXISTS products_search_delete AFTER DELETE ON products_local BEGIN
  DELETE FROM products_search WHERE rowid = old.remote_id;
END;

-- A catalogue older than the index is indexed once, at the start that makes
-- the index; afterwards the triggers keep it. The check comes first, as the
-- outer loop (CROSS JOIN keeps that order), so that a start with the index
-- filled does not read the catalogue.
INSERT INTO products_search (rowid, name, code, codigo_aux, description)
  SELECT p.remote_id, p.name, p.code, p.codigo_aux, p.description
    FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM products_search)) AS still_empty
         CROSS JOIN products_local AS p;
