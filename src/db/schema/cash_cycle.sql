-- Cash turns coordinated with the cloud: the reservation this device holds,
-- which outbox events belong to it, and the first wire form of each event
-- that carries a reservation (kept once: the push hashes that form).

CREATE TABLE IF NOT EXISTS cash_cycle_reservations (
  reservation_id   TEXT NOT NULL,
  empresa_id       INTEGER NOT NULL,
  local_box_id     TEXT,
  remote_box_id    INTEGER,
  generation       INTEGER NOT NULL DEFAULT 0,
  device_id        TEXT,
  state            TEXT NOT NULL,
  reservation_json TEXT,
  count_json       TEXT,
  last_sequence    INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (empresa_id, reservation_id)
);

CREATE TABLE IF NOT EXISTS cash_cycle_events (
  reservation_id TEXT NOT NULL,
  empresa_id     INTEGER NOT NULL,
  event_id       TEXT NOT NULL,
  PRIMARY KEY (empresa_id, reservation_id, event_id)
);

CREATE TABLE IF NOT EXISTS cash_cycle_wire_events (
  event_id     TEXT NOT NULL,
  empresa_id   INTEGER NOT NULL,
  payload_json TEXT NOT NULL,
  PRIMARY KEY (empresa_id, event_id)
);
