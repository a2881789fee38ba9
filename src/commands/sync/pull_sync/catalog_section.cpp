/*
 * Writes the cloud's catalogue lists into local tables, driven by one layout per section that
 * gives its JSON key, table, columns and constants. For each section the deletions run first, then
 * every created record goes through one INSERT OR REPLACE whose columns and values follow the
 * order of the layout. Sections with a held kind also hash the record: the hash decides whether a
 * local change stands, and is stored as cloud_version when the record is written. Table and column
 * names in the SQL come from the layouts, while pulled values are only bound.
 */
#include <string>

#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_sync {
namespace {

// Columns read as an integer, else a flag, else NULL.
bool is_count_or_flag_column(std::string_view column) {
  for (const std::string_view c : {"warehouse_id", "space_id", "capacity", "capacity_enabled", "active_orders_count",
                                   "is_full", "is_partially_occupied"}) {
    if (column == c) return true;
  }
  return false;
}

// A column name doubles as the record's JSON key, except for the names handled first. The ids and
// updated_at come from the caller, so a record cannot place itself in another company, and
// updated_at holds the time passed in for this pull.
BoundValue catalog_column_value(const json::Json& record, std::string_view column, std::int64_t remote_id,
                                std::int64_t empresa_id, std::string_view time_text) {
  if (column == "remote_id") return remote_id;
  if (column == "empresa_id") return empresa_id;
  if (column == "updated_at") return std::string(time_text);
  // A record without a readable nombre takes its banco text instead, and NULL when it has neither.
  if (column == "nombre") {
    if (auto v = pulled_text(pulled_member(record, "nombre"))) return *v;
    if (auto v = pulled_text(pulled_member(record, "banco"))) return *v;
    return nullptr;
  }
  if (column == "is_father") {
    if (auto v = pulled_flag(pulled_member(record, "isFather"))) return *v;
    return nullptr;
  }
  // Only this exact spelling is mapped to cuentaContable_id. The cuentacontable_id column of
  // bank_accounts is a different name and is read under its own key further down.
  if (column == "cuenta_contable_id") {
    if (auto v = pulled_integer(pulled_member(record, "cuentaContable_id"))) return *v;
    return nullptr;
  }
  const auto& value = pulled_member(record, column);
  if (is_count_or_flag_column(column)) {
    if (auto v = pulled_integer(value)) return *v;
    if (auto v = pulled_flag(value)) return *v;
    return nullptr;
  }
  return pulled_column_value(value);
}

// What a held change stands on: the version it was made over and what the
// row holds now.
struct HeldCatalogRow {
  // Compared with the hash that apply_pulled_catalog_section makes of the incoming record, so both
  // must be produced in the same way.
  std::optional<std::string> local_edit_over;
  std::string name;
  bool deleted = false;
};
constexpr auto json_record(const HeldCatalogRow*) { return json::record_of<HeldCatalogRow>("HeldCatalogRow"); }

// A rename or deletion made here stands while the cloud's record is the one
// it was made over: true then, and the record is not written. A record of
// another version replaces it whole, and the log names what it replaced.
Result<bool> catalog_change_stands(db::Conn& c, const CatalogSectionLayout& layout, const json::Json& record,
                                   std::int64_t remote_id, const std::string& version) {
  // deleted_at is named only for layouts marked held_deletable; for the others the query selects a
  // constant 0, so their tables need no such column.
  const auto held = db::read_record<HeldCatalogRow, db::ColumnKinds::Converted>(
      c,
      "SELECT local_edit_over, name, " + std::string(layout.held_deletable ? "deleted_at IS NOT NULL" : "0") +
          " AS deleted FROM " + std::string(layout.table) + " WHERE remote_id = ?1",
      {remote_id});
  if (!held.ok()) return db::db_error("Error consultando el cambio local del catálogo", held.error());
  // With no local row there is no change to protect, and the record is written.
  if (!*held) return false;
  const std::string replaced = "nombre '" + (*held)->name + "'" + ((*held)->deleted ? ", eliminado aquí" : "");
  const std::string by = "nombre '" + pulled_text(pulled_member(record, "name")).value_or("") + "'";
  return pull_rebase::held_change((*held)->local_edit_over, version, layout.held_kind, remote_id, replaced, by) ==
         pull_rebase::HeldChange::Stands;
}

// Numbers the placeholders in the order columns, constants, cloud_version, which the values bound
// later must follow. For taxes, with four columns, no constants and no held kind, it ends in
// VALUES (?1, ?2, ?3, ?4); brands has five columns and gains cloud_version as ?6.
std::string catalog_insert_sql(const CatalogSectionLayout& layout) {
  std::string names;
  std::string marks;
  int index = 0;
  const auto add = [&](std::string_view column) {
    if (index > 0) {
      names += ", ";
      marks += ", ";
    }
    names.append("\"").append(column).append("\"");
    marks.append("?").append(std::to_string(++index));
  };
  for (const auto column : layout.columns) add(column);
  for (const auto& [column, value] : layout.constant_columns) add(column);
  if (!layout.held_kind.empty()) add("cloud_version");
  // REPLACE removes the conflicting row and inserts a new one, so columns missing from the list,
  // such as local_edit_over, go back to their defaults and do not keep the old values.
  return "INSERT OR REPLACE INTO " + std::string(layout.table) + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace

const std::vector<CatalogSectionLayout>& catalog_section_layouts() {
  // Built once and kept for the whole run, which is what keeps the pointers from
  // find_catalog_section_layout valid. A column added here must exist in the table, and its name
  // must match the JSON key unless catalog_column_value handles it. Constants are bound as text.
  static const std::vector<CatalogSectionLayout> layouts = {
      {"categories", "categories", {"remote_id", "empresa_id", "name", "code", "updated_at"}, {}, "Categoría", true},
      {"brands", "brands", {"remote_id", "empresa_id", "name", "description", "updated_at"}, {}, "Marca", true},
      {"units",
       "units_local",
       {"remote_id", "empresa_id", "name", "short_name", "base_unit", "operator", "operator_value", "updated_at"},
       {},
       "Unidad",
       true},
      {"taxes", "taxes_local", {"remote_id", "name", "rate", "updated_at"}, {}},
      {"warehouses",
       "warehouses",
       {"remote_id", "empresa_id", "name", "is_default", "is_transactional", "updated_at"},
       {}},
      {"payment_methods",
       "payment_methods_local",
       {"remote_id", "empresa_id", "name", "tipo_pago", "billing_method", "billing_method_code", "cuenta_contable_id",
        "requires_bank_account", "updated_at"},
       {{"is_payphone", "0"}, {"is_active", "1"}}},
      {"banks",
       "banks_local",
       {"remote_id", "empresa_id", "nombre", "nombre_banco", "tipo", "is_gateway", "updated_at"},
       {{"is_active", "1"}}},
      {"expense_categories",
       "expense_categories_local",
       {"remote_id", "empresa_id", "name", "description", "updated_at"},
       {},
       "Categoría de gasto"},
      {"accounting_accounts",
       "accounting_accounts_local",
       {"remote_id", "empresa_id", "codigo_cuenta", "nombre", "is_father", "updated_at"},
       {}},
      {"account_settings",
       "account_settings_local",
       {"remote_id", "empresa_id", "id_cc_third_categories", "account_id", "updated_at"},
       {}},
      {"bank_accounts",
       "bank_accounts_local",
       {"remote_id", "empresa_id", "nombre", "cuentacontable_id", "updated_at"},
       {}},
      {"cash_managements",
       "cash_managements_local",
       {"remote_id", "empresa_id", "name", "warehouse_id", "treasury_account_id", "account_id", "statut",
        "updated_at"},
       {}},
      {"spaces", "spaces_local", {"remote_id", "empresa_id", "name", "warehouse_id", "updated_at"}, {}},
      {"tables",
       "tables_local",
       {"remote_id", "empresa_id", "name", "code", "space_id", "capacity", "capacity_enabled", "active_orders_count",
        "is_full", "is_partially_occupied", "occupancy_label", "updated_at"},
       {}},
      {"logical_printers", "logical_printers_local", {"remote_id", "empresa_id", "name", "color", "updated_at"}, {}},
      {"delivery_platforms",
       "delivery_platforms_local",
       {"remote_id", "empresa_id", "name", "logo_path", "commission_percentage", "is_active", "updated_at"},
       {}},
  };
  return layouts;
}

// Returns nullptr for a key without a layout; otherwise the pointer refers to the shared list and
// the caller must not free it.
const CatalogSectionLayout* find_catalog_section_layout(std::string_view section_key) {
  for (const auto& layout : catalog_section_layouts()) {
    if (layout.section_key == section_key) return &layout;
  }
  return nullptr;
}

// Deletions come before created records, so an id present in both lists ends up stored. An entry
// without a usable id is skipped, while a database error ends the section with the earlier rows
// already written.
Result<void> apply_pulled_catalog_section(db::Conn& c, const json::Json& changes, const CatalogSectionLayout& layout,
                                          std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));

