-- The local error log.

CREATE TABLE IF NOT EXISTS error_log_local (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  occurred_at    TEXT NOT NULL,
  occurred_local TEXT,
  level          TEXT NOT NULL,
  source         TEXT NOT NULL,
  scope          TEXT NOT NULL,
  code           TEXT,
  message        TEXT NOT NULL,
  context_json   TEXT,
  fingerprint    TEXT NOT NULL,
  occurrences    INTEGER NOT NULL DEFAULT 1,
  last_seen_at   TEXT NOT NULL,
  app_version    TEXT NOT NULL,
  user_id        INTEGER,
  device_role    TEXT
);
CREATE INDEX IF NOT EXISTS idx_error_log_local_occurred ON error_log_local(occurred_at DESC);
CREATE INDEX IF NOT EXISTS idx_error_log_local_fp ON error_log_local(fingerprint, id DESC);
