-- Restaurant orders pulled from the cloud, per pull scope.

CREATE TABLE IF NOT EXISTS restaurant_order_inbox (
  scope        TEXT NOT NULL,
  remote_id    INTEGER NOT NULL,
  local_id     TEXT NOT NULL,
  warehouse_id INTEGER NOT NULL,
  total        REAL NOT NULL,
  baseline     INTEGER NOT NULL,
  created_at   TEXT NOT NULL,
  PRIMARY KEY(scope,remote_id)
);

CREATE TABLE IF NOT EXISTS restaurant_order_alert_state (
  scope     TEXT NOT NULL,
  remote_id INTEGER NOT NULL,
  delivered INTEGER NOT NULL DEFAULT 0,
  is_read   INTEGER NOT NULL DEFAULT 0,
  dismissed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(scope,remote_id)
);

CREATE TABLE IF NOT EXISTS restaurant_kitchen_snapshots (
  scope     TEXT NOT NULL,
  remote_id INTEGER NOT NULL,
  payload   TEXT NOT NULL,
  active    INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY(scope,remote_id)
);

CREATE TABLE IF NOT EXISTS restaurant_order_closures (
  scope     TEXT NOT NULL,
  remote_id INTEGER NOT NULL,
  payload   TEXT NOT NULL,
  applied   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(scope,remote_id)
);

CREATE TABLE IF NOT EXISTS restaurant_order_deferred (
  scope     TEXT NOT NULL,
  remote_id INTEGER NOT NULL,
  payload   TEXT NOT NULL,
  PRIMARY KEY(scope,remote_id)
);
