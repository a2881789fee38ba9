// Brands and categories: two families that differ only in their table,
// texts and event types. Every change and its outbox event are written in
// one transaction.
#include <fmt/format.h>

#include "commands/catalog/products/catalog_events.hpp"
#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::products {

namespace {

// The whole difference between brands and categories, held as data: the four shared functions
// below read these fields and never ask which family they were given. They bind SQL parameters by
// number, so both families must keep the same placeholder order in each statement.
struct Family {
  CatalogTable table;
  // The SQL of the family's table, written out so no text from outside ever
  // reaches an identifier.
  const char* list_sql;
  // Placeholders are id, company, name and time, in the order create_in_family binds them.
  const char* insert_sql;
  // Placeholders are name, time, id and company. The held-version macro is joined in by string
  // literal concatenation after a comma, so it has to expand to a literal with an assignment and
  // no placeholder of its own.
  const char* rename_sql;
  // Placeholders are time, id and company. The row stays and only gets a date; the filter on
  // deleted_at keeps a second deletion from replacing the first date.
  const char* delete_sql;
  // Event types are stored in outbox rows and matched by the push.
  std::string_view created_type;
  // Payload key of the provisional id in the created event; the updated and deleted events carry
  // the id under "remote_id" instead.
  const char* created_id_member;
  std::string_view updated_type;
  std::string_view deleted_type;
  // Answered when an UPDATE changes no row, so an unknown id, another company's id and an already
  // deleted row all read the same.
  const char* not_found;
  const char* insert_fails;
  const char* update_fails;
  const char* delete_fails;
};

// Filled by position, and every field after the table is a string, so two swapped entries would
// still compile. Keep the order of Family.
constexpr Family kBrands{
    CatalogTable::Brands,
    "SELECT remote_id, name FROM brands WHERE empresa_id = ?1 AND deleted_at IS NULL ORDER BY name",
    "INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE brands SET name = ?1, updated_at = ?2, " MQ_HELD_OVER_CLOUD_VERSION
    " WHERE remote_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
    "UPDATE brands SET deleted_at = ?1, " MQ_HELD_OVER_CLOUD_VERSION
    " WHERE remote_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
    "brand.created",
    "local_brand_id",
    "brand.updated",
    "brand.deleted",
    "Marca no encontrada o ya eliminada",
    "Error al crear marca",
    "Error al actualizar marca",
    "Error al eliminar marca",
};

constexpr Family kCategories{
    CatalogTable::Categories,
    "SELECT remote_id, name FROM categories WHERE empresa_id = ?1 AND deleted_at IS NULL ORDER BY name",
    "INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE categories SET name = ?1, updated_at = ?2, " MQ_HELD_OVER_CLOUD_VERSION
    " WHERE remote_id = ?3 AND empresa_id = ?4 AND deleted_at IS NULL",
    "UPDATE categories SET deleted_at = ?1, " MQ_HELD_OVER_CLOUD_VERSION
    " WHERE remote_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
    "category.created",
    "local_category_id",
    "category.updated",
    "category.deleted",
    "Categoría no encontrada o ya eliminada",
    "Error al crear categoría",
    "Error al actualizar categoría",
    "Error al eliminar categoría",
};

Result<std::vector<CatalogEntry>> list_family(const Family& f, const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Without a company the id 0 matches no row.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto stmt = c.prepare(f.list_sql);
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  stmt->bind(1, empresa_id);
  std::vector<CatalogEntry> entries;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error("Error", row.error());
    // Running out of rows is the only way out with a list; a failing step drops the entries read
    // so far.
    if (!*row) return entries;
    // SQLite can hold a value of another type than the column declares, so a row whose id is not
    // an integer or whose name is not text (NULL included) is left out, and the rest of the list
    // is still answered.
    if (stmt->column_type(0) != db::ColType::Integer || stmt->column_type(1) != db::ColType::Text) continue;
    entries.push_back(CatalogEntry{stmt->int64(0), stmt->text(1)});
  }
}

// The company, or the refusal without one; then the trimmed name, or the
// refusal of a blank one.
Result<std::int64_t> require_company(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Writes stop here without a company, while list_family goes on and answers an empty list.
  if (empresa_id <= 0) return Error{"No hay sesión activa"};
  return empresa_id;
}

Result<std::string> required_name(std::string_view name) {
  // Trimming comes first, so a name of spaces counts as empty and the length bound applies to what
  // will be stored: "  Acme " is checked and kept as "Acme". The result is an owned copy because
  // the trimmed view points into the caller's text.
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return Error{"El nombre no puede estar vacío"};
  TRY(text::check_text_bounds({{"El nombre", trimmed, text::kNameBound}}));
  return std::string(trimmed);
}

