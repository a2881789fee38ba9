// The supplier book: lists, the quick search, creation and edit. Suppliers
// stay in this database: no outbox event is written for them.
#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::purchases {

namespace {

// The trailing space is part of the contract, since both users append their WHERE directly. The
// columns have to cover the fields of `Supplier`, which is read from them.
constexpr std::string_view kSupplierColumns =
    "SELECT local_id, remote_id, name, dni, dni_kind, phone, email, adresse, city FROM suppliers_local ";

// Byte order of names (BINARY), upper case before lower case.
Result<std::vector<Supplier>> suppliers_matching(const RequestCtx& ctx, db::Database& db, std::string_view search,
                                                 std::string_view limit_clause,
                                                 std::vector<db::SqlValue> paging) {
  const std::string term(text::trim_unicode_space(search));
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // The position in this list is the placeholder's number: company, bare term and pattern are ?1
  // to ?3, so the paging values appended next become ?4 and ?5. A new value put before them would
  // shift the numbers in the caller's limit clause.
  std::vector<db::SqlValue> values{TRY(read_current_empresa_id(ctx, c)), term, like_pattern(term)};
  values.insert(values.end(), paging.begin(), paging.end());
  // The limit clause is pasted into the SQL text, so it must stay a literal written in this unit;
  // figures from a request travel in `paging`. The empty-term test also keeps suppliers without a
  // dni in the unfiltered list.
  auto suppliers = db::read_records<Supplier>(
      c,
      fmt::format("{}WHERE empresa_id = ?1 AND deleted_at IS NULL AND (?2 = '' OR name LIKE ?3 OR dni LIKE ?3) "
                  "ORDER BY name ASC {}",
                  kSupplierColumns, limit_clause),
      values);
  if (!suppliers.ok()) return db::db_error("Error leyendo proveedores", suppliers.error());
  return suppliers;
}

}  // namespace

Result<std::vector<Supplier>> get_suppliers(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                            std::optional<std::int64_t> page, std::optional<std::int64_t> per_page) {
  const PageWindow w = page_window(page, per_page, 50, 200);
  // A page beyond the integer range is answered as empty before the database is touched. Unlike
  // the purchase list, this answer has no total to fill in.
  if (!w.offset) return std::vector<Supplier>{};
  return suppliers_matching(ctx, db, search.value_or(std::string()), "LIMIT ?4 OFFSET ?5", {w.per_page, *w.offset});
}

Result<std::vector<Supplier>> search_suppliers(const RequestCtx& ctx, db::Database& db, std::string query) {
  // The limit is fixed and has no placeholder, so there is nothing to bind after the three shared
  // values. A blank query gives the first 25 suppliers by name.
  return suppliers_matching(ctx, db, query, "LIMIT 25", {});
}

namespace {

// The refusal of a supplier's text longer than its use allows.
Result<void> supplier_text_bounds(const SupplierRequest& r) {
  using text::bounded_view;
  // Creation and edit share this check, as the edit request extends the creation one. The lengths
  // are those of the texts as sent, so blanks around the name count too, although the name is
  // trimmed before it is stored.
  return text::check_text_bounds({
      {"El nombre del proveedor", r.name, text::kNameBound},
      {"La identificación del proveedor", bounded_view(r.dni), text::kIdentityBound},
      {"El tipo de identificación del proveedor", bounded_view(r.dni_kind), text::kIdentityBound},
      {"El teléfono del proveedor", bounded_view(r.phone), text::kPhoneBound},
      {"El correo del proveedor", bounded_view(r.email), text::kEmailBound},
      {"La dirección del proveedor", bounded_view(r.adresse), text::kAddressBound},
      {"La ciudad del proveedor", bounded_view(r.city), text::kNameBound},
  });
}

}  // namespace

// The text checks run before the lock is taken, so a malformed request never makes other writers
// wait. Session and permission need the connection and follow under the lock.
Result<Supplier> create_supplier(const RequestCtx& ctx, db::Database& db, SupplierRequest request) {
  const std::string name(text::trim_unicode_space(request.name));
  if (name.empty()) return Error{"El nombre del proveedor es requerido"};
  TRY(supplier_text_bounds(request));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The edit can go on without a session because its WHERE then finds no supplier of a company. An
  // insert has no such stop and would store a row under company 0, so it must refuse here.
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  if (!TRY(has_permission(ctx, c, "Purchases_add"))) return Error{"No tienes permiso para crear proveedores."};
  const std::string now = time::now_rfc3339();
  // The request is moved into the new supplier, so it must not be read after this line. `name` is
  // a trimmed copy made earlier and replaces the raw text just below. The remote id starts as
  // none.
  Supplier supplier{std::move(request), sync_outbox::new_local_id(), std::nullopt};
  supplier.name = name;
  TRY(db::execute(c, "Error creando proveedor",
                  "INSERT INTO suppliers_local (local_id, empresa_id, name, dni, dni_kind, phone, email, adresse, "
                  "city, sync_status, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'local', ?10)",
                  supplier.local_id, empresa_id, supplier.name, supplier.dni, supplier.dni_kind, supplier.phone,
                  supplier.email, supplier.adresse, supplier.city, now));
  // The answer is the value that was just written, not a row read back. A column whose stored form
  // could differ from the request would need a read, as the edit does.
  return supplier;
}

