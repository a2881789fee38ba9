-- Each product's latest sale, kept for the dead-stock report's last sale
-- day in whatever zone the company has: among the lines of its live sales
-- whose date is a plain moment, the one with the latest moment, whose local
-- day in any zone is the latest; and the number of its lines with any other
-- date, whose days the report works out from the lines themselves. A plain
-- moment is a date, "T" or a blank, a time with seconds not written at
-- 00:00:00, a fraction, and "Z" or an offset (or nothing, without a
-- fraction). Each moment placeholder below stands for its text's moment as
-- a julian day to the second, NULL for any other date (see
-- db/product_last_sales). The triggers below keep the table with every
-- write of a sale or a line, by any program: they use SQLite's own
-- functions alone.
CREATE TABLE IF NOT EXISTS product_last_sales (
  empresa_id  INTEGER NOT NULL,
  product_id  INTEGER NOT NULL,
  last_date   TEXT,
  last_moment REAL,
  odd_lines   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (empresa_id, product_id)
);

-- A line of a live sale counted in, or taken out, with its sale's date:
-- written into these views, which only their triggers read. The moment is
-- worked out in as few places as can be: the schema is read at every start.
CREATE VIEW IF NOT EXISTS product_last_sale_added AS
  SELECT 0 AS empresa_id, 0 AS product_id, '' AS sale_date WHERE 0;
CREATE VIEW IF NOT EXISTS product_last_sale_removed AS
  SELECT 0 AS empresa_id, 0 AS product_id, '' AS sale_date WHERE 0;

CREATE TRIGGER IF NOT EXISTS product_last_sale_add INSTEAD OF INSERT ON product_last_sale_added
BEGIN
  INSERT INTO product_last_sales (empresa_id, product_id, last_date, last_moment, odd_lines)
    SELECT new.empresa_id, new.product_id, CASE WHEN a.moment IS NOT NULL THEN new.sale_date END, a.moment,
           a.moment IS NULL
      FROM (SELECT max({{moment(new.sale_date)}}) AS moment) AS a WHERE 1
    ON CONFLICT (empresa_id, product_id) DO UPDATE SET
      odd_lines = odd_lines + excluded.odd_lines,
      last_date = CASE WHEN excluded.last_moment > COALESCE(last_moment, -1) THEN excluded.last_date ELSE last_date END,
      last_moment = CASE WHEN excluded.last_moment > COALESCE(last_moment, -1) THEN excluded.last_moment
                         ELSE last_moment END;
END;

-- Taken out: a line with another date is one fewer; the line whose date is
-- the kept one has the product's remaining lines read again (through its
-- lines' index). Another date of the same moment leaves the kept one, whose
-- sale is still there.
CREATE TRIGGER IF NOT EXISTS product_last_sale_remove INSTEAD OF INSERT ON product_last_sale_removed
BEGIN
  UPDATE product_last_sales SET odd_lines = odd_lines - 1
   WHERE empresa_id = new.empresa_id AND product_id = new.product_id
     AND {{moment(new.sale_date)}} IS NULL;
  UPDATE product_last_sales SET (last_date, last_moment) = (
      SELECT live.date, live.moment FROM (
          SELECT s.date AS date, {{moment(s.date)}} AS moment FROM sale_details sd JOIN sales s ON s.local_id = sd.sale_local_id
           WHERE sd.product_id = new.product_id AND s.empresa_id = new.empresa_id AND s.deleted_at IS NULL
             AND typeof(s.date) = 'text') AS live
       WHERE live.moment IS NOT NULL ORDER BY live.moment DESC LIMIT 1)
   WHERE empresa_id = new.empresa_id AND product_id = new.product_id AND last_date = new.sale_date;
  DELETE FROM product_last_sales
   WHERE empresa_id = new.empresa_id AND product_id = new.product_id AND last_moment IS NULL AND odd_lines <= 0;
END;

-- The lines and the sales that count them in and out. A line counts while
-- its sale is live, its date a text and its product an integer. The road of
-- every sale, its lines one by one after the sale, counts them in without
-- the view, whose extra step was a fifth of the cost.
CREATE TRIGGER IF NOT EXISTS product_last_sale_line_added AFTER INSERT ON sale_details
  WHEN typeof(new.product_id) = 'integer'
BEGIN
  INSERT INTO product_last_sales (empresa_id, product_id, last_date, last_moment, odd_lines)
    SELECT a.empresa_id, new.product_id, CASE WHEN a.moment IS NOT NULL THEN a.date END, a.moment, a.moment IS NULL
      FROM (SELECT s.empresa_id AS empresa_id, s.date AS date, max({{moment(s.date)}}) AS moment, count(*) AS found
              FROM sales s
             WHERE s.local_id = new.sale_local_id AND s.deleted_at IS NULL AND typeof(s.date) = 'text') AS a
     WHERE a.found > 0
    ON CONFLICT (empresa_id, product_id) DO UPDATE SET
      odd_lines = odd_lines + excluded.odd_lines,
      last_date = CASE WHEN excluded.last_moment > COALESCE(last_moment, -1) THEN excluded.last_date ELSE last_date END,
      last_moment = CASE WHEN excluded.last_moment > COALESCE(last_moment, -1) THEN excluded.last_moment
                         ELSE last_moment END;
