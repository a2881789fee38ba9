/*
 * Downloads products and sales page by page and hands each page to the step that applies it. A
 * round reads its state under the database lock, releases the lock for the request, then locks
 * again and checks that the session is still the same before applying the answer. The product loop
 * carries its cursor from one outcome to the next, while the sales loop reads the stored one again
 * each round. Errors end the loop, and pages already applied are not undone here.
 */
#include <atomic>
#include <charconv>
#include <utility>

#include "cloud/status_reason.hpp"
#include "cloud/url.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_run/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_transport/pull_transport.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/utf8.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_run {
namespace {

// With 500 products a page, one run asks for at most 100,000.
constexpr int kProductPageLimit = 200;
constexpr std::size_t kQuotedDetailBytes = 200;

// Milliseconds. The defaults repeat those of PullPagePauses, so change both together.
std::atomic<std::int64_t> g_product_pause_ms{150};
std::atomic<std::int64_t> g_sales_pause_ms{250};

// The loops' diagnostics go to the program's log. They quote cloud text:
// masked before they leave.
void write_page_line(const std::string& line) {
  log::info("app_lib::commands::pull_sync", redact::redact_text(line));
}

// The detail a failed page answer gives: its string "message", else its
// string "error"; a body that is no JSON is quoted whole when short.
std::string failure_detail(const std::string& body) {
  // JSON without either text gives no detail, and neither does a body over 200 bytes that is not
  // JSON, which keeps a whole error page out of the message.
  auto parsed = json::parse(body);
  if (parsed.ok()) {
    const auto& value = parsed.value();
    if (value.is_object()) {
      for (const char* key : {"message", "error"}) {
        const auto it = value.find(key);
        if (it != value.end() && it->is_string()) return " Detalle: " + it->get<std::string>();
      }
    }
    return "";
  }
  return body.size() <= kQuotedDetailBytes ? " (" + body + ")" : "";
}

// A plain page GET: the answer whatever its status, or the transport's text.
cloud::HttpResult get_page(const PageLoopInputs& in, const std::string& url) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = url;
  request.headers = {{"X-Pricing-Mode-Contract", "1"}, {"Authorization", "Bearer " + in.token}};
  // An HTTP error status still counts as an answer here; callers test is_success themselves.
  return in.client.send(request);
}

// An optional sign and digits only, within 64 bits signed.
std::optional<std::int64_t> stored_after_id(const std::string& text) {
  // from_chars takes a minus but no plus, so the sign is removed and only a minus put back. "+42"
  // gives 42 and "-7" gives -7; an empty text, a lone sign, "+-5" or 9223372036854775808 gives
  // nothing.
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::string signed_digits;
  signed_digits.reserve(digits.size() + 1);
  if (negative) signed_digits += '-';
  signed_digits += digits;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

Result<std::int64_t> read_product_cursor(db::Conn& c, const cloud::SyncSession& session) {
  // Comes first, so that a cursor is not read for a session that has since changed.
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const auto stored = TRY(db::query_value<std::string>(c, "No se pudo leer el cursor de productos",
                                                       "SELECT value FROM app_meta WHERE key = 'last_product_sync_id'"));
  // No stored cursor starts the walk at 0, whereas an unreadable one is an error and does not
  // silently restart the whole catalogue.
  if (!stored) return std::int64_t{0};
  const auto after_id = stored_after_id(*stored);
  if (!after_id) return Error{"El cursor de productos guardado es inválido."};
  return *after_id;
}

// The stored sales cursor: the v2 key before the legacy one. A NULL value is
// an error, not an absent cursor.
Result<std::optional<std::string>> read_sales_cursor(db::Conn& c) {
  // The statement is stepped by hand to tell a missing row from a NULL value. The CASE gives the
  // v2 key rank 0, so LIMIT 1 picks it when both exist.
  auto st = TRY(db::query_detail::prepared(
      c, "Cursor local de ventas",
      "SELECT value FROM app_meta WHERE key IN ('last_sales_pull_cursor_v2','last_sales_pull_cursor') "
      "ORDER BY CASE key WHEN 'last_sales_pull_cursor_v2' THEN 0 ELSE 1 END LIMIT 1"));
  auto row = st.step();
  if (!row.ok()) return db::db_error("Cursor local de ventas", row.error());
  if (!*row) return std::optional<std::string>{};
  if (st.is_null(0)) return Error{"Cursor local de ventas: el valor guardado es nulo."};
  return std::optional<std::string>{st.text(0)};
}

// cursor_version 2, then the stored cursor: a JSON object text goes as
// "cursor", anything else (an empty text too) as "since", unchanged.
void append_sales_cursor_query(std::string& url, const std::optional<std::string>& cursor) {
  pull_transport::append_form_pair(url, "cursor_version", "2");
  if (!cursor) return;
  // Only the first character that is not blank decides; the text is not parsed. A value such as
  // {"id":5} goes as "cursor", even with spaces before it, and a plain 5 goes as "since".
  const auto first = cursor->find_first_not_of(" \t\n\r\f\v");
  const bool object = first != std::string::npos && (*cursor)[first] == '{';
  pull_transport::append_form_pair(url, object ? "cursor" : "since", *cursor);
}

// page["_local_stock_revision"] = revision, without a copy of the page: a
// member list grown in place copies every member (its keys are const), and
// a product page's members hold all its products.
void add_stock_revision(json::Json& page, std::int64_t revision) {
  auto& members = page.get_ref<json::Json::object_t&>();
  // Plain assignment is enough when the member exists or there is spare capacity. With 6 members
  // and capacity 6 it would reallocate, so a list with room for 7 is built, the values are moved
  // over and the lists swapped. The page must be an object.
  if (page.contains("_local_stock_revision") || members.size() < members.capacity()) {
    page["_local_stock_revision"] = revision;
    return;
  }
  json::Json::object_t grown;
  grown.reserve(members.size() + 1);
  for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
  grown.emplace_back("_local_stock_revision", revision);
  members.swap(grown);
}

Result<std::int64_t> company_of_catalogue(db::Conn& c) {
  const auto id = TRY(db::query_value<std::int64_t>(c, "No se pudo identificar la empresa del catálogo",
                                                    "SELECT empresa_id FROM auth_session WHERE id = 1"));
  if (!id) return Error{"No se pudo identificar la empresa del catálogo: no hay sesión."};
  return *id;
}

}  // namespace

