-- Indexes of the lists and look-ups on large accounts. Run as one batch: the
-- first failing statement ends it for this run, and the later ones wait for
-- the next run; every query works without them, only slower.

-- The reads of one sale: its lines, its returns and their lines (its
-- payments and refunds have theirs beside their tables). First: no row can
-- make them fail, and the line-contract repair's checks at every sale write
-- find a sale's lines through the first one.
CREATE INDEX IF NOT EXISTS idx_sale_details_sale ON sale_details(sale_local_id);
CREATE INDEX IF NOT EXISTS idx_sale_returns_sale ON sale_returns_local(sale_local_id);
CREATE INDEX IF NOT EXISTS idx_sale_return_details_return ON sale_return_details_local(sale_return_local_id);

-- Replaced by the unique mapping index below.
DROP INDEX IF EXISTS idx_printer_mappings_logical;
CREATE UNIQUE INDEX IF NOT EXISTS idx_printer_mappings_config
  ON printer_mappings_local(logical_printer_id, warehouse_id, tipo_impresora);

CREATE INDEX IF NOT EXISTS idx_products_local_active ON products_local(empresa_id, is_active, deleted_at);
CREATE INDEX IF NOT EXISTS idx_products_local_local_id ON products_local(local_id);
-- The point-of-sale look-up by code compares exactly these expressions; an
-- index on the plain column would not serve it.
CREATE INDEX IF NOT EXISTS idx_products_local_code_norm
  ON products_local(UPPER(TRIM(COALESCE(code, ''))));
CREATE INDEX IF NOT EXISTS idx_products_local_codigo_aux_norm
  ON products_local(UPPER(TRIM(COALESCE(codigo_aux, ''))));
-- A blank product search lists the live products without a code, then those
-- without an auxiliary code, then the rest by name, equal names by id as a
-- scan of the table gives them; it compares exactly these expressions.
CREATE INDEX IF NOT EXISTS idx_products_local_listing
  ON products_local(UPPER(TRIM(COALESCE(code, ''))) <> '', UPPER(TRIM(COALESCE(codigo_aux, ''))) <> '', name,
                    remote_id)
  WHERE is_active = 1 AND deleted_at IS NULL;
-- A search matching many products counts them over these columns alone, a
-- fraction of the table's rows, and reads each page in its order (name, then
-- id), stopping at the page. The live columns are listed again so that the
-- index covers the count.
CREATE INDEX IF NOT EXISTS idx_products_local_search_texts
  ON products_local(name, remote_id, type_product, code, codigo_aux, description, category_id, brand_id, tax_id,
                    is_active, deleted_at)
  WHERE is_active = 1 AND deleted_at IS NULL;
-- Names stored as BLOBs, which LIKE never matches: none in practice, so the
-- index stays empty, and a blank search learns at once that it may trust
-- the listing.
CREATE INDEX IF NOT EXISTS idx_products_local_blob_name ON products_local(remote_id) WHERE typeof(name) = 'blob';
-- A blank search counts the live products that pass its filters from this
-- index alone (the live columns are listed again so that the index covers
-- the count).
CREATE INDEX IF NOT EXISTS idx_products_local_live_filters
  ON products_local(type_product, category_id, brand_id, tax_id, is_active, deleted_at)
  WHERE is_active = 1 AND deleted_at IS NULL;
-- A brand or category created here holds a provisional (negative) id until
-- the push's answer gives the cloud's, and every product holding it, live
-- or not, moves then: found here instead of by a walk of the catalogue.
-- Only the few products still holding such an id are in them. The move
-- compares exactly these conditions; their "+" keeps them a filter, so the
-- id itself is what is looked up, whatever the statistics say.
CREATE INDEX IF NOT EXISTS idx_products_local_provisional_brand ON products_local(brand_id) WHERE +brand_id < 0;
CREATE INDEX IF NOT EXISTS idx_products_local_provisional_category
  ON products_local(category_id) WHERE +category_id < 0;

