-- Store-credit and deposit movements.

CREATE TABLE IF NOT EXISTS advance_transactions_local (
  local_id           TEXT PRIMARY KEY,
  empresa_id         INTEGER NOT NULL,
  entity_type        TEXT NOT NULL,
  entity_local_id    TEXT NOT NULL,
  kind               TEXT NOT NULL,
  amount             REAL NOT NULL,
  payment_method_id  INTEGER,
  reference_kind     TEXT,
  reference_local_id TEXT,
  box_id             TEXT,
  user_id            INTEGER,
  date               TEXT NOT NULL,
  notes              TEXT,
  created_at         TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_advance_tx_entity ON advance_transactions_local(entity_type, entity_local_id);
CREATE INDEX IF NOT EXISTS idx_advance_tx_box ON advance_transactions_local(box_id);
