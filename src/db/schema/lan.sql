-- Paired LAN terminals and their user sessions.

CREATE TABLE IF NOT EXISTS lan_terminals (
  device_id    TEXT PRIMARY KEY,
  name         TEXT NOT NULL DEFAULT '',
  token        TEXT NOT NULL,
  created_at   TEXT NOT NULL,
  last_seen_at TEXT,
  revoked      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS lan_sessions (
  token            TEXT PRIMARY KEY,
  device_id        TEXT NOT NULL,
  user_id          INTEGER NOT NULL,
  empresa_id       INTEGER NOT NULL,
  permissions_json TEXT NOT NULL DEFAULT '[]',
  role             TEXT NOT NULL DEFAULT 'cashier',
  created_at       TEXT NOT NULL,
  last_seen_at     TEXT
);
