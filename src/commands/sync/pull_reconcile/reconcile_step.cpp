/*
 * Runs one product reconciliation: decides whether it is due, opens or resumes the stored run,
 * walks the cloud's id listing, retires unlisted products, downloads missing ones and closes the
 * run. Database work and requests alternate, so the lock is free while the network is slow; the
 * session or the run may change in between, and both are checked again before work goes on. The
 * order matters: deletions and repairs need a finished walk with at least one id. Progress lives
 * in the stored run, so an error usually means that a later pull continues from there.
 */
#include <chrono>
#include <cstdio>

#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/status_reason.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_reconcile/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/redact/redact.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_reconcile {
namespace {

// At the 1000 ids asked for per page, one call walks at most 200,000 ids; a longer listing is
// finished by later pulls.
constexpr std::uint32_t kListingPageBudget = 200;

std::int64_t reconcile_unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
}

// 20 hours plus up to 240 minutes from the device id's bytes, so the devices
// of one company spread their daily walk.
std::chrono::minutes reconcile_interval(std::string_view device_id) {
  std::uint64_t sum = 0;
  for (const unsigned char ch : device_id) sum += ch;
  // The remainder runs from 0 to 240. For the id "A1" the bytes are 65 + 49 = 114, so the interval
  // is 21 hours 54 minutes; an empty id gives exactly 20 hours.
  return std::chrono::hours(20) + std::chrono::minutes(sum % 241);
}

// One GET of the step; the answer's JSON, which must be an object (a null
// repair answer becomes one).
Result<json::Json> fetch_reconcile_json(const cloud::HttpClient& client, const std::string& url,
                                        const std::string& token, const std::string& device_id,
                                        std::string_view status_sentence, bool null_as_object) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = url;
  request.headers = {{"X-Pricing-Mode-Contract", "1"}, {"Authorization", "Bearer " + token}, {"X-Device-Id", device_id}};
  const auto sent = client.send(request);
  if (!sent.ok()) return Error{sent.failure().text};
  const auto& response = sent.value();
  if (!response.is_success()) {
    std::string text(status_sentence);
    // The sentence passed in must contain "{}": without it find answers npos and replace throws.
    text.replace(text.find("{}"), 2, cloud::status_with_reason(response.status));
    return Error{text};
  }
  auto parsed = TRY(json::parse(response.body));
  // A null repair answer becomes an object without products, which the repair step can count as an
  // incomplete answer. The id listing passes false, so there null is an error.
  if (parsed.is_null() && null_as_object) parsed = json::Json::object();
  // Any other value cannot be a page: never read as an empty one.
  if (!parsed.is_object()) return Error{"La respuesta de la nube no es un objeto JSON."};
  return parsed;
}

// The ids 3, 7 and 12 become "3,7,12", the form the ids parameter of the repair request takes; an
// empty list gives an empty text.
std::string joined_repair_ids(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (const auto id : ids) {
    if (!out.empty()) out += ",";
    out += std::to_string(id);
  }
  return out;
}

// What the first database section gathers.
struct ReconcileStart {
  std::int64_t empresa_id = 0;
  bool products_done = false;
  std::optional<std::string> last_reconcile;
  std::string device_id;
};

// Expects the caller to hold the database lock, and checks the session itself, so it is not run
// through in_reconcile_section.
Result<ReconcileStart> read_reconcile_start(db::Conn& c, const cloud::SyncSession& session) {
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  ReconcileStart start;
  const auto empresa_id = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id=1"));
  if (!empresa_id) return Error{"La sesión de sincronización no está disponible."};
  start.empresa_id = *empresa_id;
  // A missing key gives an empty optional, which is not equal to "1", so a catalogue never pulled
  // whole counts as not done.
  start.products_done =
      TRY(db::query_value<std::string>(
          c, "Error leyendo el estado del pull de productos",
          "SELECT value FROM app_meta WHERE key='initial_products_done'")) == "1";
  // The date is kept per company, under the same key that count_unreconciled_products writes when
  // nothing is left.
  start.last_reconcile = TRY(db::query_value<std::string>(
      c, "Error leyendo la fecha de la reconciliación",
      "SELECT value FROM app_meta WHERE key=?1", "last_products_reconcile_at:" + std::to_string(*empresa_id)));
  start.device_id = TRY(cloud::current_device_id(c));
  return start;
}

