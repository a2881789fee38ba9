-- Catalogue, prices, stock, units, taxes and stock adjustments.

CREATE TABLE IF NOT EXISTS products_local (
  remote_id         INTEGER PRIMARY KEY,
  empresa_id        INTEGER NOT NULL,
  name              TEXT NOT NULL,
  code              TEXT,
  codigo_aux        TEXT,
  description       TEXT,
  category_id       INTEGER,
  brand_id          INTEGER,
  type_product      TEXT,
  unit_id           INTEGER,
  sale_unit_id      INTEGER,
  tax_id            INTEGER,
  tax_percent       REAL NOT NULL DEFAULT 0,
  tax_method        TEXT NOT NULL DEFAULT '1',
  cost              REAL NOT NULL DEFAULT 0,
  unit_price        REAL NOT NULL DEFAULT 0,
  net_price         REAL NOT NULL DEFAULT 0,
  total_price       REAL NOT NULL DEFAULT 0,
  vender_sin_ajuste TEXT,
  image_url         TEXT,
  is_active         INTEGER NOT NULL DEFAULT 1,
  deleted_at        TEXT,
  last_seen_at      TEXT,
  sync_version      TEXT,
  updated_at        TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS product_prices_local (
  remote_id  INTEGER PRIMARY KEY,
  empresa_id INTEGER NOT NULL,
  product_id INTEGER NOT NULL,
  unit_id    INTEGER,
  price      REAL NOT NULL DEFAULT 0,
  min_amount REAL,
  max_amount REAL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_product_prices_product ON product_prices_local(product_id);

CREATE TABLE IF NOT EXISTS product_warehouses_local (
  product_id   INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  empresa_id   INTEGER NOT NULL,
  qte          REAL NOT NULL DEFAULT 0,
  updated_at   TEXT NOT NULL,
  PRIMARY KEY (product_id, warehouse_id)
);

CREATE TABLE IF NOT EXISTS product_dates_local (
  local_id        TEXT PRIMARY KEY,
  remote_id       INTEGER,
  product_id      INTEGER NOT NULL,
  lote            TEXT NOT NULL,
  expiration_date TEXT NOT NULL,
  qty             REAL NOT NULL DEFAULT 0,
  updated_at      TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pd_product ON product_dates_local(product_id);
CREATE INDEX IF NOT EXISTS idx_pd_expiration ON product_dates_local(product_id, expiration_date);

CREATE TABLE IF NOT EXISTS units_local (
  remote_id      INTEGER PRIMARY KEY,
  empresa_id     INTEGER NOT NULL,
  name           TEXT NOT NULL,
  short_name     TEXT,
  base_unit      INTEGER,
  operator       TEXT NOT NULL DEFAULT '*',
  operator_value REAL NOT NULL DEFAULT 1,
  updated_at     TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS categories (
  remote_id  INTEGER PRIMARY KEY,
  empresa_id INTEGER NOT NULL,
  name       TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS brands (
  remote_id  INTEGER PRIMARY KEY,
  empresa_id INTEGER NOT NULL,
  name       TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS taxes_local (
  remote_id  INTEGER PRIMARY KEY,
  name       TEXT NOT NULL,
  rate       REAL NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS tax_codes_local (
  remote_id  INTEGER PRIMARY KEY,
  code       TEXT NOT NULL,
  percentage REAL NOT NULL DEFAULT 0,
  type       TEXT,
  name       TEXT,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS stock_adjustments_local (
  local_id     TEXT PRIMARY KEY,
  remote_id    INTEGER,
  empresa_id   INTEGER NOT NULL,
  product_id   INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  delta        REAL NOT NULL,
  new_qty      REAL NOT NULL,
  previous_qty REAL NOT NULL,
  reason       TEXT,
  date         TEXT NOT NULL,
  user_id      INTEGER,
  sync_status  TEXT NOT NULL DEFAULT 'local',
  created_at   TEXT NOT NULL,
  deleted_at   TEXT
);

CREATE TABLE IF NOT EXISTS catalog_sync_state (
  catalog_name             TEXT NOT NULL,
  warehouse_id             INTEGER NOT NULL DEFAULT 0,
  last_full_sync_at        TEXT,
  last_incremental_sync_at TEXT,
  last_server_time         TEXT,
  last_page                INTEGER NOT NULL DEFAULT 0,
  status                   TEXT NOT NULL DEFAULT 'idle',
  error_message            TEXT,
  updated_at               TEXT NOT NULL,
  PRIMARY KEY (catalog_name, warehouse_id)
);
