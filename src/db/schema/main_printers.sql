-- Printer settings, logical printers, mappings and the print log.

CREATE TABLE IF NOT EXISTS printer_settings (
  id               INTEGER PRIMARY KEY CHECK (id = 1),
  printer_name     TEXT NOT NULL DEFAULT '',
  paper_width_mm   INTEGER NOT NULL DEFAULT 80,
  content_width_mm REAL NOT NULL DEFAULT 72,
  margin_top_mm    REAL NOT NULL DEFAULT 0,
  margin_right_mm  REAL NOT NULL DEFAULT 0,
  margin_bottom_mm REAL NOT NULL DEFAULT 0,
  margin_left_mm   REAL NOT NULL DEFAULT 0,
  scale_percent    INTEGER NOT NULL DEFAULT 100,
  document_format  TEXT NOT NULL DEFAULT 'ticket',
  a4_printer_name  TEXT NOT NULL DEFAULT '',
  updated_at       TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS logical_printers_local (
  remote_id  INTEGER PRIMARY KEY,
  empresa_id INTEGER NOT NULL,
  name       TEXT NOT NULL,
  color      TEXT,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS printer_mappings_local (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  logical_printer_id INTEGER NOT NULL,
  os_printer_name    TEXT NOT NULL,
  paper_width_mm     INTEGER NOT NULL DEFAULT 80,
  content_width_mm   REAL NOT NULL DEFAULT 72,
  margin_top_mm      REAL NOT NULL DEFAULT 0,
  margin_right_mm    REAL NOT NULL DEFAULT 0,
  margin_bottom_mm   REAL NOT NULL DEFAULT 0,
  margin_left_mm     REAL NOT NULL DEFAULT 0,
  scale_percent      INTEGER NOT NULL DEFAULT 100,
  impresion_directa  INTEGER NOT NULL DEFAULT 1,
  copies             INTEGER NOT NULL DEFAULT 1,
  updated_at         TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS client_printer_config_local (
  id              INTEGER PRIMARY KEY CHECK (id = 1),
  empresa_id      INTEGER,
  warehouse_id    INTEGER,
  device_id       TEXT,
  codigo_estacion TEXT,
  auth_token      TEXT,
  updated_at      TEXT
);

CREATE TABLE IF NOT EXISTS print_events_local (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  event_id        TEXT,
  received_at     TEXT NOT NULL,
  origen          TEXT,
  area_id         INTEGER,
  warehouse_id    INTEGER,
  os_printer_name TEXT,
  titulo          TEXT,
  items_count     INTEGER NOT NULL DEFAULT 0,
  status          TEXT NOT NULL,
  error           TEXT,
  detalle         TEXT
);
CREATE INDEX IF NOT EXISTS idx_print_events_local_received ON print_events_local(received_at DESC);
