-- Durable record of fiscal answers, kept until applied to their document.

CREATE TABLE IF NOT EXISTS fiscal_response_receipts (
  receipt_id      TEXT PRIMARY KEY,
  empresa_id      INTEGER NOT NULL,
  document_table  TEXT NOT NULL,
  local_id        TEXT NOT NULL,
  device_id       TEXT NOT NULL,
  response_json   TEXT,
  response_hash   TEXT NOT NULL,
  emission        INTEGER NOT NULL,
  doc_name        TEXT,
  received_at     TEXT NOT NULL,
  sync_required   INTEGER NOT NULL,
  applied_at      TEXT,
  attempts        INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,
  CHECK(document_table IN ('sales','sale_returns_local'))
);
CREATE INDEX IF NOT EXISTS idx_fiscal_receipts_pending ON fiscal_response_receipts(empresa_id, applied_at, next_attempt_at);
CREATE INDEX IF NOT EXISTS idx_fiscal_receipts_document ON fiscal_response_receipts(empresa_id, document_table, local_id, applied_at);
