-- Accounting catalogues from the cloud.

CREATE TABLE IF NOT EXISTS accounting_accounts_local (
  remote_id     INTEGER PRIMARY KEY,
  empresa_id    INTEGER NOT NULL,
  codigo_cuenta TEXT,
  nombre        TEXT,
  is_father     INTEGER NOT NULL DEFAULT 0,
  updated_at    TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS account_settings_local (
  remote_id              INTEGER PRIMARY KEY,
  empresa_id             INTEGER NOT NULL,
  id_cc_third_categories INTEGER,
  account_id             INTEGER,
  updated_at             TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS bank_accounts_local (
  remote_id         INTEGER PRIMARY KEY,
  empresa_id        INTEGER NOT NULL,
  nombre            TEXT,
  cuentacontable_id INTEGER,
  updated_at        TEXT NOT NULL
);
