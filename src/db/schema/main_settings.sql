-- Settings store, session, company, users, warehouses and the settings snapshots.

CREATE TABLE IF NOT EXISTS app_meta (
  key        TEXT PRIMARY KEY,
  value      TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS auth_session (
  id                INTEGER PRIMARY KEY CHECK (id = 1),
  user_id           INTEGER NOT NULL,
  empresa_id        INTEGER NOT NULL,
  access_token      TEXT NOT NULL,
  token_type        TEXT NOT NULL DEFAULT 'Bearer',
  timezone          TEXT NOT NULL DEFAULT 'America/Guayaquil',
  logged_in_at      TEXT NOT NULL,
  expires_at        TEXT,
  user_name         TEXT NOT NULL,
  user_email        TEXT NOT NULL,
  user_type         TEXT,
  company_ruc       TEXT,
  company_name      TEXT,
  type_company_json TEXT NOT NULL DEFAULT '[]'
);

CREATE TABLE IF NOT EXISTS companies (
  remote_id               INTEGER PRIMARY KEY,
  ruc                     TEXT,
  legal_name              TEXT,
  commercial_name         TEXT,
  logo_url                TEXT,
  phone                   TEXT,
  email                   TEXT,
  address                 TEXT,
  type_company_json       TEXT NOT NULL DEFAULT '[]',
  global_permissions_json TEXT NOT NULL DEFAULT '{}',
  updated_at              TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS permissions (
  name    TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS desktop_users (
  remote_id  INTEGER PRIMARY KEY,
  empresa_id INTEGER NOT NULL,
  name       TEXT NOT NULL,
  email      TEXT,
  user_type  TEXT,
  pin_hash   TEXT NOT NULL,
  pin_lookup TEXT NOT NULL,
  is_active  INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS settings_snapshot (
  id                                 INTEGER PRIMARY KEY CHECK (id = 1),
  empresa_id                         INTEGER NOT NULL,
  currency                           TEXT NOT NULL DEFAULT 'USD',
  decimal_number                     INTEGER NOT NULL DEFAULT 2,
  show_all_products                  INTEGER NOT NULL DEFAULT 0,
  default_receipt_type               TEXT NOT NULL DEFAULT '00',
  price_configuration                TEXT,
  disc_methodology                   TEXT,
  inventory_methodology              TEXT,
  control_caja                       INTEGER NOT NULL DEFAULT 0,
  cash_management_selection_required INTEGER NOT NULL DEFAULT 0,
  print_format                       TEXT NOT NULL DEFAULT '80mm',
  copy_numbers                       INTEGER NOT NULL DEFAULT 1,
  mostrar_ordenes_prepago            INTEGER NOT NULL DEFAULT 0,
  default_sale_tax_id                INTEGER,
  updated_at                         TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS pos_settings_snapshot (
  id                       INTEGER PRIMARY KEY CHECK (id = 1),
  empresa_id               INTEGER NOT NULL,
  sale_weight              INTEGER NOT NULL DEFAULT 0,
  cambio_simple            INTEGER NOT NULL DEFAULT 0,
  show_note                INTEGER NOT NULL DEFAULT 0,
  show_command_normal      INTEGER NOT NULL DEFAULT 0,
  impresion_directa        INTEGER NOT NULL DEFAULT 0,
  separate_product_lines   INTEGER NOT NULL DEFAULT 0,
  mostrar_logo             INTEGER NOT NULL DEFAULT 0,
  mostrar_nombre_comercial INTEGER NOT NULL DEFAULT 0,
  mostrar_ruc              INTEGER NOT NULL DEFAULT 0,
  mostrar_numero_venta     INTEGER NOT NULL DEFAULT 0,
  mostrar_metodos_pago     INTEGER NOT NULL DEFAULT 0,
  show_command_movil       INTEGER NOT NULL DEFAULT 0,
  updated_at               TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS warehouses (
  remote_id        INTEGER PRIMARY KEY,
  empresa_id       INTEGER NOT NULL,
  name             TEXT NOT NULL,
  is_default       INTEGER NOT NULL DEFAULT 0,
  is_transactional INTEGER NOT NULL DEFAULT 1,
  updated_at       TEXT NOT NULL
);
