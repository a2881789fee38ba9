-- Vehicles and workshop orders.

CREATE TABLE IF NOT EXISTS vehicles_local (
  local_id        TEXT PRIMARY KEY,
  empresa_id      INTEGER NOT NULL,
  client_id       INTEGER NOT NULL DEFAULT 0,
  client_local_id TEXT,
  plate           TEXT NOT NULL,
  brand           TEXT,
  model           TEXT,
  year            INTEGER,
  color           TEXT,
  vin             TEXT,
  engine_number   TEXT,
  mileage         REAL,
  notes           TEXT,
  sync_status     TEXT NOT NULL DEFAULT 'local',
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  deleted_at      TEXT
);
CREATE INDEX IF NOT EXISTS idx_vehicles_plate ON vehicles_local(plate);

CREATE TABLE IF NOT EXISTS work_order_statuses_local (
  local_id     TEXT PRIMARY KEY,
  empresa_id   INTEGER NOT NULL,
  name         TEXT NOT NULL,
  color        TEXT,
  position     INTEGER NOT NULL DEFAULT 0,
  is_default   INTEGER NOT NULL DEFAULT 0,
  is_protected INTEGER NOT NULL DEFAULT 0,
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  deleted_at   TEXT
);

CREATE TABLE IF NOT EXISTS work_orders_local (
  local_id            TEXT PRIMARY KEY,
  empresa_id          INTEGER NOT NULL,
  number              INTEGER NOT NULL,
  client_id           INTEGER NOT NULL DEFAULT 0,
  client_local_id     TEXT,
  vehicle_local_id    TEXT NOT NULL,
  status_local_id     TEXT NOT NULL,
  warehouse_id        INTEGER NOT NULL,
  user_id             INTEGER NOT NULL,
  technician_user_id  INTEGER,
  mileage_in          REAL,
  problem_description TEXT,
  diagnosis           TEXT,
  notes               TEXT,
  sub_total           REAL NOT NULL DEFAULT 0,
  tax_net             REAL NOT NULL DEFAULT 0,
  discount            REAL NOT NULL DEFAULT 0,
  grand_total         REAL NOT NULL DEFAULT 0,
  start_date          TEXT NOT NULL,
  end_date            TEXT,
  sale_local_id       TEXT,
  sync_status         TEXT NOT NULL DEFAULT 'local',
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL,
  deleted_at          TEXT,
  FOREIGN KEY (vehicle_local_id) REFERENCES vehicles_local(local_id),
  FOREIGN KEY (status_local_id) REFERENCES work_order_statuses_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_wo_status ON work_orders_local(status_local_id);
CREATE INDEX IF NOT EXISTS idx_wo_vehicle ON work_orders_local(vehicle_local_id);

CREATE TABLE IF NOT EXISTS work_order_details_local (
  local_id            TEXT PRIMARY KEY,
  work_order_local_id TEXT NOT NULL,
  empresa_id          INTEGER NOT NULL,
  product_id          INTEGER NOT NULL DEFAULT 0,
  sale_unit_id        INTEGER,
  type_product        TEXT NOT NULL DEFAULT '4',
  product_name        TEXT,
  product_code        TEXT,
  quantity            REAL NOT NULL,
  unit_price          REAL NOT NULL,
  unit_cost           REAL NOT NULL DEFAULT 0,
  tax_percent         REAL NOT NULL DEFAULT 0,
  tax_method          TEXT NOT NULL DEFAULT '1',
  discount            REAL NOT NULL DEFAULT 0,
  discount_method     TEXT NOT NULL DEFAULT '2',
  total               REAL NOT NULL,
  stock_deducted_qty  REAL NOT NULL DEFAULT 0,
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL,
  FOREIGN KEY (work_order_local_id) REFERENCES work_orders_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_wod_wo ON work_order_details_local(work_order_local_id);

CREATE TABLE IF NOT EXISTS work_order_images_local (
  local_id            TEXT PRIMARY KEY,
  work_order_local_id TEXT NOT NULL,
  empresa_id          INTEGER NOT NULL,
  image_data          TEXT NOT NULL,
  caption             TEXT,
  created_at          TEXT NOT NULL,
  deleted_at          TEXT,
  FOREIGN KEY (work_order_local_id) REFERENCES work_orders_local(local_id)
);
CREATE INDEX IF NOT EXISTS idx_wo_images_wo ON work_order_images_local(work_order_local_id);
