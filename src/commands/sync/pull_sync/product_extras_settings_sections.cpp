/*
 * Writes the pulled sections that accompany the products: prices, warehouse stock, lots, settings
 * and additional issuers. Each apply function walks its lists in a fixed order and stamps the rows
 * it writes with the time_text it receives. What they share is the care for local state: some
 * prices are skipped, stock is rebased on unacknowledged changes, settings are read before the
 * replacement and put back after it, and issuers with an unsent change are left alone. No
 * transaction is opened in this code, so undoing the rows written before an error is up to the
 * caller.
 */
#include <string>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/text/unicode_space.hpp"
#include "db/json_lenient.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_sync {
namespace {

// A lot's quantity: numbers only, texts are not read.
BoundValue side_quantity(const json::Json& record, std::string_view key) {
  return pulled_number(pulled_member(record, key)).value_or(0.0);
}

// A missing or unreadable value takes the fallback, so the column never receives a null from here.
BoundValue side_lenient(const json::Json& record, std::string_view key, std::int64_t fallback) {
  return db::json_as_i64_lenient(pulled_member(record, key)).value_or(fallback);
}

// An empty optional is bound as SQL NULL, so a column that was null before the replacement is null
// again after it.
BoundValue kept_integer(const std::optional<std::int64_t>& v) {
  if (v) return *v;
  return nullptr;
}

BoundValue kept_real(const std::optional<double>& v) {
  if (v) return *v;
  return nullptr;
}

// An empty array counts as no record, so a section made only of empty lists leaves the settings
// row untouched.
bool holds_settings_record(const json::Json& section, std::string_view list) {
  const auto& value = pulled_member(section, list);
  return value.is_array() && !value.empty();
}

// The desktop-owned settings, kept across the replacement of the row.
struct PulledSettingsKept {
  // Filled only when the local settings are dirty and a row exists; left unset, the pulled values
  // stand.
  std::optional<std::vector<BoundValue>> pos_fields;
  BoundValue default_client_id = nullptr;
  BoundValue default_client_local_id = nullptr;
  // Bound by position, so the order must agree with the SELECT that fills it and the UPDATE that
  // writes it back. The values given here serve when there was no settings row to read.
  std::vector<BoundValue> lot_fields{std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{30}, nullptr};
};

// The point-of-sale fields edited on this desktop; none may be null.
struct KeptPosColumns {
  // Optional so that a null column can be recognised and refused instead of passing for a real
  // value.
  std::optional<std::string> default_receipt_type;
  std::optional<std::int64_t> control_caja;
  std::optional<std::string> print_format;
  std::optional<std::int64_t> show_all_products;
  std::optional<std::int64_t> decimal_number;
};
constexpr auto json_record(const KeptPosColumns*) { return json::record_of<KeptPosColumns>("KeptPosColumns"); }

// What a stored issuer keeps against a pulled one.
struct KeptIssuerColumns {
  // Of the three, only locally_edited may be null in a stored row, and it then counts as 0.
  std::optional<std::int64_t> is_default;
  std::optional<std::string> sync_state;
  std::optional<std::int64_t> locally_edited;
};
constexpr auto json_record(const KeptIssuerColumns*) { return json::record_of<KeptIssuerColumns>("KeptIssuerColumns"); }

// Must run before the row is replaced: INSERT OR REPLACE deletes the old row, and columns outside
// its list come back with their defaults. A missing row is no error; the initial values of
// PulledSettingsKept are returned.
Result<PulledSettingsKept> keep_desktop_settings(db::Conn& c, bool dirty) {
  PulledSettingsKept kept;
  if (dirty) {
    auto st = TRY(c.prepare(
        "SELECT default_receipt_type, control_caja, print_format, show_all_products, decimal_number\n"
        "FROM settings_snapshot WHERE id = 1"));
    const auto columns = TRY((db::RecordColumns<KeptPosColumns, db::ColumnKinds::Converted>::of(st)));
    if (TRY(st.step())) {
      const auto pos = TRY(columns.read(st));
      // The values are dereferenced just below, so a null has to stop here. At this point
      // apply_pulled_settings has written nothing yet.
      if (!pos.default_receipt_type || !pos.control_caja || !pos.print_format || !pos.show_all_products ||
          !pos.decimal_number) {
        return Error{"Los ajustes del punto de venta guardados tienen un valor nulo."};
      }
      // Same order as ?1 to ?5 in the UPDATE that closes apply_pulled_settings; changing one side
      // alone would put values into the wrong columns.
      kept.pos_fields = std::vector<BoundValue>{*pos.default_receipt_type, *pos.control_caja, *pos.print_format,
                                                *pos.show_all_products, *pos.decimal_number};
    }
  }
  {
    auto st = TRY(c.prepare("SELECT default_client_id, default_client_local_id FROM settings_snapshot WHERE id = 1"));
    if (TRY(st.step())) {
      kept.default_client_id = kept_integer(st.opt_int64(0));
      if (auto local = st.opt_text(1)) kept.default_client_local_id = *local;
    }
  }
  auto st = TRY(c.prepare(
      "SELECT lotes_enabled, expiry_tracking_enabled, lot_tracking_enabled, expiry_notification_days, "
      "auto_sale_price_margin_percent FROM settings_snapshot WHERE id = 1"));
  if (TRY(st.step())) {
    // A null in the first three columns becomes 0 and in the fourth 30. The fifth is read apart
    // because it may stay null.
    const std::int64_t defaults[] = {0, 0, 0, 30};
    for (int i = 0; i < 4; ++i) {
      kept.lot_fields[i] = st.opt_int64(i).value_or(defaults[i]);
    }
    kept.lot_fields[4] = kept_real(st.opt_real(4));
  }
  return kept;
}

// The id is the literal 1, so each pulled record replaces the same row. ?1 to ?15 follow the
// column list after id. include_tax_in_cost is not in that list, which is why
// write_settings_record sets it with a second statement.
constexpr const char* kReplaceSettings =
    "INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, currency, decimal_number, show_all_products, "
    "default_receipt_type, price_configuration, disc_methodology, inventory_methodology, control_caja, print_format, "
    "copy_numbers, mostrar_ordenes_prepago, nivel_control_caja, auto_sale_price_margin_percent, updated_at) "
    "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

Result<void> write_settings_record(db::Conn& c, const json::Json& r, std::int64_t empresa_id,
                                   std::string_view time_text) {
  std::int64_t tax_in_cost = 0;
  if (auto given = db::json_as_i64_lenient(pulled_member(r, "include_tax_in_cost"))) {
    tax_in_cost = *given;
  } else {
    // Settled before the replacement, which resets the column. A record without a readable value
    // falls back to the one read from the database instead of turning the option off.
    tax_in_cost = TRY(bootstrap::read_include_tax_in_cost(c, empresa_id)) ? 1 : 0;
  }
  std::optional<std::string> zone = pulled_text(pulled_member(r, "defualt_timezone"));
  // The key above is matched exactly as spelt; this one is consulted only when that one gives no
  // text.
  if (!zone) zone = pulled_text(pulled_member(r, "timezone"));
  if (zone) {
    const std::string trimmed(text::trim_unicode_space(*zone));
    // The zone is stored with the session, not in the settings row. One made only of spaces trims
    // to nothing and leaves the current zone in place.
    if (!trimmed.empty()) TRY(run_bound(c, "UPDATE auth_session SET timezone = ?1 WHERE id = 1", {trimmed}));
  }
  BoundValue margin = nullptr;
  if (auto v = pulled_number(pulled_member(r, "auto_sale_price_margin_percent"))) margin = *v;
  TRY(run_bound(c, kReplaceSettings,
                {empresa_id, member_text_or(r, "currency", std::string("USD")), side_lenient(r, "decimal_number", 2),
                 side_lenient(r, "show_all_products", 0), member_text_or(r, "default_receipt_type", std::string("00")),
                 member_text_or(r, "price_configuration", std::string()), member_text_or(r, "disc_methodology", std::string()),
                 member_text_or(r, "inventory_methodology", std::string()), side_lenient(r, "control_caja", 0),
                 member_text_or(r, "print_format", std::string("80mm")), side_lenient(r, "copy_numbers", 1),
                 side_lenient(r, "mostrar_ordenes_prepago", 0), member_text_or(r, "nivel_control_caja", std::string("basico")),
                 margin, std::string(time_text)}));
  return run_bound(c, "UPDATE settings_snapshot SET include_tax_in_cost=?1 WHERE id=1 AND empresa_id=?2",
                   {tax_in_cost, empresa_id});
}

}  // namespace

