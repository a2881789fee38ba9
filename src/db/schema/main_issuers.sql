-- Electronic-invoice issuers and their signature files.

CREATE TABLE IF NOT EXISTS issuers_local (
  remote_id           INTEGER PRIMARY KEY,
  issuer_type         TEXT NOT NULL,
  ruc                 TEXT NOT NULL,
  legal_name          TEXT NOT NULL,
  comercial_name      TEXT,
  tipo_sri            TEXT,
  invoice_environment INTEGER,
  dir_matriz          TEXT,
  is_default          INTEGER NOT NULL DEFAULT 0,
  sync_state          TEXT NOT NULL DEFAULT 'synced',
  is_active           INTEGER NOT NULL DEFAULT 1,
  updated_at          TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS signature_files_local (
  issuer_type TEXT PRIMARY KEY,
  file_name   TEXT NOT NULL,
  file_path   TEXT NOT NULL,
  file_size   INTEGER NOT NULL,
  uploaded_at TEXT NOT NULL,
  expires_at  TEXT
);
