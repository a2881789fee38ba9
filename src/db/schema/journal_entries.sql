-- Local journal entries and the copy kept during a payment correction.

CREATE TABLE IF NOT EXISTS journal_entries_local (
  local_id             TEXT PRIMARY KEY,
  transaction_local_id TEXT NOT NULL,
  transaction_type     TEXT NOT NULL,
  date                 TEXT NOT NULL,
  status               TEXT NOT NULL,
  error_reason         TEXT,
  created_at           TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_journal_entries_local_tx ON journal_entries_local(transaction_local_id, transaction_type);

CREATE TABLE IF NOT EXISTS journal_entry_details_local (
  local_id               TEXT PRIMARY KEY,
  journal_entry_local_id TEXT NOT NULL,
  account_id             INTEGER NOT NULL,
  debit                  REAL NOT NULL DEFAULT 0,
  credit                 REAL NOT NULL DEFAULT 0,
  description            TEXT,
  FOREIGN KEY (journal_entry_local_id) REFERENCES journal_entries_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_journal_entry_details_local_header ON journal_entry_details_local(journal_entry_local_id);

CREATE TABLE IF NOT EXISTS payment_correction_restore (
  payment_local_id TEXT PRIMARY KEY,
  empresa_id       INTEGER NOT NULL,
  pagos_json       TEXT NOT NULL,
  created_at       TEXT NOT NULL
);