  for (const auto& entry : section_list(changes, layout.section_key, "deleted")) {
    const auto remote_id = pulled_integer(entry);
    if (!remote_id) continue;
    // Payment methods are retired by their own unit instead of having the row deleted here. If the
    // cloud sends one again as created, the layout's constant sets is_active back to 1.
    if (layout.section_key == "payment_methods") {
      TRY(payment_methods::retire_synced_payment_method(c, empresa_id, *remote_id, time_text));
      continue;
    }
    TRY(run_bound(c, "DELETE FROM " + std::string(layout.table) + " WHERE remote_id = ?1", {*remote_id}));
  }

  // Depends only on the layout, so one statement text serves all the records of the section.
  const std::string insert = catalog_insert_sql(layout);
  for (const auto& record : section_list(changes, layout.section_key, "created")) {
    const auto remote_id = pulled_remote_id(record);
    if (!remote_id) {
      write_pull_sync_line("[pull_sync] Advertencia: item en catálogo '" + std::string(layout.section_key) +
                           "' omitido por no poseer id / remote_id válido: " + json::write_text(record));
      continue;
    }
    std::string version;
    if (!layout.held_kind.empty()) {
      // The hash covers the whole record, so a change in any field, even one that no column
      // stores, makes a new version to which a local change gives way.
      version = crypto::sha256_hex(json::write_value(record));
      // When the local change stands, the row is left untouched, its stored cloud_version
      // included.
      if (TRY(catalog_change_stands(c, layout, record, *remote_id, version))) continue;
    }
    std::vector<BoundValue> values;
    // The extra slot is for cloud_version, which is added last and only for sections with a held
    // kind, as in catalog_insert_sql.
    values.reserve(layout.columns.size() + layout.constant_columns.size() + 1);
    for (const auto column : layout.columns) {
      values.push_back(catalog_column_value(record, column, *remote_id, empresa_id, time_text));
    }
    for (const auto& [column, value] : layout.constant_columns) values.emplace_back(std::string(value));
    if (!layout.held_kind.empty()) values.emplace_back(version);
    TRY(run_bound(c, insert, values));
  }
  return {};
}

}  // namespace mq::pull_sync
