-- The named one-off data repairs, one section each. The runner runs a
-- migration's "always" section at every start, then, while the migration's
-- marker (its name as an app_meta key) is absent, its own section and the
-- marker. The order of the runs is the runner's list, not this file's.
-- Statements never test the marker themselves, except the line-contract
-- repair, which keeps one marker per company.

-- @section mig_2026_12_combo_variant_groups:always
CREATE TABLE IF NOT EXISTS combo_variant_groups_local (
  id                    INTEGER PRIMARY KEY,
  combo_product_id      INTEGER NOT NULL,
  nombre                TEXT NOT NULL,
  orden                 INTEGER NOT NULL DEFAULT 0,
  minimo                INTEGER NOT NULL DEFAULT 0,
  maximo                INTEGER,
  incluidas             INTEGER,
  imprimir_con_anterior INTEGER NOT NULL DEFAULT 0,
  base_product_id       INTEGER,
  updated_at            TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_combo_variant_groups_combo
  ON combo_variant_groups_local(combo_product_id, orden, id);
CREATE TABLE IF NOT EXISTS combo_group_options_local (
  id               INTEGER PRIMARY KEY,
  group_id         INTEGER NOT NULL,
  combo_product_id INTEGER NOT NULL,
  product_id       INTEGER NOT NULL,
  quantity         REAL NOT NULL DEFAULT 1,
  unit_id          INTEGER,
  precio_exceso    REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_combo_group_options_combo
  ON combo_group_options_local(combo_product_id, group_id, id);

-- @section mig_2026_12_combo_variant_groups

-- @section mig_2026_12_combo_groups_repull
-- Combos pulled before the choice groups existed lack them: pull the
-- catalogue again from the start.
DELETE FROM app_meta
 WHERE key = 'last_pull_cursor'
   AND (EXISTS (SELECT 1 FROM products_local
                 WHERE LOWER(TRIM(type_product)) IN ('combo', '7', 'comboproducto'))
        OR EXISTS (SELECT 1 FROM combo_items_local)
        OR EXISTS (SELECT 1 FROM combo_variants_local));
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  SELECT 'combo_groups_repull_pending', '1', datetime('now')
   WHERE EXISTS (SELECT 1 FROM products_local
                  WHERE LOWER(TRIM(type_product)) IN ('combo', '7', 'comboproducto'))
      OR EXISTS (SELECT 1 FROM combo_items_local)
      OR EXISTS (SELECT 1 FROM combo_variants_local);

-- @section mig_line_contract_2:always
CREATE INDEX IF NOT EXISTS idx_sales_empresa_remote ON sales(empresa_id, remote_id);
CREATE INDEX IF NOT EXISTS idx_line_repair_events_local ON sync_events(empresa_id, local_entity_id);
CREATE INDEX IF NOT EXISTS idx_line_repair_payments_sale ON payment_sales(sale_local_id);
CREATE INDEX IF NOT EXISTS idx_line_repair_order_remote
  ON sync_events(empresa_id,
                 (CASE WHEN json_valid(payload_json) THEN json_extract(payload_json, '$.remote_id') END))
  WHERE type = 'order.updated';
CREATE TABLE IF NOT EXISTS line_contract_repairs (
  empresa_id INTEGER NOT NULL,
  remote_id  INTEGER NOT NULL,
  confirmed  INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (empresa_id, remote_id)
);
-- Synced sales whose lines came under the first line contract, of companies
-- not done and not queued yet: lines without tax on a taxed sale, or pulled
-- lines whose tax amount holds the rate. Asked about one sale, it reads that
-- sale's lines only.
CREATE VIEW IF NOT EXISTS line_contract_suspects AS
  SELECT s.local_id, s.empresa_id, s.remote_id
    FROM sales s
   WHERE s.remote_id > 0 AND s.deleted_at IS NULL
     AND NOT EXISTS (SELECT 1 FROM app_meta m WHERE m.key = 'mig_line_contract_2:' || s.empresa_id)
     AND NOT EXISTS (SELECT 1 FROM line_contract_repairs q
                      WHERE q.empresa_id = s.empresa_id AND q.remote_id = s.remote_id)
     AND EXISTS (SELECT 1 FROM sale_details d WHERE d.sale_local_id = s.local_id)
     AND ((s.tax_net > 0
           AND NOT EXISTS (SELECT 1 FROM sale_details d
                            WHERE d.sale_local_id = s.local_id
                              AND (COALESCE(d.tax_percent, 0) <> 0 OR COALESCE(d.tax_net, 0) <> 0)))
          OR (s.local_id = 'remote-sale-' || s.remote_id
              AND EXISTS (SELECT 1 FROM sale_details d
                           WHERE d.sale_local_id = s.local_id AND d.tax_net = d.tax_percent AND d.tax_percent > 0)));
-- Looking for suspects reads every sale, and most starts find none: the
-- look is skipped while the marker line_contract_scan_clean stands. It
-- stands from a look until a write that may add a suspect: a sale or line
-- written that is one, a line removed from one, a company's marker or a
-- queued sale removed. The next start then looks again. A sale whose
-- untaxed line is written before its taxed one drops the marker for
-- nothing; that costs one look.
CREATE TRIGGER IF NOT EXISTS line_contract_sale_added AFTER INSERT ON sales
  WHEN EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')
   AND EXISTS (SELECT 1 FROM line_contract_suspects WHERE local_id = NEW.local_id)
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_sale_changed
  AFTER UPDATE OF local_id, remote_id, empresa_id, tax_net, deleted_at ON sales
  WHEN EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')
   AND EXISTS (SELECT 1 FROM line_contract_suspects WHERE local_id = NEW.local_id)
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_line_added AFTER INSERT ON sale_details
  WHEN EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')
   AND EXISTS (SELECT 1 FROM line_contract_suspects WHERE local_id = NEW.sale_local_id)
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_line_changed
  AFTER UPDATE OF sale_local_id, tax_net, tax_percent ON sale_details
  WHEN EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')
   AND EXISTS (SELECT 1 FROM line_contract_suspects WHERE local_id IN (OLD.sale_local_id, NEW.sale_local_id))
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_line_removed AFTER DELETE ON sale_details
  WHEN EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')
   AND EXISTS (SELECT 1 FROM line_contract_suspects WHERE local_id = OLD.sale_local_id)
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_company_reopened AFTER DELETE ON app_meta
  WHEN OLD.key GLOB 'mig_line_contract_2:*'
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
CREATE TRIGGER IF NOT EXISTS line_contract_unqueued AFTER DELETE ON line_contract_repairs
BEGIN
  DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';
END;
-- The marker's test as the outer loop (CROSS JOIN keeps the order): as a
-- plain WHERE term it would be tested once per sale.
INSERT OR IGNORE INTO line_contract_repairs (empresa_id, remote_id)
  SELECT v.empresa_id, v.remote_id
    FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM app_meta WHERE key = 'line_contract_scan_clean')) AS unread
   CROSS JOIN line_contract_suspects v;
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  VALUES ('line_contract_scan_clean', '1', datetime('now'));
-- A company is done once the pull has resolved every sale queued for it;
-- never in the run that queued them.
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  SELECT 'mig_line_contract_2:' || empresa_id, '2', datetime('now')
    FROM line_contract_repairs
   GROUP BY empresa_id
  HAVING SUM(CASE WHEN confirmed = 0 THEN 1 ELSE 0 END) = 0;