Result<void> apply_pulled_product_prices(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  for (const auto& r : section_list(changes, "product_prices", "created")) {
    // A complete snapshot is the product's whole price list; so is the list
    // of a product whose change made here stands (one the cloud replaced was
    // rewritten by the products section just before).
    const auto complete = TRY(db::query_value<std::int64_t>(
        c, "Error consultando los precios del producto",
        "SELECT EXISTS(SELECT 1 FROM products_local WHERE remote_id=?1 AND empresa_id=?2 AND (prices_complete=1 OR "
        "local_edit_over IS NOT NULL))",
        pulled_integer(pulled_member(r, "product_id")), empresa_id));
    // Tested for each price, since one section can mix products whose list is settled with others
    // whose prices still come from here.
    if (complete.value_or(0) != 0) continue;
    // Prices are added or replaced one by one, and those not mentioned in the section stay. A
    // missing unit, pvp or amount limit is stored as null, distinct from a real 0, while a missing
    // price becomes 0.0.
    TRY(run_bound(c,
                  "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, "
                  "pvp, name, min_amount, max_amount, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                  {member_integer_or(r, "id", std::int64_t{0}), empresa_id, member_integer_or(r, "product_id", std::int64_t{0}),
                   member_integer_or(r, "unit_id", nullptr), member_amount_or(r, "price", 0.0), member_amount_or(r, "pvp", nullptr),
                   member_text_or(r, "name", nullptr), member_amount_or(r, "min_amount", nullptr),
                   member_amount_or(r, "max_amount", nullptr), std::string(time_text)}));
  }
  return success();
}