// Company, right and name are checked before the savepoint opens, so a refused call writes
// nothing. After that the id, the row and the event share one savepoint, and any return before the
// commit leaves neither row nor event.
Result<CatalogEntry> create_in_family(const Family& f, const RequestCtx& ctx, db::Database& db,
                                      std::string_view name) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(require_company(ctx, c));
  TRY(require_product_right(ctx, c, ProductRight::Add));
  const std::string trimmed = TRY(required_name(name));
  // One instant serves the id counter, the row's updated_at and the event's occurred_at, so the
  // three agree.
  const std::string now = time::now_rfc3339();
  const std::string event_id = sync_outbox::new_local_id();
  const std::string entity = sync_outbox::new_local_id();
  auto tx = TRY(g.savepoint("create_catalog_row"));
  // Taken after the savepoint opens, so whatever this writes through c is kept or undone together
  // with the row.
  const std::int64_t id = TRY(take_provisional_id(c, f.table, now));
  auto insert = TRY(c.prepare(f.insert_sql));
  insert.bind(1, id).bind(2, empresa_id).bind(3, trimmed).bind(4, now);
  auto inserted = insert.run();
  if (!inserted.ok()) return db::db_error(f.insert_fails, inserted.error());
  // The push finds the row again by this id when the cloud gives its own.
  json::Json payload = json::Json::object();
  payload[f.created_id_member] = id;
  payload["name"] = trimmed;
  // Written directly, not through enqueue_catalog_event, which passes an empty event_id and takes
  // its own time; this event carries the event_id and time prepared above.
  auto written = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = f.created_type, .local_entity_id = entity,
                               .occurred_at = now, .event_id = event_id, .device_id = {}},
      payload);
  if (!written.ok()) return db::db_error("Error al encolar evento", written.error());
  TRY(tx.commit("Error guardando la marca o categoría"));
  // The caller gets the provisional id and the trimmed name, not the text as typed.
  return CatalogEntry{id, trimmed};
}

// Same order of checks as create_in_family, with the Edit right. The UPDATE itself decides whether
// the row exists, so there is no lookup before it.
Result<CatalogEntry> rename_in_family(const Family& f, const RequestCtx& ctx, db::Database& db, std::int64_t id,
                                      std::string_view name) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(require_company(ctx, c));
  TRY(require_product_right(ctx, c, ProductRight::Edit));
  const std::string trimmed = TRY(required_name(name));
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("rename_catalog_row"));
  auto update = TRY(c.prepare(f.rename_sql));
  update.bind(1, trimmed).bind(2, now).bind(3, id).bind(4, empresa_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error(f.update_fails, updated.error());
  // Must be read before the event is enqueued: changes() reports the latest write on the
  // connection, and the outbox insert would replace the UPDATE's count. Returning here also means
  // that a rename which touched nothing announces nothing.
  if (c.changes() == 0) return Error{f.not_found};
  json::Json payload = json::Json::object();
  payload["name"] = trimmed;
  // This can still be a provisional id handed out by create_in_family.
  payload["remote_id"] = id;
  TRY(detail::enqueue_catalog_event(c, empresa_id, f.updated_type, payload));
  TRY(tx.commit("Error guardando la marca o categoría"));
  return CatalogEntry{id, trimmed};
}

// A soft delete that follows the steps of rename_in_family with the Delete right. The event needs
// only the id, since the name does not change.
Result<void> delete_in_family(const Family& f, const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(require_company(ctx, c));
  TRY(require_product_right(ctx, c, ProductRight::Delete));
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("delete_catalog_row"));
  auto update = TRY(c.prepare(f.delete_sql));
  update.bind(1, now).bind(2, id).bind(3, empresa_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error(f.delete_fails, updated.error());
  // As in the rename, this count has to be taken before the outbox write, and a second deletion of
  // the same row ends here without a second event.
  if (c.changes() == 0) return Error{f.not_found};
  json::Json payload = json::Json::object();
  payload["remote_id"] = id;
  TRY(detail::enqueue_catalog_event(c, empresa_id, f.deleted_type, payload));
  TRY(tx.commit("Error eliminando la marca o categoría"));
  return success();
}

}  // namespace

// The public operations from here on only choose a family; checks, SQL and events are in the
// shared functions above.
Result<std::vector<CatalogEntry>> get_brands(const RequestCtx& ctx, db::Database& db) {
  return list_family(kBrands, ctx, db);
}
Result<CatalogEntry> create_brand(const RequestCtx& ctx, db::Database& db, std::string name) {
  // The shared function takes a view of this by-value name, which lives until the call returns,
  // and copies what it keeps.
  return create_in_family(kBrands, ctx, db, name);
}
Result<CatalogEntry> update_brand(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name) {
  return rename_in_family(kBrands, ctx, db, id, name);
}
Result<void> delete_brand(const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  return delete_in_family(kBrands, ctx, db, id);
}

Result<std::vector<CatalogEntry>> get_categories(const RequestCtx& ctx, db::Database& db) {
  return list_family(kCategories, ctx, db);
}
Result<CatalogEntry> create_category(const RequestCtx& ctx, db::Database& db, std::string name) {
  return create_in_family(kCategories, ctx, db, name);
}
Result<CatalogEntry> update_category(const RequestCtx& ctx, db::Database& db, std::int64_t id,
                                     std::string name) {
  return rename_in_family(kCategories, ctx, db, id, name);
}
Result<void> delete_category(const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  return delete_in_family(kCategories, ctx, db, id);
}

}  // namespace mq::products