CREATE INDEX IF NOT EXISTS idx_sales_empresa_date ON sales(empresa_id, deleted_at, date DESC, created_at DESC);
-- A cashier's list: their own sales, newest first.
CREATE INDEX IF NOT EXISTS idx_sales_empresa_user_date
  ON sales(empresa_id, user_id, deleted_at, date DESC, created_at DESC);
-- The sales lists' counts: one narrow key a sale. Through the lists' own
-- indexes each sale's two dates come along, and a count's working set grows
-- several times as fast with the file.
CREATE INDEX IF NOT EXISTS idx_sales_empresa_live ON sales(empresa_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_sales_empresa_user_live ON sales(empresa_id, user_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_sales_empresa_remote_ref ON sales(empresa_id, remote_ref);
-- A new sale's reference is above every numeric one already given: the
-- highest is this index's last entry, where a scan would read every sale.
CREATE INDEX IF NOT EXISTS idx_sales_numeric_ref ON sales(CAST(remote_ref AS INTEGER))
  WHERE remote_ref GLOB '[0-9]*';
CREATE INDEX IF NOT EXISTS idx_sales_empresa_doc_name ON sales(empresa_id, doc_name);
CREATE INDEX IF NOT EXISTS idx_sales_empresa_client ON sales(empresa_id, client_id, client_local_id);
-- Numbering an invoice or credit note reads the numbers held at or above the
-- series counter; without these every emission reads every document.
CREATE INDEX IF NOT EXISTS idx_sales_sri_secuencial ON sales(sri_secuencial) WHERE sri_secuencial IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_sale_returns_local_sri_secuencial
  ON sale_returns_local(sri_secuencial) WHERE sri_secuencial IS NOT NULL;

-- The invoice queue's selections, each a partial index over the documents it
-- reads. Each key repeats its filter's columns after the company: of two
-- indexes, SQLite takes the one that serves more of a query's conditions,
-- and a key of the company alone loses to idx_sales_empresa_date.
-- Pending documents by their condition in the queue count, read from their
-- own columns: the expression is the count's own, filled in from
-- db/queue_condition.hpp, so the count reads these indexes alone.
CREATE INDEX IF NOT EXISTS idx_sales_queue_pending
  ON sales(empresa_id, deleted_at, receipt_type, sri_state, ({{queue_condition}}), origin_device_id)
  WHERE deleted_at IS NULL AND receipt_type = '01' AND sri_state = 'PENDIENTE';
CREATE INDEX IF NOT EXISTS idx_sale_returns_queue_pending
  ON sale_returns_local(empresa_id, deleted_at, doc_mod_kind, sri_state, ({{queue_condition}}))
  WHERE deleted_at IS NULL AND doc_mod_kind = '01' AND sri_state = 'PENDIENTE';
-- Numbered pending documents, the only ones a retry takes, in list order.
CREATE INDEX IF NOT EXISTS idx_sales_queue_retries ON sales(empresa_id, deleted_at, receipt_type, sri_state, date, local_id)
  WHERE deleted_at IS NULL AND receipt_type = '01' AND sri_state = 'PENDIENTE' AND sri_secuencial IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_sale_returns_queue_retries
  ON sale_returns_local(empresa_id, deleted_at, doc_mod_kind, sri_state, date, local_id)
  WHERE deleted_at IS NULL AND doc_mod_kind = '01' AND sri_state = 'PENDIENTE' AND sri_secuencial IS NOT NULL;
-- Documents the SRI is processing, by their next poll; none sorts first.
CREATE INDEX IF NOT EXISTS idx_sales_queue_polls
  ON sales(empresa_id, deleted_at, receipt_type, COALESCE(sri_next_attempt_at, ''))
  WHERE deleted_at IS NULL AND receipt_type = '01' AND sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE');
CREATE INDEX IF NOT EXISTS idx_sale_returns_queue_polls
  ON sale_returns_local(empresa_id, deleted_at, doc_mod_kind, COALESCE(sri_next_attempt_at, ''))
  WHERE deleted_at IS NULL AND doc_mod_kind = '01' AND sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE');
-- Authorised sales whose automatic e-mail is still due, by authorisation.
CREATE INDEX IF NOT EXISTS idx_sales_queue_emails
  ON sales(empresa_id, deleted_at, sri_state, email_auto_sent, fecha_autorizacion, local_id)
  WHERE deleted_at IS NULL AND sri_state = 'AUTORIZADO' AND email_auto_sent = 0;
-- Answers not yet applied: few beside the applied ones, which are kept. The
-- count finds the documents they leave out from them; the key ends in the
-- filter's column so that SQLite sees the index cover those reads.
CREATE INDEX IF NOT EXISTS idx_fiscal_receipts_unapplied
  ON fiscal_response_receipts(empresa_id, document_table, local_id, applied_at) WHERE applied_at IS NULL;

CREATE INDEX IF NOT EXISTS idx_clients_local_remote_id ON clients_local(remote_id);
CREATE INDEX IF NOT EXISTS idx_clients_local_empresa_name ON clients_local(empresa_id, name);

-- The box sums: a box's own rows by their box stamp, the unstamped ones of
-- its time window, and its owner's sales of the period.
CREATE INDEX IF NOT EXISTS idx_sales_user_date ON sales(user_id, date);
CREATE INDEX IF NOT EXISTS idx_payment_sales_box_user_created ON payment_sales(box_id, user_id, created_at);
CREATE INDEX IF NOT EXISTS idx_expenses_local_box_created ON expenses_local(box_id, created_at);
CREATE INDEX IF NOT EXISTS idx_payment_purchases_box_created ON payment_purchases_local(box_id, created_at);
CREATE INDEX IF NOT EXISTS idx_sale_returns_box_created ON sale_returns_local(box_id, created_at);
CREATE INDEX IF NOT EXISTS idx_advance_tx_box_created ON advance_transactions_local(box_id, created_at);
CREATE INDEX IF NOT EXISTS idx_box_cash_movements_box ON box_cash_movements(box_local_id);
CREATE INDEX IF NOT EXISTS idx_box_cash_counts_box ON box_cash_counts(box_local_id);
-- The box list sums every user's live sales by their normalised time inside
-- each listed box; it compares exactly this expression.
CREATE INDEX IF NOT EXISTS idx_sales_live_datetime ON sales(datetime(date)) WHERE deleted_at IS NULL;

-- The push takes the oldest open outbox rows of one company: walked in
-- order from here it stops after its candidates instead of sorting every
-- row the company ever queued.
CREATE INDEX IF NOT EXISTS idx_sync_events_open_order
  ON sync_events(empresa_id, created_at) WHERE status IN ('pending','failed');

-- The push's count of due rows reads every open row of the company: from
-- this index alone, without a row of the table.
CREATE INDEX IF NOT EXISTS idx_sync_events_open_due
  ON sync_events(empresa_id, type, device_id, next_retry_at) WHERE status IN ('pending','failed');

-- Every push asks whether an unconfirmed row carries cash-turn work (its
-- payload names a reservation, or is no valid JSON); it compares exactly
-- this condition, so the payloads are read once, as rows are written, and
-- never again by the question.
CREATE INDEX IF NOT EXISTS idx_sync_events_open_cash_work ON sync_events(empresa_id)
  WHERE status NOT IN ('synced','applied','done') AND CASE WHEN json_valid(payload_json)=0 THEN 1
    ELSE json_type(payload_json,'$.cash_reservation') IS NOT NULL END;

-- A pushed payment's cloud id is looked for among the company's other
-- payments before it is taken: found here, not by a walk of all of them.
CREATE INDEX IF NOT EXISTS idx_payment_sales_remote ON payment_sales(empresa_id, remote_id);

-- The open orders and the kitchen's list read only the sales in their
-- state, in time order, however many sales are closed; they compare exactly
-- these conditions.
CREATE INDEX IF NOT EXISTS idx_sales_open_orders ON sales(created_at)
  WHERE deleted_at IS NULL AND statut IN ('Ordenado', 'pendiente');
CREATE INDEX IF NOT EXISTS idx_sales_kitchen_orders ON sales(created_at)
  WHERE deleted_at IS NULL AND kitchen_status IN ('pending', 'preparing');

-- The payments of one purchase: its detail, and each purchase row of the
-- combined purchases-and-expenses list, which names their methods.
CREATE INDEX IF NOT EXISTS idx_payment_purchases_purchase ON payment_purchases_local(purchase_local_id);
-- The reports' and the dashboard's period filters bound the raw date column
-- of each table beside the local-day test; the movement card and the last
-- sale day find a product's lines.
CREATE INDEX IF NOT EXISTS idx_sales_period ON sales(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_sale_returns_period ON sale_returns_local(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_expenses_period ON expenses_local(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_purchases_period ON purchases_local(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_payment_sales_period ON payment_sales(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_payment_purchases_period ON payment_purchases_local(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_payment_sale_returns_period ON payment_sale_returns_local(empresa_id, date);
CREATE INDEX IF NOT EXISTS idx_sale_details_product ON sale_details(product_id);
-- A returned line that names no sale line is the sale's one line of its
-- product: found among that sale's lines, not among every line of the product.
CREATE INDEX IF NOT EXISTS idx_sale_details_sale_product ON sale_details(sale_local_id, product_id);
CREATE INDEX IF NOT EXISTS idx_sale_return_details_product ON sale_return_details_local(product_id);
CREATE INDEX IF NOT EXISTS idx_purchase_details_product ON purchase_details_local(product_id);
CREATE INDEX IF NOT EXISTS idx_stock_adjustments_product ON stock_adjustments_local(product_id);
-- The lots still in stock, few beside the sold-out ones the file keeps:
-- whether the company holds any, the expiry counts, and a product's lots in
-- expiry order read them alone. They compare exactly this condition.
CREATE INDEX IF NOT EXISTS idx_pd_in_stock ON product_dates_local(product_id, expiration_date) WHERE qty > 0;
-- A pulled lot is found by its cloud id, not by a walk of every lot.
CREATE INDEX IF NOT EXISTS idx_pd_remote ON product_dates_local(remote_id);
-- The work orders of a period, by the day they were opened.
CREATE INDEX IF NOT EXISTS idx_work_orders_period ON work_orders_local(empresa_id, start_date);
-- A product's card reads what work orders took of it, and whether a sale
-- billed a work order, without a walk of every order.
CREATE INDEX IF NOT EXISTS idx_wod_product ON work_order_details_local(product_id);
CREATE INDEX IF NOT EXISTS idx_work_orders_sale ON work_orders_local(sale_local_id);
-- The dashboard's balances owed to the shop and by it read the open sales
-- and purchases alone, from the index; they compare exactly these conditions.
-- A sale's id is in it too: what its refunds took is looked up by it, and
-- without it every open sale's row would be read for the few refunded.
DROP INDEX IF EXISTS idx_sales_open_balance;
CREATE INDEX IF NOT EXISTS idx_sales_open_balance_ids
  ON sales(empresa_id, deleted_at, payment_statut, grand_total, paid_amount, retention_amount, local_id)
  WHERE deleted_at IS NULL AND payment_statut != 'paid';
CREATE INDEX IF NOT EXISTS idx_purchases_open_balance
  ON purchases_local(empresa_id, deleted_at, payment_statut, grand_total, paid_amount)
  WHERE deleted_at IS NULL AND payment_statut != 'paid';
-- A sale reads a combo's recipe by the combo at every line that sells one.
CREATE INDEX IF NOT EXISTS idx_combo_items_combo ON combo_items_local(combo_product_id);
CREATE INDEX IF NOT EXISTS idx_combo_variants_combo ON combo_variants_local(combo_product_id);
-- The combos a product is part of: a sale's stock check counts what open
-- orders of those combos hold of it.
CREATE INDEX IF NOT EXISTS idx_combo_items_product ON combo_items_local(product_id);
