// Which columns each table gains after its creation statement, in the order
// of its column list: a new database gets them right after creation, an
// older one at its next start, always at the end of the table.
//
// The three blocks keep every table's additions in list order and put each
// interleaved step right after the columns it needs: the printer-mapping
// backfill after impresion_directa, the client backfill after created_at,
// the quotation and payment indexes after their columns. Within a block,
// tables follow the order of the domains (session and settings, catalogue,
// combos, sales, returns, cash, fiscal, purchases, restaurant, printers,
// sync). Block one holds what the seeds and backfills between the blocks
// need; it ends with box_id of sale_returns_local, after which the printer
// mappings are de-duplicated.
#include "db/column_additions.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/migrate.hpp"
#include "db/schema_scripts.hpp"

namespace mq::db::schema {

namespace {

constexpr SchemaStep col(std::string_view table, std::string_view definition) {
  return {StepKind::Column, table, definition, OnFailure::Fatal};
}
constexpr SchemaStep script(std::string_view path, OnFailure on_failure = OnFailure::Fatal) {
  return {StepKind::Script, {}, path, on_failure};
}
constexpr SchemaStep section(std::string_view name, OnFailure on_failure) {
  return {StepKind::Section, {}, name, on_failure};
}
constexpr SchemaStep rename_address() { return {StepKind::RenameAddress, {}, {}, OnFailure::Fatal}; }

constexpr SchemaStep kFirstBlock[] = {
    col("auth_session", "user_type TEXT"),
    col("auth_session", "type_company_json TEXT NOT NULL DEFAULT '[]'"),
    col("auth_session", "orders_context_json TEXT"),

    col("desktop_users", "user_type TEXT"),
    col("desktop_users", "role TEXT NOT NULL DEFAULT 'admin'"),
    col("desktop_users", "phone TEXT"),
    col("desktop_users", "cloud_user_id INTEGER"),
    col("desktop_users", "sync_state TEXT NOT NULL DEFAULT 'pending'"),
    col("desktop_users", "synced_at TEXT"),
    col("desktop_users", "orders_context_json TEXT"),

    col("settings_snapshot", "cash_management_selection_required INTEGER NOT NULL DEFAULT 0"),
    col("settings_snapshot", "mostrar_ordenes_prepago INTEGER NOT NULL DEFAULT 0"),
    col("settings_snapshot", "default_sale_tax_id INTEGER"),
    col("settings_snapshot", "default_invoice_payment_code TEXT"),

    col("pos_settings_snapshot", "show_command_movil INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "pharmacy_mode INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "show_customer INTEGER NOT NULL DEFAULT 1"),
    col("pos_settings_snapshot", "show_discount INTEGER NOT NULL DEFAULT 1"),
    col("pos_settings_snapshot", "show_address INTEGER NOT NULL DEFAULT 1"),
    col("pos_settings_snapshot", "show_email INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "show_phone INTEGER NOT NULL DEFAULT 1"),
    col("pos_settings_snapshot", "show_seller INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "show_savings INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "show_message INTEGER NOT NULL DEFAULT 0"),
    col("pos_settings_snapshot", "note_customer TEXT NOT NULL DEFAULT ''"),
    col("pos_settings_snapshot", "default_sale_note TEXT"),

    col("products_local", "is_active INTEGER NOT NULL DEFAULT 1"),
    col("products_local", "deleted_at TEXT"),
    col("products_local", "last_seen_at TEXT"),
    col("products_local", "sync_version TEXT"),
    col("products_local", "pricing_mode TEXT"),
    col("products_local", "prices_complete INTEGER DEFAULT 0"),
    col("products_local", "local_id TEXT"),
    col("products_local", "sync_status TEXT NOT NULL DEFAULT 'synced'"),
    col("products_local", "local_price REAL"),
    col("products_local", "stock_alert REAL"),
    col("products_local", "active_ingredient TEXT"),
    col("products_local", "health_record TEXT"),
    col("products_local", "sinLote INTEGER NOT NULL DEFAULT 0"),
    col("products_local", "impresora_logica_id INTEGER"),
    // The cloud's record a pull last wrote, and the one a local edit of a
    // cloud product was made over (none while nobody edited it here).
    col("products_local", "cloud_version TEXT"),
    col("products_local", "local_edit_over TEXT"),

    col("product_prices_local", "pvp REAL"),
    col("product_prices_local", "name TEXT"),
    col("units_local", "base_unit INTEGER"),
    col("units_local", "deleted_at TEXT"),
    col("categories", "code TEXT"),
    col("categories", "deleted_at TEXT"),
    col("brands", "description TEXT"),
    col("brands", "deleted_at TEXT"),
    // As for products: the cloud's record a pull last wrote, and the one a
    // change here was made over.
    col("units_local", "cloud_version TEXT"),
    col("units_local", "local_edit_over TEXT"),
    col("categories", "cloud_version TEXT"),
    col("categories", "local_edit_over TEXT"),
    col("brands", "cloud_version TEXT"),
    col("brands", "local_edit_over TEXT"),
    // The product search's index with its triggers; it indexes an older catalogue once.
    script("/schema/products_search.sql"),
    // The log of changed products the search's copy of their texts follows.
    script("/schema/products_text_changes.sql"),

    col("combo_variants_local", "combo_product_variant_id INTEGER"),
    col("raffles_local", "ticket_layout TEXT NOT NULL DEFAULT 'manual'"),
    col("raffle_tickets_local", "client_dni TEXT"),
    col("raffle_tickets_local", "ticket_layout TEXT NOT NULL DEFAULT 'manual'"),

    rename_address(),

    col("sale_details", "product_date_local_id TEXT"),
    col("sale_details", "pvp REAL"),
    // The line-cost columns of the costing rules, in their fixed order.
    col("sale_details", "line_cost REAL"),
    col("sale_details", "line_cost_quantity REAL"),
    col("sale_details", "line_cost_includes_tax INTEGER"),
    col("settings_snapshot", "include_tax_in_cost INTEGER NOT NULL DEFAULT 0"),

    col("settings_snapshot", "nivel_control_caja TEXT NOT NULL DEFAULT 'basico'"),
    col("settings_snapshot", "default_client_id INTEGER"),
    col("settings_snapshot", "default_client_local_id TEXT"),
    col("settings_snapshot", "lotes_enabled INTEGER NOT NULL DEFAULT 0"),
    col("settings_snapshot", "auto_sale_price_margin_percent REAL"),
    col("settings_snapshot", "expiry_tracking_enabled INTEGER NOT NULL DEFAULT 0"),
    col("settings_snapshot", "lot_tracking_enabled INTEGER NOT NULL DEFAULT 0"),
    col("settings_snapshot", "expiry_notification_days INTEGER NOT NULL DEFAULT 30"),
    col("settings_snapshot", "show_active_ingredient_health_record INTEGER NOT NULL DEFAULT 0"),

    script("/schema/fiscal_emission.sql"),
    col("fiscal_warehouse_routing_local", "emisor_ruc TEXT"),
    col("fiscal_warehouse_routing_local", "emisor_nombre TEXT"),

    col("printer_settings", "document_format TEXT NOT NULL DEFAULT 'ticket'"),
    col("printer_settings", "a4_printer_name TEXT NOT NULL DEFAULT ''"),
    col("printer_settings", "precuenta_logical_printer_id INTEGER"),
    col("printer_settings", "ticket_logical_printer_id INTEGER"),
    col("printer_settings", "auto_print_sales INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "auto_print_cash_movements INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "auto_print_expenses INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "auto_print_skip_sales INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "auto_print_skip_cash INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "auto_print_skip_expenses INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "comanda_copies INTEGER NOT NULL DEFAULT 1"),
    col("printer_settings", "precuenta_copies INTEGER NOT NULL DEFAULT 1"),
    col("printer_settings", "ticket_copies INTEGER NOT NULL DEFAULT 1"),
    col("printer_settings", "unassigned_comanda_logical_printer_id INTEGER NULL"),
    col("printer_settings", "unassigned_comanda_os_printer TEXT NULL"),
    col("printer_settings", "charset TEXT"),
    col("printer_settings", "charset_page INTEGER"),
    col("printer_settings", "cash_drawer_enabled INTEGER NOT NULL DEFAULT 0"),
    col("printer_settings", "cash_drawer_pin INTEGER NOT NULL DEFAULT 2"),

    col("printer_mappings_local", "impresion_directa INTEGER NOT NULL DEFAULT 1"),
    section("printer_mappings_impresion_directa", OnFailure::Ignored),
    col("printer_mappings_local", "copies INTEGER NOT NULL DEFAULT 1"),
    col("printer_mappings_local", "warehouse_id INTEGER"),
    col("printer_mappings_local", "tipo_impresora TEXT"),

    script("/schema/pending_comanda_deliveries.sql"),

    col("sale_returns_local", "box_id TEXT"),
};

constexpr SchemaStep kSecondBlock[] = {
    col("sales", "quotation_local_id TEXT"),
    col("sales", "remote_ref TEXT"),
    col("sales", "sri_state TEXT NOT NULL DEFAULT 'PENDIENTE'"),
    col("sales", "type_return TEXT"),
    col("sales", "doc_name TEXT"),
    col("sales", "infofactura TEXT"),
    col("sales", "credit_type TEXT"),
    col("sales", "due_date TEXT"),
    col("sales", "installments INTEGER"),
    col("sales", "installment_period TEXT"),
    col("sales", "pharmacy_savings REAL NOT NULL DEFAULT 0"),
    col("sales", "table_id INTEGER"),
    col("sales", "type_order TEXT"),
    col("sales", "order_time TEXT"),
    col("sales", "restaurant_payment_flow TEXT"),
    col("sales", "kitchen_status TEXT"),
    // The cloud's kitchen word a kitchen change here was made over: the
    // kitchen state is this shop's, held over the orders pull while the
    // cloud's word stays that one (none while nobody changed it here).
    col("sales", "kitchen_edit_over TEXT"),
    col("sales", "cloud_statut TEXT"),
    col("sales", "delivery_platform_id INTEGER"),
    col("sales", "delivery_commission_pct REAL"),
    col("sales", "is_cooking INTEGER NOT NULL DEFAULT 0"),
    col("sales", "statut TEXT NOT NULL DEFAULT 'completed'"),
    col("sales", "is_multiple_account INTEGER NOT NULL DEFAULT 0"),
    col("sales", "split_from_remote_id INTEGER"),
    col("sales", "split_from_sale_local_id TEXT"),
    col("sales", "invoice_emission_mode TEXT NOT NULL DEFAULT 'ruc_selector'"),
    col("sales", "establecimiento_id INTEGER"),
    col("sales", "ptoemision_id INTEGER"),
    col("sales", "establecimiento_code TEXT"),
    col("sales", "pto_emision_code TEXT"),
    col("sales", "dir_establecimiento TEXT"),
    col("sales", "origin TEXT"),
    col("sales", "clave_acceso TEXT"),
    col("sales", "numero_autorizacion TEXT"),
    col("sales", "fecha_autorizacion TEXT"),
    col("sales", "xml_autorizado TEXT"),
    col("sales", "ride_pdf TEXT"),
    col("sales", "sri_secuencial INTEGER"),
    // The SRI sequence and transmission columns of sales and returns.
    col("sales", "sri_secuencial_reserved INTEGER"),
    col("sales", "sri_transmit_uncertain INTEGER"),
    col("sales", "sri_last_attempt_at TEXT"),
    col("sale_returns_local", "sri_secuencial_reserved INTEGER"),
    col("sale_returns_local", "sri_emission_env INTEGER"),
    col("sale_returns_local", "sri_transmit_uncertain INTEGER"),
    col("sale_returns_local", "sri_last_attempt_at TEXT"),

    script("/schema/lan.sql"),

    col("quotations", "ref TEXT"),
    col("quotations", "client_local_id TEXT"),
    col("quotations", "sale_local_id TEXT"),
    section("quotations_indexes", OnFailure::Fatal),

    // A database on which the workshop tables cannot be made runs without them.
    script("/schema/workshop.sql", OnFailure::Ignored),

    col("payment_sales", "user_id INTEGER NOT NULL DEFAULT 0"),
    col("payment_sales", "box_id TEXT"),
    col("payment_sales", "deleted_at TEXT"),
    section("payment_sales_indexes", OnFailure::Fatal),

    script("/schema/accounting.sql"),
    script("/schema/journal_entries.sql"),

    col("clients_local", "created_at TEXT"),
    section("clients_created_at", OnFailure::Ignored),
    col("clients_local", "deleted_at TEXT"),
    // As for products: the cloud's record a pull last wrote, and the one a
    // deletion here was made over.
    col("clients_local", "cloud_version TEXT"),
    col("clients_local", "local_edit_over TEXT"),

    script("/schema/sale_retentions.sql"),
};

constexpr SchemaStep kLastBlock[] = {
    col("sales", "rucadicional_id INTEGER"),
    col("sales", "client_local_id TEXT"),
    col("sales", "sri_attempts INTEGER NOT NULL DEFAULT 0"),
    col("sales", "sri_first_attempt_at TEXT"),
    col("sales", "sri_next_attempt_at TEXT"),
    col("sales", "email_auto_sent INTEGER NOT NULL DEFAULT 0"),
    col("sales", "origin_device_id TEXT"),
    col("sales", "terminal_device_id TEXT"),
    col("sales", "work_order_local_id TEXT"),
    col("sales", "retention_amount REAL NOT NULL DEFAULT 0"),
    // What the paid accounts of a split bill took off this order's lines, per
    // product and unit; NULL while none did.
    col("sales", "split_taken_json TEXT"),

    col("sale_details", "nota_res TEXT"),
    col("sale_details", "combo_selections_json TEXT"),
    col("sale_details", "completed_res INTEGER NOT NULL DEFAULT 0"),
    col("sale_details", "register_product INTEGER NOT NULL DEFAULT 1"),
    col("sale_details", "new_quantity REAL"),
    col("sale_details", "promotion_local_id TEXT"),
    col("sale_details", "promotion_name TEXT"),
    col("sale_details", "modifier_product TEXT"),
    col("sale_details", "additionals_json TEXT"),
    col("sale_details", "parent_remote_id INTEGER"),
    // What a sold line took from the warehouse stock; NULL on older lines.
    col("sale_details", "stock_taken_json TEXT"),
    // The line's quantity in the product's own unit by the factor in force
    // when it took stock, which the reports sum; NULL on lines stored before
    // it was kept and on lines that have taken nothing yet.
    col("sale_details", "stock_quantity REAL"),

    col("held_orders", "client_json TEXT"),

    col("sale_returns_local", "sri_state TEXT"),
    col("sale_returns_local", "sri_secuencial INTEGER"),
    col("sale_returns_local", "doc_name TEXT"),
    col("sale_returns_local", "clave_acceso TEXT"),
    col("sale_returns_local", "numero_autorizacion TEXT"),
    col("sale_returns_local", "fecha_autorizacion TEXT"),
    col("sale_returns_local", "xml_autorizado TEXT"),
    col("sale_returns_local", "ride_pdf TEXT"),
    col("sale_returns_local", "infofactura TEXT"),
    col("sale_returns_local", "sri_attempts INTEGER NOT NULL DEFAULT 0"),
    col("sale_returns_local", "sri_first_attempt_at TEXT"),
    col("sale_returns_local", "sri_next_attempt_at TEXT"),
    col("sale_returns_local", "refund_payment_method_id INTEGER"),
    col("sale_returns_local", "refund_bank_account_id INTEGER"),
    col("sale_returns_local", "paid_amount REAL NOT NULL DEFAULT 0"),
    col("sale_returns_local", "payment_statut TEXT NOT NULL DEFAULT 'unpaid'"),
    col("sale_returns_local", "return_condition TEXT NOT NULL DEFAULT 'saleable'"),
    col("sale_returns_local", "restock_inventory INTEGER NOT NULL DEFAULT 1"),
    col("sale_returns_local", "deleted_at TEXT"),
    col("sale_return_details_local", "sale_detail_local_id TEXT"),
    // What a line put back on the shelf in the product's own unit (0: none);
    // NULL on lines stored before it was kept.
    col("sale_return_details_local", "stock_quantity REAL"),
    // What it put back of every product (a combo's components), as the sale
    // line records what it took; NULL on lines stored before it was kept.
    col("sale_return_details_local", "stock_given_json TEXT"),
    col("payment_sale_returns_local", "sale_paid_taken REAL"),

    col("boxes_local", "cash_management_id INTEGER"),
    col("boxes_local", "closing_amount REAL"),
    col("boxes_local", "email_sent INTEGER NOT NULL DEFAULT 0"),
    col("boxes_local", "deleted_at TEXT"),
    col("boxes_local", "account_id INTEGER"),
    col("expense_categories_local", "cloud_version TEXT"),
    col("expense_categories_local", "local_edit_over TEXT"),
    col("box_cash_movements", "sync_status TEXT NOT NULL DEFAULT 'local'"),
    col("box_cash_movements", "remote_id INTEGER"),
    col("payment_methods_local", "cuenta_contable_id INTEGER"),
    col("payment_methods_local", "deleted_at TEXT"),
    col("banks_local", "titular TEXT"),
    col("banks_local", "no_cuenta TEXT"),
    col("banks_local", "saldo REAL"),
    col("banks_local", "created_at TEXT"),
    col("banks_local", "deleted_at TEXT"),

    col("issuers_local", "sri_password TEXT"),
    col("issuers_local", "mandatory_accounting TEXT"),
    col("issuers_local", "locally_edited INTEGER NOT NULL DEFAULT 0"),

    col("purchases_local", "due_date TEXT"),
    col("purchases_local", "receipt_type TEXT NOT NULL DEFAULT '00'"),
    col("purchases_local", "authorization_number TEXT"),
    col("purchase_details_local", "is_service INTEGER NOT NULL DEFAULT 0"),
    col("purchase_details_local", "expense_category_id INTEGER"),
    col("purchase_details_local", "type_expense TEXT"),
    col("purchase_details_local", "purchase_unit_id INTEGER"),
    // The line's quantity in the product's own unit as it was stocked; NULL
    // on lines stored before it was kept and on lines that stock nothing.
    col("purchase_details_local", "stock_quantity REAL"),
    col("payment_purchases_local", "box_id TEXT"),

    // The status and end date a work order had before a sale billed it.
    col("work_orders_local", "billed_from_status_local_id TEXT"),
    col("work_orders_local", "billed_from_end_date TEXT"),

    col("tables_local", "capacity INTEGER NOT NULL DEFAULT 1"),
    col("tables_local", "capacity_enabled INTEGER NOT NULL DEFAULT 0"),
    col("tables_local", "active_orders_count INTEGER NOT NULL DEFAULT 0"),
    col("tables_local", "is_full INTEGER NOT NULL DEFAULT 0"),
    col("tables_local", "is_partially_occupied INTEGER NOT NULL DEFAULT 0"),
    col("tables_local", "occupancy_label TEXT"),
    col("delivery_platforms_local", "platform_key TEXT"),
    col("delivery_platforms_local", "deleted_at TEXT"),

    col("sync_events", "next_retry_at TEXT"),
    // Set when the push first reserves the event and never cleared: a
    // re-queue wipes the attempts, not the trace that it may be in the cloud.
    col("sync_events", "sent_at_least_once INTEGER NOT NULL DEFAULT 0"),

    // The documents' side tables; the inline columns above stay, emptied by
    // the data migration that moves what they held.
    script("/schema/stored_documents.sql"),

    script("/schema/followed_comanda_jobs.sql"),

    script("/schema/sync_accounting_receipts.sql"),
};

// Columns of the tables added to, read once per table: reading them again
// for every addition was most of a start on an up-to-date database.
using KnownColumns = std::map<std::string_view, std::vector<std::string>>;

Result<void> add_column_step(Conn& c, KnownColumns& known, const SchemaStep& step) {
  auto it = known.find(step.table);
  if (it == known.end()) {
    auto columns = TRY(table_columns(c, step.table));
    it = known.emplace(step.table, std::move(columns)).first;
  }
  return ensure_known_column(c, it->second, step.table, column_of(step.text), step.text);
}

Result<void> run_step(Conn& c, KnownColumns& known, const SchemaStep& step) {
  // Any other step may create or alter tables: what was read is forgotten.
  if (step.kind != StepKind::Column) known.clear();
  switch (step.kind) {
    case StepKind::Column:
      return add_column_step(c, known, step);
    case StepKind::Script: {
      const auto sql = TRY(schema_script(step.text));
      return c.exec(sql);
    }
    case StepKind::Section: {
      const auto sql = TRY(required_schema_section(kSchemaStepsFile, step.text));
      return c.exec(sql);
    }
    case StepKind::RenameAddress:
      return rename_client_address(c);
  }
  return success();
}

}  // namespace

std::span<const SchemaStep> first_column_block() { return kFirstBlock; }
std::span<const SchemaStep> second_column_block() { return kSecondBlock; }
std::span<const SchemaStep> last_column_block() { return kLastBlock; }

std::string_view column_of(std::string_view definition) {
  return definition.substr(0, definition.find(' '));
}

Result<void> run_steps(Conn& c, std::span<const SchemaStep> steps, PassOutcome& outcome) {
  KnownColumns known;
  for (const auto& step : steps) {
    auto r = run_step(c, known, step);
    if (r.ok()) continue;
    if (step.on_failure == OnFailure::Fatal || !c.in_transaction()) return r;
    outcome.complete = false;
  }
  return success();
}

}  // namespace mq::db::schema
