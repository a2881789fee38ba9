// The single choices of this desktop's sale screen: the offline warehouse,
// the default client, the default sale tax and the product list's scope.
#include "commands/company/bootstrap/local_readers.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/company/company.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::bootstrap {

// The company is resolved and the warehouse set under one lock hold. The callee takes the guard
// itself, not its connection, so the lock must still be held when it is called.
Result<void> select_offline_warehouse(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id) {
  auto guard = db.lock();
  return warehouse_catalog::set_default_warehouse(guard, TRY(read_current_empresa_id(ctx, guard.conn())), warehouse_id);
}

// The cloud id is cleared with every change: the local id names the client.
Result<void> save_default_client(const RequestCtx& ctx, db::Database& db, std::optional<std::string> local_id) {
  // Checked before the lock is taken: an identifier over the bound is refused without touching the
  // database.
  TRY(text::check_text_bounds(
      {{"El identificador del cliente predeterminado", text::bounded_view(local_id), text::kIdBound}}));
  // A blank identifier means no default client and is bound as NULL below. The trim serves this
  // test alone: an identifier with other text in it is stored as it came.
  if (local_id && text::trim_unicode_space(*local_id).empty()) local_id.reset();
  auto guard = db.lock();
  TRY(company::require_setting_system(ctx, guard.conn()));
  // An UPDATE creates no row: it changes the settings row with id 1 when there is one. Both client
  // columns change in the same statement, so an old cloud id never stands beside a new local id.
  TRY(db::execute(guard.conn(), "Error guardando cliente predeterminado",
                  "UPDATE settings_snapshot SET default_client_local_id = ?1, default_client_id = NULL, "
                  "updated_at = ?2 WHERE id = 1",
                  local_id, time::now_rfc3339()));
  return success();
}

// A value that is not an integer reads as none; a failed statement is an error.
Result<std::optional<std::int64_t>> get_default_sale_tax(db::Database& db) {
  auto guard = TRY(db.read());
  // Two optionals are nested here: the outer one tells whether a row was read, the inner one
  // whether its column holds a value.
  auto tax = detail::read_row_or_none(guard.conn(), "SELECT default_sale_tax_id FROM settings_snapshot WHERE id = 1",
                                      {}, [](const db::Stmt& s) { return db::read_opt_int(s, 0); });
  if (!tax.ok()) return db::db_error("Error leyendo default_sale_tax_id", tax.error());
  // Flattens the two levels: a missing row and a NULL column both answer none, and a stored 3
  // answers 3.
  return tax->value_or(std::nullopt);
}

// None is a valid choice: it is bound as NULL, which get_default_sale_tax reads back as none. The
// id is stored as given, without a lookup here.
Result<void> update_default_sale_tax(const RequestCtx& ctx, db::Database& db, std::optional<std::int64_t> tax_id) {
  auto guard = db.lock();
  TRY(company::require_setting_system(ctx, guard.conn()));
  TRY(db::execute(guard.conn(), "Error guardando default_sale_tax_id",
                  "UPDATE settings_snapshot SET default_sale_tax_id = ?1, updated_at = ?2 WHERE id = 1", tax_id,
                  time::now_rfc3339()));
  return success();
}

// Needs no user right, unlike the writes that check for one. The answer is the stored integer
// itself, not reduced to 0 or 1.
Result<std::int32_t> get_show_all_products(db::Database& db) {
  auto guard = TRY(db.read());
  auto stored = detail::read_row_or_none(guard.conn(), "SELECT show_all_products FROM settings_snapshot WHERE id = 1",
                                         {}, [](const db::Stmt& s) { return db::read_int32(s, 0); });
  if (!stored.ok()) return db::db_error("Error leyendo show_all_products", stored.error());
  // Without a readable row the answer is 0, the same default the settings records carry.
  const std::int32_t value = stored->value_or(0);
  log::info("app_lib::commands::bootstrap", "[get_show_all_products] = {}", value);
  return value;
}

}  // namespace mq::bootstrap
