-- Quotations, held carts and returns.

CREATE TABLE IF NOT EXISTS quotations (
  local_id        TEXT PRIMARY KEY,
  remote_id       INTEGER,
  ref             TEXT,
  client_local_id TEXT,
  empresa_id      INTEGER NOT NULL,
  user_id         INTEGER NOT NULL,
  warehouse_id    INTEGER NOT NULL,
  client_id       INTEGER NOT NULL,
  receipt_type    TEXT NOT NULL DEFAULT '00',
  sub_total       REAL NOT NULL DEFAULT 0,
  tax_net         REAL NOT NULL DEFAULT 0,
  grand_total     REAL NOT NULL DEFAULT 0,
  tax_rate        REAL NOT NULL DEFAULT 0,
  discount        REAL NOT NULL DEFAULT 0,
  shipping        REAL NOT NULL DEFAULT 0,
  notes           TEXT,
  statut          TEXT NOT NULL DEFAULT 'pending',
  sale_local_id   TEXT,
  sync_status     TEXT NOT NULL DEFAULT 'local',
  date            TEXT NOT NULL,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  synced_at       TEXT,
  deleted_at      TEXT
);

CREATE TABLE IF NOT EXISTS quotation_details (
  local_id           TEXT PRIMARY KEY,
  quotation_local_id TEXT NOT NULL,
  remote_id          INTEGER,
  empresa_id         INTEGER NOT NULL,
  product_id         INTEGER NOT NULL,
  sale_unit_id       INTEGER,
  quantity           REAL NOT NULL,
  unit_price         REAL NOT NULL,
  total              REAL NOT NULL,
  tax_net            REAL NOT NULL DEFAULT 0,
  tax_method         TEXT NOT NULL DEFAULT '1',
  discount           REAL NOT NULL DEFAULT 0,
  discount_method    TEXT NOT NULL DEFAULT '2',
  product_name       TEXT,
  product_code       TEXT,
  type_product       TEXT,
  created_at         TEXT NOT NULL,
  updated_at         TEXT NOT NULL,
  FOREIGN KEY (quotation_local_id) REFERENCES quotations(local_id)
);

-- What each quotation created here was asked and answered, so that a retry
-- of the same request (its answer lost) is answered as the first call was.
CREATE TABLE IF NOT EXISTS quotation_request_digests (
  quotation_local_id TEXT PRIMARY KEY,
  request_sha256     TEXT NOT NULL,
  answer_json        TEXT NOT NULL
);

-- The same for each return created here.
CREATE TABLE IF NOT EXISTS sale_return_request_digests (
  sale_return_local_id TEXT PRIMARY KEY,
  request_sha256       TEXT NOT NULL,
  answer_json          TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS held_orders (
  id                INTEGER PRIMARY KEY AUTOINCREMENT,
  empresa_id        INTEGER NOT NULL,
  user_id           INTEGER NOT NULL,
  warehouse_id      INTEGER NOT NULL,
  client_id         INTEGER,
  client_name       TEXT,
  cart_json         TEXT NOT NULL,
  discount          REAL NOT NULL DEFAULT 0,
  total             REAL NOT NULL DEFAULT 0,
  item_count        INTEGER NOT NULL DEFAULT 0,
  is_quotation_mode INTEGER NOT NULL DEFAULT 0,
  held_at           TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sale_returns_local (
  local_id      TEXT PRIMARY KEY,
  remote_id     INTEGER,
  empresa_id    INTEGER NOT NULL,
  user_id       INTEGER NOT NULL,
  warehouse_id  INTEGER NOT NULL,
  sale_local_id TEXT NOT NULL,
  client_id     INTEGER NOT NULL,
  date          TEXT NOT NULL,
  ref           TEXT,
  receipt_type  TEXT NOT NULL DEFAULT '00',
  doc_mod_kind  TEXT NOT NULL DEFAULT '00',
  sub_total     REAL NOT NULL DEFAULT 0,
  tax_net       REAL NOT NULL DEFAULT 0,
  grand_total   REAL NOT NULL DEFAULT 0,
  tax_rate      REAL NOT NULL DEFAULT 0,
  discount      REAL NOT NULL DEFAULT 0,
  shipping      REAL NOT NULL DEFAULT 0,
  notes         TEXT,
  statut        TEXT NOT NULL DEFAULT 'received',
  type_return   TEXT NOT NULL DEFAULT 'total',
  sync_status   TEXT NOT NULL DEFAULT 'local',
  synced_at     TEXT,
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sale_return_details_local (
  local_id             TEXT PRIMARY KEY,
  sale_return_local_id TEXT NOT NULL,
  product_id           INTEGER NOT NULL,
  sale_unit_id         INTEGER,
  quantity             REAL NOT NULL DEFAULT 1,
  unit_price           REAL NOT NULL,
  total                REAL NOT NULL,
  tax_net              REAL NOT NULL DEFAULT 0,
  tax_method           TEXT NOT NULL DEFAULT '1',
  discount             REAL NOT NULL DEFAULT 0,
  discount_method      TEXT NOT NULL DEFAULT '2',
  created_at           TEXT NOT NULL,
  updated_at           TEXT NOT NULL,
  FOREIGN KEY (sale_return_local_id) REFERENCES sale_returns_local(local_id)
);

CREATE TABLE IF NOT EXISTS payment_sale_returns_local (
  local_id             TEXT PRIMARY KEY,
  remote_id            INTEGER,
  sale_return_local_id TEXT NOT NULL,
  empresa_id           INTEGER NOT NULL,
  user_id              INTEGER NOT NULL DEFAULT 0,
  warehouse_id         INTEGER,
  date                 TEXT NOT NULL,
  ref                  TEXT,
  payment_method_id    INTEGER NOT NULL,
  bank_account_id      INTEGER,
  montant              REAL NOT NULL,
  change               REAL NOT NULL DEFAULT 0,
  notes                TEXT,
  n_comprobante        TEXT,
  box_id               TEXT,
  sync_status          TEXT NOT NULL DEFAULT 'local',
  created_at           TEXT NOT NULL,
  updated_at           TEXT NOT NULL,
  deleted_at           TEXT,
  FOREIGN KEY (sale_return_local_id) REFERENCES sale_returns_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_payment_sale_returns_return ON payment_sale_returns_local(sale_return_local_id);
CREATE INDEX IF NOT EXISTS idx_payment_sale_returns_box ON payment_sale_returns_local(box_id);