Result<void> apply_pulled_product_warehouses(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto empresa_id = TRY(session_company_id(c));
  std::optional<pull_rebase::StockDeltas> deltas;
  std::vector<inventory::LaidStock> laid;
  // In the section's order: a later row of one place wins.
  for (const auto& r : section_list(changes, "product_warehouses", "created")) {
    const std::int64_t product_id = pulled_integer(pulled_member(r, "product_id")).value_or(0);
    const std::int64_t warehouse_id = pulled_integer(pulled_member(r, "warehouse_id")).value_or(0);
    const double cloud = pulled_number_or_decimal(pulled_member(r, "qte")).value_or(0.0);
    // Read once, at the first row: an empty section costs no query, and all rows are rebased on
    // the same set of local changes.
    if (!deltas) deltas = TRY(pull_rebase::unacknowledged_stock(c, empresa_id));
    const auto rebased = pull_rebase::rebased_stock(*deltas, product_id, warehouse_id, cloud);
    // Without a rebased value the place is left out of the list, so no pulled quantity is laid for
    // it.
    if (rebased) laid.push_back({product_id, warehouse_id, *rebased});
  }
  // The places are handed over together after the loop, so an error while reading the local
  // changes comes before any stock is written.
  return inventory::lay_pulled_stock(c, empresa_id, laid, time_text, "Error guardando los cambios recibidos de la nube");
}

