-- Withholdings recorded on sales.

CREATE TABLE IF NOT EXISTS sale_retentions_local (
  local_id        TEXT PRIMARY KEY,
  sale_local_id   TEXT NOT NULL,
  empresa_id      INTEGER NOT NULL,
  user_id         INTEGER NOT NULL,
  document_number TEXT NOT NULL,
  access_key      TEXT,
  date_retention  TEXT NOT NULL,
  total           REAL NOT NULL DEFAULT 0,
  total_retention REAL NOT NULL DEFAULT 0,
  neto_payment    REAL NOT NULL DEFAULT 0,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  deleted_at      TEXT,
  FOREIGN KEY (sale_local_id) REFERENCES sales(local_id)
);
CREATE INDEX IF NOT EXISTS idx_sale_retentions_local_sale ON sale_retentions_local(sale_local_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_sale_retentions_local_one_alive ON sale_retentions_local(sale_local_id) WHERE deleted_at IS NULL;

CREATE TABLE IF NOT EXISTS sale_retention_lines_local (
  local_id           TEXT PRIMARY KEY,
  retention_local_id TEXT NOT NULL,
  kind               TEXT NOT NULL,
  tax_code           TEXT NOT NULL,
  base               REAL NOT NULL DEFAULT 0,
  percentage         REAL NOT NULL DEFAULT 0,
  value              REAL NOT NULL DEFAULT 0,
  FOREIGN KEY (retention_local_id) REFERENCES sale_retentions_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_sale_retention_lines_local_header ON sale_retention_lines_local(retention_local_id);
