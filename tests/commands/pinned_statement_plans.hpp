// The plans of the statements a till waits on (a cash sale and one with a
// client, a lot, a combo, a promotion, store credit and credit; the searches,
// the box figures, the pull's page, the push pass), as the planner answers
// them with the program's own statistics: EXPLAIN QUERY PLAN's steps, each
// indented under the step it belongs to. A change of plan shows here first.
#pragma once

#include <string_view>

namespace mq::testing {

// One statement with the plan it must get. All three members are views, so an entry owns no text:
// the table below points them at string literals, which live for the whole program, and a view
// built from a temporary string would dangle. The struct is an aggregate filled by position, and
// since the members share one type, swapping the statement and its plan in an entry still compiles
// and only shows up when the texts are compared. Keep the order road, sql, plan.
struct PinnedPlan {
  // The group of work the statement belongs to: "box", "pull page", "push", "sale" or "search". It
  // is a label and not a key, since many entries carry the same one, so an entry is told apart by
  // its sql as well. The entries of one road stand together in the table, and a new one belongs in
  // its road's block. The text is free-form, so a misspelt road compiles and simply becomes a
  // further group.
  std::string_view road;
  // The statement in full, with parameters left as placeholders. Spacing and line breaks are part
  // of the text: the pull page's "SELECT s.deleted_at," entry spans lines, and reindenting it
  // changes the string. Hints matter too: a unary plus, as in "+ps.remote_id IS NULL", keeps that
  // term from choosing an index, and INDEXED BY makes SQLite fail the statement when the named
  // index can't serve it. The queries on products_search_config and products_search_idx read
  // shadow tables of the FTS5 index, in the wording FTS5 itself prepares.
  std::string_view sql;
  // One step per line, two spaces deeper per level, with a newline after the last step too; that
  // is why the closing delimiter stands at the start of its own line, where indenting it would add
  // spaces to the plan. Joined tables come outermost loop first. Constants, bounds and null tests
  // are all printed with a question mark: "s.date >= ?2 AND s.date <= ?3" reads "date>? AND
  // date<?", and "deleted_at IS NULL" reads "deleted_at=?". Subquery numbers shift with the size
  // of a VALUES list: the open-orders query shows LIST SUBQUERY 7 for 4 products and 13 for 10.
  std::string_view plan;
};

// The plans are recorded as they are, good or not: both open-box lookups scan boxes_local and sort
// in a temporary B-tree, so a SCAN here is not by itself a mistake. Statements built per line
// appear at two sizes, because each row count is a different text: the sale_details insert binds
// 44 parameters a row, hence ?132 for 3 rows and ?440 for 10. Rewording a statement, or changing
// an index or the planner's statistics, can make an entry stale; the ANY(empresa_id) step, a
// skip-scan, depends on those statistics. Being inline, the table is one object however many
// sources include it.
inline constexpr PinnedPlan kPinnedPlans[] = {
    {"box",
     R"~(SELECT COALESCE(NULLIF(c.legal_name, ''), NULLIF(c.commercial_name, ''), NULLIF(a.company_name, ''), 'Empresa') AS name, COALESCE(c.commercial_name, '') AS commercial_name, COALESCE(NULLIF(c.ruc, ''), NULLIF(a.company_ruc, ''), '') AS ruc, COALESCE(c.phone, '') AS phone, COALESCE(c.email, '') AS email, COALESCE(c.address, '') AS address FROM auth_session a LEFT JOIN companies c ON c.remote_id = a.empresa_id WHERE a.id = 1)~",
     R"~(SEARCH a USING INTEGER PRIMARY KEY (rowid=?)
SEARCH c USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(MAX(0, money_cents(s.grand_total, 'sales') - COALESCE((SELECT SUM(money_cents(ps.montant, 'payment_sales')) FROM payment_sales ps WHERE ps.sale_local_id = s.local_id AND (ps.deleted_at IS NULL AND (ps.box_id = ?1 OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 AND s.user_id = ?4)))), 0))), 0) FROM sales s WHERE (s.deleted_at IS NULL AND s.date >= ?2 AND s.date <= ?3 AND s.user_id = ?4 AND NOT EXISTS (SELECT 1 FROM box_reopenings g WHERE g.box_local_id = ?1 AND s.date > g.closed_at AND s.date < g.reopened_at)) AND (s.statut NOT IN ('Ordenado', 'pendiente') AND COALESCE(s.origin, '') <> 'pending_account'))~",
     R"~(SEARCH s USING INDEX idx_sales_user_date (user_id=? AND date>? AND date<?)
CORRELATED SCALAR SUBQUERY 2
  SEARCH g USING INDEX idx_box_reopenings_box (box_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH ps USING INDEX idx_payment_sales_sale_live (sale_local_id=? AND deleted_at=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(amount, 'box_cash_movements')), 0) FROM box_cash_movements WHERE movement_type = ?2 AND box_local_id = ?1)~",
     R"~(SEARCH box_cash_movements USING INDEX idx_box_cash_movements_box (box_local_id=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(at.amount, 'advance_transactions_local')), 0) FROM advance_transactions_local at JOIN payment_methods_local pm ON at.payment_method_id = pm.remote_id WHERE at.kind = 'deposit' AND (at.box_id = ?1 OR (at.box_id IS NULL AND at.created_at >= ?2 AND at.created_at <= ?3)) AND payment_kind(pm.tipo_pago) = 'cash')~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH at USING INDEX idx_advance_tx_box_created (box_id=?)
  INDEX 2
    SEARCH at USING INDEX idx_advance_tx_box_created (box_id=? AND created_at>? AND created_at<?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(e.amount, 'expenses_local')), 0) FROM expenses_local e LEFT JOIN payment_methods_local pm ON e.metodo_pago_id = pm.remote_id WHERE e.deleted_at IS NULL AND (e.box_id = ?1 OR (e.box_id IS NULL AND e.created_at >= ?2 AND e.created_at <= ?3)) AND ((pm.remote_id IS NOT NULL AND payment_kind(pm.tipo_pago) = 'cash') OR (pm.remote_id IS NULL AND payment_kind(e.metodo_pago) = 'cash')))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH e USING INDEX idx_expenses_local_box_created (box_id=?)
  INDEX 2
    SEARCH e USING INDEX idx_expenses_local_box_created (box_id=? AND created_at>? AND created_at<?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(pp.montant, 'payment_purchases_local')), 0) FROM payment_purchases_local pp JOIN payment_methods_local pm ON pp.payment_method_id = pm.remote_id JOIN purchases_local pu ON pu.local_id = pp.purchase_local_id AND pu.deleted_at IS NULL WHERE (pp.box_id = ?1 OR (pp.box_id IS NULL AND pp.created_at >= ?2 AND pp.created_at <= ?3)) AND payment_kind(pm.tipo_pago) = 'cash')~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH pp USING INDEX idx_payment_purchases_box_created (box_id=?)
  INDEX 2
    SEARCH pp USING INDEX idx_payment_purchases_box_created (box_id=? AND created_at>? AND created_at<?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
SEARCH pu USING INDEX sqlite_autoindex_purchases_local_1 (local_id=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(ps.montant, 'payment_sales')), 0) FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id WHERE payment_kind(pm.tipo_pago) = 'card' AND (ps.deleted_at IS NULL AND (ps.box_id = ?1 OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 AND s.user_id = ?4))) AND s.deleted_at IS NULL)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=?)
  INDEX 2
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
  INDEX 3
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(ps.montant, 'payment_sales')), 0) FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id WHERE payment_kind(pm.tipo_pago) = 'cash' AND (ps.deleted_at IS NULL AND (ps.box_id = ?1 OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 AND s.user_id = ?4))) AND s.deleted_at IS NULL)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=?)
  INDEX 2
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
  INDEX 3
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(ps.montant, 'payment_sales')), 0) FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id WHERE payment_kind(pm.tipo_pago) = 'cash' AND (ps.deleted_at IS NULL AND (ps.box_id = ?1 OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 AND s.user_id = ?4))) AND s.deleted_at IS NULL AND (s.date < ?2 OR s.date > ?3 OR s.statut IN ('Ordenado', 'pendiente')))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=?)
  INDEX 2
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
  INDEX 3
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(ps.montant, 'payment_sales')), 0) FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id WHERE payment_kind(pm.tipo_pago) = 'transfer' AND (ps.deleted_at IS NULL AND (ps.box_id = ?1 OR (ps.box_id IS NULL AND ps.user_id = ?4 AND ps.created_at >= ?2 AND ps.created_at <= ?3) OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= ?2 AND ps.created_at <= ?3 AND s.user_id = ?4))) AND s.deleted_at IS NULL)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=?)
  INDEX 2
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
  INDEX 3
    SEARCH ps USING INDEX idx_payment_sales_box_user_created (box_id=? AND user_id=? AND created_at>? AND created_at<?)
SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH pm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(rp.montant, 'payment_sale_returns_local')), 0) FROM payment_sale_returns_local rp JOIN sale_returns_local sr ON sr.local_id = rp.sale_return_local_id JOIN payment_methods_local rpm ON rpm.remote_id = rp.payment_method_id WHERE rp.deleted_at IS NULL AND sr.deleted_at IS NULL AND payment_kind(rpm.tipo_pago) = 'cash' AND (rp.box_id = ?1 OR (rp.box_id IS NULL AND rp.created_at >= ?2 AND rp.created_at <= ?3)))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH rp USING INDEX idx_payment_sale_returns_box (box_id=?)
  INDEX 2
    SEARCH rp USING INDEX idx_payment_sale_returns_box (box_id=?)
SEARCH sr USING INDEX sqlite_autoindex_sale_returns_local_1 (local_id=?)
SEARCH rpm USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COALESCE(SUM(money_cents(s.grand_total, 'sales')), 0) FROM sales s WHERE (s.deleted_at IS NULL AND s.date >= ?2 AND s.date <= ?3 AND s.user_id = ?4 AND NOT EXISTS (SELECT 1 FROM box_reopenings g WHERE g.box_local_id = ?1 AND s.date > g.closed_at AND s.date < g.reopened_at)) AND (s.statut NOT IN ('Ordenado', 'pendiente') AND COALESCE(s.origin, '') <> 'pending_account'))~",
     R"~(SEARCH s USING INDEX idx_sales_user_date (user_id=? AND date>? AND date<?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH g USING INDEX idx_box_reopenings_box (box_local_id=?)
)~"},
    {"box",
     R"~(SELECT COUNT(*) FROM permissions WHERE name = ?1 AND enabled = 1 AND EXISTS (SELECT 1 FROM auth_session WHERE id = 1))~",
     R"~(SEARCH permissions USING INDEX sqlite_autoindex_permissions_1 (name=?)
SCALAR SUBQUERY 1
  SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT COUNT(*) FROM sales s WHERE (s.deleted_at IS NULL AND s.date >= ?2 AND s.date <= ?3 AND s.user_id = ?4 AND NOT EXISTS (SELECT 1 FROM box_reopenings g WHERE g.box_local_id = ?1 AND s.date > g.closed_at AND s.date < g.reopened_at)) AND (s.statut NOT IN ('Ordenado', 'pendiente') AND COALESCE(s.origin, '') <> 'pending_account'))~",
     R"~(SEARCH s USING INDEX idx_sales_user_date (user_id=? AND date>? AND date<?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH g USING INDEX idx_box_reopenings_box (box_local_id=?)
)~"},
    {"box",
     R"~(SELECT SUM(money_cents(subtotal, 'box_cash_counts')) FROM box_cash_counts WHERE box_local_id = ?1)~",
     R"~(SEARCH box_cash_counts USING INDEX idx_box_cash_counts_box (box_local_id=?)
)~"},
    {"box",
     R"~(SELECT control_caja FROM settings_snapshot WHERE id = 1)~",
     R"~(SEARCH settings_snapshot USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT denomination, quantity FROM box_cash_counts WHERE box_local_id = ?1)~",
     R"~(SEARCH box_cash_counts USING INDEX idx_box_cash_counts_box (box_local_id=?)
)~"},
    {"box",
     R"~(SELECT empresa_id FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT local_id, remote_id, opening_amount, opened_at, cash_management_id FROM boxes_local WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL AND closed_at IS NULL AND empresa_id = ?2 ORDER BY opened_at DESC LIMIT 1)~",
     R"~(SCAN boxes_local
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"box",
     R"~(SELECT opening_amount, opened_at, closed_at, remote_id, user_id AS owner, closing_amount FROM boxes_local WHERE local_id = ?1)~",
     R"~(SEARCH boxes_local USING INDEX sqlite_autoindex_boxes_local_1 (local_id=?)
)~"},
    {"box",
     R"~(SELECT user_id FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"box",
     R"~(SELECT user_id FROM boxes_local WHERE local_id = ?1)~",
     R"~(SEARCH boxes_local USING INDEX sqlite_autoindex_boxes_local_1 (local_id=?)
)~"},
    {"box",
     R"~(SELECT user_name FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"pull page",
     R"~(DELETE FROM payment_sales AS ps WHERE ps.sale_local_id = ?1 AND ps.empresa_id = ?2 AND ps.sync_status <> 'local' AND +ps.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' AND se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id) AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id AND se.type IN ('payment.updated','payment.deleted') AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped')))~",
     R"~(SEARCH ps USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 2
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(DELETE FROM payment_sales WHERE sale_local_id = ?1 AND sync_status = 'local' AND remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' AND se.local_entity_id = payment_sales.local_id AND se.empresa_id = payment_sales.empresa_id))~",
     R"~(SEARCH payment_sales USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(DELETE FROM sales_pull_deferred WHERE empresa_id=?1 AND remote_id=?2)~",
     R"~(SEARCH sales_pull_deferred USING INDEX sqlite_autoindex_sales_pull_deferred_1 (empresa_id=? AND remote_id=?)
)~"},
    {"pull page",
     R"~(SELECT 1 FROM pragma_table_info('sale_details') WHERE name='line_cost')~",
     R"~(SCAN pragma_table_info VIRTUAL TABLE INDEX 0:
)~"},
    {"pull page",
     R"~(SELECT 1 FROM sales WHERE empresa_id = ?1 AND (remote_id = ?2 OR local_id = ?3))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH sales USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
)~"},
    {"pull page",
     R"~(SELECT 1 FROM sales s JOIN payment_sales ps ON ps.sale_local_id = s.local_id AND ps.empresa_id = s.empresa_id JOIN sync_events se ON se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND se.type IN ('payment.updated','payment.deleted') AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND se.sent_at_least_once = 1)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH s USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH ps USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT 1 FROM sales s JOIN payment_sales ps ON ps.sale_local_id = s.local_id AND ps.empresa_id = s.empresa_id WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND +ps.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' AND se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id) AND ps.local_id NOT IN (SELECT value FROM json_each(?4)) AND EXISTS (SELECT 1 FROM sync_events se WHERE se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id AND se.type IN ('payment.updated','payment.deleted') AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped')))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH s USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH ps USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
LIST SUBQUERY 2
  SCAN json_each VIRTUAL TABLE INDEX 1:
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 3
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT 1 FROM sales s JOIN sale_returns_local r ON r.sale_local_id = s.local_id AND r.empresa_id = s.empresa_id JOIN sync_events se ON se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND se.type = 'sale_return.created' AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND se.sent_at_least_once = 1 AND EXISTS (SELECT 1 FROM payment_sale_returns_local p WHERE p.sale_return_local_id = r.local_id AND p.deleted_at IS NULL))~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH s USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH r USING INDEX idx_sale_returns_sale (sale_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH p USING INDEX idx_payment_sale_returns_return (sale_return_local_id=?)
SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT 1 FROM sales s JOIN sale_returns_local r ON r.sale_local_id = s.local_id AND r.empresa_id = s.empresa_id JOIN sync_events se ON se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id = ?3) AND se.type = 'sale_return.sri_updated' AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND se.sent_at_least_once = 1 AND json_extract(se.payload_json, '$.refund.local_id') IS NOT NULL)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH s USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH r USING INDEX idx_sale_returns_sale (sale_local_id=?)
SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT COUNT(*), COALESCE(SUM((CASE WHEN ps.deleted_at IS NULL THEN money_cents(ps.montant) ELSE 0 END) - COALESCE(CASE WHEN NOT EXISTS (SELECT 1 FROM sync_events o WHERE o.local_entity_id = se.local_entity_id AND o.empresa_id = se.empresa_id AND o.type IN ('payment.updated','payment.deleted') AND o.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND o.rowid < se.rowid) THEN json_extract(?3, '$."' || ps.remote_id || '"') END, money_cents(json_extract(se.payload_json, '$.payment.before.montant')), money_cents(ps.montant))), 0) FROM payment_sales ps JOIN sync_events se ON se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id WHERE ps.sale_local_id = ?1 AND ps.empresa_id = ?2 AND se.type IN ('payment.updated','payment.deleted') AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped'))~",
     R"~(SEARCH ps USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH o USING INDEX idx_line_repair_events_local (empresa_id=? AND local_entity_id=? AND rowid<?)
)~"},
    {"pull page",
     R"~(SELECT COUNT(*), COALESCE(SUM(CASE WHEN p.deleted_at IS NULL THEN 1 ELSE -1 END * money_cents(COALESCE(p.sale_paid_taken, p.montant))), 0) FROM payment_sale_returns_local p JOIN sale_returns_local r ON r.local_id = p.sale_return_local_id WHERE r.sale_local_id = ?1 AND r.empresa_id = ?2 AND ((p.deleted_at IS NULL AND (EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.created' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN ('applied','synced','done')) OR (r.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.created' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id)) OR EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.sri_updated' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN ('applied','synced','done') AND json_extract(se.payload_json, '$.refund.local_id') = p.local_id AND json_extract(se.payload_json, '$.refund.action') = 'created'))) OR (p.deleted_at IS NOT NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.created' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN ('applied','synced','done')) AND EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.sri_updated' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN ('applied','synced','done') AND json_extract(se.payload_json, '$.refund.local_id') = p.local_id AND json_extract(se.payload_json, '$.refund.action') = 'deleted') AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'sale_return.sri_updated' AND se.local_entity_id = r.local_id AND se.empresa_id = r.empresa_id AND se.status NOT IN ('applied','synced','done') AND json_extract(se.payload_json, '$.refund.local_id') = p.local_id AND json_extract(se.payload_json, '$.refund.action') = 'created'))))~",
     R"~(SEARCH r USING INDEX idx_sale_returns_sale (sale_local_id=?)
SEARCH p USING INDEX idx_payment_sale_returns_return (sale_return_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 2
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 3
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 4
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 5
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
CORRELATED SCALAR SUBQUERY 6
  SEARCH se USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT COUNT(*), COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps WHERE ps.sale_local_id = ?1 AND ps.empresa_id = ?2 AND ps.remote_id IS NULL AND ps.deleted_at IS NULL AND EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' AND se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id))~",
     R"~(SEARCH ps USING INDEX idx_payment_sales_sale_live (sale_local_id=? AND deleted_at=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT EXISTS(SELECT 1 FROM line_contract_repairs WHERE empresa_id=?1 AND remote_id=?2 AND confirmed=0))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SEARCH line_contract_repairs USING INDEX sqlite_autoindex_line_contract_repairs_1 (empresa_id=? AND remote_id=?)
)~"},
    {"pull page",
     R"~(SELECT local_id, date FROM sales WHERE (remote_id = ?1 OR local_id = ?2) AND empresa_id = ?3 ORDER BY remote_id IS ?1 DESC LIMIT 1)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH sales USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
  INDEX 2
    SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"pull page",
     R"~(SELECT remote_id,product_id,sale_unit_id,quantity,unit_price,unit_cost,line_cost,COALESCE(line_cost_quantity,quantity) AS line_cost_quantity,line_cost_includes_tax,local_id FROM sale_details WHERE sale_local_id=?1 AND empresa_id=?2)~",
     R"~(SEARCH sale_details USING INDEX idx_sale_details_sale_product (sale_local_id=?)
)~"},
    {"pull page",
     R"~(SELECT remote_id,sale_json FROM sales_pull_deferred WHERE empresa_id=?1 ORDER BY checked_at,remote_id LIMIT 50)~",
     R"~(SEARCH sales_pull_deferred USING INDEX idx_sales_pull_deferred_scan (empresa_id=?)
)~"},
    {"pull page",
     R"~(SELECT s.deleted_at,
        EXISTS(SELECT 1 FROM sync_events e WHERE e.empresa_id=s.empresa_id AND e.local_entity_id=s.local_id
            AND e.type IN ('sale.created','sale.cancelled') AND COALESCE(e.status,'')<>'applied')
        FROM sales s WHERE s.empresa_id=?1 AND s.remote_id=?2 LIMIT 2)~",
     R"~(SEARCH s USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH e USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"pull page",
     R"~(SELECT s.grand_total AS grand_total, s.paid_amount AS paid_amount, COALESCE(s.retention_amount, 0) AS retention_amount, (SELECT COALESCE(SUM(money_cents(COALESCE(p.sale_paid_taken, p.montant))), 0) FROM payment_sale_returns_local p JOIN sale_returns_local r ON r.local_id = p.sale_return_local_id WHERE r.sale_local_id = s.local_id AND p.deleted_at IS NULL) AS refunds_taken FROM sales s WHERE s.local_id = ?1)~",
     R"~(SEARCH s USING INDEX sqlite_autoindex_sales_1 (local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH r USING INDEX idx_sale_returns_sale (sale_local_id=?)
  SEARCH p USING INDEX idx_payment_sale_returns_return (sale_return_local_id=?)
)~"},
    {"pull page",
     R"~(SELECT sri_state, doc_name, receipt_type FROM sales WHERE remote_id = ?1 AND empresa_id = ?2)~",
     R"~(SEARCH sales USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
)~"},
    {"pull page",
     R"~(UPDATE sales SET paid_amount = ?1, payment_statut = ?2, updated_at = ?3 WHERE local_id = ?4)~",
     R"~(SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
)~"},
    {"pull page",
     R"~(UPDATE sales SET user_id = ?1, warehouse_id = ?2, client_id = ?3, date = ?4, receipt_type = ?5, sub_total = ?6, tax_net = ?7, grand_total = ?8, tax_rate = ?9, discount = ?10, shipping = ?11, notes = ?12, calculation_snapshot_json = ?13, remote_ref = COALESCE(?14, remote_ref), doc_name = ?15, sri_state = ?16, pharmacy_savings = ?17, infofactura = COALESCE(?18, infofactura), clave_acceso = COALESCE(clave_acceso, ?19), numero_autorizacion = COALESCE(numero_autorizacion, ?20), fecha_autorizacion = COALESCE(fecha_autorizacion, ?21), sync_status = 'synced', updated_at = ?22 WHERE local_id = ?23)~",
     R"~(SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
)~"},
    {"push",
     R"~(SELECT 1 FROM sync_events WHERE event_id = ?1 AND empresa_id = ?2 AND payload_hash = ?3 AND next_retry_at = ?4 AND status IN ('pending', 'failed'))~",
     R"~(SEARCH sync_events USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"push",
     R"~(SELECT COALESCE(global_permissions_json, '{}'), COALESCE(type_company_json, '[]') FROM companies WHERE remote_id=?1)~",
     R"~(SEARCH companies USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"push",
     R"~(SELECT COALESCE(sri_state, '') AS sri_state, COALESCE(doc_name, '') AS doc_name, sri_secuencial AS sri_secuencial, COALESCE(numero_autorizacion, '') AS numero_autorizacion, COALESCE(fecha_autorizacion, '') AS fecha_autorizacion, COALESCE(infofactura, '') AS infofactura, COALESCE(clave_acceso, '') AS clave_acceso, COALESCE(receipt_type, '') AS receipt_type FROM sales WHERE local_id = ?1 AND empresa_id = ?2)~",
     R"~(SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM cash_cycle_events x JOIN sync_events e ON e.event_id=x.event_id AND e.empresa_id=x.empresa_id WHERE e.empresa_id=?1 AND e.status NOT IN ('synced','applied','done')))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SCAN x
  SEARCH e USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM cash_cycle_reservations WHERE empresa_id=?1 AND state IN ('active','recovered')))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SCAN cash_cycle_reservations
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM cash_cycle_wire_events x JOIN sync_events e ON e.event_id=x.event_id AND e.empresa_id=x.empresa_id WHERE e.empresa_id=?1 AND e.status NOT IN ('synced','applied','done')))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SEARCH x USING COVERING INDEX sqlite_autoindex_cash_cycle_wire_events_1 (empresa_id=?)
  SEARCH e USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SCAN sqlite_master
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM sync_events INDEXED BY idx_sync_events_open_cash_work WHERE empresa_id=?1 AND status NOT IN ('synced','applied','done') AND CASE WHEN json_valid(payload_json)=0 THEN 1 ELSE json_type(payload_json,'$.cash_reservation') IS NOT NULL END))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SEARCH sync_events USING INDEX idx_sync_events_open_cash_work (empresa_id=?)
)~"},
    {"push",
     R"~(SELECT EXISTS(SELECT 1 FROM sync_events WHERE empresa_id = ?1 AND local_entity_id = ?2 AND type = ?3 AND status NOT IN ('applied','dismissed','skipped')))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SEARCH sync_events USING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"push",
     R"~(SELECT access_token FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"push",
     R"~(SELECT e.event_id AS event_id, e.empresa_id AS empresa_id, COALESCE(NULLIF(TRIM(e.device_id), ''), ?1) AS device_id, e.local_entity_id AS local_entity_id, e.type AS type, e.payload_hash AS payload_hash, e.payload_json AS payload_json FROM sync_events e INDEXED BY idx_sync_events_open_order WHERE e.empresa_id = ?2 AND e.status IN ('pending','failed') AND e.type IN ('sale.created','sale.cancelled','sale.sri_updated','client.created','client.updated','quotation.created','box.opened','box.closed','movement.created','payment.created','payment.updated','payment.deleted','expense.created','expense.updated','expense.deleted','category.created','brand.created','sale_return.created','sale_return.sri_updated','adjustment.created','order.updated','order.table_moved') AND (e.next_retry_at IS NULL OR datetime(e.next_retry_at) <= datetime(?3)) AND NOT (e.type IN ('client.updated','sale.sri_updated','sale_return.sri_updated') AND EXISTS (SELECT 1 FROM sync_events prior WHERE prior.empresa_id = e.empresa_id AND prior.local_entity_id = e.local_entity_id AND prior.rowid <> e.rowid AND ((e.type = 'client.updated' AND prior.type IN ('client.created','client.updated')) OR (e.type = 'sale.sri_updated' AND prior.type IN ('sale.created','sale.sri_updated')) OR (e.type = 'sale_return.sri_updated' AND prior.type IN ('sale_return.created','sale_return.sri_updated'))) AND prior.status NOT IN ('applied','dismissed','skipped') AND (prior.type IN ('client.created','sale.created','sale_return.created') OR prior.created_at < e.created_at OR (prior.created_at = e.created_at AND prior.rowid < e.rowid)))) ORDER BY e.created_at, e.rowid LIMIT 100)~",
     R"~(SEARCH e USING INDEX idx_sync_events_open_order (empresa_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH prior USING INDEX idx_line_repair_events_local (empresa_id=? AND local_entity_id=?)
)~"},
    {"push",
     R"~(SELECT empresa_id, user_id, logged_in_at FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"push",
     R"~(SELECT local_id FROM sales INDEXED BY idx_sales_empresa_remote WHERE empresa_id = ?1 AND remote_id = ?2 AND local_id <> ?3 LIMIT 1)~",
     R"~(SEARCH sales USING INDEX idx_sales_empresa_remote (empresa_id=? AND remote_id=?)
)~"},
    {"push",
     R"~(SELECT value FROM app_meta WHERE key = 'cloud_access_token')~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"push",
     R"~(SELECT value FROM app_meta WHERE key = 'cloud_base_url')~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"push",
     R"~(SELECT value FROM app_meta WHERE key = 'device_role')~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"push",
     R"~(UPDATE brands SET remote_id = ?1 WHERE remote_id = ?2)~",
     R"~(SEARCH brands USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"push",
     R"~(UPDATE categories SET remote_id = ?1 WHERE remote_id = ?2)~",
     R"~(SEARCH categories USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"push",
     R"~(UPDATE payment_sales SET sync_status = 'synced', updated_at = ?1 WHERE sale_local_id = ?2 AND sync_status = 'local' AND remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type='payment.created' AND se.local_entity_id=payment_sales.local_id AND se.empresa_id=payment_sales.empresa_id))~",
     R"~(SEARCH payment_sales USING INDEX idx_line_repair_payments_sale (sale_local_id=?)
CORRELATED SCALAR SUBQUERY 1
  SEARCH se USING COVERING INDEX idx_sync_events_entity_order (empresa_id=? AND local_entity_id=? AND type=?)
)~"},
    {"push",
     R"~(UPDATE products_local SET brand_id = ?1 WHERE brand_id = ?2 AND +brand_id < 0)~",
     R"~(SEARCH products_local USING COVERING INDEX idx_products_local_provisional_brand (brand_id=?)
)~"},
    {"push",
     R"~(UPDATE products_local SET category_id = ?1 WHERE category_id = ?2 AND +category_id < 0)~",
     R"~(SEARCH products_local USING COVERING INDEX idx_products_local_provisional_category (category_id=?)
)~"},
    {"push",
     R"~(UPDATE sales SET sync_status = 'synced', synced_at = ?1, remote_id = ?2, remote_ref = COALESCE(?3, remote_ref), doc_name = COALESCE(?4, doc_name) WHERE local_id = ?5)~",
     R"~(SEARCH sales USING INDEX sqlite_autoindex_sales_1 (local_id=?)
)~"},
    {"push",
     R"~(UPDATE sync_events INDEXED BY idx_sync_events_status SET status = 'pending' WHERE +empresa_id = ?1 AND device_id = ?2 AND status = 'in_flight' AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?3)))~",
     R"~(SEARCH sync_events USING INDEX idx_sync_events_status (status=?)
)~"},
    {"push",
     R"~(UPDATE sync_events SET next_retry_at = ?1, sent_at_least_once = 1, updated_at = ?2 WHERE event_id = ?3 AND empresa_id = ?4 AND payload_hash = ?5 AND status = 'pending' AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?2)) RETURNING event_id, occurred_at, payload_hash, device_id, local_entity_id, type, next_retry_at, status)~",
     R"~(SEARCH sync_events USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"push",
     R"~(UPDATE sync_events SET status = 'applied', remote_id = ?1, next_retry_at = NULL, error_message = NULL, updated_at = ?2 WHERE event_id = ?3)~",
     R"~(SEARCH sync_events USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"push",
     R"~(UPDATE sync_events SET status = 'failed_permanent', error_message = ?1, next_retry_at = NULL, updated_at = ?2 WHERE event_id = ?3)~",
     R"~(SEARCH sync_events USING INDEX sqlite_autoindex_sync_events_1 (event_id=?)
)~"},
    {"sale",
     R"~(INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_id, tax_percent, tax_method, discount, discount_method, discount_net, discount_distributed, individual_discount_on_subtotal, snapshot_base_original, snapshot_discount_individual, snapshot_discount_global, snapshot_discount_total, snapshot_subtotal, snapshot_tax, snapshot_line_total, snapshot_net_unit_price, snapshot_calculation_version, product_name, product_code, custom_name, custom_code, type_product, pharmacy_split_parent_local_id, product_date_local_id, pvp, promotion_local_id, promotion_name, created_at, updated_at, line_cost, line_cost_quantity, line_cost_includes_tax, stock_taken_json, stock_quantity) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?40, ?41, ?6, ?42, ?43, ?44), (?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53, ?54, ?55, ?56, ?57, ?58, ?59, ?60, ?61, ?62, ?63, ?64, ?65, ?66, ?67, ?68, ?69, ?70, ?71, ?72, ?73, ?74, ?75, ?76, ?77, ?78, ?79, ?80, ?81, ?82, ?83, ?84, ?84, ?85, ?50, ?86, ?87, ?88), (?89, ?90, ?91, ?92, ?93, ?94, ?95, ?96, ?97, ?98, ?99, ?100, ?101, ?102, ?103, ?104, ?105, ?106, ?107, ?108, ?109, ?110, ?111, ?112, ?113, ?114, ?115, ?116, ?117, ?118, ?119, ?120, ?121, ?122, ?123, ?124, ?125, ?126, ?127, ?128, ?128, ?129, ?94, ?130, ?131, ?132))~",
     R"~(SCAN 3 CONSTANT ROWS
)~"},
    {"sale",
     R"~(INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_id, tax_percent, tax_method, discount, discount_method, discount_net, discount_distributed, individual_discount_on_subtotal, snapshot_base_original, snapshot_discount_individual, snapshot_discount_global, snapshot_discount_total, snapshot_subtotal, snapshot_tax, snapshot_line_total, snapshot_net_unit_price, snapshot_calculation_version, product_name, product_code, custom_name, custom_code, type_product, pharmacy_split_parent_local_id, product_date_local_id, pvp, promotion_local_id, promotion_name, created_at, updated_at, line_cost, line_cost_quantity, line_cost_includes_tax, stock_taken_json, stock_quantity) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?40, ?41, ?6, ?42, ?43, ?44), (?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53, ?54, ?55, ?56, ?57, ?58, ?59, ?60, ?61, ?62, ?63, ?64, ?65, ?66, ?67, ?68, ?69, ?70, ?71, ?72, ?73, ?74, ?75, ?76, ?77, ?78, ?79, ?80, ?81, ?82, ?83, ?84, ?84, ?85, ?50, ?86, ?87, ?88), (?89, ?90, ?91, ?92, ?93, ?94, ?95, ?96, ?97, ?98, ?99, ?100, ?101, ?102, ?103, ?104, ?105, ?106, ?107, ?108, ?109, ?110, ?111, ?112, ?113, ?114, ?115, ?116, ?117, ?118, ?119, ?120, ?121, ?122, ?123, ?124, ?125, ?126, ?127, ?128, ?128, ?129, ?94, ?130, ?131, ?132), (?133, ?134, ?135, ?136, ?137, ?138, ?139, ?140, ?141, ?142, ?143, ?144, ?145, ?146, ?147, ?148, ?149, ?150, ?151, ?152, ?153, ?154, ?155, ?156, ?157, ?158, ?159, ?160, ?161, ?162, ?163, ?164, ?165, ?166, ?167, ?168, ?169, ?170, ?171, ?172, ?172, ?173, ?138, ?174, ?175, ?176), (?177, ?178, ?179, ?180, ?181, ?182, ?183, ?184, ?185, ?186, ?187, ?188, ?189, ?190, ?191, ?192, ?193, ?194, ?195, ?196, ?197, ?198, ?199, ?200, ?201, ?202, ?203, ?204, ?205, ?206, ?207, ?208, ?209, ?210, ?211, ?212, ?213, ?214, ?215, ?216, ?216, ?217, ?182, ?218, ?219, ?220), (?221, ?222, ?223, ?224, ?225, ?226, ?227, ?228, ?229, ?230, ?231, ?232, ?233, ?234, ?235, ?236, ?237, ?238, ?239, ?240, ?241, ?242, ?243, ?244, ?245, ?246, ?247, ?248, ?249, ?250, ?251, ?252, ?253, ?254, ?255, ?256, ?257, ?258, ?259, ?260, ?260, ?261, ?226, ?262, ?263, ?264), (?265, ?266, ?267, ?268, ?269, ?270, ?271, ?272, ?273, ?274, ?275, ?276, ?277, ?278, ?279, ?280, ?281, ?282, ?283, ?284, ?285, ?286, ?287, ?288, ?289, ?290, ?291, ?292, ?293, ?294, ?295, ?296, ?297, ?298, ?299, ?300, ?301, ?302, ?303, ?304, ?304, ?305, ?270, ?306, ?307, ?308), (?309, ?310, ?311, ?312, ?313, ?314, ?315, ?316, ?317, ?318, ?319, ?320, ?321, ?322, ?323, ?324, ?325, ?326, ?327, ?328, ?329, ?330, ?331, ?332, ?333, ?334, ?335, ?336, ?337, ?338, ?339, ?340, ?341, ?342, ?343, ?344, ?345, ?346, ?347, ?348, ?348, ?349, ?314, ?350, ?351, ?352), (?353, ?354, ?355, ?356, ?357, ?358, ?359, ?360, ?361, ?362, ?363, ?364, ?365, ?366, ?367, ?368, ?369, ?370, ?371, ?372, ?373, ?374, ?375, ?376, ?377, ?378, ?379, ?380, ?381, ?382, ?383, ?384, ?385, ?386, ?387, ?388, ?389, ?390, ?391, ?392, ?392, ?393, ?358, ?394, ?395, ?396), (?397, ?398, ?399, ?400, ?401, ?402, ?403, ?404, ?405, ?406, ?407, ?408, ?409, ?410, ?411, ?412, ?413, ?414, ?415, ?416, ?417, ?418, ?419, ?420, ?421, ?422, ?423, ?424, ?425, ?426, ?427, ?428, ?429, ?430, ?431, ?432, ?433, ?434, ?435, ?436, ?436, ?437, ?402, ?438, ?439, ?440))~",
     R"~(SCAN 10 CONSTANT ROWS
)~"},
    {"sale",
     R"~(INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, receipt_type, sri_state, origin_device_id, sub_total, tax_net, grand_total, tax_rate, discount, shipping, paid_amount, payment_statut, notes, calculation_snapshot_json, pharmacy_savings, credit_type, due_date, installments, installment_period, rucadicional_id, invoice_emission_mode, establecimiento_id, ptoemision_id, establecimiento_code, pto_emision_code, dir_establecimiento, work_order_local_id, quotation_local_id, remote_ref, terminal_device_id, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?34, ?35, ?17, ?18, 0, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?36, 'local', ?33, ?33))~",
     R"~(SEARCH sale_retentions_local USING COVERING INDEX idx_sale_retentions_local_sale (sale_local_id=?)
SEARCH payment_sales USING COVERING INDEX idx_line_repair_payments_sale (sale_local_id=?)
SEARCH sale_details USING COVERING INDEX idx_sale_details_sale (sale_local_id=?)
)~"},
    {"sale",
     R"~(SELECT 1 FROM warehouses WHERE remote_id=?1 AND empresa_id=?2 AND is_transactional=1)~",
     R"~(SEARCH warehouses USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_sale_ref')~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"sale",
     R"~(SELECT COALESCE(MAX(CAST(remote_ref AS INTEGER)), 0) FROM sales WHERE remote_ref GLOB '[0-9]*')~",
     R"~(SEARCH sales USING INDEX idx_sales_numeric_ref
)~"},
    {"sale",
     R"~(SELECT COALESCE(SUM(CASE WHEN kind = 'deposit' THEN money_cents(amount) ELSE -money_cents(amount) END), 0) FROM advance_transactions_local WHERE entity_type = ?1 AND entity_local_id = ?2)~",
     R"~(SEARCH advance_transactions_local USING INDEX idx_advance_tx_entity (entity_type=? AND entity_local_id=?)
)~"},
    {"sale",
     R"~(SELECT COALESCE(inventory_methodology, '0') FROM settings_snapshot WHERE id = 1)~",
     R"~(SEARCH settings_snapshot USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT COALESCE(is_credit_available, 0) FROM clients_local WHERE remote_id = ?1)~",
     R"~(SEARCH clients_local USING INDEX idx_clients_local_remote_uniq (ANY(empresa_id) AND remote_id=?)
)~"},
    {"sale",
     R"~(SELECT COALESCE(qte, 0) FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2)~",
     R"~(SEARCH product_warehouses_local USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
)~"},
    {"sale",
     R"~(SELECT COALESCE(type_product, '') FROM products_local WHERE remote_id = ?1)~",
     R"~(SEARCH products_local USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT CAST(control_caja AS INTEGER) AS cash_control, CAST(show_all_products AS INTEGER) AS show_all_products, CASE WHEN empresa_id = ?1 THEN include_tax_in_cost END AS own_includes_tax FROM settings_snapshot WHERE id = 1)~",
     R"~(SEARCH settings_snapshot USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT d.request_sha256, d.answer_json FROM sales s LEFT JOIN sale_request_digests d ON d.sale_local_id = s.local_id WHERE s.local_id = ?1 LIMIT 1)~",
     R"~(SEARCH s USING COVERING INDEX sqlite_autoindex_sales_1 (local_id=?)
SEARCH d USING INDEX sqlite_autoindex_sale_request_digests_1 (sale_local_id=?) LEFT-JOIN
)~"},
    {"sale",
     R"~(SELECT dni, dni_kind, name FROM clients_local WHERE local_id = ?1)~",
     R"~(SEARCH clients_local USING INDEX sqlite_autoindex_clients_local_1 (local_id=?)
)~"},
    {"sale",
     R"~(SELECT invoice_emission_mode FROM fiscal_emission_settings_local WHERE empresa_id = ?1)~",
     R"~(SEARCH fiscal_emission_settings_local USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT is_active, COALESCE(tipo_pago, '') AS tipo_pago FROM payment_methods_local WHERE remote_id = ?1)~",
     R"~(SEARCH payment_methods_local USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT key, value FROM app_meta WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6))~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"sale",
     R"~(SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 AND qty > 0 ORDER BY rowid ASC)~",
     R"~(SEARCH product_dates_local USING INDEX idx_pd_product (product_id=?)
)~"},
    {"sale",
     R"~(SELECT local_id, remote_id, opening_amount, opened_at FROM boxes_local WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL ORDER BY opened_at DESC LIMIT 1)~",
     R"~(SCAN boxes_local
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"sale",
     R"~(SELECT product_id, CAST(quantity AS REAL) AS quantity, CAST(unit_id AS INTEGER) AS unit_id FROM combo_items_local WHERE combo_product_id = ?1)~",
     R"~(SEARCH combo_items_local USING INDEX idx_combo_items_combo (combo_product_id=?)
)~"},
    {"sale",
     R"~(SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2)~",
     R"~(SEARCH product_warehouses_local USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
)~"},
    {"sale",
     R"~(SELECT remote_id FROM clients_local WHERE local_id = ?1 AND remote_id > 0)~",
     R"~(SEARCH clients_local USING INDEX sqlite_autoindex_clients_local_1 (local_id=?)
)~"},
    {"sale",
     R"~(SELECT remote_id FROM issuers_local WHERE issuer_type = 'sridata' AND is_active = 1 ORDER BY rowid LIMIT 1)~",
     R"~(SCAN issuers_local
)~"},
    {"sale",
     R"~(SELECT user_id, empresa_id FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
    {"sale",
     R"~(SELECT value FROM app_meta WHERE key = 'device_id')~",
     R"~(SEARCH app_meta USING INDEX sqlite_autoindex_app_meta_1 (key=?)
)~"},
    {"sale",
     R"~(UPDATE product_dates_local SET qty = MAX(0, qty - ?1), updated_at = ?2 WHERE local_id = ?3)~",
     R"~(SEARCH product_dates_local USING INDEX sqlite_autoindex_product_dates_local_1 (local_id=?)
)~"},
    {"sale",
     R"~(WITH asked(value) AS (VALUES (?4), (?5), (?6), (?7)) SELECT h.product_id, h.sale_unit_id, h.quantity, COALESCE(p.type_product, '') AS type_product FROM (SELECT product_id, sale_unit_id, SUM(quantity) AS quantity FROM open_order_lines WHERE empresa_id = ?1 AND warehouse_id = ?2 AND sale_local_id <> ?3 AND quantity > 0 AND product_id IN (SELECT value FROM asked UNION SELECT combo_product_id FROM combo_items_local WHERE product_id IN (SELECT value FROM asked)) GROUP BY product_id, sale_unit_id) h LEFT JOIN products_local p ON p.remote_id = h.product_id)~",
     R"~(CO-ROUTINE h
  SEARCH open_order_lines USING INDEX idx_open_order_lines_product (empresa_id=? AND warehouse_id=? AND product_id=?)
  LIST SUBQUERY 7
    COMPOUND QUERY
      LEFT-MOST SUBQUERY
        MATERIALIZE asked
          SCAN 4 CONSTANT ROWS
        SCAN asked
      UNION USING TEMP B-TREE
        SEARCH combo_items_local USING INDEX idx_combo_items_product (product_id=?)
        LIST SUBQUERY 6
          SCAN asked
  USE TEMP B-TREE FOR GROUP BY
SCAN h
SEARCH p USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
)~"},
    {"sale",
     R"~(WITH asked(value) AS (VALUES (?4), (?5), (?6), (?7), (?8), (?9), (?10), (?11), (?12), (?13)) SELECT h.product_id, h.sale_unit_id, h.quantity, COALESCE(p.type_product, '') AS type_product FROM (SELECT product_id, sale_unit_id, SUM(quantity) AS quantity FROM open_order_lines WHERE empresa_id = ?1 AND warehouse_id = ?2 AND sale_local_id <> ?3 AND quantity > 0 AND product_id IN (SELECT value FROM asked UNION SELECT combo_product_id FROM combo_items_local WHERE product_id IN (SELECT value FROM asked)) GROUP BY product_id, sale_unit_id) h LEFT JOIN products_local p ON p.remote_id = h.product_id)~",
     R"~(CO-ROUTINE h
  SEARCH open_order_lines USING INDEX idx_open_order_lines_product (empresa_id=? AND warehouse_id=? AND product_id=?)
  LIST SUBQUERY 13
    COMPOUND QUERY
      LEFT-MOST SUBQUERY
        MATERIALIZE asked
          SCAN 10 CONSTANT ROWS
        SCAN asked
      UNION USING TEMP B-TREE
        SEARCH combo_items_local USING INDEX idx_combo_items_product (product_id=?)
        LIST SUBQUERY 12
          SCAN asked
  USE TEMP B-TREE FOR GROUP BY
SCAN h
SEARCH p USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
)~"},
    {"sale",
     R"~(WITH l(key, product, unit) AS (VALUES (0, ?3, ?4), (1, ?5, ?6), (2, ?7, ?8)) SELECT l.key AS line, COALESCE(p.type_product, '') AS type_product, COALESCE(p.is_active = 1 AND p.deleted_at IS NULL, 0) AS sellable, COALESCE(p.empresa_id = ?1 AND p.deleted_at IS NULL, 0) AS in_catalogue, p.unit_id AS unit_id, COALESCE(p.cost, 0) AS cost, p.sinLote AS no_lots, w.qte AS warehouse_qte, (SELECT pvp FROM product_prices_local WHERE product_id = l.product AND (unit_id = l.unit OR (unit_id IS NULL AND l.unit IS NULL)) AND pvp > 0 LIMIT 1) AS catalogue_pvp FROM l LEFT JOIN products_local p ON p.remote_id = l.product LEFT JOIN product_warehouses_local w ON w.product_id = l.product AND w.warehouse_id = ?2)~",
     R"~(CO-ROUTINE l
  SCAN 3 CONSTANT ROWS
SCAN l
SEARCH p USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
SEARCH w USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?) LEFT-JOIN
CORRELATED SCALAR SUBQUERY 4
  SEARCH product_prices_local USING INDEX idx_product_prices_product (product_id=?)
)~"},
    {"sale",
     R"~(WITH l(key, product, unit) AS (VALUES (0, ?3, ?4), (1, ?5, ?6), (2, ?7, ?8), (3, ?9, ?10), (4, ?11, ?12), (5, ?13, ?14), (6, ?15, ?16), (7, ?17, ?18), (8, ?19, ?20), (9, ?21, ?22)) SELECT l.key AS line, COALESCE(p.type_product, '') AS type_product, COALESCE(p.is_active = 1 AND p.deleted_at IS NULL, 0) AS sellable, COALESCE(p.empresa_id = ?1 AND p.deleted_at IS NULL, 0) AS in_catalogue, p.unit_id AS unit_id, COALESCE(p.cost, 0) AS cost, p.sinLote AS no_lots, w.qte AS warehouse_qte, (SELECT pvp FROM product_prices_local WHERE product_id = l.product AND (unit_id = l.unit OR (unit_id IS NULL AND l.unit IS NULL)) AND pvp > 0 LIMIT 1) AS catalogue_pvp FROM l LEFT JOIN products_local p ON p.remote_id = l.product LEFT JOIN product_warehouses_local w ON w.product_id = l.product AND w.warehouse_id = ?2)~",
     R"~(CO-ROUTINE l
  SCAN 10 CONSTANT ROWS
SCAN l
SEARCH p USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
SEARCH w USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?) LEFT-JOIN
CORRELATED SCALAR SUBQUERY 11
  SEARCH product_prices_local USING INDEX idx_product_prices_product (product_id=?)
)~"},
    {"sale",
     R"~(WITH t(n, product_id, delta) AS (VALUES (0, ?7, ?8), (1, ?9, ?10), (2, ?11, ?12), (3, ?13, ?14)) INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, carried_by, event_entity, created_at) SELECT w.empresa_id, w.product_id, w.warehouse_id, t.delta, ?2, ?3, ?4, ?5, ?6 FROM t, product_warehouses_local w WHERE w.product_id = t.product_id AND w.warehouse_id = ?1 ORDER BY t.n)~",
     R"~(MATERIALIZE t
  SCAN 4 CONSTANT ROWS
SCAN t
SEARCH w USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"sale",
     R"~(WITH t(n, product_id, delta) AS (VALUES (0, ?7, ?8), (1, ?9, ?10), (2, ?11, ?12), (3, ?13, ?14), (4, ?15, ?16), (5, ?17, ?18), (6, ?19, ?20), (7, ?21, ?22), (8, ?23, ?24), (9, ?25, ?26)) INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, carried_by, event_entity, created_at) SELECT w.empresa_id, w.product_id, w.warehouse_id, t.delta, ?2, ?3, ?4, ?5, ?6 FROM t, product_warehouses_local w WHERE w.product_id = t.product_id AND w.warehouse_id = ?1 ORDER BY t.n)~",
     R"~(MATERIALIZE t
  SCAN 10 CONSTANT ROWS
SCAN t
SEARCH w USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"sale",
     R"~(WITH t(product_id, qte) AS (VALUES (?3, ?4), (?5, ?6), (?7, ?8), (?9, ?10)) UPDATE product_warehouses_local SET qte = t.qte, updated_at = ?2 FROM t WHERE product_warehouses_local.product_id = t.product_id AND product_warehouses_local.warehouse_id = ?1)~",
     R"~(MATERIALIZE t
  SCAN 4 CONSTANT ROWS
SCAN t
SEARCH product_warehouses_local USING COVERING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
)~"},
    {"sale",
     R"~(WITH t(product_id, qte) AS (VALUES (?3, ?4), (?5, ?6), (?7, ?8), (?9, ?10), (?11, ?12), (?13, ?14), (?15, ?16), (?17, ?18), (?19, ?20), (?21, ?22)) UPDATE product_warehouses_local SET qte = t.qte, updated_at = ?2 FROM t WHERE product_warehouses_local.product_id = t.product_id AND product_warehouses_local.warehouse_id = ?1)~",
     R"~(MATERIALIZE t
  SCAN 10 CONSTANT ROWS
SCAN t
SEARCH product_warehouses_local USING COVERING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
)~"},
    {"search",
     R"~(SELECT CASE WHEN 1 AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo','ComboProducto','productBilling','parte','part')) THEN 1 ELSE 0 END, CASE WHEN 1 AND (p.type_product IS NULL OR p.type_product NOT IN ('1','materia prima','materiaprima','raw material')) THEN 1 ELSE 0 END FROM (SELECT ?1 AS type_product) AS p)~",
     R"~(CO-ROUTINE p
  SCAN CONSTANT ROW
SCAN p
)~"},
    {"search",
     R"~(SELECT COALESCE(MAX(seq), 0) FROM product_text_changes)~",
     R"~(SEARCH product_text_changes
)~"},
    {"search",
     R"~(SELECT COUNT(*) FROM products_local)~",
     R"~(SCAN products_local USING COVERING INDEX idx_products_local_codigo_aux_norm
)~"},
    {"search",
     R"~(SELECT COUNT(*) FROM products_local p WHERE ((UPPER(TRIM(COALESCE(p.code, ''))) >= ?1 AND UPPER(TRIM(COALESCE(p.code, ''))) < ?2) OR (UPPER(TRIM(COALESCE(p.codigo_aux, ''))) >= ?1 AND UPPER(TRIM(COALESCE(p.codigo_aux, ''))) < ?2)) AND NOT (UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND p.deleted_at IS NULL AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo','ComboProducto','productBilling','parte','part')) AND p.is_active = 1)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH p USING INDEX idx_products_local_code_norm (<expr>>? AND <expr><?)
  INDEX 2
    SEARCH p USING INDEX idx_products_local_codigo_aux_norm (<expr>>? AND <expr><?)
)~"},
    {"search",
     R"~(SELECT COUNT(*) FROM products_local p WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND p.deleted_at IS NULL AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo','ComboProducto','productBilling','parte','part')) AND p.is_active = 1)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH p USING INDEX idx_products_local_code_norm (<expr>=?)
  INDEX 2
    SEARCH p USING INDEX idx_products_local_codigo_aux_norm (<expr>=?)
)~"},
    {"search",
     R"~(SELECT EXISTS (SELECT 1 FROM products_local p INDEXED BY idx_products_local_blob_name WHERE typeof(p.name) = 'blob' AND p.is_active = 1 AND p.deleted_at IS NULL))~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SCAN p USING INDEX idx_products_local_blob_name
)~"},
    {"search",
     R"~(SELECT NOT EXISTS (SELECT 1 FROM pragma_index_list('products_local') WHERE "unique") AND (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'products_local' AND name IN ('product_text_changes_added', 'product_text_changes_changed', 'product_text_changes_removed')) = 3)~",
     R"~(SCAN CONSTANT ROW
SCALAR SUBQUERY 1
  SCAN pragma_index_list VIRTUAL TABLE INDEX 0:
SCALAR SUBQUERY 2
  SCAN sqlite_master
)~"},
    {"search",
     R"~(SELECT k, v FROM 'main'.'products_search_config')~",
     R"~(SCAN main.products_search_config
)~"},
    {"search",
     R"~(SELECT p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.tax_id, p.type_product, p.remote_id FROM products_local p INDEXED BY idx_products_local_search_texts WHERE p.is_active = 1 AND p.deleted_at IS NULL)~",
     R"~(SCAN p USING COVERING INDEX idx_products_local_search_texts
)~"},
    {"search",
     R"~(SELECT p.remote_id AS id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.type_product, p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, p.unit_price, p.net_price, p.total_price, p.vender_sin_ajuste, p.image_url, COALESCE((SELECT pw.qte FROM product_warehouses_local pw WHERE pw.product_id = p.remote_id AND pw.warehouse_id = ?1), 0) AS stock_qte, p.updated_at, p.active_ingredient, p.health_record, COALESCE(p.sinLote, 0) AS sin_lote, u.name AS unit_name, su.name AS sale_unit_name, p.pricing_mode, COALESCE(p.prices_complete, 0) AS prices_complete FROM products_local p LEFT JOIN units_local u ON u.remote_id = p.unit_id LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = ?2 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?2) AND p.deleted_at IS NULL AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo','ComboProducto','productBilling','parte','part')) AND p.is_active = 1 ORDER BY CASE WHEN UPPER(TRIM(COALESCE(p.code, ''))) = ?2 THEN 0 ELSE 1 END, p.updated_at DESC LIMIT 1)~",
     R"~(MULTI-INDEX OR
  INDEX 1
    SEARCH p USING INDEX idx_products_local_code_norm (<expr>=?)
  INDEX 2
    SEARCH p USING INDEX idx_products_local_codigo_aux_norm (<expr>=?)
SEARCH u USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
SEARCH su USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
CORRELATED SCALAR SUBQUERY 1
  SEARCH pw USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"search",
     R"~(SELECT p.remote_id AS id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.type_product, p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, p.unit_price, p.net_price, p.total_price, p.vender_sin_ajuste, p.image_url, COALESCE((SELECT pw.qte FROM product_warehouses_local pw WHERE pw.product_id = p.remote_id AND pw.warehouse_id = ?1), 0) AS stock_qte, p.updated_at, p.active_ingredient, p.health_record, COALESCE(p.sinLote, 0) AS sin_lote, u.name AS unit_name, su.name AS sale_unit_name, p.pricing_mode, COALESCE(p.prices_complete, 0) AS prices_complete FROM products_local p LEFT JOIN units_local u ON u.remote_id = p.unit_id LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id WHERE p.remote_id IN (SELECT value FROM json_each(?2)))~",
     R"~(SEARCH p USING INTEGER PRIMARY KEY (rowid=?)
LIST SUBQUERY 2
  SCAN json_each VIRTUAL TABLE INDEX 1:
SEARCH u USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
SEARCH su USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
CORRELATED SCALAR SUBQUERY 1
  SEARCH pw USING INDEX sqlite_autoindex_product_warehouses_local_1 (product_id=? AND warehouse_id=?)
)~"},
    {"search",
     R"~(SELECT p.remote_id FROM products_local p WHERE p.is_active = 1 AND p.deleted_at IS NULL ORDER BY UPPER(TRIM(COALESCE(p.code, ''))) <> '', UPPER(TRIM(COALESCE(p.codigo_aux, ''))) <> '', p.name, p.remote_id LIMIT ?1 OFFSET ?2)~",
     R"~(SCAN p USING INDEX idx_products_local_listing
)~"},
    {"search",
     R"~(SELECT pgno FROM 'main'.'products_search_idx' WHERE segid=? AND term<=? ORDER BY term DESC LIMIT 1)~",
     R"~(SEARCH main.products_search_idx USING PRIMARY KEY (segid=? AND term<?)
)~"},
    {"search",
     R"~(SELECT pp.remote_id, pp.product_id, pp.unit_id, u.name AS unit_name, pp.price, pp.pvp, pp.name, pp.min_amount, pp.max_amount, u.operator, u.operator_value FROM product_prices_local pp LEFT JOIN units_local u ON u.remote_id = pp.unit_id WHERE pp.product_id = ?1 ORDER BY pp.remote_id)~",
     R"~(SEARCH pp USING INDEX idx_product_prices_product (product_id=?)
SEARCH u USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN
)~"},
    {"search",
     R"~(SELECT remote_id FROM (SELECT p.remote_id, p.name, UPPER(TRIM(COALESCE(p.code, ''))) AS code_key, UPPER(TRIM(COALESCE(p.codigo_aux, ''))) AS aux_key FROM products_local p INDEXED BY idx_products_local_code_norm WHERE p.is_active = 1 AND p.deleted_at IS NULL AND (p.name LIKE ?1 OR p.code LIKE ?1 OR p.codigo_aux LIKE ?1 OR p.description LIKE ?1) AND UPPER(TRIM(COALESCE(p.code, ''))) = ?2 UNION SELECT p.remote_id, p.name, UPPER(TRIM(COALESCE(p.code, ''))), UPPER(TRIM(COALESCE(p.codigo_aux, ''))) FROM products_local p INDEXED BY idx_products_local_codigo_aux_norm WHERE p.is_active = 1 AND p.deleted_at IS NULL AND (p.name LIKE ?1 OR p.code LIKE ?1 OR p.codigo_aux LIKE ?1 OR p.description LIKE ?1) AND UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?2) ORDER BY code_key <> ?2, aux_key <> ?2, name, remote_id)~",
     R"~(CO-ROUTINE (subquery-2)
  COMPOUND QUERY
    LEFT-MOST SUBQUERY
      SEARCH p USING INDEX idx_products_local_code_norm (<expr>=?)
    UNION USING TEMP B-TREE
      SEARCH p USING INDEX idx_products_local_codigo_aux_norm (<expr>=?)
SCAN (subquery-2)
USE TEMP B-TREE FOR ORDER BY
)~"},
    {"search",
     R"~(SELECT rowid FROM products_search WHERE products_search MATCH ?1 LIMIT ?2)~",
     R"~(SCAN products_search VIRTUAL TABLE INDEX 0:M4
)~"},
    {"search",
     R"~(SELECT timezone FROM auth_session WHERE id = 1)~",
     R"~(SEARCH auth_session USING INTEGER PRIMARY KEY (rowid=?)
)~"},
};

}  // namespace mq::testing