-- @section mig_2026_06_full_repull
DELETE FROM app_meta WHERE key = 'last_pull_cursor';

-- @section mig_2026_07_receipt_type
UPDATE sales SET receipt_type = '01' WHERE receipt_type LIKE 'FAC%';
DELETE FROM app_meta
 WHERE key = 'last_sales_pull_cursor'
   AND EXISTS (SELECT 1 FROM app_meta WHERE key = 'sync_mode' AND value = 'cloud');

-- @section mig_2026_07_tax_percent
-- Only products made on this device: the cloud's own products come back
-- with their rate at the next pull.
UPDATE products_local
   SET tax_percent = (SELECT t.rate FROM taxes_local t WHERE t.remote_id = products_local.tax_id)
 WHERE tax_id IS NOT NULL
   AND (remote_id < 0 OR sync_status = 'local')
   AND EXISTS (SELECT 1 FROM taxes_local t
                WHERE t.remote_id = products_local.tax_id AND t.rate <> products_local.tax_percent);

-- @section mig_2026_07_products_repull
DELETE FROM app_meta
 WHERE key IN ('last_product_sync_page', 'last_product_sync_id', 'initial_products_done')
   AND EXISTS (SELECT 1 FROM app_meta WHERE key = 'sync_mode' AND value = 'cloud');

-- @section mig_2026_07_orphan_payment_mappings
DELETE FROM remote_mappings
 WHERE entity_type = 'payment'
   AND NOT EXISTS (SELECT 1 FROM payment_sales p WHERE p.local_id = remote_mappings.local_id);

-- @section mig_2026_07_tools_view_backfill
INSERT OR IGNORE INTO permissions (name, enabled) VALUES ('tools_view', 1);

