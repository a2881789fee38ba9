// Writing the cloud's master-data record into the local tables, in one
// transaction, keeping what was chosen on this desktop.
#include <fmt/format.h>

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/sync_session.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/zone_cache.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::bootstrap {
namespace {

constexpr std::string_view kImportLogTarget = "app_lib::commands::bootstrap";

// Contexts shared by several statements are named here; those used in one place are written at the
// call.
constexpr std::string_view kCompanyContext = "Error guardando empresa";
constexpr std::string_view kSettingsContext = "Error guardando settings";
constexpr std::string_view kPosContext = "Error guardando pos_settings";
constexpr std::string_view kWarehouseContext = "Error guardando almacén autorizado";

// A stored value copied back as it was, whatever its column type.
using StoredCell = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// Cells of the settings row, each with its column's name.
using StoredCells = std::vector<std::pair<std::string, StoredCell>>;

// The settings row's local columns an import keeps over the cloud's.
constexpr std::string_view kLotColumns[] = {"lotes_enabled", "auto_sale_price_margin_percent",
                                            "expiry_tracking_enabled", "lot_tracking_enabled",
                                            "expiry_notification_days"};
// These follow the cloud until a local save sets the pos_settings_local_dirty mark; the lot
// columns above are kept with or without it.
constexpr std::string_view kChoiceColumns[] = {"default_receipt_type", "control_caja", "print_format",
                                               "show_all_products", "decimal_number"};

// The named columns of the settings row as stored; none without the row.
Result<std::optional<StoredCells>> read_stored_cells(db::Conn& c, std::string_view context,
                                                     std::span<const std::string_view> columns) {
  std::string list;
  // Column names cannot be bound as parameters, so they are written into the SQL text. The list
  // must hold at least one name, and plain column names only, since the names the result reports
  // are used again in the UPDATE of write_stored_cells.
  for (const auto column : columns) list += fmt::format("{}{}", list.empty() ? "" : ", ", column);
  auto st = c.prepare(fmt::format("SELECT {} FROM settings_snapshot WHERE id = 1", list));
  if (!st.ok()) return db::db_error(context, st.error());
  auto row = st->step();
  if (!row.ok()) return db::db_error(context, row.error());
  // No row is told apart from a row full of NULLs: the first gives an empty optional and nothing
  // is put back, the second gives cells that put the NULLs back.
  if (!*row) return std::optional<StoredCells>{};
  StoredCells cells;
  for (int col = 0; col < st->column_count(); ++col) {
    StoredCell cell;
    // The type is taken from the stored cell, not from the column's declaration, because SQLite
    // lets one column hold values of different types. Reading a NULL as an integer would put back
    // 0 and lose the difference.
    switch (st->column_type(col)) {
      case db::ColType::Null: cell = nullptr; break;
      case db::ColType::Integer: cell = st->int64(col); break;
      case db::ColType::Float: cell = st->real(col); break;
      default: cell = st->text(col); break;
    }
    cells.emplace_back(st->column_name(col), std::move(cell));
  }
  return std::optional<StoredCells>{std::move(cells)};
}

// Puts each cell back into the settings row under its own column's name.
Result<void> write_stored_cells(db::Conn& c, std::string_view context, const StoredCells& cells) {
  // Two cells give "lotes_enabled = ?1, auto_sale_price_margin_percent = ?2". An empty list would
  // leave SET without an assignment, which is no valid SQL; the callers pass cells read through
  // the fixed column lists, so at least one is there.
  std::string sets;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    sets += fmt::format("{}{} = ?{}", i == 0 ? "" : ", ", cells[i].first, i + 1);
  }
  auto st = c.prepare(fmt::format("UPDATE settings_snapshot SET {} WHERE id = 1", sets));
  if (!st.ok()) return db::db_error(context, st.error());
  int index = 0;
  for (const auto& [column, cell] : cells) {
    // Parameters count from 1, so the index is raised before the bind and matches the i + 1 used
    // in the text above.
    ++index;
    std::visit([&](const auto& v) { st->bind(index, v); }, cell);
  }
  if (auto ran = st->run(); !ran.ok()) return db::db_error(context, ran.error());
  return success();
}

// The import's one best-effort list: rows only shown or printed, so that
// losing one changes no later decision, and the next import writes it again.
// Every other write fails the import and undoes it.
//   - "categoría de gasto": a category's name appears only on a printed
//     expense receipt; an expense keeps the category's id whatever its name.
// Only a row the database refuses is skipped, with one warning naming the
// row, never the values. A failure of the engine itself (a full disk, I/O,
// a lock) is no fault of the row and may already have undone the import's
// transaction: it fails the import as any other write does.
template <class R>
Result<void> skip_refused_cosmetic_row(std::string_view row, Result<R> done) {
  if (done.ok()) return success();
  // By default SQLite undoes just the failing statement on a constraint error, so the surrounding
  // transaction can go on with the next row. Other kinds of error leave through here.
  if (done.error().kind != ErrorKind::Constraint) return std::move(done).error();
  log::warn(kImportLogTarget, "[bootstrap] import: {} falló: {}", row, done.error().message);
  return success();
}

// A data URL is the logo this desktop prints: a cloud address never replaces
// one, and a blank cloud value keeps whatever is stored.
std::optional<std::string> choose_logo(const std::optional<std::string>& cloud,
                                       const std::optional<std::string>& local) {
  const auto is_data_url = [](const std::optional<std::string>& v) { return v && v->rfind("data:", 0) == 0; };
  // The order of the tests is the rule. A cloud data URL beats everything; a blank cloud value
  // gives the local one, even when there is none; a local data URL beats a cloud address;
  // otherwise the cloud address is taken. So cloud "https:..." with local "data:..." keeps the
  // local logo, and with a local "https:..." it replaces it.
  if (is_data_url(cloud)) return cloud;
  if (!cloud || text::trim_unicode_space(*cloud).empty()) return local;
  if (is_data_url(local)) return local;
  return cloud;
}

Result<void> store_company(db::Conn& c, const CompanyInfo& company, std::string_view now) {
  // Read before the write below, because INSERT OR REPLACE deletes the old row and its logo with
  // it.
  const auto local_logo = TRY(db::query_value<std::string>(c, kCompanyContext,
                                                           "SELECT logo_url FROM companies WHERE remote_id = ?1",
                                                           company.id));
  const std::optional<std::string> logo = choose_logo(company.logo_url, local_logo);
  // Starts as an array so that a company without types is stored as an empty JSON array, not as
  // null.
  json::Json types = json::Json::array();
  for (const auto& t : company.type_company) types.push_back(t);
  TRY(db::execute(c, kCompanyContext,
                  "INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, phone, "
                  "email, address, type_company_json, global_permissions_json, updated_at) VALUES (?1, ?2, ?3, ?4, "
                  "?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  company.id, company.ruc, company.legal_name, company.commercial_name, logo, company.phone,
                  company.email, company.address, json::write_text(types),
                  json::write_text(company.global_permissions), now));
  return success();
}

// The local values the settings row keeps over the cloud's, read before the
// row is replaced.
struct KeptSettings {
  // Empty when there was no settings row, so a first import takes the cloud's values.
  std::optional<StoredCells> lots;
  std::optional<StoredCells> choices;  // only after a local save
  std::optional<std::int64_t> default_sale_tax_id;
  // The cloud record has no say in this one here: it is carried over the replacement or, when none
  // was stored, left to the column's default.
  std::optional<std::string> payment_code;
  std::int64_t include_tax_in_cost = 0;
  // Also handed to store_pos_settings, so both tables decide by the same reading of the mark.
  bool local_save_mark = false;
};

Result<bool> meta_flag_set(db::Conn& c, std::string_view context, std::string_view key) {
  const auto value =
      TRY(db::query_value<std::string>(c, context, "SELECT value FROM app_meta WHERE key = ?1", key));
  return value && *value == "1";  // exactly "1": the save's mark, nothing looser
}

// Has to run before store_settings, whose INSERT OR REPLACE wipes the columns read here. Each
// value has its own rule: lots are kept whenever a row exists, choices just after a local save,
// the tax id is local first and cloud second, and the tax-in-cost setting is cloud first and local
// second.
Result<KeptSettings> read_kept_settings(db::Conn& c, const SettingsInfo& cloud, std::int64_t empresa_id) {
  KeptSettings kept;
  kept.lots = TRY(read_stored_cells(c, kSettingsContext, kLotColumns));
  kept.local_save_mark = TRY(meta_flag_set(c, kSettingsContext, "pos_settings_local_dirty"));
  if (kept.local_save_mark) kept.choices = TRY(read_stored_cells(c, kSettingsContext, kChoiceColumns));
  const auto local_tax = TRY(db::query_value<std::int64_t>(
      c, kSettingsContext, "SELECT default_sale_tax_id FROM settings_snapshot WHERE id = 1"));
  // The cloud's default tax fills the gap when this desktop has none; once one is stored here,
  // later imports do not change it.
  kept.default_sale_tax_id = local_tax ? local_tax : cloud.default_sale_tax_id;
  kept.payment_code = TRY(db::query_value<std::string>(
      c, kSettingsContext, "SELECT default_invoice_payment_code FROM settings_snapshot WHERE id = 1"));
  if (cloud.include_tax_in_cost) {
    kept.include_tax_in_cost = *cloud.include_tax_in_cost;
  } else {
    // The cloud said nothing, so the stored setting is carried over as 1 or 0. It is read for this
    // company, so a row left by another company counts as 0.
    auto local = read_include_tax_in_cost(c, empresa_id);
    if (!local.ok()) return db::db_error(kSettingsContext, local.error());
    kept.include_tax_in_cost = *local ? 1 : 0;
  }
  return kept;
}

// Writes the cloud's row first and then lays the kept values over it. The order cannot be turned
// round: the replacing insert deletes the old row, and columns it does not list fall back to their
// defaults.
Result<void> store_settings(db::Conn& c, const SettingsInfo& s, const KeptSettings& kept, std::int64_t empresa_id,
                            std::string_view now) {
  // The margin written here is provisional when a row existed before:
  // auto_sale_price_margin_percent is also a lot column, so the last step puts the local value
  // back. With a cloud margin of 30 and a stored one of 25, the row ends with 25.
  TRY(db::execute(c, kSettingsContext,
                  "INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, currency, decimal_number, "
                  "show_all_products, default_receipt_type, price_configuration, disc_methodology, "
                  "inventory_methodology, control_caja, print_format, copy_numbers, mostrar_ordenes_prepago, "
                  "nivel_control_caja, default_sale_tax_id, auto_sale_price_margin_percent, updated_at) VALUES (1, ?1, "
                  "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                  empresa_id, s.currency, s.decimal_number, s.show_all_products, s.default_receipt_type,
                  s.price_configuration, s.disc_methodology, s.inventory_methodology, s.control_caja, s.print_format,
                  s.copy_numbers, s.mostrar_ordenes_prepago, s.nivel_control_caja, kept.default_sale_tax_id,
                  s.auto_sale_price_margin_percent, now));
  // The company in the WHERE matches, since the insert above has just given row 1 this empresa_id.
  TRY(db::execute(c, kSettingsContext,
                  "UPDATE settings_snapshot SET include_tax_in_cost=?1 WHERE id=1 AND empresa_id=?2",
                  kept.include_tax_in_cost, empresa_id));

  if (kept.payment_code) {
    TRY(db::execute(c, "Error guardando forma de pago por defecto",
                    "UPDATE settings_snapshot SET default_invoice_payment_code = ?1 WHERE id = 1",
                    *kept.payment_code));
  }
  // Puts back the five choices the insert has just overwritten, for instance a print format picked
  // on this desktop.
  if (kept.choices) TRY(write_stored_cells(c, "Error guardando ajustes locales del punto de venta", *kept.choices));
  if (kept.lots) TRY(write_stored_cells(c, "Error guardando ajustes de lotes", *kept.lots));
  return success();
}

// The client is matched on its cloud id first, so a client this desktop
// stores under another local id is updated in place, never doubled; its
// local-only columns (code, city, country, deleted_at) stay.
Result<void> store_default_client(db::Conn& c, const std::optional<ClientInfo>& client, std::int64_t empresa_id,
                                  std::string_view now) {
  constexpr std::string_view kClientContext = "Error guardando cliente por defecto";
  // An answer without a default client clears the setting, but the client's own row stays in
  // clients_local.
  if (!client) {
    TRY(db::execute(c, kClientContext, "UPDATE settings_snapshot SET default_client_id = NULL WHERE id = 1"));
    return success();
  }
  const auto stored_local_id = TRY(db::query_value<std::string>(
      c, kClientContext,
      "SELECT local_id FROM clients_local WHERE remote_id = ?1 AND empresa_id = ?2 ORDER BY local_id LIMIT 1",
      client->id, empresa_id));
  // The id already stored here wins, then the one the cloud sends, then one made from the cloud
  // id: client 42 with neither becomes "cloud-cli-42". The made id is the same on every import, so
  // a repeat meets the conflict below and updates the row.
  const std::string local_id =
      stored_local_id.value_or(client->local_id.value_or("cloud-cli-" + std::to_string(client->id)));
  // An upsert instead of a replacing insert, since a replacement would reset the columns that are
  // not listed.
  TRY(db::execute(
      c, kClientContext,
      "INSERT INTO clients_local (remote_id, local_id, empresa_id, name, email, phone, dni, dni_kind, adresse, "
      "is_credit_available, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(local_id) DO UPDATE SET remote_id = excluded.remote_id, empresa_id = excluded.empresa_id, "
      "name = excluded.name, email = excluded.email, phone = excluded.phone, dni = excluded.dni, "
      "dni_kind = excluded.dni_kind, adresse = excluded.adresse, "
      "is_credit_available = excluded.is_credit_available, updated_at = excluded.updated_at",
      client->id, local_id, empresa_id, client->name, client->email, client->phone, client->dni, client->dni_kind,
      client->adresse, client->is_credit_available, now));
  // Points at the cloud id, not the local one. It needs settings row 1 to exist already, as an
  // UPDATE without a match would change nothing and report no error.
  TRY(db::execute(c, kClientContext, "UPDATE settings_snapshot SET default_client_id = ?1 WHERE id = 1", client->id));
  return success();
}

// Takes the cloud's row whole except for direct printing, which this desktop may keep for itself.
Result<void> store_pos_settings(db::Conn& c, const PosSettingsInfo& p, bool local_save_mark, std::int64_t empresa_id,
                                std::string_view now) {
  std::int32_t direct_print = p.impresion_directa;
  // Either mark is enough: the general one of a local save, or the one that concerns direct
  // printing alone. The second is looked up just when the first is not set.
  const bool keep_local = local_save_mark || TRY(meta_flag_set(c, kPosContext, "print_direct_local_preserved"));
  if (keep_local) {
    const auto local = TRY(db::query_value<std::int64_t>(
        c, kPosContext, "SELECT impresion_directa FROM pos_settings_snapshot WHERE id = 1"));
    // A mark without a stored row leaves the cloud's value standing.
    if (local) direct_print = static_cast<std::int32_t>(*local);
  }
  TRY(db::execute(c, kPosContext,
                  "INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, sale_weight, cambio_simple, show_note, "
                  "show_command_normal, impresion_directa, separate_product_lines, mostrar_logo, "
                  "mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, "
                  "show_command_movil, default_sale_note, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                  "?10, ?11, ?12, ?13, ?14, ?15)",
                  empresa_id, p.sale_weight, p.cambio_simple, p.show_note, p.show_command_normal, direct_print,
                  p.separate_product_lines, p.mostrar_logo, p.mostrar_nombre_comercial, p.mostrar_ruc,
                  p.mostrar_numero_venta, p.mostrar_metodos_pago, p.show_command_movil, p.default_sale_note, now));
  return success();
}

