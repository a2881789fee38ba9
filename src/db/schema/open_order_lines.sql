-- The lines of the company's open orders, kept for the stock a sale may
-- take: what they hold of a product is read by its index here, never by a
-- walk of every order's lines, whose cost every sale would pay. An order is
-- open while live, in an order's state and no split account (a split
-- account's lines are its source's). The triggers below keep the table with
-- every write of a sale or a line, by any program.
CREATE TABLE IF NOT EXISTS open_order_lines (
  line_local_id TEXT,
  sale_local_id TEXT NOT NULL,
  empresa_id    INTEGER NOT NULL,
  warehouse_id  INTEGER NOT NULL,
  product_id    INTEGER NOT NULL,
  sale_unit_id  INTEGER,
  quantity      REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_open_order_lines_product ON open_order_lines(empresa_id, warehouse_id, product_id);
CREATE INDEX IF NOT EXISTS idx_open_order_lines_sale ON open_order_lines(sale_local_id);

-- Each line of an open order with its order's place: what the table holds,
-- read by the triggers for one line or one order.
CREATE VIEW IF NOT EXISTS open_order_line_rows AS
  SELECT d.local_id AS line_local_id, s.local_id AS sale_local_id, s.empresa_id AS empresa_id,
         s.warehouse_id AS warehouse_id, d.product_id AS product_id, d.sale_unit_id AS sale_unit_id,
         d.quantity AS quantity
    FROM sales s JOIN sale_details d ON d.sale_local_id = s.local_id
   WHERE s.deleted_at IS NULL AND s.statut IN ('Ordenado', 'pendiente') AND s.split_from_sale_local_id IS NULL
     AND s.split_from_remote_id IS NULL;

CREATE TRIGGER IF NOT EXISTS open_order_line_added AFTER INSERT ON sale_details
BEGIN
  INSERT INTO open_order_lines SELECT * FROM open_order_line_rows
   WHERE sale_local_id = new.sale_local_id AND line_local_id IS new.local_id;
END;

CREATE TRIGGER IF NOT EXISTS open_order_line_removed AFTER DELETE ON sale_details
BEGIN
  DELETE FROM open_order_lines WHERE sale_local_id = old.sale_local_id AND line_local_id IS old.local_id;
END;

CREATE TRIGGER IF NOT EXISTS open_order_line_changed
  AFTER UPDATE OF local_id, sale_local_id, product_id, sale_unit_id, quantity ON sale_details
BEGIN
  DELETE FROM open_order_lines WHERE sale_local_id = old.sale_local_id AND line_local_id IS old.local_id;
  INSERT INTO open_order_lines SELECT * FROM open_order_line_rows
   WHERE sale_local_id = new.sale_local_id AND line_local_id IS new.local_id;
END;

-- An order written after its lines, as a copy may be, takes them in.
CREATE TRIGGER IF NOT EXISTS open_order_sale_added AFTER INSERT ON sales
BEGIN
  INSERT INTO open_order_lines SELECT * FROM open_order_line_rows WHERE sale_local_id = new.local_id;
END;

CREATE TRIGGER IF NOT EXISTS open_order_sale_removed AFTER DELETE ON sales
BEGIN
  DELETE FROM open_order_lines WHERE sale_local_id = old.local_id;
END;

-- Closed, cancelled, moved or split: the order's lines are taken again as
-- the row now stands. A write of none of these leaves them.
CREATE TRIGGER IF NOT EXISTS open_order_sale_changed
  AFTER UPDATE OF local_id, empresa_id, warehouse_id, statut, deleted_at, split_from_sale_local_id,
                  split_from_remote_id ON sales
  WHEN old.local_id IS NOT new.local_id OR old.empresa_id IS NOT new.empresa_id
    OR old.warehouse_id IS NOT new.warehouse_id OR old.statut IS NOT new.statut
    OR old.deleted_at IS NOT new.deleted_at OR old.split_from_sale_local_id IS NOT new.split_from_sale_local_id
    OR old.split_from_remote_id IS NOT new.split_from_remote_id
BEGIN
  DELETE FROM open_order_lines WHERE sale_local_id = old.local_id;
  INSERT INTO open_order_lines SELECT * FROM open_order_line_rows WHERE sale_local_id = new.local_id;
END;

-- Filled again whole at every full pass of the schema: an earlier program
-- may have written orders without these triggers.
DELETE FROM open_order_lines;
INSERT INTO open_order_lines SELECT * FROM open_order_line_rows;