-- @section mig_2026_07_tools_scale_backfill:always
CREATE TABLE IF NOT EXISTS scale_settings_local (
  id                INTEGER PRIMARY KEY CHECK (id = 1),
  port              TEXT,
  baud_rate         INTEGER NOT NULL DEFAULT 9600,
  data_bits         INTEGER NOT NULL DEFAULT 8,
  stop_bits         INTEGER NOT NULL DEFAULT 1,
  parity            TEXT NOT NULL DEFAULT 'none',
  protocol          TEXT NOT NULL DEFAULT 'nci',
  transmission_mode TEXT NOT NULL DEFAULT 'continuous',
  enabled           INTEGER NOT NULL DEFAULT 0,
  last_connected_at TEXT,
  updated_at        TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT OR IGNORE INTO scale_settings_local
  (id, baud_rate, data_bits, stop_bits, parity, protocol, transmission_mode, enabled)
  VALUES (1, 9600, 8, 1, 'none', 'nci', 'continuous', 0);

-- @section mig_2026_07_tools_scale_backfill
INSERT OR IGNORE INTO permissions (name, enabled) VALUES ('tools_scale', 0);

-- @section mig_2026_07_station_profiles:always
CREATE TABLE IF NOT EXISTS station_profiles_local (
  id                INTEGER PRIMARY KEY AUTOINCREMENT,
  empresa_id        INTEGER,
  warehouse_id      INTEGER NOT NULL,
  device_id         TEXT NOT NULL,
  codigo_estacion   TEXT,
  auth_token        TEXT,
  is_active         INTEGER NOT NULL DEFAULT 1,
  last_published_at TEXT,
  updated_at        TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (device_id, warehouse_id)
);

-- @section mig_2026_07_station_profiles
-- A registration written without a time still becomes a profile.
INSERT INTO station_profiles_local
  (empresa_id, warehouse_id, device_id, codigo_estacion, auth_token, is_active, updated_at)
  SELECT c.empresa_id, c.warehouse_id, c.device_id, c.codigo_estacion, c.auth_token, 1,
         COALESCE(c.updated_at, datetime('now'))
    FROM client_printer_config_local c
   WHERE c.id = 1 AND c.warehouse_id IS NOT NULL AND c.device_id IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM station_profiles_local p
                      WHERE p.device_id = c.device_id AND p.warehouse_id = c.warehouse_id);

-- @section mig_2026_07_printer_configs
UPDATE printer_mappings_local SET tipo_impresora = 'comandas' WHERE tipo_impresora IS NULL;
-- A row without warehouse that becomes the station's may meet a row of that
-- area and use already there: the newest of them stays.
DELETE FROM printer_mappings_local
 WHERE EXISTS (SELECT 1 FROM printer_mappings_local x
                WHERE x.logical_printer_id = printer_mappings_local.logical_printer_id
                  AND x.tipo_impresora IS printer_mappings_local.tipo_impresora
                  AND (x.warehouse_id IS NULL OR printer_mappings_local.warehouse_id IS NULL)
                  AND COALESCE(x.warehouse_id, (SELECT warehouse_id FROM client_printer_config_local WHERE id = 1), 0)
                      = COALESCE(printer_mappings_local.warehouse_id,
                                 (SELECT warehouse_id FROM client_printer_config_local WHERE id = 1), 0)
                  AND x.id > printer_mappings_local.id);
UPDATE printer_mappings_local
   SET warehouse_id = COALESCE((SELECT warehouse_id FROM client_printer_config_local WHERE id = 1), 0)
 WHERE warehouse_id IS NULL;
-- The sale-ticket and pre-bill areas printed through their kitchen mapping;
-- each now gets a mapping of its own role.
INSERT INTO printer_mappings_local
  (logical_printer_id, os_printer_name, paper_width_mm, content_width_mm, margin_top_mm,
   margin_right_mm, margin_bottom_mm, margin_left_mm, scale_percent, warehouse_id,
   tipo_impresora, updated_at)
  SELECT m.logical_printer_id, m.os_printer_name, m.paper_width_mm, m.content_width_mm,
         m.margin_top_mm, m.margin_right_mm, m.margin_bottom_mm, m.margin_left_mm,
         m.scale_percent, m.warehouse_id, 'tickets_venta', datetime('now')
    FROM printer_mappings_local m
   WHERE COALESCE(m.tipo_impresora, 'comandas') = 'comandas'
     AND m.logical_printer_id = (SELECT ticket_logical_printer_id FROM printer_settings WHERE id = 1)
     AND TRIM(m.os_printer_name) <> ''
     AND NOT EXISTS (SELECT 1 FROM printer_mappings_local x
                      WHERE x.logical_printer_id = m.logical_printer_id
                        AND x.tipo_impresora = 'tickets_venta'
                        AND x.warehouse_id IS m.warehouse_id);
