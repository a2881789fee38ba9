// The tax list (IVA rates) products can carry.
#include "commands/catalog/products/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/row_record.hpp"

namespace mq::products {

Result<std::vector<TaxEntry>> get_taxes(db::Database& db) {
  auto g = TRY(db.read());
  // A tax without an integer id or a text name is left out.
  auto stmt = g.conn().prepare(
      "SELECT remote_id AS id, name, rate FROM taxes_local "
      "WHERE typeof(remote_id) = 'integer' AND typeof(name) = 'text' ORDER BY rate");
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  const auto columns = db::RecordColumns<TaxEntry, db::ColumnKinds::Converted>::of(*stmt);
  if (!columns.ok()) return db::db_error("Error", columns.error());
  std::vector<TaxEntry> taxes;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error("Error", row.error());
    if (!*row) return taxes;
    taxes.push_back(TRY(columns->read(*stmt)));
  }
}

}  // namespace mq::products
