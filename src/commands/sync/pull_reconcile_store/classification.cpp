/*
 * Compares the company's local products with the cloud's complete listing and says what still
 * differs. The count builds on that comparison and stores the reconcile date only when no
 * difference is left.
 */
#include <set>

#include "commands/sync/pull_reconcile_store/pull_reconcile_store.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_reconcile_store {
namespace {

// A local product as the classification reads it.
struct ClassifiedProductRow {
  std::int64_t remote_id = 0;
  std::optional<std::string> sync_status;
  std::optional<std::string> deleted_at;
};
constexpr auto json_record(const ClassifiedProductRow*) {
  return json::record_of<ClassifiedProductRow>("ClassifiedProductRow");
}

}  // namespace

Result<ProductClassification> classify_local_products(db::Conn& c, const ReconcileListing& listing,
                                                      std::int64_t empresa_id) {
  if (empresa_id < 1) return Error{"Empresa de reconciliación inválida."};
  if (!listing.complete || listing.ids.empty()) {
    return Error{"No hay un catálogo completo y no vacío para reconciliar."};
  }
  // Starts as every listed id and loses those accounted for by a local row; what remains is
  // missing. With 1 to 4 listed, and locally 1 synced, 2 unsent, 3 synced but deleted and 5
  // synced, missing is 3 and 4, to_delete is 5 and held is 1.
  std::set<std::int64_t> unseen(listing.ids.begin(), listing.ids.end());
  ProductClassification out;
  const auto rows = TRY((db::read_records<ClassifiedProductRow, db::ColumnKinds::Converted>(
      c, "SELECT remote_id,sync_status,deleted_at FROM products_local WHERE empresa_id=?1 AND remote_id>0",
      {empresa_id})));
  for (const auto& row : rows) {
    const std::int64_t id = row.remote_id;
    const bool synced = row.sync_status == "synced";
    // A synced row already deleted matches neither branch, so if the cloud still lists it, its id
    // stays in unseen and is downloaded again.
    if (synced && !row.deleted_at) {
      if (unseen.erase(id) == 0) out.to_delete.push_back(id);
    } else if (!synced) {
      // A local change not yet sent holds the product back either way.
      if (unseen.erase(id) != 0) ++out.held;
    }
  }
  out.missing.assign(unseen.begin(), unseen.end());
  return out;
}

Result<std::int64_t> count_unreconciled_products(db::Conn& c, const ReconcileListing& listing,
                                                 std::int64_t empresa_id, const std::string& now) {
  const auto classified = TRY(classify_local_products(c, listing, empresa_id));
  // The example above gives 2 + 1 + 1 = 4, so held products also keep the date from being stored.
  const auto left = static_cast<std::int64_t>(classified.missing.size() + classified.to_delete.size()) +
                    static_cast<std::int64_t>(classified.held);
  if (left > 0) return left;
  TRY(db::execute(
      c, "Error guardando la fecha de la reconciliación",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?2)",
      "last_products_reconcile_at:" + std::to_string(empresa_id), now));
  return std::int64_t{0};
}

}  // namespace mq::pull_reconcile_store
