-- Cash boxes, cash registers, payment methods, banks and expenses.

CREATE TABLE IF NOT EXISTS boxes_local (
  local_id           TEXT PRIMARY KEY,
  remote_id          INTEGER,
  empresa_id         INTEGER NOT NULL,
  user_id            INTEGER NOT NULL,
  warehouse_id       INTEGER NOT NULL,
  cash_management_id INTEGER,
  opening_amount     REAL NOT NULL DEFAULT 0,
  opened_at          TEXT NOT NULL,
  closed_at          TEXT,
  closing_amount     REAL,
  status             INTEGER NOT NULL DEFAULT 0,
  sync_status        TEXT NOT NULL DEFAULT 'local',
  email_sent         INTEGER NOT NULL DEFAULT 0,
  created_at         TEXT NOT NULL
);

-- The spells a reopened box stood closed: from the close a reopening undid
-- to that reopening. Its sales are those of its own periods, never those of
-- another box its user opened in between.
CREATE TABLE IF NOT EXISTS box_reopenings (
  box_local_id TEXT NOT NULL,
  closed_at    TEXT NOT NULL,
  reopened_at  TEXT NOT NULL,
  FOREIGN KEY (box_local_id) REFERENCES boxes_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_box_reopenings_box ON box_reopenings(box_local_id);

CREATE TABLE IF NOT EXISTS box_cash_counts (
  local_id     TEXT PRIMARY KEY,
  box_local_id TEXT NOT NULL,
  empresa_id   INTEGER NOT NULL,
  denomination REAL NOT NULL,
  quantity     INTEGER NOT NULL,
  subtotal     REAL NOT NULL,
  created_at   TEXT NOT NULL,
  FOREIGN KEY (box_local_id) REFERENCES boxes_local(local_id)
);

CREATE TABLE IF NOT EXISTS box_cash_movements (
  local_id      TEXT PRIMARY KEY,
  box_local_id  TEXT NOT NULL,
  empresa_id    INTEGER NOT NULL,
  user_id       INTEGER NOT NULL DEFAULT 0,
  movement_type TEXT NOT NULL,
  amount        REAL NOT NULL,
  description   TEXT,
  created_at    TEXT NOT NULL,
  sync_status   TEXT NOT NULL DEFAULT 'local',
  FOREIGN KEY (box_local_id) REFERENCES boxes_local(local_id)
);

CREATE TABLE IF NOT EXISTS cash_managements_local (
  id                  INTEGER PRIMARY KEY AUTOINCREMENT,
  remote_id           INTEGER NOT NULL UNIQUE,
  empresa_id          INTEGER NOT NULL,
  name                TEXT NOT NULL,
  warehouse_id        INTEGER,
  treasury_account_id INTEGER,
  account_id          INTEGER,
  statut              INTEGER NOT NULL DEFAULT 1,
  updated_at          TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_cml_empresa ON cash_managements_local(empresa_id);
CREATE INDEX IF NOT EXISTS idx_cml_warehouse ON cash_managements_local(warehouse_id);

CREATE TABLE IF NOT EXISTS payment_methods_local (
  remote_id             INTEGER PRIMARY KEY,
  empresa_id            INTEGER NOT NULL,
  name                  TEXT NOT NULL,
  tipo_pago             TEXT,
  billing_method        TEXT,
  billing_method_code   TEXT,
  is_payphone           INTEGER NOT NULL DEFAULT 0,
  requires_bank_account INTEGER NOT NULL DEFAULT 0,
  is_active             INTEGER NOT NULL DEFAULT 1,
  updated_at            TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS banks_local (
  remote_id    INTEGER PRIMARY KEY,
  empresa_id   INTEGER NOT NULL,
  nombre       TEXT NOT NULL,
  nombre_banco TEXT,
  tipo         TEXT,
  is_gateway   INTEGER NOT NULL DEFAULT 0,
  is_active    INTEGER NOT NULL DEFAULT 1,
  updated_at   TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS expense_categories_local (
  remote_id   INTEGER PRIMARY KEY,
  empresa_id  INTEGER NOT NULL,
  name        TEXT NOT NULL,
  description TEXT,
  updated_at  TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS expenses_local (
  local_id            TEXT PRIMARY KEY,
  remote_id           INTEGER,
  empresa_id          INTEGER NOT NULL,
  user_id             INTEGER NOT NULL,
  warehouse_id        INTEGER NOT NULL,
  expense_category_id INTEGER,
  box_id              TEXT,
  date                TEXT NOT NULL,
  ref                 TEXT,
  details             TEXT NOT NULL,
  amount              REAL NOT NULL,
  metodo_pago         TEXT,
  metodo_pago_id      INTEGER,
  bank_account_id     INTEGER,
  sync_status         TEXT NOT NULL DEFAULT 'pending',
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL,
  deleted_at          TEXT
);