// One database section: the lock, the session check, then the work.
template <class F>
auto in_reconcile_section(db::Database& db, const cloud::SyncSession& session, F&& work) -> decltype(work(std::declval<db::Conn&>())) {
  // The guard lives until work returns, so work must stay short and must not send a request. It
  // must return a Result, because a changed session leaves through the same return type.
  auto guard = db.lock();
  TRY(cloud::ensure_sync_session_unchanged(session, guard.conn()));
  return work(guard.conn());
}

void write_reconcile_line(const std::string& text) {
  // The text may include the error message of a failed batch, so the whole line is redacted before
  // it reaches stderr.
  const std::string line = redact::redact_text("[reconcile-products] " + text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

// A caller can build the defaults and replace single members. classify_local_products and
// soft_delete_unlisted_products are called directly, so they stay real whatever steps are given.
ReconcileSteps::ReconcileSteps()
    : catalog_reconcile_pending(pull_readiness::catalog_reconcile_pending),
      start_run(pull_reconcile_store::start_reconcile_run),
      ensure_run_unchanged(pull_reconcile_store::ensure_reconcile_run_unchanged),
      retry_due_at(pull_reconcile_store::reconcile_retry_due_at),
      save_id_page(pull_reconcile_store::save_reconcile_id_page),
      record_retry(pull_reconcile_store::record_reconcile_retry),
      list_ids(pull_reconcile_store::list_reconcile_ids),
      discard_run(pull_reconcile_store::discard_reconcile_run),
      load_due_retries(pull_reconcile_store::load_due_reconcile_retries),
      apply_repair_batch(pull_reconcile_store::apply_repair_batch),
      complete_run(pull_reconcile_store::complete_reconcile_run) {}

Result<void> reconcile_products(const std::string& token, const std::string& base_url, db::Database& db,
                                const cloud::HttpClient& client, const cloud::SyncSession& session) {
  return reconcile_products_with(token, base_url, db, client, session, ReconcileSteps{});
}

namespace {

// What every step of one reconciliation works with.
struct ReconcileRoad {
  // These are references, so the road must not outlive the call that built it. The default steps
  // are a temporary that lasts until reconcile_products_with returns.
  const std::string& token;
  const std::string& base_url;
  db::Database& db;
  const cloud::HttpClient& client;
  const cloud::SyncSession& session;
  const ReconcileSteps& steps;

  template <class F>
  auto section(F&& work) const {
    return in_reconcile_section(db, session, std::forward<F>(work));
  }
};

// The start's figures when a reconciliation is due now: the catalogue was
// pulled whole, and the evidence asks for one or the last is old enough.
Result<std::optional<ReconcileStart>> reconcile_due(const ReconcileRoad& r) {
  ReconcileStart start;
  {
    // The inner block frees the lock before the section below takes it again.
    auto guard = r.db.lock();
    start = TRY(read_reconcile_start(guard.conn(), r.session));
  }
  if (!start.products_done) return std::optional<ReconcileStart>();

  const bool evidence_asks =
      TRY(r.section([&](db::Conn& c) { return r.steps.catalog_reconcile_pending(c, r.session); }));
  // Evidence overrides the date, and a date that is absent or cannot be parsed also makes the run
  // due. With an interval of 21 hours 54 minutes, a reconciliation 21 hours ago is too recent and
  // one 22 hours ago is not.
  if (!evidence_asks && start.last_reconcile) {
    if (const auto last = time::parse_rfc3339(*start.last_reconcile)) {
      // A stored time in the future counts as recent.
      if (time::now() - *last < reconcile_interval(start.device_id)) return std::optional<ReconcileStart>();
    }
  }
  return std::optional<ReconcileStart>(std::move(start));
}

// The stored run of this pull context, when its retry wait is over.
Result<ReconcileRun> open_due_run(const ReconcileRoad& r, const ReconcileStart& start, const std::string& context) {
  // With an unchanged context this is the stored run, cursor included, so an interrupted walk goes
  // on where it stopped instead of starting over.
  ReconcileRun run = TRY(r.section([&](db::Conn& c) {
    return r.steps.start_run(c, start.empresa_id, context, time::now_rfc3339());
  }));
  const bool due = TRY(r.section([&](db::Conn& c) { return r.steps.retry_due_at(c, run, reconcile_unix_now()); }));
  if (!due) return Error{"La reconciliación conserva su avance y espera el próximo reintento."};
  if (context != run.scope_key) return Error{"El recorrido no pertenece al contexto de descarga."};
  return run;
}

// The cloud's product ids, page by page from the run's cursor, each page
// stored with the cursor; a failed page keeps the cursor for the retry.
Result<ReconcileRun> scan_product_ids(const ReconcileRoad& r, const ReconcileStart& start, ReconcileRun run) {
  for (std::uint32_t pages = 0; pages < kListingPageBudget;) {
    ++pages;
    TRY(r.section([&](db::Conn& c) { return r.steps.ensure_run_unchanged(c, run); }));
    // A resumed run whose walk had already finished leaves here without a request. A walk that
    // finishes on page 200 leaves through the loop condition, and the check after the loop accepts
    // it.
    if (run.scan_complete) break;
    const bool page_due =
        TRY(r.section([&](db::Conn& c) { return r.steps.retry_due_at(c, run, reconcile_unix_now()); }));
    if (!page_due) return Error{"El recorrido espera su próximo reintento; se conserva el cursor."};
    const auto page = fetch_reconcile_json(
        r.client,
        r.base_url + "/pull/product-ids?schema_version=2&per_page=1000&after_id=" + std::to_string(run.after_id),
        r.token, start.device_id, "HTTP {} al pedir IDs de catálogo.", false);
    // The request ran without the lock, so its failure is carried into this section, where the
    // retry can be stored. Id 0 delays the whole scope, and the original error is still what the
    // caller gets, with the cursor not advanced.
    run = TRY(r.section([&](db::Conn& c) -> Result<ReconcileRun> {
      auto saved = page.ok() ? r.steps.save_id_page(c, run, page.value(), time::now_rfc3339())
                             : Result<ReconcileRun>(page.error());
      if (saved.ok()) return saved;
      TRY(r.steps.record_retry(c, run, {0}, reconcile_unix_now()));
      return saved.error();
    }));
  }
  if (!run.scan_complete) {
    return Error{"El presupuesto de páginas terminó; el próximo pull continuará el recorrido guardado."};
  }
  return run;
}

// A listing that named no product: the run is dropped, and it never
// authorises deletions.
Result<void> end_empty_listing(const ReconcileRoad& r, const ReconcileStart& start, const ReconcileRun& run) {
  // The run is discarded before counting, so the next attempt lists from the start. Local products
  // with a cloud id make the empty listing an error; without them it is a success, but no
  // reconcile date is stored.
  const auto live = TRY(r.section([&](db::Conn& c) -> Result<std::int64_t> {
    TRY(r.steps.discard_run(c, run));
    return TRY(db::query_value<std::int64_t>(
                   c, "Error contando los productos",
                   "SELECT COUNT(*) FROM products_local WHERE empresa_id=?1 AND deleted_at IS NULL AND remote_id > 0",
                   start.empresa_id))
        .value_or(0);
  }));
  if (live > 0) return Error{"El listado está vacío; no autoriza bajas y se comprobará nuevamente en otro pull."};
  return success();
}

// The listed products missing here, fetched and applied in due batches; true
// when an answer held fewer products than its batch asked.
Result<bool> repair_missing_products(const ReconcileRoad& r, const ReconcileStart& start, const ReconcileRun& run,
                                     const ReconcileListing& listing) {
  const auto batches = TRY(r.section([&](db::Conn& c) -> Result<std::vector<std::vector<std::int64_t>>> {
    if (!TRY(r.steps.retry_due_at(c, run, reconcile_unix_now()))) {
      return Error{"La reconciliación espera su próximo reintento de transporte."};
    }
    // Classified again after the deletions, from the table as it is now; load_due_retries then
    // leaves out the ids that are still waiting.
    const auto classified = TRY(classify_local_products(c, listing, run.empresa_id));
    return r.steps.load_due_retries(c, run, classified.missing, reconcile_unix_now());
  }));

  bool incomplete_answer = false;
  for (const auto& batch : batches) {
    TRY(r.section([&](db::Conn& c) { return r.steps.ensure_run_unchanged(c, run); }));
    const std::string url = r.base_url + "/pull/products?schema_version=1&ids=" + joined_repair_ids(batch);
    // Read before the request, so the revision attached to the answer is the one from before the
    // download, not one from after it. If this read fails, no request is sent and the failure is
    // handled like a failed download.
    Result<std::int64_t> revision = [&] {
      auto guard = r.db.lock();
      return pull_sync::read_channel_stock_revision(guard.conn());
    }();
    Result<json::Json> answer = revision.ok() ? fetch_reconcile_json(r.client, url, r.token, start.device_id,
                                                                     "HTTP {} al reparar catálogo.", true)
                                              : Result<json::Json>(revision.error());
    if (answer.ok()) answer.value()["_local_stock_revision"] = revision.value();
    TRY(r.section([&](db::Conn& c) -> Result<void> {
      // A failed download delays the whole scope and ends the repair, leaving later batches
      // unsent. A batch that fails to apply, further down, delays only its own ids.
      if (!answer.ok()) {
        TRY(r.steps.record_retry(c, run, {0}, reconcile_unix_now()));
        return answer.error();
      }
      const auto applied =
          r.steps.apply_repair_batch(c, answer.value(), batch, run.empresa_id, time::now_rfc3339(), run, batch);
      if (applied.ok()) {
        // If 50 ids were asked for and 48 products came back, the listing is out of date. The flag
        // does not stop the remaining batches; finish_run acts on it.
        const auto& products = answer.value().contains("products") ? answer.value().at("products") : json::Json();
        if (!products.is_array() || products.size() < batch.size()) incomplete_answer = true;
        return success();
      }
      // Only this batch's products back off; the others still go.
      TRY(r.steps.record_retry(c, run, batch, reconcile_unix_now()));
      write_reconcile_line("tanda diferida sin perder el pendiente: " + applied.error().message);
      return success();
    }));
  }
  return incomplete_answer;
}

// The run completed, or told what keeps it open.
Result<void> finish_run(const ReconcileRoad& r, const ReconcileRun& run, const ReconcileListing& listing,
                        bool incomplete_answer) {
  return r.section([&](db::Conn& c) -> Result<void> {
    // The listing named products that the cloud did not return, so keeping it would ask for them
    // again. Products already repaired stay written.
    if (incomplete_answer) {
      TRY(r.steps.discard_run(c, run));
      return Error{"El catálogo remoto cambió; se renovará el listado sin perder productos reparados."};
    }
    const std::int64_t left = TRY(r.steps.complete_run(c, run, listing, time::now_rfc3339()));
    if (left == 0) return success();
    // With 2 missing and 1 held, the run stays and the next pull repairs from the same listing
    // without a new walk. With only the held one left, downloading cannot help, so the run is
    // dropped.
    const auto classified = TRY(classify_local_products(c, listing, run.empresa_id));
    // Only refused deletions and local changes left: list afresh next time.
    if (classified.missing.empty()) TRY(r.steps.discard_run(c, run));
    return Error{"Quedan " + std::to_string(left) + " productos por reconciliar; no se acreditó finalización."};
  });
}

}  // namespace

Result<void> reconcile_products_with(const std::string& token, const std::string& base_url, db::Database& db,
                                     const cloud::HttpClient& client, const cloud::SyncSession& session,
                                     const ReconcileSteps& steps) {
  const ReconcileRoad road{token, base_url, db, client, session, steps};
  const auto start = TRY(reconcile_due(road));
  if (!start) return success();

  const std::string context = cloud::sync_session_to_json(session);
  ReconcileRun run = TRY(open_due_run(road, *start, context));
  run = TRY(scan_product_ids(road, *start, std::move(run)));
  const ReconcileListing listing = TRY(road.section([&](db::Conn& c) { return steps.list_ids(c, run); }));
  // The cursor starts at 0, so a finished walk still at 0 saw no id. This must come before the
  // deletions, whose classification refuses an empty listing with an error.
  if (run.after_id == 0) return end_empty_listing(road, *start, run);

  // This finishes in its own section, so the retirements stay even if the repair after it fails.
  TRY(road.section([&](db::Conn& c) {
    return soft_delete_unlisted_products(c, listing, listing.candidates, run.empresa_id, time::now_rfc3339());
  }));
  if (context != run.scope_key) return Error{"Contexto de reparación distinto del recorrido."};
  const bool incomplete_answer = TRY(repair_missing_products(road, *start, run, listing));
  return finish_run(road, run, listing, incomplete_answer);
}

}  // namespace mq::pull_reconcile
