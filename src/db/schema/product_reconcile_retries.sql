-- Retry schedule of products whose reconciliation failed.

CREATE TABLE IF NOT EXISTS desktop_product_reconcile_retries (
  empresa_id      INTEGER NOT NULL CHECK(empresa_id>0),
  scope_key       TEXT NOT NULL,
  product_id      INTEGER NOT NULL CHECK(product_id>=0),
  attempts        INTEGER NOT NULL CHECK(attempts>0),
  next_attempt_at INTEGER NOT NULL CHECK(next_attempt_at>=0),
  last_attempt_at INTEGER NOT NULL CHECK(last_attempt_at>=0),
  PRIMARY KEY(empresa_id,scope_key,product_id)
);
