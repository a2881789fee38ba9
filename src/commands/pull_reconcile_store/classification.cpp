/*
 * Compares the listed cloud ids with the company's stored products and sorts the differences into
 * products to delete, missing ids and a count of held ones. The count function runs the same
 * comparison and records the completion time when no difference is left.
 */
#include <set>

#include "commands/pull_reconcile_store/pull_reconcile_store.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::pull_reconcile_store {

Result<ProductClassification> classify_local_products(db::Conn& c, const ReconcileListing& listing,
                                                      std::int64_t empresa_id) {
  if (empresa_id < 1) return Error{"Empresa de reconciliación inválida."};
  // An empty or partial listing must stop here: the ids it lacks would put synced local products
  // into to_delete.
  if (!listing.complete || listing.ids.empty()) {
    return Error{"No hay un catálogo completo y no vacío para reconciliar."};
  }
  std::set<std::int64_t> unseen(listing.ids.begin(), listing.ids.end());
  ProductClassification out;
  auto st = TRY(c.prepare("SELECT remote_id,sync_status,deleted_at FROM products_local WHERE empresa_id=?1 AND "
                          "remote_id>0"));
  st.bind(1, empresa_id);
  while (TRY(st.step())) {
    const std::int64_t id = st.int64(0);
    const bool synced = !st.is_null(1) && st.text(1) == "synced";
    if (synced && st.is_null(2)) {
      if (unseen.erase(id) == 0) out.to_delete.push_back(id);
    } else if (!synced) {
      // A local change not yet sent holds the product back either way.
      if (unseen.erase(id) != 0) ++out.held;
    }
  }
  // What stays unseen has no local row, or a synced row already marked deleted.
  out.missing.assign(unseen.begin(), unseen.end());
  return out;
}

Result<std::int64_t> count_unreconciled_products(db::Conn& c, const ReconcileListing& listing,
                                                 std::int64_t empresa_id, const std::string& now) {
  const auto classified = TRY(classify_local_products(c, listing, empresa_id));
  const auto left = static_cast<std::int64_t>(classified.missing.size() + classified.to_delete.size()) +
                    static_cast<std::int64_t>(classified.held);
  // Held products count too: 2 missing, 1 to delete and 1 held give 4, and no completion is
  // recorded.
  if (left > 0) return left;
  TRY(db::execute(c, "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?2)",
                  "last_products_reconcile_at:" + std::to_string(empresa_id), now));
  return std::int64_t{0};
}

}  // namespace mq::pull_reconcile_store
