// Starting without any cloud account: a local company, a standalone
// administrator, default settings, and a session with the standalone grants.
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "device_identity/device_identity.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::auth {
namespace {

// bcrypt (cost 12) of the standalone user's built-in PIN "1234". The app_meta
// setting "standalone_pin_hash" replaces it when present.
constexpr std::string_view kDefaultStandalonePinHash = "$2b$12$N.O75UfE1buN/Rk3VHeeqOO2a.tNyMjfR551DsVf8ar.8ZxLbGNPS";

// The SQL texts below write this company's id as a literal 1, so the constant and those texts have
// to change together.
constexpr std::int64_t kLocalCompany = 1;

// Each database failure of the start names the step it was on.
constexpr std::string_view kUserContext = "Error preparando el usuario local";
// Used for the companies row alone; the warehouses of the local company are made by a call that is
// given no context from here.
constexpr std::string_view kCompanyContext = "Error preparando la empresa local";
constexpr std::string_view kSettingsContext = "Error preparando la configuración local";

// Whether the "SELECT COUNT(*) ..." finds nothing: the row is then written.
Result<bool> standalone_row_missing(db::Conn& c, std::string_view context, std::string_view count_sql) {
  // A count query yields one row even on an empty table; should no value come back, it is taken as
  // 0 and the row is written.
  const auto count = TRY(db::query_value<std::int64_t>(c, context, count_sql));
  return count.value_or(0) == 0;
}

// Drops the value db::execute yields, so that callers writing fixed rows deal with success or
// failure alone. The SQL must take one parameter, ?1, which is the time of the start.
Result<void> run_standalone_write(db::Conn& c, std::string_view context, std::string_view sql, std::string_view now) {
  TRY(db::execute(c, context, sql, now));
  return success();
}

// The active standalone user, else a new one with the next free id (1000 at
// least).
Result<std::int64_t> ensure_standalone_user(db::Conn& c, const std::string& name, std::string_view now) {
  // A user who is found is returned as stored: a new display name does not reach desktop_users,
  // only the session row. An inactive user does not match, so a fresh one is then inserted with
  // the same e-mail.
  const auto found = TRY(db::query_value<std::int64_t>(
      c, kUserContext,
      "SELECT remote_id FROM desktop_users WHERE email = ?1 AND is_active = 1 ORDER BY remote_id LIMIT 1",
      kStandaloneEmail));
  if (found) return *found;
  // The inner MAX is the aggregate and the outer one compares two values. An empty table gives
  // MAX(0, 999) + 1 = 1000, a highest id of 12 also gives 1000, and a highest id of 1500 gives
  // 1501.
  const auto next = TRY(db::query_value<std::int64_t>(
      c, kUserContext, "SELECT MAX(COALESCE(MAX(remote_id), 0), 999) + 1 FROM desktop_users"));
  const std::int64_t id = next.value_or(1000);
  // Read before the insert so that a hash set in app_meta is the one the new user gets. Changing
  // that setting later does not alter a user who already exists.
  const std::string hash = TRY(standalone_pin_hash(c));
  TRY(db::execute(c, kUserContext,
                  "INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, "
                  "is_active, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', 1, ?6)",
                  id, kLocalCompany, name, kStandaloneEmail, hash, now));
  return id;
}

Result<void> ensure_local_company(db::Conn& c, std::string_view now) {
  // An existing company 1 is left alone, so starting again does not put the placeholder names back
  // over stored ones.
  if (!TRY(standalone_row_missing(c, kCompanyContext, "SELECT COUNT(*) FROM companies WHERE remote_id = 1"))) {
    return success();
  }
  return run_standalone_write(c, kCompanyContext,
                "INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, "
                "phone, email, address, type_company_json, updated_at) VALUES (1, '0000000000001', "
                "'Empresa Local', 'POS Local', '', '', '', '', '[\"general\"]', ?1)",
                now);
}

// The sale and point-of-sale settings and the payment methods, in a
// savepoint of their own.
Result<void> ensure_settings_rows(db::Guard& g, std::string_view now) {
  // An early return leaves the savepoint uncommitted, and auth_login_standalone then returns too
  // without committing its transaction, so no half-written settings stay.
  auto sp = g.savepoint("standalone_settings");
  if (!sp.ok()) return db::db_error(kSettingsContext, sp.error());
  db::Conn& c = g.conn();
  if (TRY(standalone_row_missing(c, kSettingsContext, "SELECT COUNT(*) FROM settings_snapshot WHERE id = 1"))) {
    TRY(run_standalone_write(c, kSettingsContext,
               "INSERT INTO settings_snapshot (id, empresa_id, currency, decimal_number, show_all_products, "
               "default_receipt_type, price_configuration, disc_methodology, inventory_methodology, control_caja, "
               "print_format, copy_numbers, mostrar_ordenes_prepago, updated_at) VALUES (1, 1, 'USD', 2, 0, '00', "
               "'unit_price', 'disc_total', '0', 1, 'ticket', 1, 0, ?1)",
               now));
  } else {
    // Cash control is switched on unless this desktop's own settings were
    // changed here on purpose.
    const auto dirty = TRY(db::query_value<std::string>(
        c, kSettingsContext, "SELECT value FROM app_meta WHERE key = 'pos_settings_local_dirty'"));
    // The comparison is with an optional: a missing mark also differs from "1", so cash control is
    // switched on for a desktop that has never saved its own settings.
    if (dirty != "1") {
      TRY(db::execute(c, kSettingsContext, "UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1 AND control_caja = 0"));
    }
  }
  // Independent of the settings row above: each of the three tables is checked by itself, so a
  // database holding just some of them gets the rest.
  if (TRY(standalone_row_missing(c, kSettingsContext, "SELECT COUNT(*) FROM pos_settings_snapshot WHERE id = 1"))) {
    TRY(run_standalone_write(c, kSettingsContext,
               "INSERT INTO pos_settings_snapshot (id, empresa_id, sale_weight, cambio_simple, show_note, "
               "show_command_normal, impresion_directa, separate_product_lines, mostrar_logo, mostrar_nombre_comercial, "
               "mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, show_command_movil, updated_at) VALUES (1, 1, "
               "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ?1)",
               now));
  }
  // Method 1 stands for all three: when it exists, methods 2 and 3 are not written even if absent.
  // When it is absent, OR REPLACE lets the insert pass over a stored 2 or 3 instead of failing on
  // the duplicate id.
  if (TRY(standalone_row_missing(c, kSettingsContext,
                                 "SELECT COUNT(*) FROM payment_methods_local WHERE remote_id = 1"))) {
    TRY(run_standalone_write(c, kSettingsContext,
               "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
               "billing_method_code, is_payphone, requires_bank_account, is_active, updated_at) VALUES "
               "(1, 1, 'Efectivo', 'cash', '01', '20', 0, 0, 1, ?1), "
               "(2, 1, 'Transferencia', 'transfer', '01', '20', 0, 0, 1, ?1), "
               "(3, 1, 'Tarjeta', 'card', '01', '20', 0, 0, 1, ?1)",
               now));
  }
  TRY(sp->commit(kSettingsContext));
  return success();
}

}  // namespace

