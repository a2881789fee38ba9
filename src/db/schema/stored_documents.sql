-- The authorised XML and the RIDE (a PDF in base64) of each sale and of each
-- return's credit note, kept apart from the document's row: inline, they sat
-- ahead of columns the lists read, and every read of such a row walked their
-- overflow pages. One row per document, keyed by its local id, written and
-- read through db/queries/stored_documents only. The has_ columns come
-- before the texts, so asking whether a text is there never reads it.
CREATE TABLE IF NOT EXISTS sale_documents (
  local_id       TEXT PRIMARY KEY,
  has_xml        INTEGER GENERATED ALWAYS AS (xml_autorizado IS NOT NULL AND xml_autorizado <> '') STORED,
  has_ride       INTEGER GENERATED ALWAYS AS (ride_pdf IS NOT NULL AND ride_pdf <> '') STORED,
  xml_autorizado TEXT,
  ride_pdf       TEXT
);
CREATE TABLE IF NOT EXISTS sale_return_documents (
  local_id       TEXT PRIMARY KEY,
  has_xml        INTEGER GENERATED ALWAYS AS (xml_autorizado IS NOT NULL AND xml_autorizado <> '') STORED,
  has_ride       INTEGER GENERATED ALWAYS AS (ride_pdf IS NOT NULL AND ride_pdf <> '') STORED,
  xml_autorizado TEXT,
  ride_pdf       TEXT
);
-- A removed sale or return takes its documents with it, as its row did when
-- they were inline.
CREATE TRIGGER IF NOT EXISTS sale_documents_removed AFTER DELETE ON sales
BEGIN
  DELETE FROM sale_documents WHERE local_id = OLD.local_id;
END;
CREATE TRIGGER IF NOT EXISTS sale_return_documents_removed AFTER DELETE ON sale_returns_local
BEGIN
  DELETE FROM sale_return_documents WHERE local_id = OLD.local_id;
END;