END;

CREATE TRIGGER IF NOT EXISTS product_last_sale_line_removed AFTER DELETE ON sale_details
  WHEN typeof(old.product_id) = 'integer'
BEGIN
  INSERT INTO product_last_sale_removed (empresa_id, product_id, sale_date)
    SELECT s.empresa_id, old.product_id, s.date FROM sales s
     WHERE s.local_id = old.sale_local_id AND s.deleted_at IS NULL AND typeof(s.date) = 'text';
END;

CREATE TRIGGER IF NOT EXISTS product_last_sale_line_changed AFTER UPDATE OF sale_local_id, product_id ON sale_details
  WHEN old.sale_local_id IS NOT new.sale_local_id OR old.product_id IS NOT new.product_id
BEGIN
  INSERT INTO product_last_sale_removed (empresa_id, product_id, sale_date)
    SELECT s.empresa_id, old.product_id, s.date FROM sales s
     WHERE typeof(old.product_id) = 'integer' AND s.local_id = old.sale_local_id AND s.deleted_at IS NULL
       AND typeof(s.date) = 'text';
  INSERT INTO product_last_sale_added (empresa_id, product_id, sale_date)
    SELECT s.empresa_id, new.product_id, s.date FROM sales s
     WHERE typeof(new.product_id) = 'integer' AND s.local_id = new.sale_local_id AND s.deleted_at IS NULL
       AND typeof(s.date) = 'text';
END;

CREATE TRIGGER IF NOT EXISTS product_last_sale_sale_added AFTER INSERT ON sales
  WHEN new.deleted_at IS NULL AND typeof(new.date) = 'text'
BEGIN
  INSERT INTO product_last_sale_added (empresa_id, product_id, sale_date)
    SELECT new.empresa_id, sd.product_id, new.date FROM sale_details sd
     WHERE sd.sale_local_id = new.local_id AND typeof(sd.product_id) = 'integer';
END;

CREATE TRIGGER IF NOT EXISTS product_last_sale_sale_removed AFTER DELETE ON sales
  WHEN old.deleted_at IS NULL AND typeof(old.date) = 'text'
BEGIN
  INSERT INTO product_last_sale_removed (empresa_id, product_id, sale_date)
    SELECT old.empresa_id, sd.product_id, old.date FROM sale_details sd
     WHERE sd.sale_local_id = old.local_id AND typeof(sd.product_id) = 'integer';
END;

CREATE TRIGGER IF NOT EXISTS product_last_sale_sale_changed AFTER UPDATE OF local_id, empresa_id, date, deleted_at ON sales
  WHEN old.local_id IS NOT new.local_id OR old.empresa_id IS NOT new.empresa_id OR old.date IS NOT new.date
    OR old.deleted_at IS NOT new.deleted_at
BEGIN
  INSERT INTO product_last_sale_removed (empresa_id, product_id, sale_date)
    SELECT old.empresa_id, sd.product_id, old.date FROM sale_details sd
     WHERE old.deleted_at IS NULL AND typeof(old.date) = 'text' AND sd.sale_local_id = old.local_id
       AND typeof(sd.product_id) = 'integer';
  INSERT INTO product_last_sale_added (empresa_id, product_id, sale_date)
    SELECT new.empresa_id, sd.product_id, new.date FROM sale_details sd
     WHERE new.deleted_at IS NULL AND typeof(new.date) = 'text' AND sd.sale_local_id = new.local_id
       AND typeof(sd.product_id) = 'integer';
END;

-- Filled again whole at every full pass of the schema: an earlier program
-- may have made a table again and lost its triggers, made again above. Each
-- sale's moment is worked out once. A trigger whose text changes takes a
-- new name, so that a file that has the old one gets the new.
DELETE FROM product_last_sales;
INSERT INTO product_last_sales (empresa_id, product_id, last_date, last_moment, odd_lines)
WITH live AS MATERIALIZED (
  SELECT local_id, empresa_id, date, {{moment(date)}} AS moment FROM sales
   WHERE deleted_at IS NULL AND typeof(date) = 'text')
SELECT empresa_id, product_id, CASE WHEN moment IS NOT NULL THEN date END, moment, odd FROM (
  SELECT s.empresa_id AS empresa_id, sd.product_id AS product_id, s.date AS date, max(s.moment) AS moment,
         sum(s.moment IS NULL) AS odd
    FROM live AS s JOIN sale_details AS sd ON sd.sale_local_id = s.local_id
   WHERE typeof(sd.product_id) = 'integer'
   GROUP BY s.empresa_id, sd.product_id);
