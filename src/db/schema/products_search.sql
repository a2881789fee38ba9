-- The product search's substring index: every three characters of a
-- product's name, code, auxiliary code and description, case folded, keyed
-- by the product's id. It only narrows a search down to candidates; the
-- search still applies its own LIKE conditions to the products themselves,
-- so a candidate too many never shows.
--
-- It keeps its own copy of the texts: removing a row then needs only the id,
-- so a product removed by any statement (a REPLACE too) leaves nothing
-- behind that could spoil the index.
--
-- Each text is indexed with a space after it, so that every place two
-- characters stand in a text begins a piece: a two-character search finds its
-- candidates among the pieces that begin with it (products_search_terms).
CREATE VIRTUAL TABLE IF NOT EXISTS products_search
  USING fts5(name, code, codigo_aux, description, tokenize = 'trigram case_sensitive 0', columnsize = 0);

-- The index's pieces in order, each with the number of products holding it.
CREATE VIRTUAL TABLE IF NOT EXISTS products_search_terms USING fts5vocab(products_search, row);

-- A row here, only ever inside a bulk write's transaction, holds the insert
-- trigger: the bulk write indexes its new products at once before it commits
-- (db/queries/product_search_index).
CREATE TABLE IF NOT EXISTS products_search_held (held INTEGER);

-- OR REPLACE: a product replaced without its delete trigger (recursive
-- triggers off) still has its old entry. The triggers of earlier versions
-- had no hold, or indexed the texts without their space.
DROP TRIGGER IF EXISTS products_search_insert;
DROP TRIGGER IF EXISTS products_search_added;
DROP TRIGGER IF EXISTS products_search_update;
CREATE TRIGGER IF NOT EXISTS products_search_row_added AFTER INSERT ON products_local
  WHEN NOT EXISTS (SELECT 1 FROM products_search_held)
BEGIN
  INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description)
    VALUES (new.remote_id, new.name || ' ', new.code || ' ', new.codigo_aux || ' ', new.description || ' ');
END;

CREATE TRIGGER IF NOT EXISTS products_search_row_changed
  AFTER UPDATE OF remote_id, name, code, codigo_aux, description ON products_local
  WHEN old.remote_id IS NOT new.remote_id OR old.name IS NOT new.name OR old.code IS NOT new.code
    OR old.codigo_aux IS NOT new.codigo_aux OR old.description IS NOT new.description
BEGIN
  DELETE FROM products_search WHERE rowid = old.remote_id;
  INSERT OR REPLACE INTO products_search (rowid, name, code, codigo_aux, description)
    VALUES (new.remote_id, new.name || ' ', new.code || ' ', new.codigo_aux || ' ', new.description || ' ');
END;

CREATE TRIGGER IF NOT EXISTS products_search_delete AFTER DELETE ON products_local BEGIN
  DELETE FROM products_search WHERE rowid = old.remote_id;
END;

-- A catalogue older than the index is indexed once, at the start that makes
-- the index; afterwards the triggers keep it. The check comes first, as the
-- outer loop (CROSS JOIN keeps that order), so that a start with the index
-- filled does not read the catalogue.
INSERT INTO products_search (rowid, name, code, codigo_aux, description)
  SELECT p.remote_id, p.name || ' ', p.code || ' ', p.codigo_aux || ' ', p.description || ' '
    FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM products_search)) AS still_empty
         CROSS JOIN products_local AS p;