Result<Supplier> update_supplier(const RequestCtx& ctx, db::Database& db, UpdateSupplierRequest request) {
  const std::string name(text::trim_unicode_space(request.name));
  if (name.empty()) return Error{"El nombre del proveedor es requerido"};
  TRY(supplier_text_bounds(request));
  // The id is checked apart because `supplier_text_bounds` sees only the fields both requests
  // share.
  TRY(text::check_text_bounds({{"El identificador del proveedor", request.local_id, text::kIdBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Without a session no supplier of a company is found, as before.
  if (empresa_id != 0 && !TRY(has_permission(ctx, c, "Purchases_edit"))) {
    return Error{"No tienes permiso para editar proveedores."};
  }
  constexpr std::string_view kContext = "Error actualizando proveedor";
  // The answer's read is inside the change's transaction: a failed read
  // refuses with the supplier unchanged.
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error(kContext, tx.error());
  // All seven values are written, so an optional missing from the request replaces the stored one.
  // The company and `deleted_at` conditions keep the edit to live suppliers of the current
  // company.
  const int changed = TRY(db::execute(
      c, kContext,
      "UPDATE suppliers_local SET name = ?1, dni = ?2, dni_kind = ?3, phone = ?4, email = ?5, adresse = ?6, "
      "city = ?7, sync_status = 'local', updated_at = ?8 WHERE local_id = ?9 AND empresa_id = ?10 "
      "AND deleted_at IS NULL",
      name, request.dni, request.dni_kind, request.phone, request.email, request.adresse, request.city, now,
      request.local_id, empresa_id));
  // SQLite counts the rows that matched, even when the new values equal the old, so saving without
  // a change is not mistaken for a missing supplier.
  if (changed == 0) return Error{"Proveedor no encontrado"};
  // The id alone is enough here, since the update in this transaction has just proved company and
  // not deleted. The read is needed for `remote_id`, which the request does not carry.
  auto stored = db::read_record<Supplier>(c, std::string(kSupplierColumns) + "WHERE local_id = ?1",
                                          {request.local_id});
  if (!stored.ok()) return db::db_error("Error leyendo proveedor", stored.error());
  if (!*stored) return Error{"Proveedor no encontrado"};
  // The change becomes lasting only here; each return since the transaction began leaves it
  // uncommitted. The answer must be read before this line and not after it.
  TRY(tx->commit(kContext));
  return std::move(**stored);
}

// The identification wins over the name. If the dni is unknown but the name matches, that supplier
// is returned as it stands: the new dni, its kind and the phone are not written to it. Later rows
// naming a supplier inserted here find it through the same look-ups.
Result<std::string> find_or_create_supplier(db::Conn& c, std::int64_t empresa_id, const SupplierToFind& supplier,
                                            std::string_view now, std::string_view insert_context) {
  // An empty dni must skip this look-up. The supplier form stores its optional texts as sent, so a
  // stored empty dni is possible, and comparing with '' would pick an unrelated supplier.
  if (!supplier.dni.empty()) {
    const auto by_dni = TRY(db::query_value<std::string>(
        c, "Error buscando el proveedor",
        "SELECT local_id FROM suppliers_local WHERE empresa_id = ?1 AND dni = ?2 AND deleted_at IS NULL LIMIT 1",
        empresa_id, supplier.dni));
    if (by_dni) return *by_dni;
  }
  const auto by_name = TRY(db::query_value<std::string>(
      c, "Error buscando el proveedor",
      "SELECT local_id FROM suppliers_local WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) AND deleted_at IS NULL "
      "LIMIT 1",
      empresa_id, supplier.name));
  if (by_name) return *by_name;
  const std::string local_id = sync_outbox::new_local_id();
  // An empty dni is stored as NULL, so no supplier made here carries an empty text as its
  // identification.
  const std::optional<std::string_view> dni =
      supplier.dni.empty() ? std::optional<std::string_view>{} : std::optional<std::string_view>{supplier.dni};
  // E-mail, address and city are not part of an imported row and are left out of the insert. The
  // caller supplies the error's wording, since only it knows which operation was under way.
  TRY(db::execute(c, insert_context,
                  "INSERT INTO suppliers_local (local_id, empresa_id, name, dni, dni_kind, phone, sync_status, "
                  "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'local', ?7)",
                  local_id, empresa_id, supplier.name, dni, supplier.dni_kind, supplier.phone, now));
  return local_id;
}

}  // namespace mq::purchases
