/*
 * Keeps one product reconciliation run per company in SQLite and carries it from start to
 * completion or discard. A run starts with a frozen set of local candidates, takes pages of remote
 * ids that must follow its cursor, and can be listed once its terminal page is saved. The caller
 * holds a ReconcileRun copy, and steps that act on it compare it with the stored row first, so
 * work based on an older state is refused. Ids, cursor and count are written under one savepoint
 * and move together.
 */
#include <limits>

#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_reconcile_store/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/uuid.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_reconcile_store {
namespace {

// The stored run as its row reads, values as SQLite converts them.
struct StoredReconcileRunRow {
  std::string run_id;
  std::string scope_key;
  std::int64_t after_id = 0;
  bool scan_complete = false;
  std::int64_t id_count = 0;
};
constexpr auto json_record(const StoredReconcileRunRow*) {
  return json::record_of<StoredReconcileRunRow>("StoredReconcileRunRow");
}

// Takes exactly 64 hexadecimal digits in either case. Keys are later compared as text, so the same
// digits in another case are another scope.
bool is_scope_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (const char ch : key) {
    const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

// A page that is no object, or lacks the key, gives a shared null value, so callers handle absent
// and mistyped members with one type test.
const json::Json& page_member(const json::Json& page, const char* key) {
  static const json::Json absent;
  if (!page.is_object()) return absent;
  const auto it = page.find(key);
  return it == page.end() ? absent : *it;
}

}  // namespace

// A company without a row gives an empty optional, not an error. empresa_id comes from the
// argument, since the query filters on it.
Result<std::optional<ReconcileRun>> read_reconcile_run(db::Conn& c, std::int64_t empresa_id) {
  const auto row = TRY((db::read_record<StoredReconcileRunRow, db::ColumnKinds::Converted>(
      c,
      "SELECT run_id,scope_key,after_id,scan_complete,id_count FROM desktop_product_reconcile_runs WHERE "
      "empresa_id=?1",
      {empresa_id})));
  if (!row) return std::optional<ReconcileRun>{};
  ReconcileRun run;
  run.run_id = row->run_id;
  run.scope_key = row->scope_key;
  run.empresa_id = empresa_id;
  run.after_id = row->after_id;
  run.scan_complete = row->scan_complete;
  run.id_count = row->id_count;
  return std::optional<ReconcileRun>{std::move(run)};
}

// Optimistic check of the caller's copy against the row. A copy with after_id 500 is refused once
// another page has moved the row to 900, and also when the run is gone. Call it before changing
// the run row, not after.
Result<void> ensure_reconcile_run_unchanged(db::Conn& c, const ReconcileRun& run) {
  const auto stored = TRY(read_reconcile_run(c, run.empresa_id));
  if (!stored || stored->empresa_id != run.empresa_id || stored->after_id != run.after_id ||
      stored->id_count != run.id_count || stored->scan_complete != run.scan_complete ||
      stored->run_id != run.run_id || stored->scope_key != run.scope_key) {
    return Error{"El recorrido de reconciliación cambió; no se aplicó la respuesta anterior."};
  }
  return success();
}

// Matches on run_id, so rows of another run stay, and leaves the retries alone. It opens no
// savepoint of its own; callers hold one, or a failure could leave the run half deleted.
Result<void> delete_reconcile_run_rows(db::Conn& c, const ReconcileRun& run) {
  for (const char* table :
       {"desktop_product_reconcile_ids", "desktop_product_reconcile_candidates", "desktop_product_reconcile_runs"}) {
    TRY(db::execute(
        c, "Error borrando el recorrido de reconciliación",
        std::string("DELETE FROM ") + table + " WHERE empresa_id=?1 AND run_id=?2",
        run.empresa_id, run.run_id));
  }
  return success();
}

Result<ReconcileRun> start_reconcile_run(db::Conn& c, std::int64_t empresa_id, std::string_view scope_key,
                                         std::string_view now) {
  if (!is_scope_key(scope_key) || empresa_id < 1) return Error{"Contexto de recorrido inválido."};
  const std::string key(scope_key);
  auto tx = TRY(db::savepoint_in(c, "reconcile_run_start"));
  if (const auto stored = TRY(read_reconcile_run(c, empresa_id))) {
    if (stored->scope_key == key) {
      TRY(tx.commit("Error guardando la conciliación"));
      return *stored;
    }
    TRY(delete_reconcile_run_rows(c, *stored));
  }
  // Retries of the same scope stay, so their waits and failure counts outlive a discarded run.
  TRY(db::execute(
      c, "Error borrando los reintentos de otro recorrido",
      "DELETE FROM desktop_product_reconcile_retries WHERE empresa_id=?1 AND scope_key<>?2",
      empresa_id, key));
  // The insert below leaves out after_id, id_count and scan_complete, so the column defaults must
  // agree with the 0, 0 and false given here, or the next unchanged check refuses the run.
  ReconcileRun run{text::random_uuid(), key, empresa_id, 0, 0, false};
  TRY(db::execute(c, "Error creando el recorrido de reconciliación",
                  "INSERT INTO desktop_product_reconcile_runs(empresa_id,run_id,scope_key,started_at,updated_at) "
                  "VALUES(?1,?2,?3,?4,?4)",
                  empresa_id, run.run_id, key, std::string(now)));
  // Freezes the candidates as they are now, with updated_at as the version seen. Products without
  // a positive remote_id, not synced or deleted are left out.
  TRY(db::execute(c, "Error guardando los productos a reconciliar",
                  "INSERT INTO desktop_product_reconcile_candidates(empresa_id,run_id,product_id,local_version) "
                  "SELECT ?1,?2,remote_id,updated_at FROM products_local WHERE empresa_id=?1 AND remote_id>0 AND "
                  "sync_status='synced' AND deleted_at IS NULL",
                  empresa_id, run.run_id));
  TRY(tx.commit("Error guardando la conciliación"));
  return run;
}

// Checks the whole page before touching state, so a refused page changes nothing. With after_id
// 10, ids 11 and 15 need count 2 and last_id 15, and the cursor ends at 15. An empty last page
// must repeat the cursor as last_id.
Result<bool> accept_product_id_page(ReconcileListing& state, const json::Json& page) {
  const auto& reconcile = page_member(page, "reconcile");
  if (state.complete || !reconcile.is_boolean() || !reconcile.get<bool>()) {
    return Error{"El catálogo no autoriza la reconciliación."};
  }
  const auto& ids = page_member(page, "ids");
  if (!ids.is_array()) return Error{"Falta la lista de IDs del catálogo."};
  const auto& has_more_value = page_member(page, "has_more");
  if (!has_more_value.is_boolean()) return Error{"Falta la continuidad del catálogo paginado."};
  const bool has_more = has_more_value.get<bool>();
  const auto count = json::exact_int64(page_member(page, "count"));
  // The count exposes a list that was cut short. An empty page with has_more is refused because
  // the cursor could not advance.
  if (ids.size() > 1000 || !count || *count < 0 || static_cast<std::uint64_t>(*count) != ids.size() ||
      (ids.empty() && has_more)) {
    return Error{"La página de IDs está incompleta o es incoherente."};
  }
  // Starting at the cursor keeps the order strict across pages too: after 10, another 10 is
  // refused. From a cursor of 0 or more, accepted ids are positive.
  std::int64_t last = state.after_id;
  std::vector<std::int64_t> accepted;
  accepted.reserve(ids.size());
  for (const auto& value : ids) {
    const auto id = json::exact_int64(value);
    if (!id || *id <= last) return Error{"Los IDs del catálogo no son enteros positivos en orden estricto."};
    last = *id;
    accepted.push_back(*id);
  }
  const auto last_id = json::exact_int64(page_member(page, "last_id"));
  if (!last_id || *last_id != last) return Error{"El cursor de IDs no coincide con la página recibida."};
  state.ids.insert(accepted.begin(), accepted.end());
  state.after_id = last;
  state.complete = !has_more;
  return has_more;
}

Result<ReconcileRun> save_reconcile_id_page(db::Conn& c, const ReconcileRun& run, const json::Json& page,
                                            std::string_view now) {
  if (run.scan_complete) return Error{"El recorrido ya tiene página terminal."};
  ReconcileListing state;
  state.after_id = run.after_id;
  TRY(accept_product_id_page(state, page));

  auto tx = TRY(db::savepoint_in(c, "reconcile_id_page"));
  TRY(ensure_reconcile_run_unchanged(c, run));
  for (const auto id : state.ids) {
    TRY(db::execute(
        c, "Error guardando los IDs del catálogo",
        "INSERT INTO desktop_product_reconcile_ids(empresa_id,run_id,product_id) VALUES(?1,?2,?3)",
        run.empresa_id, run.run_id, id));
  }
  // A good page ends the scope-wide wait, stored as product 0. This must precede the UPDATE:
  // delete_reconcile_retry compares the row with run, and they differ once the cursor moves.
  TRY(delete_reconcile_retry(c, run, {0}));
  const auto added = static_cast<std::int64_t>(state.ids.size());
  // Tested by subtraction, because the sum itself could overflow.
  if (run.id_count > std::numeric_limits<std::int64_t>::max() - added) return Error{"Conteo de IDs fuera de rango."};
  ReconcileRun next = run;
  next.after_id = state.after_id;
  next.id_count = run.id_count + added;
  next.scan_complete = state.complete;
  // Compare and set: the row changes only while it has the old cursor and no terminal page. The
  // new count is the eighth argument, hence ?8.
  const int changed = TRY(db::execute(
      c, "Error guardando el avance de la reconciliación",
      "UPDATE desktop_product_reconcile_runs SET after_id=?1,scan_complete=?2,updated_at=?3,id_count=?8 "
      "WHERE empresa_id=?4 AND run_id=?5 AND scope_key=?6 AND after_id=?7 AND scan_complete=0",
      next.after_id, next.scan_complete, std::string(now), run.empresa_id, run.run_id, run.scope_key, run.after_id,
      next.id_count));
  if (changed != 1) return Error{"Se perdió el checkpoint de reconciliación."};
  TRY(tx.commit("Error guardando la página de conciliación"));
  return next;
}

// Works only after the terminal page, since in a partial list the products still to come would
// look missing.
Result<ReconcileListing> list_reconcile_ids(db::Conn& c, const ReconcileRun& run) {
  // One snapshot for the ids and the candidates.
  auto tx = TRY(db::savepoint_in(c, "reconcile_listing"));
  TRY(ensure_reconcile_run_unchanged(c, run));
  if (!run.scan_complete) return Error{"El listado sigue pendiente; todavía no autoriza reconciliar."};
  constexpr std::string_view kListingContext = "Error leyendo el listado de la reconciliación";
  ReconcileListing listing;
  {
    const auto ids = TRY(db::query_column<std::int64_t>(
        c, kListingContext,
        "SELECT product_id FROM desktop_product_reconcile_ids WHERE empresa_id=?1 AND run_id=?2 ORDER BY product_id",
        run.empresa_id, run.run_id));
    bool positive = true;
    for (const auto id : ids) {
      if (id <= 0) positive = false;
      listing.ids.insert(id);
    }
    // The largest id must be the cursor and the set size the count: ids 3, 7 and 9 need after_id 9
    // and id_count 3. Without ids both must be 0.
    const std::int64_t highest = listing.ids.empty() ? 0 : *listing.ids.rbegin();
    if (!positive || highest != run.after_id || static_cast<std::int64_t>(listing.ids.size()) != run.id_count) {
      return Error{"El listado persistido no coincide con su cursor."};
    }
  }
  {
    auto st = c.prepare(
        "SELECT product_id,local_version FROM desktop_product_reconcile_candidates WHERE empresa_id=?1 AND run_id=?2 "
        "ORDER BY product_id");
    if (!st.ok()) return db::db_error(kListingContext, st.error());
    st->bind(1, run.empresa_id);
    st->bind(2, run.run_id);
    while (true) {
      auto row = st->step();
      if (!row.ok()) return db::db_error(kListingContext, row.error());
      if (!*row) break;
      listing.candidates[st->int64(0)] = st->is_null(1) ? std::nullopt : std::optional<std::string>(st->text(1));
    }
  }
  TRY(tx.commit("Error guardando la conciliación"));
  listing.after_id = run.after_id;
  listing.id_count = run.id_count;
  listing.complete = true;
  return listing;
}

Result<std::int64_t> complete_reconcile_run(db::Conn& c, const ReconcileRun& run, const ReconcileListing& listing,
                                            std::string_view now) {
  auto tx = TRY(db::savepoint_in(c, "reconcile_complete"));
  TRY(ensure_reconcile_run_unchanged(c, run));
  if (!run.scan_complete || !listing.complete || listing.after_id != run.after_id ||
      static_cast<std::int64_t>(listing.ids.size()) != run.id_count) {
    return Error{"No se puede finalizar sin el listado completo del recorrido actual."};
  }
  const std::int64_t left = TRY(count_unreconciled_products(c, listing, run.empresa_id, std::string(now)));
  // While products are left, the run and its retries stay stored, so completion can be tried
  // again.
  if (left > 0) {
    TRY(tx.commit("Error guardando el fin de la conciliación"));
    return left;
  }
  // Read before the run row is deleted below, as the confirmation takes the run's start time.
  const auto started = TRY(db::query_value<std::string>(
      c, "Error leyendo el inicio del recorrido",
      "SELECT started_at FROM desktop_product_reconcile_runs WHERE empresa_id=?1 AND run_id=?2",
      run.empresa_id, run.run_id));
  TRY(pull_readiness::confirm_catalog_reconciliation(c, run.scope_key, started.value_or(""), now));
  TRY(delete_scope_reconcile_retries(c, run));
  TRY(delete_reconcile_run_rows(c, run));
  TRY(tx.commit("Error guardando el fin de la conciliación"));
  return std::int64_t{0};
}

// Ends the run without confirming the catalogue. Unlike completion it keeps the retries, so a new
// run of the same scope still honours their waits.
Result<void> discard_reconcile_run(db::Conn& c, const ReconcileRun& run) {
  auto tx = TRY(db::savepoint_in(c, "reconcile_discard"));
  TRY(ensure_reconcile_run_unchanged(c, run));
  TRY(delete_reconcile_run_rows(c, run));
  return tx.commit("Error descartando la conciliación");
}

}  // namespace mq::pull_reconcile_store
