-- Clients, sales, their lines and payments.

CREATE TABLE IF NOT EXISTS clients_local (
  local_id            TEXT PRIMARY KEY,
  remote_id           INTEGER,
  empresa_id          INTEGER NOT NULL,
  name                TEXT NOT NULL,
  code                TEXT,
  email               TEXT,
  phone               TEXT,
  dni                 TEXT,
  dni_kind            TEXT,
  adresse             TEXT,
  city                TEXT,
  country             TEXT,
  is_credit_available INTEGER NOT NULL DEFAULT 0,
  sync_status         TEXT NOT NULL DEFAULT 'synced',
  updated_at          TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sales (
  local_id                  TEXT PRIMARY KEY,
  remote_id                 INTEGER,
  empresa_id                INTEGER NOT NULL,
  user_id                   INTEGER NOT NULL,
  warehouse_id              INTEGER NOT NULL,
  client_id                 INTEGER NOT NULL,
  receipt_type              TEXT NOT NULL DEFAULT '00',
  sub_total                 REAL NOT NULL DEFAULT 0,
  tax_net                   REAL NOT NULL DEFAULT 0,
  grand_total               REAL NOT NULL DEFAULT 0,
  tax_rate                  REAL NOT NULL DEFAULT 0,
  discount                  REAL NOT NULL DEFAULT 0,
  shipping                  REAL NOT NULL DEFAULT 0,
  paid_amount               REAL NOT NULL DEFAULT 0,
  payment_statut            TEXT NOT NULL DEFAULT 'unpaid',
  notes                     TEXT,
  calculation_snapshot_json TEXT NOT NULL DEFAULT '{}',
  quotation_local_id        TEXT,
  sync_status               TEXT NOT NULL DEFAULT 'local',
  date                      TEXT NOT NULL,
  created_at                TEXT NOT NULL,
  updated_at                TEXT NOT NULL,
  synced_at                 TEXT,
  deleted_at                TEXT
);

CREATE TABLE IF NOT EXISTS sale_details (
  local_id                        TEXT PRIMARY KEY,
  sale_local_id                   TEXT NOT NULL,
  remote_id                       INTEGER,
  empresa_id                      INTEGER NOT NULL,
  product_id                      INTEGER NOT NULL,
  sale_unit_id                    INTEGER,
  quantity                        REAL NOT NULL,
  unit_price                      REAL NOT NULL,
  unit_price_for_backend          REAL,
  unit_cost                       REAL NOT NULL DEFAULT 0,
  total                           REAL NOT NULL,
  total_price                     REAL NOT NULL,
  tax_net                         REAL NOT NULL DEFAULT 0,
  tax_id                          INTEGER,
  tax_percent                     REAL NOT NULL DEFAULT 0,
  tax_method                      TEXT NOT NULL DEFAULT '1',
  discount                        REAL NOT NULL DEFAULT 0,
  discount_method                 TEXT NOT NULL DEFAULT '2',
  discount_net                    REAL NOT NULL DEFAULT 0,
  discount_distributed            REAL NOT NULL DEFAULT 0,
  individual_discount_on_subtotal REAL NOT NULL DEFAULT 0,
  snapshot_base_original          REAL,
  snapshot_discount_individual    REAL,
  snapshot_discount_global        REAL,
  snapshot_discount_total         REAL,
  snapshot_subtotal               REAL,
  snapshot_tax                    REAL,
  snapshot_line_total             REAL,
  snapshot_net_unit_price         REAL,
  snapshot_calculation_version    TEXT,
  product_name                    TEXT,
  product_code                    TEXT,
  custom_name                     TEXT,
  custom_code                     TEXT,
  type_product                    TEXT,
  pharmacy_split_parent_local_id  TEXT,
  created_at                      TEXT NOT NULL,
  updated_at                      TEXT NOT NULL,
  FOREIGN KEY (sale_local_id) REFERENCES sales(local_id)
);

CREATE TABLE IF NOT EXISTS payment_sales (
  local_id                       TEXT PRIMARY KEY,
  sale_local_id                  TEXT NOT NULL,
  remote_id                      INTEGER,
  empresa_id                     INTEGER NOT NULL,
  user_id                        INTEGER NOT NULL DEFAULT 0,
  date                           TEXT NOT NULL,
  payment_method_id              INTEGER NOT NULL,
  bank_account_id                INTEGER,
  montant                        REAL NOT NULL,
  change_amount                  REAL NOT NULL DEFAULT 0,
  notes                          TEXT,
  nota_pago                      TEXT,
  payment_group                  TEXT,
  payphone_client_transaction_id TEXT,
  sync_status                    TEXT NOT NULL DEFAULT 'local',
  created_at                     TEXT NOT NULL,
  updated_at                     TEXT NOT NULL,
  box_id                         TEXT,
  deleted_at                     TEXT,
  FOREIGN KEY (sale_local_id) REFERENCES sales(local_id)
);

-- What each sale created here was asked and answered, so that a retry of the
-- same request (its answer lost) is answered as the first call was.
CREATE TABLE IF NOT EXISTS sale_request_digests (
  sale_local_id  TEXT PRIMARY KEY,
  request_sha256 TEXT NOT NULL,
  answer_json    TEXT NOT NULL
);
