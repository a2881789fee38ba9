// The local context: the company's master-data record rebuilt from the local
// tables, the same with or without a network.
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/local_readers.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::bootstrap {

namespace {

// A one-row read whose statement could not run fails the context the way the
// list statements do.
template <class T>
Result<T> or_statement_error(Result<T> read) {
  // Only a failure is reworded. A successful read that found no row passes through unchanged, so
  // callers can still apply their fallback.
  if (!read.ok()) return detail::statement_error(read.error());
  return read;
}

// Finds the default client by its local id first, then by its cloud id. Each id is read by its own
// statement, so a value of the wrong kind in one column does not hide the other. The results are
// nested optionals: the outer one is empty when the row is missing or unreadable, the inner one
// when the column is NULL, hence the double test and double dereference.
Result<std::optional<ClientInfo>> read_default_client(db::Conn& c) {
  const auto local_id = TRY(or_statement_error(detail::read_row_or_none(
      c, "SELECT default_client_local_id FROM settings_snapshot WHERE id = 1", {},
      [](const db::Stmt& s) { return db::read_opt_text(s, 0); })));
  const auto client_id = TRY(or_statement_error(detail::read_row_or_none(
      c, "SELECT default_client_id FROM settings_snapshot WHERE id = 1", {},
      [](const db::Stmt& s) { return db::read_opt_int(s, 0); })));
  // A stored local id that names no client does not fall back to the cloud id.
  if (local_id && *local_id) return or_statement_error(detail::read_client_info(c, **local_id));
  if (client_id && *client_id) return or_statement_error(detail::read_client_info(c, **client_id));
  // Neither id is set: the context simply has no default client, which is not an error.
  return std::optional<ClientInfo>{};
}

// Puts together the settings from the snapshot row, the sales channels and the tax flag. The
// channels are loaded before the snapshot is tested, because they are added to the fallback
// settings as well.
Result<SettingsInfo> context_settings(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id) {
  const auto offline = TRY(or_statement_error(detail::read_meta_text(c, "desktop_offline_mode")));
  // Offline mode is on only for the exact text "1"; a missing key or another text such as "true"
  // means off.
  auto stored = TRY(or_statement_error(detail::read_local_settings(c, offline && *offline == "1")));
  const auto channels = TRY(sales_channels::load_sales_channels_config(ctx, c));
  if (!stored) {
    SettingsInfo fallback;
    if (channels) fallback.sales_channels = *channels;
    return fallback;
  }
  // Read apart from the other settings because this query also matches empresa_id. If the snapshot
  // belongs to another company, the flag comes out as 0.
  const bool tax_in_cost = TRY(or_statement_error(read_include_tax_in_cost(c, empresa_id)));
  stored->include_tax_in_cost = tax_in_cost ? 1 : 0;
  if (channels) stored->sales_channels = *channels;
  return std::move(*stored);
}

}  // namespace

// False when the row is missing, belongs to another company or has an unreadable flag; any integer
// other than 0 is true. A failing statement is returned with its own text, and context_settings
// adds the prefix.
Result<bool> read_include_tax_in_cost(db::Conn& c, std::int64_t empresa_id) {
  auto value = TRY(detail::read_row_or_none(c, "SELECT include_tax_in_cost FROM settings_snapshot WHERE id=1 AND empresa_id=?1",
                                            {empresa_id}, [](const db::Stmt& s) { return db::read_int(s, 0); }));
  return value && *value != 0;
}

// Runs under the lock that g already holds and takes none itself. The order matters: the settings
// feed the cash register flags, the warehouse list feeds the default warehouse, and the user's id
// selects the open box. The first failing step ends the whole build, so no partial context is
// returned.
Result<BootstrapData> build_local_context(const RequestCtx& ctx, db::Guard& g) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  BootstrapData data;
  auto company = TRY(detail::read_local_company(c, empresa_id));
  if (!company) return Error{"No hay datos locales. Conecte a la nube primero."};
  data.company = std::move(*company);
  data.settings = TRY(context_settings(ctx, c, empresa_id));
  // A missing or unreadable snapshot gives the default point-of-sale settings; only a failing
  // statement stops the build.
  data.pos_settings = TRY(or_statement_error(detail::read_local_pos_settings(c))).value_or(PosSettingsInfo{});
  data.invoice_emission_mode = TRY(fiscal_routing::invoice_emission_mode(c, empresa_id));

  // Must come before the default is resolved and the warehouses are read, since the list query
  // names warehouse_catalog_membership and cannot be prepared without that table.
  TRY(warehouse_catalog::ensure_warehouse_catalog_tables(c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  const auto resolved = TRY(warehouse_catalog::resolve_default_warehouse(g, empresa_id, user_id));
  data.warehouses = TRY(detail::read_local_warehouses(c, empresa_id, user_id));
  // Needs the finished list: with nothing resolved, the choice falls back on the warehouses' flags
  // and number.
  data.default_warehouse_id = detail::choose_default_warehouse(resolved, data.warehouses);

  auto user = TRY(or_statement_error(detail::read_session_user(ctx, c)));
  if (user) {
    data.user = std::move(*user);
  } else {
    // With no user row the other user fields keep their defaults, and the time zone is the one
    // read_session_user would set.
    data.user.timezone = "America/Guayaquil";
  }
  data.payment_methods = TRY(detail::read_local_payment_methods(c));
  data.banks = TRY(detail::read_local_banks(c));
  data.permissions = TRY(detail::read_enabled_permissions(c));
  data.issuers = TRY(detail::read_active_issuers(c));
  data.default_client = TRY(read_default_client(c));
  data.fe_establecimiento = TRY(or_statement_error(detail::read_meta_text(c, "fe_establecimiento")));
  data.fe_pto_emision = TRY(or_statement_error(detail::read_meta_text(c, "fe_pto_emision")));

  auto& cash = data.cash_register;
  cash.cash_managements = TRY(detail::read_active_cash_managements(c, empresa_id));
  // Looks for the box of data.user.id, so the user has to be filled in first.
  cash.open_box = TRY(or_statement_error(detail::read_open_box(c, data.user.id)));
  cash.control_enabled = data.settings.control_caja != 0;
  cash.is_open = cash.open_box.has_value();
  // A single active cash management already requires a selection; only an empty list does not.
  cash.requires_cash_management_selection = !cash.cash_managements.empty();

  // The same configuration also sits inside data.settings. When none is stored, this copy keeps
  // its default.
  if (auto channels = TRY(sales_channels::load_sales_channels_config(ctx, c))) data.sales_channels = std::move(*channels);
  return data;
}

// Entry point for callers that do not hold the lock. The guard lives until the build returns, so
// all its reads happen under one lock; a caller already holding it should use build_local_context.
Result<BootstrapData> load_local_context(const RequestCtx& ctx, db::Database& db) {
  auto guard = db.lock();
  return build_local_context(ctx, guard);
}

}  // namespace mq::bootstrap