Result<std::string> standalone_pin_hash(db::Conn& c) {
  auto value =
      TRY(db::query_value<std::string>(c, "Error leyendo el PIN del usuario local",
                                       "SELECT value FROM app_meta WHERE key = 'standalone_pin_hash'"));
  // A value of nothing but spaces counts as unset and gives the built-in hash; otherwise the
  // stored text is returned untrimmed.
  if (value && !text::trim_unicode_space(*value).empty()) return std::move(*value);
  return std::string(kDefaultStandalonePinHash);
}

// Checks the name first, then does the whole start under one lock and one transaction. The user
// comes first because the warehouses and the session row need its id. Repeating the start reuses
// the active user, the company and the settings rows, but rewrites the session row and the grants.
Result<SessionUser> auth_login_standalone(const RequestCtx&, db::Database& db, std::string display_name) {
  const std::string now = time::now_rfc3339();
  // Trimmed before both checks, so "  Ana  " is measured and stored as "Ana", and a name of spaces
  // is refused as empty.
  const std::string name(text::trim_unicode_space(display_name));
  if (name.empty()) return Error{"El nombre de usuario es requerido", ErrorKind::InvalidArgs};
  TRY(text::check_text_bounds({{"El nombre de usuario", name, text::kNameBound}}));

  // Everything the start creates, the session and the grants in one
  // transaction: a failure anywhere leaves the database as it was.
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // Declared after the guard, so on every return the transaction is destroyed first, while the
  // lock is still held.
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando sin cuenta", tx.error());
  const std::int64_t user_id = TRY(ensure_standalone_user(c, name, now));
  TRY(ensure_local_company(c, now));
  TRY(warehouse_catalog::ensure_company_warehouses(guard, kLocalCompany, user_id, "General", now));
  TRY(ensure_settings_rows(guard, now));
  // The empty access token marks a session without a cloud one. The type text has to stay a JSON
  // array of texts, the form type_company_list accepts, and match the list answered at the end.
  TRY(detail::write_local_session_row(c, detail::LocalSessionRow{
                                             .user_id = user_id,
                                             .empresa_id = kLocalCompany,
                                             .access_token = "",
                                             .logged_in_at = now,
                                             .user_name = name,
                                             .user_email = std::string(kStandaloneEmail),
                                             .type_company_json = R"(["general"])",
                                             .user_type = std::nullopt,
                                             .orders_context_json = std::nullopt,
                                         }));
  // Not a plain TRY because write_sync_mode passes on the bare engine error; the context is added
  // here.
  if (auto written = detail::write_sync_mode(c, "standalone", now); !written.ok()) {
    return db::db_error("Error guardando el modo de sincronización", written.error());
  }
  // Only that the identity is stored matters here, not its value.
  if (auto identity = device_identity::get_or_create_device_id(c); !identity.ok()) {
    return db::db_error("Error guardando el identificador del equipo", identity.error());
  }
  // Clearing first leaves exactly the standalone names: grants of an earlier cloud session would
  // otherwise outlive the change of mode.
  TRY(detail::clear_permissions(c));
  for (std::string_view permission : standalone_permissions()) TRY(detail::grant_permission(c, permission));
  // Read back from the table inside the transaction, so the answer lists what is stored, and a
  // failed read still undoes the start.
  auto permissions = TRY(detail::granted_permissions(c));
  TRY(tx->commit("Error guardando sesion"));

  return SessionUser{
      .user_id = user_id,
      .user_name = name,
      .user_email = std::string(kStandaloneEmail),
      .user_type = std::nullopt,
      .empresa_id = kLocalCompany,
      .empresa_name = "Empresa Local",
      .permissions = std::move(permissions),
      .type_company = {"general"},
      .orders_context = nullptr,
  };
}

}  // namespace mq::auth