Result<void> store_warehouses(db::Conn& c, const std::vector<WarehouseInfo>& warehouses, std::int64_t empresa_id,
                              std::string_view now) {
  for (const auto& w : warehouses) {
    // Asked before each write because the insert replaces by remote_id: without the check, a
    // warehouse held for another company would silently move to this one. An unknown id or one of
    // this company passes; a foreign one fails the whole import, including warehouses already
    // written in this loop.
    const auto owner = TRY(db::query_value<std::int64_t>(
        c, kWarehouseContext, "SELECT empresa_id FROM warehouses WHERE remote_id=?1", w.id));
    if (owner && *owner != empresa_id) {
      return Error{"El catálogo contiene una identidad de almacén de otra empresa."};
    }
    TRY(db::execute(c, kWarehouseContext,
                    "INSERT OR REPLACE INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    w.id, empresa_id, w.name, w.is_default, w.is_transactional, now));
  }
  return success();
}

// Rows are replaced by their cloud id; a stored row the answer leaves out is not deleted. A
// refused payment method or bank fails the import, a refused expense category does not.
Result<void> store_catalogues(db::Conn& c, const BootstrapData& data, std::int64_t empresa_id,
                              std::string_view now) {
  for (const auto& m : data.payment_methods) {
    TRY(db::execute(c, "Error guardando forma de pago",
                    "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, "
                    "billing_method, billing_method_code, is_payphone, requires_bank_account, is_active, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                    m.id, empresa_id, m.name, m.tipo_pago, m.billing_method, m.billing_method_code, m.is_payphone,
                    m.requires_bank_account, m.is_active, now));
  }
  for (const auto& b : data.banks) {
    TRY(db::execute(c, "Error guardando banco",
                    "INSERT OR REPLACE INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, tipo, "
                    "is_gateway, is_active, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                    b.id, empresa_id, b.nombre, b.nombre_banco, b.tipo, b.is_gateway, b.is_active, now));
  }
  for (const auto& e : data.expense_categories) {
    // The warning gets just the kind of row, not the category's name or description.
    TRY(skip_refused_cosmetic_row("categoría de gasto",
                                  db::execute(c, "Error guardando la categoría de gasto",
                                              "INSERT OR REPLACE INTO expense_categories_local (remote_id, "
                                              "empresa_id, name, description, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                                              e.remote_id, empresa_id, e.name, e.description, now)));
  }
  return success();
}

// The warehouse and account ids are written as received, without a lookup; statut is set to 1 for
// each row, also over a different stored value.
Result<void> store_cash_managements(db::Conn& c, const std::vector<CashManagementInfo>& managements,
                                    std::int64_t empresa_id, std::string_view now) {
  for (const auto& m : managements) {
    TRY(db::execute(c, "Error guardando caja administrativa",
                    "INSERT OR REPLACE INTO cash_managements_local (remote_id, empresa_id, name, warehouse_id, "
                    "treasury_account_id, account_id, statut, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7)",
                    m.id, empresa_id, m.name, m.warehouse_id, m.treasury_account_id, m.account_id, now));
  }
  return success();
}

// The part of a stored issuer that decides how the cloud's version may be written; the defaults
// describe one with no local claims.
struct LocalIssuer {
  std::int64_t is_default = 0;
  std::string sync_state;
  std::int64_t locally_edited = 0;
};
// The pointer parameter serves to pick the overload by type; its value is not used.
constexpr auto json_record(const LocalIssuer*) { return json::record_of<LocalIssuer>("LocalIssuer"); }

// Pending issuers are the desktop's own change on its way to the cloud and
// stay untouched; edited ones keep their edited columns; `is_default` is
// always this desktop's.
Result<void> store_issuers(db::Conn& c, const std::vector<IssuerInfo>& issuers, std::string_view now) {
  constexpr std::string_view kIssuerContext = "Error guardando emisor";
  for (const auto& issuer : issuers) {
    // Read for each issuer just before its write, so an id listed twice is judged the second time
    // by the row the first pass left.
    auto read = db::read_record<LocalIssuer, db::ColumnKinds::Converted>(
        c, "SELECT is_default, sync_state, locally_edited FROM issuers_local WHERE remote_id = ?1", {issuer.remote_id});
    if (!read.ok()) return db::db_error(kIssuerContext, read.error());
    const std::optional<LocalIssuer>& local = *read;
    if (local && local->sync_state == "pending") continue;
    // Of the cloud's values, only the RUC and the legal name are taken. The edit mark is not
    // reset, so the next import spares the edited columns again.
    if (local && local->locally_edited != 0) {
      TRY(db::execute(c, kIssuerContext,
                      "UPDATE issuers_local SET ruc = ?1, legal_name = ?2, is_default = ?3, sync_state = "
                      "'synced', is_active = 1, updated_at = ?4 WHERE remote_id = ?5",
                      issuer.ruc, issuer.legal_name, local->is_default, now, issuer.remote_id));
      continue;
    }
    // An issuer new to this desktop starts as not default; the step after the loop picks one when
    // no issuer is.
    const std::int64_t is_default = local ? local->is_default : 0;
    TRY(db::execute(c, kIssuerContext,
                    "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, "
                    "invoice_environment, dir_matriz, mandatory_accounting, is_default, sync_state, is_active, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'synced', 1, ?11) "
                    "ON CONFLICT(remote_id) DO UPDATE SET issuer_type = excluded.issuer_type, ruc = excluded.ruc, "
                    "legal_name = excluded.legal_name, comercial_name = excluded.comercial_name, "
                    "tipo_sri = excluded.tipo_sri, invoice_environment = excluded.invoice_environment, "
                    "dir_matriz = excluded.dir_matriz, mandatory_accounting = excluded.mandatory_accounting, "
                    "is_default = excluded.is_default, sync_state = 'synced', is_active = 1, "
                    "updated_at = excluded.updated_at",
                    issuer.remote_id, issuer.type, issuer.ruc, issuer.legal_name, issuer.comercial_name,
                    issuer.tipo_sri, issuer.invoice_environment, issuer.dir_matriz, issuer.mandatory_accounting,
                    is_default, now));
  }
  constexpr std::string_view kDefaultIssuerContext = "Error guardando emisor por defecto";
  // Counted after the loop, so issuers just inserted can be chosen. The count covers all stored
  // issuers, not just those in this answer: a default the cloud no longer lists still holds its
  // place.
  const auto defaults = TRY(db::query_value<std::int64_t>(c, kDefaultIssuerContext,
                                                          "SELECT COUNT(*) FROM issuers_local WHERE is_default = 1"));
  if (defaults.value_or(0) == 0) {
    // Without an issuer of this type the subquery gives NULL, the comparison matches no row, and
    // the desktop stays without a default; store_sequence copes with that.
    TRY(db::execute(c, kDefaultIssuerContext,
                    "UPDATE issuers_local SET is_default = 1 WHERE remote_id = (SELECT remote_id FROM "
                    "issuers_local WHERE issuer_type = 'sridata' LIMIT 1)"));
  }
  return success();
}

// The three issuer values that form part of an invoice counter's key. The query in store_sequence
// renames its columns to these member names.
struct DefaultIssuer {
  std::string type;
  std::int64_t remote_id = 0;
  std::int64_t environment = 1;
};
constexpr auto json_record(const DefaultIssuer*) { return json::record_of<DefaultIssuer>("DefaultIssuer"); }

// Seeds the emission point once and raises the next invoice number of the
// default issuer's series; never lowers it.
Result<void> store_sequence(db::Conn& c, const PtoEmisionSequences& seq, std::string_view now) {
  // Binds references to the strings in seq, which outlives the loop; OR IGNORE makes this a
  // first-time seed, so codes set on this desktop survive later imports.
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string&>{"fe_establecimiento",
                                                                                    seq.codigo_establecimiento},
                                   {"fe_pto_emision", seq.codigo_pto_emision}}) {
    TRY(db::execute(c, "Error guardando punto de emisión",
                    "INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)", key, value, now));
  }
  constexpr std::string_view kSequenceContext = "Error guardando secuencial de factura";
  // Depends on store_issuers having run, since that step settles which issuer is the default. A
  // missing environment counts as 1, so the key has no empty part.
  auto issuer = db::read_record<DefaultIssuer, db::ColumnKinds::Converted>(
      c,
      "SELECT issuer_type AS type, remote_id, COALESCE(invoice_environment, 1) AS environment FROM issuers_local "
      "WHERE is_default = 1 LIMIT 1",
      {});
  if (!issuer.ok()) return db::db_error(kSequenceContext, issuer.error());
  // Without a default issuer there is no series to number; the emission point seeded above stays.
  if (!*issuer) return success();
  // Each combination of issuer, environment and emission point has a counter of its own: type
  // "sridata", id 7, environment 1 and the codes 001 and 002 give
  // "fe_next_secuencial:sridata:7:1:001:002". The codes are the cloud's, also where app_meta keeps
  // different ones.
  const std::string key = fmt::format("fe_next_secuencial:{}:{}:{}:{}:{}", (*issuer)->type, (*issuer)->remote_id,
                                      (*issuer)->environment, seq.codigo_establecimiento, seq.codigo_pto_emision);
  // An unread counter must not be taken for 0: that could lower it.
  const auto stored =
      TRY(db::query_value<std::string>(c, kSequenceContext, "SELECT value FROM app_meta WHERE key = ?1", key));
  // No counter, or text that is no number, counts as 0, so any positive cloud number replaces it.
  // A failed query has already left through the TRY above.
  const std::int64_t current = stored ? text::parse_int64(*stored).value_or(0) : 0;
  // With 120 stored, a cloud value of 118 or 120 changes nothing and 125 is written. Lowering the
  // counter would hand out invoice numbers a second time.
  if (seq.secuencial_factura <= current) return success();
  TRY(db::execute(c, kSequenceContext,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, CAST(?2 AS TEXT), ?3)", key,
                  seq.secuencial_factura, now));
  return success();
}

// An upsert of the listed columns only: the role, phone, cloud link and sync
// state this desktop keeps are never reset, so an import cannot turn a
// cashier into an administrator. New users take the column defaults. A
// blank lookup key keeps the stored one while the PIN hash is the same (the
// key a sign-in stored); a new hash drops it.
Result<void> store_desktop_users(db::Conn& c, const std::vector<DesktopUserInfo>& users, std::int64_t empresa_id,
                                 std::string_view now) {
  for (const auto& u : users) {
    std::optional<std::string> orders;
    // A null context leaves the optional empty instead of storing the text "null".
    if (!u.orders_context.is_null()) orders = json::write_text(u.orders_context);
    // SQLite evaluates the CASE against the row as it was before the update, so it compares the
    // old hash with the new one even though pin_hash is set in the same statement. With hash A and
    // key K stored, an answer of A and a blank key keeps K; B and a blank key stores the blank. A
    // key that is not blank is taken as sent. A user set inactive here becomes active again.
    TRY(db::execute(c, "Error guardando usuario de escritorio",
                    "INSERT INTO desktop_users (remote_id, empresa_id, name, email, user_type, pin_hash, pin_lookup, "
                    "is_active, updated_at, orders_context_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9) "
                    "ON CONFLICT(remote_id) DO UPDATE SET empresa_id = excluded.empresa_id, name = excluded.name, "
                    "email = excluded.email, user_type = excluded.user_type, pin_hash = excluded.pin_hash, "
                    "pin_lookup = CASE WHEN excluded.pin_lookup = '' AND excluded.pin_hash = desktop_users.pin_hash "
                    "THEN desktop_users.pin_lookup ELSE excluded.pin_lookup END, "
                    "is_active = 1, updated_at = excluded.updated_at, "
                    "orders_context_json = excluded.orders_context_json",
                    u.id, empresa_id, u.name, u.email, u.user_type, u.pin_hash, u.pin_lookup, now, orders));
  }
  return success();
}

}  // namespace

// Applies the whole record under one lock and one transaction; any error before the commit returns
// early and undoes it all. The checks come first because the lock was free during the download.
// After that the order matters: settings before the default client, which updates their row, and
// issuers before the sequence, which needs the default issuer. The result is the sales channel
// configuration as stored, which may differ from the one received.
Result<std::optional<json::Json>> import_bootstrap(const RequestCtx& ctx, db::Database& db,
                                                   const BootstrapData& data, const cloud::SyncSession& session,
                                                   std::string_view device_id) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // The catalogue download's transaction and device check serve the import.
  auto tx = TRY(warehouse_catalog::begin_catalog_import(guard, device_id));
  // bootstrap_fetch loaded this session before its request. If the sign-in changed while the
  // answer was on its way, the data belongs to the earlier session and must not be written.
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const std::int64_t empresa_id = data.company.id;
  const std::int64_t session_empresa = TRY(read_current_empresa_id(ctx, c));
  // A second check, on the data itself: the company in the answer has to be the one this desktop
  // is signed in to now.
  if (empresa_id != session_empresa) return Error{"La empresa cambió durante la descarga de configuración."};
  const std::string now = time::now_rfc3339();

  // A null configuration leaves the stored channels alone; they are still read and answered at the
  // end.
  if (!data.sales_channels.is_null()) {
    TRY(sales_channels::save_sales_channels_config(ctx, c, data.sales_channels, now));
  }
  TRY(store_company(c, data.company, now));
  for (const auto& name : data.permissions) {
    // Also switches a name back on that was stored as disabled; names the answer does not list are
    // not touched by this loop.
    TRY(db::execute(c, "Error guardando permiso", "INSERT OR REPLACE INTO permissions (name, enabled) VALUES (?1, 1)",
                    name));
  }
  const std::string timezone(text::trim_unicode_space(data.user.timezone));
  // A blank zone keeps the stored one, and the same test after the commit keeps the cache in step
  // with the row.
  if (!timezone.empty()) {
    TRY(db::execute(c, "Error guardando zona horaria", "UPDATE auth_session SET timezone = ?1 WHERE id = 1",
                    timezone));
  }
  TRY(auth::ensure_default_permissions(guard));

  // Has to stay ahead of store_settings: read afterwards, the local values would already be the
  // cloud's or the column defaults.
  const KeptSettings kept = TRY(read_kept_settings(c, data.settings, empresa_id));
  TRY(store_settings(c, data.settings, kept, empresa_id, now));
  TRY(store_default_client(c, data.default_client, empresa_id, now));
  TRY(db::execute(c, "Error guardando modo sin conexión",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('desktop_offline_mode', ?1, ?2)",
                  data.settings.desktop_offline_mode ? "1" : "0", now));
  TRY(store_cash_managements(c, data.cash_register.cash_managements, empresa_id, now));
  // Gets the mark as read before the settings were replaced, so direct printing and the choice
  // columns are kept or dropped together.
  TRY(store_pos_settings(c, data.pos_settings, kept.local_save_mark, empresa_id, now));
  TRY(store_warehouses(c, data.warehouses, empresa_id, now));
  TRY(store_catalogues(c, data, empresa_id, now));
  TRY(store_issuers(c, data.issuers, now));
  // The parameter ?1 is used twice, so the time is both the value and the time of the update. It
  // is undone with the rest if a later step fails.
  TRY(db::execute(c, "Error actualizando meta",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_bootstrap_at', ?1, ?1)", now));
  // Has to follow store_issuers; an answer without sequences leaves the emission point and the
  // counters as they are.
  if (data.pto_emision_sequences) TRY(store_sequence(c, *data.pto_emision_sequences, now));
  TRY(store_desktop_users(c, data.desktop_users, empresa_id, now));
  // Read before the commit: a failed read rolls the import back rather than
  // refusing an import that stays.
  auto channels = TRY(sales_channels::load_sales_channels_config(ctx, c));
  TRY(tx.commit("Error guardando los datos iniciales"));
  // After the commit, so a rolled-back import never leaves its zone cached;
  // the zone just stored, not read again after the commit.
  if (!timezone.empty()) datetime::store_cached_zone_name(timezone);
  return channels;
}

}  // namespace mq::bootstrap