void set_pull_page_pauses(PullPagePauses pauses) {
  // The two values are stored one after the other, not as a pair. Each loop uses only its own, and
  // a change takes effect at its next pause.
  g_product_pause_ms = pauses.product.count();
  g_sales_pause_ms = pauses.sales.count();
}

PullPagePauses pull_page_pauses() {
  return {std::chrono::milliseconds(g_product_pause_ms.load()), std::chrono::milliseconds(g_sales_pause_ms.load())};
}

Result<ProductPagesOutcome> pull_product_pages(db::Database& db, const PageLoopInputs& in, bool no_warehouse,
                                               const PageLoopSteps& steps) {
  if (no_warehouse) {
    write_page_line("[pull-products] usuario sin bodega asignada: no se toca el catálogo local");
    return ProductPagesOutcome{};
  }
  std::int64_t after_id = 0;
  {
    // The guard lives in its own block, here and below, so that the database is free during
    // requests and pauses.
    auto guard = db.lock();
    after_id = TRY(read_product_cursor(guard.conn(), in.session));
  }
  write_page_line("[pull-products] Resuming after id " + std::to_string(after_id) + " (keyset)");
  ProductPagesOutcome out;
  std::int64_t pages = 0;
  bool has_more = true;
  while (true) {
    // Tested before the page limit, so a walk that ends exactly on page 200 reports nothing
    // pending.
    if (!has_more) return out;
    if (pages >= kProductPageLimit) {
      // With a total of 120,000 and 100,000 applied, 20,000 are pending. At least 1 is reported,
      // since more pages remain even when the total is absent or too low.
      out.pending = std::max<std::int64_t>(out.total - out.applied, 1);
      return out;
    }
    // While the walk is tracked, the page must find the evidence it saved.
    std::optional<std::string> evidence;
    {
      // Saved anew for each page with the cursor about to be asked. When the scope is incomplete,
      // evidence stays empty and the page is applied without it.
      auto guard = db.lock();
      const bool incomplete = TRY(steps.product_scope_incomplete(guard.conn()));
      if (!incomplete) {
        evidence = TRY(steps.save_catalog_evidence(guard.conn(), in.session, after_id, time::now_rfc3339()));
      }
    }
    const std::string url = in.base_url + "/pull/products?schema_version=1&after_id=" + std::to_string(after_id) +
                            "&per_page=500";
    write_page_line("[pull-products] GET after_id=" + std::to_string(after_id));
    std::int64_t revision = 0;
    {
      // Read before the request goes out, so the page carries the stock revision from before the
      // wait. Read afterwards, it would hide a stock change made while the answer was on its way.
      auto guard = db.lock();
      revision = TRY(steps.read_stock_revision(guard.conn()));
    }
    const auto sent = get_page(in, url);
    if (!sent.ok()) {
      return Error{redact::redact_text("Error de conexion al bajar productos (" + url + "): " + sent.failure().text)};
    }
    const auto& response = sent.value();
    if (!response.is_success()) {
      // Repaired only for the log and the error text; a successful body is parsed as received.
      const std::string body = text::repair_utf8(response.body);
      const std::string status = cloud::status_with_reason(response.status);
      write_page_line("[pull-products] HTTP " + status + ": " + std::string(text::first_chars(body, 300)));
      return Error{redact::redact_text("Error HTTP " + status + " al bajar productos (after_id=" +
                                       std::to_string(after_id) + ")" + failure_detail(body))};
    }
    auto parsed = json::parse(response.body);
    if (!parsed.ok()) {
      return Error{redact::redact_text("Productos JSON (after_id=" + std::to_string(after_id) +
                                       "): " + parsed.error().message)};
    }
    json::Json page = std::move(parsed).value();
    // An answer that is no object goes on without a revision, and the apply step decides what to
    // do with it.
    if (page.is_object()) add_stock_revision(page, revision);
    pull_product_page::ProductPageOutcome applied;
    {
      auto guard = db.lock();
      // The session may have changed during the request. Checking it and reading the company under
      // the lock that also covers the apply keeps the page from landing in another company's
      // catalogue.
      TRY(cloud::ensure_sync_session_unchanged(in.session, guard.conn()));
      const std::int64_t empresa_id = TRY(company_of_catalogue(guard.conn()));
      applied = TRY(steps.apply_product_page(guard.conn(), page, empresa_id, after_id, time::now_rfc3339(),
                                             pull_product_page::ProductPageContext{in.session, evidence}));
    }
    after_id = applied.next_after_id;
    // A page without a total keeps the last one given.
    if (applied.total) out.total = *applied.total;
    out.applied += applied.applied;
    has_more = applied.has_more;
    ++pages;
    write_page_line("[pull-products] after_id=" + std::to_string(after_id) + " -> " + std::to_string(applied.applied) +
                    " productos (" + std::to_string(out.applied) + " acumulados, " + std::to_string(out.total) +
                    " total estimado, has_more=" + (has_more ? "true" : "false") + ")");
    if (has_more) time::wait_for(pull_page_pauses().product);
  }
}