INSERT INTO printer_mappings_local
  (logical_printer_id, os_printer_name, paper_width_mm, content_width_mm, margin_top_mm,
   margin_right_mm, margin_bottom_mm, margin_left_mm, scale_percent, warehouse_id,
   tipo_impresora, updated_at)
  SELECT m.logical_printer_id, m.os_printer_name, m.paper_width_mm, m.content_width_mm,
         m.margin_top_mm, m.margin_right_mm, m.margin_bottom_mm, m.margin_left_mm,
         m.scale_percent, m.warehouse_id, 'precuenta', datetime('now')
    FROM printer_mappings_local m
   WHERE COALESCE(m.tipo_impresora, 'comandas') = 'comandas'
     AND m.logical_printer_id = (SELECT precuenta_logical_printer_id FROM printer_settings WHERE id = 1)
     AND TRIM(m.os_printer_name) <> ''
     AND NOT EXISTS (SELECT 1 FROM printer_mappings_local x
                      WHERE x.logical_printer_id = m.logical_printer_id
                        AND x.tipo_impresora = 'precuenta'
                        AND x.warehouse_id IS m.warehouse_id);

-- @section mig_2026_11_mapping_copies_backfill
UPDATE printer_mappings_local
   SET copies = MIN(5, MAX(1, COALESCE((SELECT comanda_copies FROM printer_settings WHERE id = 1), 1)))
 WHERE COALESCE(tipo_impresora, 'comandas') = 'comandas';
UPDATE printer_mappings_local
   SET copies = MIN(5, MAX(1, COALESCE((SELECT precuenta_copies FROM printer_settings WHERE id = 1), 1)))
 WHERE tipo_impresora = 'precuenta';
UPDATE printer_mappings_local
   SET copies = MIN(5, MAX(1, COALESCE((SELECT ticket_copies FROM printer_settings WHERE id = 1), 1)))
 WHERE tipo_impresora = 'tickets_venta';

-- @section mig_2026_07_split_lot_expiry
UPDATE settings_snapshot SET expiry_tracking_enabled = 1, lot_tracking_enabled = 1 WHERE lotes_enabled = 1;
UPDATE settings_snapshot SET expiry_tracking_enabled = 1
 WHERE EXISTS (SELECT 1 FROM product_dates_local WHERE qty > 0);

-- @section mig_2026_07_offline_no_lot
UPDATE settings_snapshot SET lot_tracking_enabled = 0 WHERE lot_tracking_enabled = 1;

-- @section mig_2026_07_promotions_perm
INSERT OR IGNORE INTO permissions (name, enabled)
  SELECT 'promotions_manage', 1
   WHERE EXISTS (SELECT 1 FROM permissions WHERE name = 'reports_view' AND enabled = 1);

-- @section mig_2026_07_raffles_perm
INSERT OR IGNORE INTO permissions (name, enabled)
  SELECT 'raffles_manage', 1
   WHERE EXISTS (SELECT 1 FROM permissions WHERE name = 'reports_view' AND enabled = 1);

-- @section mig_2026_08_sri_states
UPDATE sales SET receipt_type = '00' WHERE receipt_type NOT IN ('00', '01', '02', '03', '04');
-- A sale that shows a fiscal document is an invoice, whatever it was stored as.
UPDATE sales SET receipt_type = '01'
 WHERE receipt_type IS NOT '01'
   AND (COALESCE(clave_acceso, '') <> '' OR sri_secuencial IS NOT NULL
        OR sri_state IN ('AUTORIZADO', 'RECIBIDA', 'EN PROCESO', 'PROCESANDOSE', 'DEVUELTA',
                         'NO AUTORIZADO', 'ANULADA'));
UPDATE sales SET sri_state = 'CREADA'
 WHERE receipt_type IS NOT '01' AND sri_state = 'PENDIENTE'
   AND COALESCE(clave_acceso, '') = '' AND sri_secuencial IS NULL;
UPDATE sales SET origin_device_id = (SELECT value FROM app_meta WHERE key = 'device_id')
 WHERE origin_device_id IS NULL
   AND EXISTS (SELECT 1 FROM app_meta WHERE key = 'device_id')
   AND (sync_status = 'local' OR sri_secuencial IS NOT NULL OR COALESCE(clave_acceso, '') <> '');