Result<void> apply_pulled_product_dates(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  // The id itself is not used; the call makes the section fail before touching a row when the
  // company cannot be read.
  TRY(session_company_id(c));
  // Deletions go first, so a lot listed as both deleted and created ends up present. Entries that
  // are not integers are passed over.
  for (const auto& entry : section_list(changes, "product_dates", "deleted")) {
    if (const auto id = pulled_integer(entry)) {
      TRY(run_bound(c, "DELETE FROM product_dates_local WHERE remote_id = ?1", {*id}));
    }
  }
  for (const auto& r : section_list(changes, "product_dates", "created")) {
    const BoundValue id = member_integer_or(r, "id", std::int64_t{0});
    // The subselect keeps the local_id of a lot already stored, which the replacement would
    // otherwise lose; a new lot with remote id 57 gets 'pd-57'. The id is bound twice, as ?1 for
    // that lookup and as ?2 for the column.
    TRY(run_bound(c,
                  "INSERT OR REPLACE INTO product_dates_local (local_id, remote_id, product_id, lote, "
                  "expiration_date, qty, updated_at) VALUES (COALESCE((SELECT local_id FROM product_dates_local "
                  "WHERE remote_id = ?1), 'pd-' || ?1), ?2, ?3, ?4, ?5, ?6, ?7)",
                  {id, id, member_integer_or(r, "product_id", std::int64_t{0}), member_text_or(r, "lote", std::string()),
                   member_text_or(r, "expiration_date", std::string()), side_quantity(r, "qty"),
                   std::string(time_text)}));
  }
  // Touches only lots already stored: an unknown remote id changes no row, and product_id is not
  // rewritten.
  for (const auto& r : section_list(changes, "product_dates", "updated")) {
    TRY(run_bound(c,
                  "UPDATE product_dates_local SET lote = ?2, expiration_date = ?3, qty = ?4, updated_at = ?5 WHERE "
                  "remote_id = ?1",
                  {member_integer_or(r, "id", std::int64_t{0}), member_text_or(r, "lote", std::string()),
                   member_text_or(r, "expiration_date", std::string()), side_quantity(r, "qty"),
                   std::string(time_text)}));
  }
  return success();
}

Result<void> apply_pulled_settings(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const auto& section = pulled_member(changes, "settings");
  if (!holds_settings_record(section, "created") && !holds_settings_record(section, "updated")) return success();
  const auto empresa_id = TRY(session_company_id(c));
  const bool dirty = TRY(read_pos_settings_local_dirty(c));
  // The order is keep, replace, restore. Reading after the first write would keep the pulled
  // values instead of the desktop's.
  const PulledSettingsKept kept = TRY(keep_desktop_settings(c, dirty));
  const json::Json* records = nullptr;
  if (pulled_member(section, "created").is_array()) {
    records = &section.at("created");
  } else if (pulled_member(section, "updated").is_array()) {
    records = &section.at("updated");
  }
  if (records != nullptr) {
    // Each record replaces the same row, so with several of them the last one stands.
    for (const auto& r : *records) TRY(write_settings_record(c, r, empresa_id, time_text));
  }
  // Runs after the last record, because each replacement drops these columns again.
  TRY(run_bound(c, "UPDATE settings_snapshot SET default_client_id = ?1, default_client_local_id = ?2 WHERE id = 1",
                {kept.default_client_id, kept.default_client_local_id}));
  TRY(run_bound(c,
                "UPDATE settings_snapshot SET lotes_enabled = ?1, expiry_tracking_enabled = ?2, "
                "lot_tracking_enabled = ?3, expiry_notification_days = ?4, auto_sale_price_margin_percent = ?5 "
                "WHERE id = 1",
                kept.lot_fields));
  // Comes last, over the values just pulled. With a local decimal_number of 4 and a pulled 2, the
  // replacement stores 2 and this puts back 4; when the settings are not dirty, the 2 stands.
  if (kept.pos_fields) {
    TRY(run_bound(c,
                  "UPDATE settings_snapshot SET default_receipt_type = ?1, control_caja = ?2, print_format = ?3, "
                  "show_all_products = ?4, decimal_number = ?5 WHERE id = 1",
                  *kept.pos_fields));
  }
  return success();
}

