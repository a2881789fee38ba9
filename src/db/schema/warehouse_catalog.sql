-- Warehouses confirmed for a user on a device.

CREATE TABLE IF NOT EXISTS warehouse_catalog_membership (
  empresa_id   INTEGER NOT NULL,
  user_id      INTEGER NOT NULL,
  device_id    TEXT NOT NULL,
  warehouse_id INTEGER NOT NULL,
  active       INTEGER NOT NULL DEFAULT 1,
  confirmed_at TEXT NOT NULL,
  PRIMARY KEY (empresa_id, user_id, device_id, warehouse_id)
);

CREATE TABLE IF NOT EXISTS warehouse_catalog_snapshots (
  empresa_id   INTEGER NOT NULL,
  user_id      INTEGER NOT NULL,
  device_id    TEXT NOT NULL,
  confirmed_at TEXT NOT NULL,
  PRIMARY KEY (empresa_id, user_id, device_id)
);
