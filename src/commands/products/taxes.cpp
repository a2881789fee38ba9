// The tax list (IVA rates) products can carry.
#include "commands/products/operations.hpp"
#include "core/db/database.hpp"

namespace mq::products {

Result<std::vector<TaxEntry>> get_taxes(db::Database& db) {
  auto g = db.lock();
  auto stmt = g.conn().prepare("SELECT remote_id, name, rate FROM taxes_local ORDER BY rate");
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  std::vector<TaxEntry> taxes;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error("Error", row.error());
    if (!*row) return taxes;
    if (stmt->column_type(0) != db::ColType::Integer || stmt->column_type(1) != db::ColType::Text) continue;
    taxes.push_back(TaxEntry{stmt->int64(0), stmt->text(1), stmt->real(2)});
  }
}

}  // namespace mq::products
