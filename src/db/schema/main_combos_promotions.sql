-- Combos, promotions and raffles.

CREATE TABLE IF NOT EXISTS combo_items_local (
  id               INTEGER PRIMARY KEY AUTOINCREMENT,
  combo_product_id INTEGER NOT NULL,
  product_id       INTEGER NOT NULL,
  quantity         REAL NOT NULL DEFAULT 1,
  unit_id          INTEGER,
  updated_at       TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS combo_variants_local (
  id               INTEGER PRIMARY KEY AUTOINCREMENT,
  combo_product_id INTEGER NOT NULL,
  product_id       INTEGER NOT NULL,
  quantity         REAL NOT NULL DEFAULT 1,
  extra_price      REAL NOT NULL DEFAULT 0,
  unit_id          INTEGER,
  updated_at       TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS promotions_local (
  local_id    TEXT PRIMARY KEY,
  empresa_id  INTEGER NOT NULL,
  name        TEXT NOT NULL,
  kind        TEXT NOT NULL,
  scope       TEXT NOT NULL,
  percent     REAL,
  buy_qty     REAL,
  pay_qty     REAL,
  fixed_price REAL,
  min_qty     REAL,
  min_amount  REAL,
  starts_on   TEXT,
  ends_on     TEXT,
  weekdays    TEXT,
  time_from   TEXT,
  time_to     TEXT,
  priority    INTEGER NOT NULL DEFAULT 0,
  is_active   INTEGER NOT NULL DEFAULT 1,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL,
  deleted_at  TEXT
);
CREATE INDEX IF NOT EXISTS idx_promo_active ON promotions_local(empresa_id, is_active, deleted_at);

CREATE TABLE IF NOT EXISTS promotion_targets_local (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  promotion_local_id TEXT NOT NULL,
  target_type        TEXT NOT NULL,
  target_id          INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_promo_targets ON promotion_targets_local(promotion_local_id);

CREATE TABLE IF NOT EXISTS raffles_local (
  local_id             TEXT PRIMARY KEY,
  empresa_id           INTEGER NOT NULL,
  name                 TEXT NOT NULL,
  award_mode           TEXT NOT NULL,
  amount_per_ticket    REAL,
  min_sale_amount      REAL,
  max_tickets_per_sale INTEGER,
  prizes               TEXT,
  draw_date            TEXT,
  legal_text           TEXT,
  starts_on            TEXT,
  ends_on              TEXT,
  number_prefix        TEXT,
  next_number          INTEGER NOT NULL DEFAULT 1,
  auto_print           INTEGER NOT NULL DEFAULT 1,
  is_active            INTEGER NOT NULL DEFAULT 1,
  created_at           TEXT NOT NULL,
  updated_at           TEXT NOT NULL,
  deleted_at           TEXT
);
CREATE INDEX IF NOT EXISTS idx_raffles_active ON raffles_local(empresa_id, is_active, deleted_at);

CREATE TABLE IF NOT EXISTS raffle_tickets_local (
  local_id          TEXT PRIMARY KEY,
  empresa_id        INTEGER NOT NULL,
  raffle_local_id   TEXT NOT NULL,
  ticket_number     INTEGER NOT NULL,
  ticket_code       TEXT NOT NULL,
  sale_local_id     TEXT,
  client_id         INTEGER,
  client_name       TEXT,
  client_phone      TEXT,
  sale_amount       REAL,
  issued_at         TEXT NOT NULL,
  issued_by_user_id INTEGER,
  device_id         TEXT,
  voided_at         TEXT,
  void_reason       TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_raffle_ticket_number ON raffle_tickets_local(raffle_local_id, ticket_number);
CREATE INDEX IF NOT EXISTS idx_raffle_tickets_sale ON raffle_tickets_local(sale_local_id);
