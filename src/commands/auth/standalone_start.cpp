// Starting without any cloud account: a local company, a standalone
// administrator, default settings, and a session with the standalone grants.
#include "cloud/device_id.hpp"
#include "device_identity/device_identity.hpp"
#include "commands/auth/auth.hpp"
#include "commands/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::auth {
namespace {

// bcrypt (cost 12) of the standalone user's built-in PIN "1234". The app_meta
// setting "standalone_pin_hash" replaces it when present.
constexpr std::string_view kDefaultStandalonePinHash = "$2b$12$N.O75UfE1buN/Rk3VHeeqOO2a.tNyMjfR551DsVf8ar.8ZxLbGNPS";

constexpr std::int64_t kLocalCompany = 1;

std::optional<std::int64_t> single_integer(db::Conn& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st.ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !row.value() || st->column_type(0) != db::ColType::Integer) return std::nullopt;
  return st->int64(0);
}

// True when the count is 0 or cannot be read: the row is then written.
bool missing(db::Conn& c, std::string_view count_sql) { return single_integer(c, count_sql).value_or(0) == 0; }

// Each write below is passed over when it fails: the start goes on with what
// exists, as the session itself needs none of these rows.
void run_passing_over_failure(db::Conn& c, std::string_view sql, std::string_view now) {
  auto st = c.prepare(sql);
  if (st.ok()) (void)st->bind(1, now).run();
}

std::string standalone_pin_hash(db::Conn& c) {
  auto st = c.prepare("SELECT value FROM app_meta WHERE key = 'standalone_pin_hash'");
  if (st.ok()) {
    auto row = st->step();
    if (row.ok() && row.value() && st->column_type(0) == db::ColType::Text) {
      std::string value = st->text(0);
      if (!text::trim_unicode_space(value).empty()) return value;
    }
  }
  return std::string(kDefaultStandalonePinHash);
}

// The active standalone user, else a new one with the next free id (1000 at
// least); the id is used even when the insert fails.
std::int64_t ensure_standalone_user(db::Conn& c, const std::string& name, std::string_view now) {
  if (auto st = c.prepare("SELECT remote_id FROM desktop_users WHERE email = ?1 AND is_active = 1 "
                          "ORDER BY remote_id LIMIT 1");
      st.ok()) {
    auto row = st->bind(1, kStandaloneEmail).step();
    if (row.ok() && row.value() && st->column_type(0) == db::ColType::Integer) return st->int64(0);
  }
  const std::int64_t id =
      single_integer(c, "SELECT MAX(COALESCE(MAX(remote_id), 0), 999) + 1 FROM desktop_users").value_or(1000);
  if (auto st = c.prepare("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, "
                          "is_active, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', 1, ?6)");
      st.ok()) {
    (void)st->bind(1, id)
        .bind(2, kLocalCompany)
        .bind(3, name)
        .bind(4, kStandaloneEmail)
        .bind(5, standalone_pin_hash(c))
        .bind(6, now)
        .run();
  }
  return id;
}

void ensure_local_company(db::Conn& c, std::string_view now) {
  if (!missing(c, "SELECT COUNT(*) FROM companies WHERE remote_id = 1")) return;
  run_passing_over_failure(c,
                       "INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, "
                       "phone, email, address, type_company_json, updated_at) VALUES (1, '0000000000001', "
                       "'Empresa Local', 'POS Local', '', '', '', '', '[\"general\"]', ?1)",
                       now);
}

void ensure_settings_rows(db::Conn& c, std::string_view now) {
  if (missing(c, "SELECT COUNT(*) FROM settings_snapshot WHERE id = 1")) {
    run_passing_over_failure(
        c,
        "INSERT INTO settings_snapshot (id, empresa_id, currency, decimal_number, show_all_products, "
        "default_receipt_type, price_configuration, disc_methodology, inventory_methodology, control_caja, "
        "print_format, copy_numbers, mostrar_ordenes_prepago, updated_at) VALUES (1, 1, 'USD', 2, 0, '00', "
        "'unit_price', 'disc_total', '0', 1, 'ticket', 1, 0, ?1)",
        now);
  } else {
    // Cash control is switched on unless this desktop's own settings were
    // changed here on purpose.
    bool locally_changed = false;
    if (auto st = c.prepare("SELECT value FROM app_meta WHERE key = 'pos_settings_local_dirty'"); st.ok()) {
      auto row = st->step();
      locally_changed = row.ok() && row.value() && st->column_type(0) == db::ColType::Text && st->text(0) == "1";
    }
    if (!locally_changed) {
      if (auto st = c.prepare("UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1 AND control_caja = 0");
          st.ok()) {
        (void)st->run();
      }
    }
  }
  if (missing(c, "SELECT COUNT(*) FROM pos_settings_snapshot WHERE id = 1")) {
    run_passing_over_failure(
        c,
        "INSERT INTO pos_settings_snapshot (id, empresa_id, sale_weight, cambio_simple, show_note, "
        "show_command_normal, impresion_directa, separate_product_lines, mostrar_logo, mostrar_nombre_comercial, "
        "mostrar_ruc, mostrar_numero_venta, mostrar_metodos_pago, show_command_movil, updated_at) VALUES (1, 1, "
        "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ?1)",
        now);
  }
  if (missing(c, "SELECT COUNT(*) FROM payment_methods_local WHERE remote_id = 1")) {
    run_passing_over_failure(
        c,
        "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
        "billing_method_code, is_payphone, requires_bank_account, is_active, updated_at) VALUES "
        "(1, 1, 'Efectivo', 'cash', '01', '20', 0, 0, 1, ?1), "
        "(2, 1, 'Transferencia', 'transfer', '01', '20', 0, 0, 1, ?1), "
        "(3, 1, 'Tarjeta', 'card', '01', '20', 0, 0, 1, ?1)",
        now);
  }
}

}  // namespace

Result<SessionUser> auth_login_standalone(const RequestCtx&, db::Database& db, std::string display_name) {
  const std::string now = time::now_rfc3339();
  const std::string name(text::trim_unicode_space(display_name));
  if (name.empty()) return Error{"El nombre de usuario es requerido", ErrorKind::InvalidArgs};

  auto guard = db.lock();
  db::Conn& c = guard.conn();
  std::int64_t user_id = 0;
  {
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return db::db_error("Error", tx.error());
    user_id = ensure_standalone_user(c, name, now);
    ensure_local_company(c, now);
    if (auto done = tx->commit(); !done.ok()) return db::db_error("Error", done.error());
  }
  // Opens its own transaction, so it runs between the two above and below.
  TRY(warehouse_catalog::ensure_company_warehouses(guard, kLocalCompany, user_id, "General", now));

  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error", tx.error());
  ensure_settings_rows(c, now);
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
  (void)detail::write_sync_mode(c, "standalone", now);
  (void)device_identity::get_or_create_device_id(c);
  TRY(detail::clear_permissions(c));
  for (std::string_view permission : standalone_permissions()) TRY(detail::grant_permission(c, permission));
  auto permissions = TRY(detail::granted_permissions(c));
  if (auto done = tx->commit(); !done.ok()) return db::db_error("Error guardando sesion", done.error());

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
