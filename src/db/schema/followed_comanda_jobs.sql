-- Comandas answered printed while their jobs were still under way, followed
-- until the print server ends the jobs. `job_ids` holds the jobs' numbers (a
-- JSON array), `result_json` the comanda as the cashier's queue keeps it.

CREATE TABLE IF NOT EXISTS followed_comanda_jobs (
  id          TEXT PRIMARY KEY,
  empresa_id  INTEGER NOT NULL,
  job_ids     TEXT NOT NULL,
  result_json TEXT NOT NULL,
  created_at  TEXT NOT NULL
);
