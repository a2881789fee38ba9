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

-- Wrong PINs and pairing codes from terminals, per sender and ('' as the
-- sender, kind '<kind>_server') for the server: kept here so that a restart
-- forgives none. Times in milliseconds since the epoch.
CREATE TABLE IF NOT EXISTS lan_wrong_tries (
  kind      TEXT NOT NULL,
  sender    TEXT NOT NULL,
  in_a_row  INTEGER NOT NULL DEFAULT 0,
  last_at   INTEGER NOT NULL DEFAULT 0,
  lifted_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (kind, sender)
);
