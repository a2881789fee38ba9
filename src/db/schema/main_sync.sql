-- The outbox and the cloud ids of local rows.

CREATE TABLE IF NOT EXISTS sync_events (
  event_id        TEXT PRIMARY KEY,
  empresa_id      INTEGER NOT NULL,
  device_id       TEXT NOT NULL,
  local_entity_id TEXT NOT NULL,
  type            TEXT NOT NULL,
  occurred_at     TEXT NOT NULL,
  payload_hash    TEXT NOT NULL,
  payload_json    TEXT NOT NULL,
  status          TEXT NOT NULL DEFAULT 'pending',
  attempts        INTEGER NOT NULL DEFAULT 0,
  last_attempt_at TEXT,
  remote_id       INTEGER,
  error_message   TEXT,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sync_events_status ON sync_events(status);
CREATE INDEX IF NOT EXISTS idx_sync_events_entity_order ON sync_events(empresa_id, local_entity_id, type, created_at);

CREATE TABLE IF NOT EXISTS remote_mappings (
  local_id    TEXT NOT NULL,
  remote_id   INTEGER NOT NULL,
  entity_type TEXT NOT NULL,
  empresa_id  INTEGER NOT NULL,
  synced_at   TEXT NOT NULL,
  PRIMARY KEY (local_id, entity_type)
);
