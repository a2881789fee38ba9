-- Pulled sales whose application waits.

CREATE TABLE IF NOT EXISTS sales_pull_deferred (
  empresa_id INTEGER NOT NULL,
  remote_id  INTEGER NOT NULL,
  sale_json  TEXT NOT NULL,
  checked_at TEXT NOT NULL,
  PRIMARY KEY(empresa_id,remote_id)
);
CREATE INDEX IF NOT EXISTS idx_sales_pull_deferred_scan ON sales_pull_deferred(empresa_id,checked_at,remote_id);
