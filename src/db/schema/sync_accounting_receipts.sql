-- The cloud's accounting of each pushed sale, as its push answer told it.

CREATE TABLE IF NOT EXISTS sync_accounting_receipts (
  empresa_id     INTEGER NOT NULL,
  device_id      TEXT NOT NULL,
  event_id       TEXT NOT NULL,
  remote_sale_id INTEGER NOT NULL,
  status         TEXT NOT NULL,
  error_id       INTEGER,
  message        TEXT,
  confirmed_at   TEXT NOT NULL,
  PRIMARY KEY (empresa_id, device_id, event_id)
);
