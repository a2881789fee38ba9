-- Suppliers and purchases.

CREATE TABLE IF NOT EXISTS suppliers_local (
  local_id    TEXT PRIMARY KEY,
  remote_id   INTEGER,
  empresa_id  INTEGER NOT NULL,
  name        TEXT NOT NULL,
  code        TEXT,
  email       TEXT,
  phone       TEXT,
  dni         TEXT,
  dni_kind    TEXT,
  adresse     TEXT,
  city        TEXT,
  sync_status TEXT NOT NULL DEFAULT 'local',
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
);

CREATE TABLE IF NOT EXISTS purchases_local (
  local_id          TEXT PRIMARY KEY,
  remote_id         INTEGER,
  empresa_id        INTEGER NOT NULL,
  user_id           INTEGER NOT NULL,
  warehouse_id      INTEGER NOT NULL,
  supplier_local_id TEXT,
  ref               TEXT,
  invoice_number    TEXT,
  sub_total         REAL NOT NULL DEFAULT 0,
  tax_net           REAL NOT NULL DEFAULT 0,
  grand_total       REAL NOT NULL DEFAULT 0,
  discount          REAL NOT NULL DEFAULT 0,
  shipping          REAL NOT NULL DEFAULT 0,
  paid_amount       REAL NOT NULL DEFAULT 0,
  payment_statut    TEXT NOT NULL DEFAULT 'unpaid',
  is_xml            INTEGER NOT NULL DEFAULT 0,
  notes             TEXT,
  sync_status       TEXT NOT NULL DEFAULT 'local',
  date              TEXT NOT NULL,
  created_at        TEXT NOT NULL,
  updated_at        TEXT NOT NULL,
  deleted_at        TEXT
);

CREATE TABLE IF NOT EXISTS purchase_details_local (
  local_id          TEXT PRIMARY KEY,
  purchase_local_id TEXT NOT NULL,
  empresa_id        INTEGER NOT NULL,
  product_id        INTEGER NOT NULL,
  quantity          REAL NOT NULL,
  cost              REAL NOT NULL,
  tax_percent       REAL NOT NULL DEFAULT 0,
  tax_method        TEXT NOT NULL DEFAULT '1',
  discount          REAL NOT NULL DEFAULT 0,
  total             REAL NOT NULL,
  product_name      TEXT,
  product_code      TEXT,
  created_at        TEXT NOT NULL,
  FOREIGN KEY (purchase_local_id) REFERENCES purchases_local(local_id)
);

CREATE TABLE IF NOT EXISTS payment_purchases_local (
  local_id          TEXT PRIMARY KEY,
  purchase_local_id TEXT NOT NULL,
  empresa_id        INTEGER NOT NULL,
  date              TEXT NOT NULL,
  payment_method_id INTEGER,
  bank_account_id   INTEGER,
  montant           REAL NOT NULL,
  notes             TEXT,
  sync_status       TEXT NOT NULL DEFAULT 'local',
  created_at        TEXT NOT NULL,
  FOREIGN KEY (purchase_local_id) REFERENCES purchases_local(local_id)
);
