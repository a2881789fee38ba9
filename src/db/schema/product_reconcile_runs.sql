-- The running product reconciliation of each company and what it has seen.

CREATE TABLE IF NOT EXISTS desktop_product_reconcile_runs (
  empresa_id    INTEGER PRIMARY KEY CHECK(empresa_id>0),
  run_id        TEXT NOT NULL,
  scope_key     TEXT NOT NULL,
  after_id      INTEGER NOT NULL DEFAULT 0 CHECK(after_id>=0),
  id_count      INTEGER NOT NULL DEFAULT 0 CHECK(id_count>=0),
  scan_complete INTEGER NOT NULL DEFAULT 0 CHECK(scan_complete IN (0,1)),
  started_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  UNIQUE(empresa_id,run_id)
);

CREATE TABLE IF NOT EXISTS desktop_product_reconcile_ids (
  empresa_id INTEGER NOT NULL,
  run_id     TEXT NOT NULL,
  product_id INTEGER NOT NULL CHECK(product_id>0),
  PRIMARY KEY(empresa_id,run_id,product_id),
  FOREIGN KEY(empresa_id,run_id) REFERENCES desktop_product_reconcile_runs(empresa_id,run_id)
);

CREATE TABLE IF NOT EXISTS desktop_product_reconcile_candidates (
  empresa_id    INTEGER NOT NULL,
  run_id        TEXT NOT NULL,
  product_id    INTEGER NOT NULL CHECK(product_id>0),
  local_version TEXT,
  PRIMARY KEY(empresa_id,run_id,product_id),
  FOREIGN KEY(empresa_id,run_id) REFERENCES desktop_product_reconcile_runs(empresa_id,run_id)
);