Result<void> apply_pulled_ruc_adicionales(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  const std::string now(time_text);
  for (const auto& entry : section_list(changes, "ruc_adicionales", "deleted")) {
    if (const auto id = pulled_integer(entry)) {
      // The row is switched off, not deleted, so a later record with the same id can bring it
      // back. The issuer_type test keeps other kinds of issuer out of reach.
      TRY(run_bound(c,
                    "UPDATE issuers_local SET is_active = 0, updated_at = ?1 WHERE remote_id = ?2 AND issuer_type = "
                    "'rucadicional'",
                    {now, *id}));
    }
  }
  for (const auto& r : section_list(changes, "ruc_adicionales", "created")) {
    const auto id = pulled_integer(pulled_member(r, "id"));
    // Without an id there is nothing to match the record by, so it is passed over and the rest
    // continue.
    if (!id) continue;
    bool found = false;
    // These initial values serve an issuer not stored yet: not the default one, and not edited.
    std::int64_t is_default = 0;
    std::string state;
    std::int64_t edited = 0;
    {
      auto st = TRY(c.prepare("SELECT is_default, sync_state, locally_edited FROM issuers_local WHERE remote_id = ?1"));
      st.bind(1, *id);
      const auto columns = TRY((db::RecordColumns<KeptIssuerColumns, db::ColumnKinds::Converted>::of(st)));
      found = TRY(st.step());
      if (found) {
        const auto issuer = TRY(columns.read(st));
        if (!issuer.is_default || !issuer.sync_state) return Error{"El emisor guardado tiene un valor nulo."};
        is_default = *issuer.is_default;
        state = *issuer.sync_state;
        edited = issuer.locally_edited.value_or(0);
      }
    }
    // A change not yet sent wins; a local edit keeps all but RUC and name.
    if (found && state == "pending") continue;
    const BoundValue ruc = member_text_or(r, "ruc", std::string());
    const BoundValue legal_name = member_text_or(r, "legal_name", std::string());
    if (found && edited != 0) {
      // is_default goes back with the value just read. locally_edited is not cleared, so the next
      // pull takes this branch again and the other fields stay as edited.
      TRY(run_bound(c,
                    "UPDATE issuers_local SET ruc = ?1, legal_name = ?2, is_default = ?3, sync_state = 'synced', "
                    "is_active = 1, updated_at = ?4 WHERE remote_id = ?5",
                    {ruc, legal_name, is_default, now, *id}));
      continue;
    }
    // Serves a new issuer and a stored one without local edits; the conflict clause relies on
    // remote_id being unique. is_default comes from the stored row, or 0 when new, and not from
    // the record. Setting is_active to 1 revives an issuer that an earlier deletion switched off.
    TRY(run_bound(
        c,
        "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, "
        "invoice_environment, dir_matriz, mandatory_accounting, is_default, sync_state, is_active, updated_at) "
        "VALUES (?1, 'rucadicional', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'synced', 1, ?10) ON CONFLICT(remote_id) DO "
        "UPDATE SET ruc = excluded.ruc, legal_name = excluded.legal_name, comercial_name = excluded.comercial_name, "
        "tipo_sri = excluded.tipo_sri, invoice_environment = excluded.invoice_environment, dir_matriz = "
        "excluded.dir_matriz, mandatory_accounting = excluded.mandatory_accounting, is_default = "
        "excluded.is_default, sync_state = 'synced', is_active = 1, updated_at = excluded.updated_at",
        {*id, ruc, legal_name, member_text_or(r, "comercial_name", nullptr), member_text_or(r, "tipo_sri", nullptr),
         member_integer_or(r, "invoice_environment", nullptr), member_text_or(r, "dir_matriz", nullptr),
         member_text_or(r, "mandatory_accounting", nullptr), is_default, now}));
  }
  return success();
}

}  // namespace mq::pull_sync
