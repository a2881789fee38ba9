-- Invoice emission mode and the fiscal route of each warehouse.

CREATE TABLE IF NOT EXISTS fiscal_emission_settings_local (
  empresa_id            INTEGER PRIMARY KEY,
  invoice_emission_mode TEXT NOT NULL DEFAULT 'ruc_selector' CHECK (invoice_emission_mode IN ('ruc_selector', 'warehouse')),
  source                TEXT NOT NULL DEFAULT 'local' CHECK (source IN ('local', 'cloud')),
  updated_at            TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS fiscal_warehouse_routing_local (
  warehouse_id         INTEGER PRIMARY KEY,
  empresa_id           INTEGER NOT NULL,
  emisor_type          TEXT NOT NULL CHECK (emisor_type IN ('sridata', 'rucadicional')),
  emisor_id            INTEGER NOT NULL,
  rucadicional_id      INTEGER,
  establecimiento_id   INTEGER,
  ptoemision_id        INTEGER,
  establecimiento_code TEXT NOT NULL,
  pto_emision_code     TEXT NOT NULL,
  dir_establecimiento  TEXT,
  emisor_ruc           TEXT,
  emisor_nombre        TEXT,
  is_active            INTEGER NOT NULL DEFAULT 1,
  updated_at           TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_fiscal_routing_empresa ON fiscal_warehouse_routing_local(empresa_id, warehouse_id);
