-- The one-off data steps, seeds and indexes that the schema creation runs
-- among its column additions. Each section is one batch; the schema creation
-- decides where it runs and what its failure means. Every section is written
-- to change nothing once its work is done, since all of them run at every
-- full pass, and the data steps at every start.

-- @section printer_mappings_impresion_directa
UPDATE printer_mappings_local SET impresion_directa = 1 WHERE impresion_directa IS NULL;

-- @section printer_mappings_dedup
-- Keeps the newest mapping of each logical printer, warehouse and role, so
-- that the unique mapping index can be built.
DELETE FROM printer_mappings_local
 WHERE id NOT IN (SELECT MAX(id) FROM printer_mappings_local
                   GROUP BY logical_printer_id, COALESCE(warehouse_id, 0),
                            COALESCE(tipo_impresora, 'comandas'));

-- @section settings_seed
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  SELECT 'next_local_product_id', COALESCE(MIN(remote_id) - 1, -1000), datetime('now')
    FROM products_local WHERE remote_id < 0;
-- Written only when it differs, so a start with nothing to do writes nothing.
INSERT INTO app_meta (key, value, updated_at) VALUES ('schema_version', '1', datetime('now'))
  ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at
   WHERE value IS NOT excluded.value;
INSERT OR IGNORE INTO app_meta (key, value, updated_at)
  VALUES ('cloud_base_url', {{cloud_base_url}}, datetime('now'));
-- A development address must never survive into a working installation.
UPDATE app_meta SET value = {{cloud_base_url}}, updated_at = datetime('now')
 WHERE key = 'cloud_base_url' AND value LIKE '%localhost%';
INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES ('backup_interval_hours', '24', datetime('now'));
INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES ('backup_keep_days', '7', datetime('now'));
INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES ('next_quotation_ref', '1', datetime('now'));

-- @section products_backfill
-- It runs at every start: "+" keeps the planner off the range of positive
-- ids, the whole catalogue, so that it finds the few rows through the
-- local_id index.
UPDATE products_local SET local_id = 'product-' || remote_id WHERE local_id IS NULL AND +remote_id > 0;
UPDATE products_local SET sync_status = 'local' WHERE sync_status IS NULL AND remote_id < 0;

-- @section vat_rates
INSERT OR IGNORE INTO taxes_local (remote_id, name, rate, updated_at) VALUES
  (1, 'IVA 0%', 0, datetime('now')),
  (2, 'IVA 5%', 5, datetime('now')),
  (3, 'IVA 8%', 8, datetime('now')),
  (4, 'IVA 15%', 15, datetime('now'));

-- @section default_payment_methods
-- Only into an empty catalogue: a company's own methods are never mixed
-- with the defaults.
INSERT OR IGNORE INTO payment_methods_local
  (remote_id, empresa_id, name, tipo_pago, billing_method, billing_method_code,
   is_payphone, requires_bank_account, is_active, updated_at)
  SELECT m.remote_id, COALESCE((SELECT remote_id FROM companies ORDER BY rowid LIMIT 1), 1),
         m.name, m.tipo_pago, m.billing_method, m.billing_method_code,
         m.is_payphone, m.requires_bank_account, m.is_active, datetime('now')
    FROM (SELECT 1 AS remote_id, 'Efectivo' AS name, 'cash' AS tipo_pago, '01' AS billing_method,
                 '01' AS billing_method_code, 0 AS is_payphone, 0 AS requires_bank_account, 1 AS is_active
          UNION ALL SELECT 2, 'Transferencia', 'transfer', '20', '20', 0, 1, 1
          UNION ALL SELECT 3, 'Tarjeta', 'card', '19', '19', 0, 0, 1
          UNION ALL SELECT 4, 'Cheque', 'check', '20', '20', 0, 1, 1) AS m
   WHERE (SELECT COUNT(*) FROM payment_methods_local) = 0;

-- @section store_credit_method
INSERT OR IGNORE INTO payment_methods_local
  (remote_id, empresa_id, name, tipo_pago, billing_method, billing_method_code,
   is_payphone, requires_bank_account, is_active, updated_at)
  SELECT 5, COALESCE((SELECT remote_id FROM companies ORDER BY rowid LIMIT 1), 1),
         'Saldo a favor', 'saldo_favor', '01', '01', 0, 0, 1, datetime('now')
   WHERE NOT EXISTS (SELECT 1 FROM payment_methods_local WHERE tipo_pago = 'saldo_favor');

-- @section payment_methods_company
UPDATE payment_methods_local
   SET empresa_id = (SELECT empresa_id FROM auth_session WHERE id = 1)
 WHERE EXISTS (SELECT 1 FROM auth_session WHERE id = 1)
   AND empresa_id IS NOT (SELECT empresa_id FROM auth_session WHERE id = 1);

-- @section settings_rows
INSERT OR IGNORE INTO settings_snapshot
  (id, empresa_id, currency, decimal_number, show_all_products, default_receipt_type,
   price_configuration, disc_methodology, inventory_methodology, control_caja, print_format,
   copy_numbers, mostrar_ordenes_prepago, updated_at)
  VALUES (1, COALESCE((SELECT remote_id FROM companies ORDER BY rowid LIMIT 1), 1), 'USD', 2, 0, '00',
          'SN', 'disc_total', '0', 0, '80mm', 1, 0, datetime('now'));
INSERT OR IGNORE INTO pos_settings_snapshot
  (id, empresa_id, sale_weight, cambio_simple, show_note, show_command_normal, impresion_directa,
   separate_product_lines, mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta,
   mostrar_metodos_pago, show_command_movil, updated_at)
  VALUES (1, COALESCE((SELECT remote_id FROM companies ORDER BY rowid LIMIT 1), 1), 0, 0, 0, 0, 0,
          0, 1, 1, 1, 1, 1, 0, datetime('now'));

-- @section client_duplicates
-- A client pulled from the cloud ('client-' ids) gives way to the row made on
-- this device for the same cloud client.
DELETE FROM clients_local
 WHERE local_id LIKE 'client-%' AND remote_id IS NOT NULL
   AND EXISTS (SELECT 1 FROM clients_local o
                WHERE o.remote_id = clients_local.remote_id AND o.local_id NOT LIKE 'client-%');

-- @section client_unique_index
CREATE UNIQUE INDEX IF NOT EXISTS idx_clients_local_remote_uniq
  ON clients_local(empresa_id, remote_id) WHERE remote_id IS NOT NULL;

-- @section quotations_indexes
CREATE INDEX IF NOT EXISTS idx_quotations_ref ON quotations(ref);
CREATE INDEX IF NOT EXISTS idx_quotations_statut ON quotations(statut);

-- @section payment_sales_indexes
CREATE INDEX IF NOT EXISTS idx_payment_sales_box ON payment_sales(box_id);
CREATE INDEX IF NOT EXISTS idx_payment_sales_sale_live ON payment_sales(sale_local_id, deleted_at);

-- @section clients_created_at
UPDATE clients_local SET created_at = updated_at WHERE created_at IS NULL;
