-- Kitchen-ticket results waiting for the page.

CREATE TABLE IF NOT EXISTS pending_comanda_deliveries (
  id          TEXT PRIMARY KEY,
  empresa_id  INTEGER NOT NULL,
  result_json TEXT NOT NULL,
  created_at  TEXT NOT NULL,
  consumed_at TEXT NULL
);
CREATE INDEX IF NOT EXISTS idx_pending_comanda_empresa_estado ON pending_comanda_deliveries(empresa_id,consumed_at,created_at);