Result<std::int64_t> pull_sales_pages(db::Database& db, const PageLoopInputs& in, const PageLoopSteps& steps) {
  std::int64_t sales = 0;
  while (true) {
    // Read again each round, because this loop relies on the stored cursor and keeps none between
    // pages. There is no page limit; the loop ends on a page without has_more or on an error.
    std::optional<std::string> cursor;
    {
      auto guard = db.lock();
      TRY(cloud::ensure_sync_session_unchanged(in.session, guard.conn()));
      cursor = TRY(read_sales_cursor(guard.conn()));
    }
    std::string url = in.base_url + "/pull/sales";
    // Checked before the query is added, so a bad base address gives a clear message and no
    // request.
    if (!cloud::is_absolute_url(url)) {
      return Error{redact::redact_text("URL de ventas inválida: " + url)};
    }
    pull_transport::append_form_pair(url, "schema_version", "1");
    pull_transport::append_form_pair(url, "per_page", "50");
    append_sales_cursor_query(url, cursor);
    const auto sent = get_page(in, url);
    if (!sent.ok()) {
      return Error{redact::redact_text("Error de conexion al bajar ventas (" + url + "): " + sent.failure().text)};
    }
    const auto& response = sent.value();
    if (!response.is_success()) {
      const std::string body = text::repair_utf8(response.body);
      const std::string status = cloud::status_with_reason(response.status);
      write_page_line("[pull] sales HTTP " + status + ": " + std::string(text::first_chars(body, 500)));
      return Error{redact::redact_text("Error HTTP " + status + " al bajar ventas de " + in.base_url +
                                       failure_detail(body))};
    }
    auto parsed = json::parse(response.body);
    if (!parsed.ok()) return Error{redact::redact_text("Sales JSON: " + parsed.error().message)};
    pull_sales_page::SalesPageOutcome applied;
    {
      auto guard = db.lock();
      TRY(cloud::ensure_sync_session_unchanged(in.session, guard.conn()));
      // Gets the same cursor the request was built from, not a fresh read.
      applied = TRY(steps.check_sales_page(guard.conn(), parsed.value(), cursor, time::now_rfc3339()));
      if (applied.has_more) {
        // A page that says more but leaves the cursor where it was would
        // be asked again for ever.
        const auto stored = TRY(read_sales_cursor(guard.conn()));
        // Compared under the same lock as the apply, so the difference is this page's own work.
        // Two absent cursors are equal as well and end the loop.
        if (stored == cursor) return Error{"El cursor de ventas no avanza."};
      }
    }
    sales += applied.applied;
    if (!applied.has_more) return sales;
    time::wait_for(pull_page_pauses().sales);
  }
}

}  // namespace mq::pull_run
