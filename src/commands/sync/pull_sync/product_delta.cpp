/*
 * Validates one page of the product delta in a cloud answer, together with the cursors that link
 * it to the pages before and after. parse_pull_cursor is the gate for both the stored cursor and
 * the one just received. read_pending_product_pull loads the checkpoint from app_meta, and
 * check_product_delta holds the answer against it, or against the requested start when there is
 * none. The outcome is a CheckedProductDelta whose next field is set only while pages remain.
 * Nothing is written to the database here, so a refused page leaves the stored checkpoint as it
 * was.
 */
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/product_page_check.hpp"

namespace mq::pull_sync {
namespace {

constexpr std::size_t kDeltaCursorTextLimit = 1024;
// Counts the created, updated and deleted ids of a page together, not each list on its own.
constexpr std::size_t kDeltaPageIdLimit = 500;
constexpr const char* kDeltaWindowChanged = "La página cambió la ventana solicitada.";
constexpr const char* kDeltaWindowIncoherent = "Fechas de ventana de productos incoherentes.";

bool is_delta_scope_hex(std::string_view scope) {
  return scope.size() == 64 &&
         std::all_of(scope.begin(), scope.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; });
}

// A comparison whose failure to read counts as a difference.
bool same_delta_instant(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  const auto same = same_window_instant(a, b);
  return same.ok() && same.value();
}

// Everything but text becomes an absent bound, so a caller that must tell null from a wrong type
// has to check the type first.
std::optional<std::string> delta_text_or_absent(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace

// after_id must be positive because a cursor names the last id already delivered; the first page
// is asked for without a cursor. The size test comes first, so an oversized text is never parsed.
Result<Cursor> parse_pull_cursor(std::string_view text, std::int64_t empresa_id) {
  if (text.size() > kDeltaCursorTextLimit) return Error{"Cursor de productos demasiado largo."};
  const auto parsed = json::parse(text);
  if (!parsed.ok()) return Error{"Cursor de productos inválido."};
  // The key must be present even when its value is null: a null start is an open window, a missing
  // key is an incomplete cursor.
  if (!parsed.value().is_object() || !parsed.value().contains("from")) {
    return Error{"Cursor de productos incompleto."};
  }
  const auto decoded = json::decode<Cursor>(parsed.value());
  if (!decoded.ok()) return Error{"Cursor de productos inválido."};
  const Cursor& cursor = decoded.value();
  if (cursor.v != 2 || cursor.kind != "product-delta" || cursor.empresa_id != empresa_id || cursor.after_id <= 0 ||
      !is_delta_scope_hex(cursor.scope)) {
    return Error{"Cursor de productos incompatible o de otra empresa."};
  }
  const auto until = TRY(parse_window_instant(cursor.until));
  if (cursor.from) {
    const auto from = TRY(parse_window_instant(*cursor.from));
    if (until < from) return Error{"Ventana de productos invertida."};
  }
  return cursor;
}

Result<time::TimePoint> parse_window_instant(std::string_view text) {
  const auto instant = time::parse_rfc3339(text);
  if (!instant) return Error{"Fecha inválida en la ventana de productos."};
  return *instant;
}

// Compares moments, not spelling: 10:00:00Z and 05:00:00-05:00 on one day are equal. Two absent
// bounds are equal, and a single absent one differs without the other being parsed. An unreadable
// date is an error here, not a false.
Result<bool> same_window_instant(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  const auto left = TRY(parse_window_instant(*a));
  const auto right = TRY(parse_window_instant(*b));
  return left == right;
}

bool window_bounds_differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return !same_delta_instant(a, b);
}

// A checkpoint of another context is an error here, whereas read_pending_product_pull treats it as
// no checkpoint.
Result<Cursor> resume_pending_cursor(std::string_view context, std::int64_t empresa_id, const Pending& pending) {
  if (pending.context != context) return Error{"Cambió el contexto de continuación."};
  return parse_pull_cursor(pending.cursor, empresa_id);
}

Result<std::optional<Pending>> read_pending_product_pull(db::Conn& c, std::string_view context,
                                                         std::int64_t empresa_id) {
  const auto stored =
      TRY(db::query_value<std::string>(c, "Error leyendo la descarga de productos pendiente",
                                       "SELECT value FROM app_meta WHERE key=?1", std::string(kPendingProductPullKey)));
  if (!stored) return std::optional<Pending>{};
  auto pending = json::decode_text<Pending>(*stored);
  if (!pending.ok()) return Error{"Checkpoint local de productos inválido."};
  // A checkpoint of another session, company or address is not ours to read.
  if (pending.value().context != context) return std::optional<Pending>{};
  // Parsed only for its checks; the checkpoint is returned with the cursor still as text. A bad
  // cursor under the current context is reported, not dropped.
  TRY(parse_pull_cursor(pending.value().cursor, empresa_id));
  return std::optional<Pending>{std::move(pending).value()};
}

Result<std::optional<CheckedProductDelta>> check_product_delta(const json::Json& answer,
                                                               const std::optional<Pending>& pending,
                                                               const std::optional<std::string>& since,
                                                               std::int64_t empresa_id, std::string_view context) {
  const json::Json& page = pulled_member(answer, "product_page");
  if (!answer.is_object() || !answer.contains("product_page")) {
    if (pending) return Error{"La nube dejó de confirmar la continuación de productos."};
    return std::optional<CheckedProductDelta>{};
  }
  const json::Json& version = pulled_member(page, "version");
  const json::Json& authoritative = pulled_member(page, "authoritative");
  if (pulled_integer(version) != 2 || !authoritative.is_boolean() || !authoritative.get<bool>()) {
    return Error{"El catálogo no confirma una página autoritativa v2; se conserva el cursor."};
  }
  const json::Json& has_more_value = pulled_member(page, "has_more");
  if (!has_more_value.is_boolean()) return Error{"Página de productos sin has_more."};
  const bool has_more = has_more_value.get<bool>();
  if (!page.contains("next_cursor")) return Error{"Página de productos sin next_cursor."};
  const json::Json& next_cursor = page.at("next_cursor");

  const json::Json& window = pulled_member(answer, "sync_window");
  if (!window.is_object() || pulled_text(pulled_member(window, "products_mode")) != "incremental" || !window.contains("from")) {
    return Error{"La ventana no confirma el delta solicitado."};
  }
  const json::Json& from_value = window.at("from");
  // Other types are refused here because delta_text_or_absent would turn them into an open start,
  // the same as null.
  if (!from_value.is_null() && !from_value.is_string()) return Error{"Inicio de ventana inválido."};
  const json::Json& until_value = pulled_member(window, "until");
  if (!until_value.is_string()) return Error{"Ventana sin fin."};
  const std::string until = until_value.get<std::string>();
  const std::optional<std::string> from = delta_text_or_absent(from_value);
  const auto until_instant = TRY(parse_window_instant(until));
  if (from && TRY(parse_window_instant(*from)) > until_instant) return Error{kDeltaWindowIncoherent};
  if (!same_delta_instant(delta_text_or_absent(pulled_member(answer, "server_time")), until)) {
    return Error{kDeltaWindowIncoherent};
  }

  std::optional<Cursor> previous;
  if (pending) {
    if (pending->context != context) return Error{"Cambió el contexto de continuación."};
    previous = TRY(parse_pull_cursor(pending->cursor, empresa_id));
  }
  // A continuation must repeat the window of its cursor, and since is then ignored. On a first
  // page only the start can be compared, as there is no earlier end to hold until against.
  const std::optional<std::string>& asked_from = previous ? previous->from : since;
  if (!same_delta_instant(from, asked_from)) return Error{kDeltaWindowChanged};
  if (previous && !same_delta_instant(until, previous->until)) return Error{kDeltaWindowChanged};

  const std::int64_t lower_bound = previous ? previous->after_id : 0;
  std::unordered_set<std::int64_t> ids;
  std::int64_t highest = 0;
  const json::Json& products = pulled_member(pulled_member(answer, "changes"), "products");
  for (const char* name : {"created", "updated", "deleted"}) {
    const json::Json& list = pulled_member(products, name);
    if (!list.is_array()) return Error{"Delta de productos incompleto."};
    const bool bare_ids = std::string_view(name) == "deleted";
    // Each list starts again from the cursor: order is checked within a list, and the shared set
    // catches an id present in two. With after_id 40, created 41 and 45, updated 42 and deleted 44
    // pass, and highest is 45. A 45 in updated as well would be refused as repeated, and a 40 in
    // any list as not advancing.
    std::int64_t last = lower_bound;
    for (const auto& entry : list) {
      if (!bare_ids) TRY(sync_outbox::validate_product_page(entry));
      const auto id = pulled_integer(bare_ids ? entry : pulled_member(entry, "id"));
      if (!id || *id <= last) return Error{"IDs de productos no avanzan en orden."};
      last = *id;
      if (!ids.insert(*id).second) return Error{"Producto repetido en el delta."};
      highest = std::max(highest, *id);
    }
  }
  if (ids.size() > kDeltaPageIdLimit) return Error{"Tamaño de página de productos inválido."};

  CheckedProductDelta checked;
  checked.context = std::string(context);
  checked.until = until;
  checked.from = from;
  checked.empresa_id = empresa_id;
  if (pending) checked.previous = pending->cursor;
  if (!has_more) {
    if (!next_cursor.is_null()) return Error{"Página terminal con continuación contradictoria."};
    return std::optional<CheckedProductDelta>{std::move(checked)};
  }
  // A page that promises more must hold at least one id, otherwise the cursor could not move
  // forward.
  if (ids.empty()) return Error{"Tamaño de página de productos inválido."};
  if (!next_cursor.is_string()) return Error{"Falta continuación de productos."};
  const std::string next_text = next_cursor.get<std::string>();
  const Cursor next = TRY(parse_pull_cursor(next_text, empresa_id));
  // The next cursor must keep the window and stop exactly at the highest id received: a higher one
  // would skip products, a lower one would repeat them. The scope has nothing to match on a first
  // page, so it is compared only from the second on.
  if (!same_delta_instant(next.from, from) || !same_delta_instant(next.until, until) ||
      next.after_id != highest || (previous && next.scope != previous->scope)) {
    return Error{"El cursor no corresponde a los productos recibidos."};
  }
  checked.next = Pending{std::string(context), next_text};
  return std::optional<CheckedProductDelta>{std::move(checked)};
}

}  // namespace mq::pull_sync
