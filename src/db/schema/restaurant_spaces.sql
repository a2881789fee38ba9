-- Restaurant spaces, tables and delivery platforms.

CREATE TABLE IF NOT EXISTS spaces_local (
  remote_id    INTEGER PRIMARY KEY,
  empresa_id   INTEGER NOT NULL,
  name         TEXT NOT NULL,
  warehouse_id INTEGER NOT NULL,
  updated_at   TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS tables_local (
  remote_id             INTEGER PRIMARY KEY,
  empresa_id            INTEGER NOT NULL,
  name                  TEXT NOT NULL,
  code                  TEXT,
  space_id              INTEGER NOT NULL,
  capacity              INTEGER NOT NULL DEFAULT 1,
  capacity_enabled      INTEGER NOT NULL DEFAULT 0,
  active_orders_count   INTEGER NOT NULL DEFAULT 0,
  is_full               INTEGER NOT NULL DEFAULT 0,
  is_partially_occupied INTEGER NOT NULL DEFAULT 0,
  occupancy_label       TEXT,
  updated_at            TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_platforms_local (
  remote_id             INTEGER PRIMARY KEY AUTOINCREMENT,
  empresa_id            INTEGER NOT NULL,
  platform_key          TEXT,
  name                  TEXT NOT NULL,
  logo_path             TEXT,
  commission_percentage REAL NOT NULL DEFAULT 0,
  is_active             INTEGER NOT NULL DEFAULT 0,
  updated_at            TEXT NOT NULL,
  deleted_at            TEXT
);