-- @section mig_2026_08_printer_geometry
-- W, the printable width: 48 mm on paper up to 58 mm, 72 mm on wider paper.
UPDATE printer_settings
   SET scale_percent = CASE WHEN scale_percent IN (75, 100, 150) THEN scale_percent ELSE 100 END,
       margin_left_mm = MIN(MAX(COALESCE(margin_left_mm, 0), 0),
                            (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - 1.5);
UPDATE printer_settings
   SET content_width_mm =
         CASE WHEN content_width_mm IS NULL OR content_width_mm <= 0
              THEN (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - margin_left_mm
              ELSE MIN(content_width_mm,
                       (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - margin_left_mm) END;
UPDATE printer_settings
   SET margin_right_mm = MAX((CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END)
                             - margin_left_mm - content_width_mm, 0);
UPDATE printer_mappings_local
   SET scale_percent = CASE WHEN scale_percent IN (75, 100, 150) THEN scale_percent ELSE 100 END,
       margin_left_mm = MIN(MAX(COALESCE(margin_left_mm, 0), 0),
                            (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - 1.5);
UPDATE printer_mappings_local
   SET content_width_mm =
         CASE WHEN content_width_mm IS NULL OR content_width_mm <= 0
              THEN (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - margin_left_mm
              ELSE MIN(content_width_mm,
                       (CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END) - margin_left_mm) END;
UPDATE printer_mappings_local
   SET margin_right_mm = MAX((CASE WHEN paper_width_mm <= 58 THEN 48.0 ELSE 72.0 END)
                             - margin_left_mm - content_width_mm, 0);

-- @section mig_2026_08_sale_retention_perm
INSERT OR IGNORE INTO permissions (name, enabled)
  SELECT 'sales_retention_manage', 1
   WHERE EXISTS (SELECT 1 FROM permissions WHERE name = 'reports_view' AND enabled = 1);

-- @section mig_2026_08_sale_return_payments
UPDATE sale_returns_local SET paid_amount = grand_total, payment_statut = 'paid'
 WHERE refund_payment_method_id IS NOT NULL OR grand_total = 0;
UPDATE sale_returns_local SET paid_amount = 0, payment_statut = 'unpaid'
 WHERE refund_payment_method_id IS NULL AND grand_total > 0;
-- Returns refunded before refunds were recorded as payments get the one
-- payment that their refund method implies.
INSERT OR IGNORE INTO payment_sale_returns_local
  (local_id, sale_return_local_id, empresa_id, user_id, warehouse_id, date, ref,
   payment_method_id, bank_account_id, montant, change, notes, box_id, sync_status,
   created_at, updated_at)
  SELECT 'mig_pay_' || r.local_id, r.local_id, r.empresa_id, r.user_id, r.warehouse_id, r.date,
         'PAG-' || r.local_id, r.refund_payment_method_id, r.refund_bank_account_id, r.grand_total,
         0, 'Reembolso inicial de devolución', r.box_id, r.sync_status, r.created_at, r.updated_at
    FROM sale_returns_local r
   WHERE r.refund_payment_method_id IS NOT NULL AND r.grand_total > 0
     AND NOT EXISTS (SELECT 1 FROM payment_sale_returns_local p WHERE p.sale_return_local_id = r.local_id);

-- @section mig_2026_08_fix_overpaid_sales
-- A local payment that the cloud already holds under its own id came back
-- with the pull as a second payment: drop the local copy.
DELETE FROM payment_sales
 WHERE remote_id IS NULL
   AND EXISTS (SELECT 1 FROM sales s
                WHERE s.local_id = payment_sales.sale_local_id
                  AND (s.sync_status = 'synced' OR s.remote_id IS NOT NULL))
   AND NOT EXISTS (SELECT 1 FROM sync_events e
                    WHERE e.type = 'payment.created' AND e.local_entity_id = payment_sales.local_id
                      AND e.status = 'pending')
   AND EXISTS (SELECT 1 FROM payment_sales o
                WHERE o.sale_local_id = payment_sales.sale_local_id
                  AND o.local_id <> payment_sales.local_id AND o.remote_id IS NOT NULL
                  AND ABS(o.montant - payment_sales.montant) < 0.01);
UPDATE sales
   SET paid_amount = MIN(grand_total,
                         COALESCE((SELECT SUM(p.montant) FROM payment_sales p
                                    WHERE p.sale_local_id = sales.local_id), grand_total)),
       payment_statut =
         CASE WHEN COALESCE((SELECT SUM(p.montant) FROM payment_sales p
                              WHERE p.sale_local_id = sales.local_id), 0)
                   + COALESCE(retention_amount, 0) + 0.001 >= grand_total THEN 'paid'
              WHEN COALESCE((SELECT SUM(p.montant) FROM payment_sales p
                              WHERE p.sale_local_id = sales.local_id), 0) > 0 THEN 'partial'
              ELSE 'unpaid' END
 WHERE paid_amount > grand_total + 0.001;

-- @section mig_2026_09_expenses_sync_ref_fix
UPDATE expenses_local
   SET remote_id = (SELECT e.remote_id FROM sync_events e
                     WHERE e.type = 'expense.created' AND e.status = 'applied'
                       AND e.remote_id IS NOT NULL AND e.local_entity_id = expenses_local.local_id
                     ORDER BY e.rowid LIMIT 1),
       sync_status = 'synced'
 WHERE remote_id IS NULL
   AND EXISTS (SELECT 1 FROM sync_events e
                WHERE e.type = 'expense.created' AND e.status = 'applied'
                  AND e.remote_id IS NOT NULL AND e.local_entity_id = expenses_local.local_id);

-- @section mig_2026_09_sale_details_product_names
UPDATE sale_details
   SET product_name = (SELECT p.name FROM products_local p
                        WHERE (p.remote_id = sale_details.product_id
                               OR p.local_id = CAST(sale_details.product_id AS TEXT))
                          AND TRIM(COALESCE(p.name, '')) <> ''
                        ORDER BY p.rowid LIMIT 1)
 WHERE TRIM(COALESCE(product_name, '')) = ''
   AND EXISTS (SELECT 1 FROM products_local p
                WHERE (p.remote_id = sale_details.product_id
                       OR p.local_id = CAST(sale_details.product_id AS TEXT))
                  AND TRIM(COALESCE(p.name, '')) <> '');
UPDATE sale_details
   SET product_code = (SELECT p.code FROM products_local p
                        WHERE (p.remote_id = sale_details.product_id
                               OR p.local_id = CAST(sale_details.product_id AS TEXT))
                          AND TRIM(COALESCE(p.code, '')) <> ''
                        ORDER BY p.rowid LIMIT 1)
 WHERE TRIM(COALESCE(product_code, '')) = ''
   AND EXISTS (SELECT 1 FROM products_local p
                WHERE (p.remote_id = sale_details.product_id
                       OR p.local_id = CAST(sale_details.product_id AS TEXT))
                  AND TRIM(COALESCE(p.code, '')) <> '');

-- @section mig_2026_09_fix_sync_events_device_id
UPDATE sync_events SET device_id = (SELECT value FROM app_meta WHERE key = 'device_id')
 WHERE TRIM(COALESCE(device_id, '')) = ''
   AND EXISTS (SELECT 1 FROM app_meta WHERE key = 'device_id' AND TRIM(COALESCE(value, '')) <> '');

-- @section mig_2026_09_backfill_sale_remote_refs
UPDATE sales SET remote_ref = printf('%05d', COALESCE(remote_id, rowid))
 WHERE remote_ref IS NULL OR TRIM(remote_ref) = '' OR remote_ref LIKE '#%';
INSERT OR REPLACE INTO app_meta (key, value, updated_at)
  SELECT 'next_sale_ref', COALESCE(MAX(CAST(remote_ref AS INTEGER)) + 1, 1), datetime('now')
    FROM sales WHERE remote_ref GLOB '[0-9]*';

-- @section mig_2026_09_ensure_logo_visible
UPDATE pos_settings_snapshot SET mostrar_logo = 1
 WHERE (mostrar_logo IS NULL OR mostrar_logo = 0)
   AND EXISTS (SELECT 1 FROM companies WHERE TRIM(COALESCE(logo_url, '')) <> '');

-- @section mig_2026_09_sanitize_pulled_payments_created_at
-- Payments pulled from the cloud took the pull time as their creation time;
-- their payment date is the better one.
UPDATE payment_sales
   SET created_at = CASE WHEN LENGTH(date) >= 19 THEN REPLACE(SUBSTR(date, 1, 19), ' ', 'T') || 'Z'
                         ELSE SUBSTR(date, 1, 10) || 'T00:00:00Z' END
 WHERE local_id LIKE 'remote-pay-%' AND LENGTH(date) >= 10;

-- @section mig_2026_09_fix_sale_details_presentation_unit_cost
-- Lines sold in another presentation than the product's unit kept the cost
-- of the base unit.
UPDATE sale_details
   SET unit_cost = (SELECT CASE WHEN u.operator = '/' AND u.operator_value > 0
                                THEN COALESCE(p.cost, 0) / u.operator_value
                                WHEN u.operator = '*' AND u.operator_value > 0
                                THEN COALESCE(p.cost, 0) * u.operator_value
                                ELSE COALESCE(p.cost, 0) END
                      FROM products_local p, units_local u
                     WHERE p.remote_id = sale_details.product_id
                       AND u.remote_id = sale_details.sale_unit_id)
 WHERE sale_unit_id IS NOT NULL
   AND EXISTS (SELECT 1 FROM products_local p, units_local u
                WHERE p.remote_id = sale_details.product_id
                  AND u.remote_id = sale_details.sale_unit_id
                  AND (p.unit_id IS NULL OR p.unit_id <> sale_details.sale_unit_id)
                  AND (sale_details.unit_cost <= 0
                       OR ABS(sale_details.unit_cost - COALESCE(p.cost, 0)) <= 0.001));

-- @section mig_2026_09_backfill_quotation_refs
UPDATE quotations SET ref = printf('COT-%05d', COALESCE(remote_id, rowid))
 WHERE ref IS NULL OR TRIM(ref) = '' OR ref LIKE '#%';
INSERT OR REPLACE INTO app_meta (key, value, updated_at)
  SELECT 'next_quotation_ref',
         COALESCE(MAX(CASE WHEN ref GLOB 'COT-[0-9]*' AND SUBSTR(ref, 5) NOT GLOB '*[^0-9]*'
                           THEN CAST(SUBSTR(ref, 5) AS INTEGER)
                           WHEN ref GLOB '[0-9]*' THEN CAST(ref AS INTEGER)
                           ELSE COALESCE(remote_id, 0) END) + 1, 1),
         datetime('now')
    FROM quotations;

-- @section mig_2026_11_print_auto_policy
-- Installations that already sell keep printing only on request; new ones
-- print automatically once a printer is configured.
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  SELECT 'print_auto_when_configured',
         CASE WHEN EXISTS (SELECT 1 FROM sales) OR EXISTS (SELECT 1 FROM products_local)
              THEN '0' ELSE '1' END,
         datetime('now');

-- @section mig_2026_12_stored_documents_apart
-- The authorised XML and the RIDE leave the sale's and the return's row for
-- their side tables. The inline columns stay, emptied: dropping a column
-- rebuilds the table, and older files must keep opening. A text the side
-- table already holds (written while this move waited for a retry) is the
-- newer one and stays.
INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf)
  SELECT local_id, xml_autorizado, ride_pdf FROM sales
   WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL
  ON CONFLICT (local_id) DO UPDATE
    SET xml_autorizado = COALESCE(sale_documents.xml_autorizado, excluded.xml_autorizado),
        ride_pdf = COALESCE(sale_documents.ride_pdf, excluded.ride_pdf);
UPDATE sales SET xml_autorizado = NULL, ride_pdf = NULL
 WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL;
INSERT INTO sale_return_documents (local_id, xml_autorizado, ride_pdf)
  SELECT local_id, xml_autorizado, ride_pdf FROM sale_returns_local
   WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL
  ON CONFLICT (local_id) DO UPDATE
    SET xml_autorizado = COALESCE(sale_return_documents.xml_autorizado, excluded.xml_autorizado),
        ride_pdf = COALESCE(sale_return_documents.ride_pdf, excluded.ride_pdf);
UPDATE sale_returns_local SET xml_autorizado = NULL, ride_pdf = NULL
 WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL;

-- @section mig_2026_12_search_index_spaced
-- The product search's index of earlier versions holds the texts without the
-- space after each: it is built again.
DELETE FROM products_search;
INSERT INTO products_search (rowid, name, code, codigo_aux, description)
  SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' FROM products_local;

-- @section mig_2026_12_lan_token_digests
-- Earlier versions kept the LAN terminal and session tokens in clear: only
-- their SHA-256 is kept, which the server compares with the digest of the
-- token a request presents. A value that already is a digest stays.
UPDATE lan_terminals SET token = sha256_hex(token)
 WHERE NOT (length(token) = 64 AND token NOT GLOB '*[^0-9a-f]*');
UPDATE lan_sessions SET token = sha256_hex(token)
 WHERE NOT (length(token) = 64 AND token NOT GLOB '*[^0-9a-f]*');

-- @section mig_2026_12_pending_account_origin
-- Receivables entered by hand before they were marked: a local sale without
-- lines, creation event, fiscal state or snapshot of its own is one, and the
-- box figures must leave it out like the marked ones.
UPDATE sales SET origin = 'pending_account'
 WHERE origin IS NULL AND sync_status = 'local' AND remote_id IS NULL AND statut = 'completed'
   AND receipt_type = '00' AND sri_state = 'PENDIENTE' AND calculation_snapshot_json = '{}'
   AND NOT EXISTS (SELECT 1 FROM sale_details d WHERE d.sale_local_id = sales.local_id)
   AND NOT EXISTS (SELECT 1 FROM sync_events e WHERE e.local_entity_id = sales.local_id AND e.type = 'sale.created');

-- @section mig_2027_01_sent_at_least_once
-- What the push left of an event that went out before the mark was kept.
UPDATE sync_events SET sent_at_least_once = 1
 WHERE sent_at_least_once = 0
   AND (attempts > 0 OR next_retry_at IS NOT NULL OR status IN ('in_flight', 'failed', 'failed_permanent', 'applied'));

-- @section mig_2026_12_standalone_box_rights
-- The box commands check the reopening and removal rights, which every
-- sign-in grants but the standalone start of earlier versions did not: its
-- session keeps doing both. Nobody else's grants change.
INSERT OR IGNORE INTO permissions (name, enabled)
  SELECT name, 1 FROM (SELECT 'reaperturaCaja' AS name UNION ALL SELECT 'eliminarCaja')
   WHERE EXISTS (SELECT 1 FROM app_meta WHERE key = 'sync_mode' AND value = 'standalone')
     AND EXISTS (SELECT 1 FROM auth_session WHERE id = 1 AND user_email = 'standalone@merquelia.invalid');

-- @section mig_2026_12_stock_movements:always
-- The stock's ledger: every change its one writer makes, in the product's
-- own unit, what made it and the outbox event that carries it to the cloud
-- (type and entity), which the pull's rebase reads.
CREATE TABLE IF NOT EXISTS stock_movements_local (
  id           INTEGER PRIMARY KEY,
  empresa_id   INTEGER NOT NULL,
  product_id   INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  delta        REAL NOT NULL,
  made_by      TEXT NOT NULL,
  made_by_id   TEXT,
  carried_by   TEXT,
  event_entity TEXT,
  created_at   TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_stock_movements_event ON stock_movements_local(event_entity, carried_by);
CREATE INDEX IF NOT EXISTS idx_stock_movements_made_by ON stock_movements_local(made_by_id, made_by);

-- @section mig_2026_12_stock_movements
-- Changes made before the ledger whose events are still open, read as the
-- pull read them then: a live sale's lines by what each recorded it took
-- (its own quantity of its product before that was kept), an adjustment by
-- its delta. A deleted sale moved nothing. An event the ledger already
-- holds is passed over, so a run again adds nothing.
INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, carried_by,
                                   event_entity, created_at)
  SELECT s.empresa_id, COALESCE(json_extract(t.value, '$.product_id'), d.product_id), s.warehouse_id,
         -COALESCE(json_extract(t.value, '$.quantity'), d.quantity), 'sale', s.local_id, 'sale.created', s.local_id,
         se.created_at
    FROM sync_events se JOIN sales s ON s.local_id = se.local_entity_id AND s.empresa_id = se.empresa_id
    JOIN sale_details d ON d.sale_local_id = s.local_id
    JOIN json_each(CASE WHEN d.stock_taken_json IS NULL THEN '[null]' ELSE d.stock_taken_json END) t
   WHERE se.type = 'sale.created' AND se.status IN ('pending', 'failed') AND s.deleted_at IS NULL
     AND COALESCE(json_extract(t.value, '$.product_id'), d.product_id) IS NOT NULL AND s.warehouse_id IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM stock_movements_local m WHERE m.event_entity = se.local_entity_id
                                                            AND m.carried_by = se.type)
  UNION ALL
  SELECT a.empresa_id, a.product_id, a.warehouse_id, a.delta, 'adjustment', a.local_id, 'adjustment.created',
         a.local_id, a.created_at
    FROM sync_events se JOIN stock_adjustments_local a ON a.local_id = se.local_entity_id AND a.empresa_id = se.empresa_id
   WHERE se.type = 'adjustment.created' AND se.status IN ('pending', 'failed')
     AND NOT EXISTS (SELECT 1 FROM stock_movements_local m WHERE m.event_entity = se.local_entity_id
                                                            AND m.carried_by = se.type);

-- @section mig_2026_07_skip_obsolete_sync_events
-- The runner puts in the quoted list of the event types the push still sends.
UPDATE sync_events SET status = 'skipped', updated_at = datetime('now')
 WHERE status IN ('pending', 'failed') AND type NOT IN ({{supported_event_types}});
