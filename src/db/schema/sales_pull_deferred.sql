-- Pulled sales and clients whose application waits.

CREATE TABLE IF NOT EXISTS sales_pull_deferred (
  empresa_id INTEGER NOT NULL,
  remote_id  INTEGER NOT NULL,
  sale_json  TEXT NOT NULL,
  checked_at TEXT NOT NULL,
  PRIMARY KEY(empresa_id,remote_id)
);
CREATE INDEX IF NOT EXISTS idx_sales_pull_deferred_scan ON sales_pull_deferred(empresa_id,checked_at,remote_id);

-- A pulled client that may be this desktop's own, its push's answer lost:
-- applied once that push settles.
CREATE TABLE IF NOT EXISTS clients_pull_deferred (
  empresa_id  INTEGER NOT NULL,
  remote_id   INTEGER NOT NULL,
  client_json TEXT NOT NULL,
  PRIMARY KEY(empresa_id,remote_id)
);
