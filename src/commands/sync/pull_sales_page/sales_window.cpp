/*
 * Decides whether a pulled sales page continues from the cursor that was sent, and returns the
 * cursor text to store with the key it belongs under. A page without cursor_version takes the
 * legacy path, where a cursor is a bare timestamp; a v2 cursor is a JSON object read by
 * parse_sales_cursor. The checks keep no state and write nothing: the first that fails returns an
 * Error, and the SalesCursorWrite exists only once they have all passed.
 */
#include <optional>
#include <string>
#include <utility>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/member_read.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_sales_page {
namespace {

constexpr std::size_t kSalesCursorTextLimit = 1024;

// A position in the sales stream: instant first, then remote id.
struct SalesPosition {
  time::TimePoint at;
  std::int64_t id = 0;
};

// Strict order, so a repeated position is not after itself. (10:00, 7) comes after (10:00, 5), and
// (10:01, 1) comes after both.
bool position_after(const SalesPosition& a, const SalesPosition& b) {
  return a.at > b.at || (a.at == b.at && a.id > b.id);
}

bool is_object_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  return first != std::string_view::npos && text[first] == '{';
}

// The previous position of the sent cursor, with its window when it had one.
struct PreviousPosition {
  SalesPosition position;
  std::optional<time::TimePoint> until;
  bool bootstrap = false;
};

Result<SalesCursorWrite> check_legacy_window(const json::Json& page, const std::optional<std::string>& sent,
                                             bool has_more) {
  // A bare timestamp cannot carry the id and window of a v2 cursor, so a legacy page is refused
  // once v2 has been sent.
  if (sent && is_object_text(*sent)) return Error{"El servidor dejó de confirmar el cursor v2 de ventas."};
  const auto& next = json::member_or_null(page, has_more ? "next_cursor" : "server_time");
  if (!next.is_string()) return Error{"Página de ventas sin cursor confirmado."};
  const std::string text = next.get<std::string>();
  const auto next_at = TRY(parse_cursor_time(text));
  if (sent) {
    const auto sent_at = TRY(parse_cursor_time(*sent));
    // An equal instant is refused only while more pages remain, since the same request would then
    // repeat; a last page may stay where it was.
    if (next_at < sent_at || (has_more && next_at == sent_at)) return Error{"El cursor de ventas no avanza."};
  }
  return SalesCursorWrite{kSalesCursorLegacyKey, text};
}

}  // namespace

Result<time::TimePoint> parse_cursor_time(std::string_view text) {
  const auto instant = time::parse_rfc3339(text);
  if (!instant) return Error{"Fecha del cursor de ventas inválida."};
  return *instant;
}

// Accepts two shapes. An open window has until set, after_id above 0 and after_time before until;
// a final checkpoint has a null until, after_id 0 and bootstrap false.
Result<Cursor> parse_sales_cursor(std::string_view text, std::int64_t empresa_id) {
  if (text.size() > kSalesCursorTextLimit) return Error{"Cursor de ventas demasiado largo."};
  const auto parsed = json::parse(text);
  if (!parsed.ok()) return Error{"Cursor de ventas inválido."};
  // The key itself must be present, so a cursor that lost its until is not taken for a final
  // checkpoint.
  if (!parsed.value().is_object() || !parsed.value().contains("until")) return Error{"Cursor de ventas incompleto."};
  const auto decoded = json::decode<Cursor>(parsed.value());
  if (!decoded.ok()) return Error{"Cursor de ventas inválido."};
  const Cursor& cursor = decoded.value();
  if (cursor.after_id < 0 || cursor.empresa_id != empresa_id || cursor.v != 2) {
    return Error{"Cursor de ventas incompatible o de otra empresa."};
  }
  const auto after = TRY(parse_cursor_time(cursor.after_time));
  if (!cursor.until) {
    if (cursor.after_id != 0 || cursor.bootstrap) return Error{"Checkpoint final de ventas inválido."};
    return cursor;
  }
  if (cursor.after_id == 0) return Error{"Posición de ventas fuera de ventana."};
  const auto until = TRY(parse_cursor_time(*cursor.until));
  if (!(after < until)) return Error{"Posición de ventas fuera de ventana."};
  return cursor;
}

Result<SalesCursorWrite> check_sales_window(const json::Json& page, const std::optional<std::string>& sent_cursor,
                                            std::int64_t empresa_id, bool has_more) {
  if (!page.is_object() || !page.contains("cursor_version")) return check_legacy_window(page, sent_cursor, has_more);
  if (json::exact_int64(json::member_or_null(page, "cursor_version")) != std::optional<std::int64_t>{2}) {
    return Error{"Versión del cursor de ventas no soportada."};
  }
  const auto& next_text = json::member_or_null(page, "next_cursor");
  if (!next_text.is_string()) return Error{"Página v2 sin cursor."};
  const std::string text = next_text.get<std::string>();
  const Cursor next = TRY(parse_sales_cursor(text, empresa_id));
  if (next.until.has_value() != has_more) return Error{"Cursor de ventas no coincide con has_more."};
  const SalesPosition next_position{TRY(parse_cursor_time(next.after_time)), next.after_id};

  std::optional<PreviousPosition> previous;
  if (sent_cursor && is_object_text(*sent_cursor)) {
    const Cursor prev = TRY(parse_sales_cursor(*sent_cursor, empresa_id));
    std::optional<time::TimePoint> prev_until;
    if (prev.until) prev_until = TRY(parse_cursor_time(*prev.until));
    previous = PreviousPosition{{TRY(parse_cursor_time(prev.after_time)), prev.after_id}, prev_until, prev.bootstrap};
  } else if (sent_cursor) {
    // Sale ids start at 1, so id 0 lets sales at exactly the sent instant still count as after it.
    previous = PreviousPosition{{TRY(parse_cursor_time(*sent_cursor)), 0}, std::nullopt, false};
  }

  const time::TimePoint window_end = next.until ? TRY(parse_cursor_time(*next.until)) : next_position.at;
  if (previous) {
    const auto& prev = previous->position;
    // The id is compared only while pages remain, because a final checkpoint carries id 0. A
    // checkpoint at (10:00, 0) may thus be followed by an empty last page at (10:00, 0).
    if (next_position.at < prev.at || (has_more && next_position.at == prev.at && next_position.id <= prev.id)) {
      return Error{"Posición v2 de ventas no avanza."};
    }
    // A window keeps its end across its pages, and the final checkpoint must land on that end. The
    // bootstrap flag is compared only while pages remain, as parse_sales_cursor requires it false
    // on the final one.
    if (previous->until) {
      if (window_end != *previous->until || (has_more && next.bootstrap != previous->bootstrap)) {
        return Error{"La página cambió la ventana de ventas."};
      }
    } else if (next.bootstrap) {
      return Error{"El servidor reinició indebidamente el bootstrap de ventas."};
    }
  }

  const auto& server_time = json::member_or_null(page, "server_time");
  if (!server_time.is_string()) return Error{"Página v2 sin hora del servidor."};
  // A window ending after the server's own clock could still gain sales once the checkpoint had
  // moved past them.
  if (TRY(parse_cursor_time(server_time.get<std::string>())) < window_end) {
    return Error{"La ventana de ventas excede la hora del servidor."};
  }
  const auto& sales = json::member_or_null(page, "sales");
  if (!sales.is_array()) return Error{"Página sin ventas válidas."};
  std::optional<SalesPosition> running;
  if (previous) running = previous->position;
  for (const auto& sale : sales) {
    const auto& updated_at = json::member_or_null(sale, "updated_at");
    if (!updated_at.is_string()) return Error{"Venta v2 sin updated_at."};
    const auto at = TRY(parse_cursor_time(updated_at.get<std::string>()));
    const auto id = json::exact_int64(json::member_or_null(sale, "remote_id"));
    if (!id || *id < 1) return Error{"Venta v2 sin ID válido."};
    const SalesPosition here{at, *id};
    // The window end is exclusive. With an end of 10:00, a sale at 10:00 is refused here and
    // belongs to the next window, which starts at (10:00, 0).
    if (!(at < window_end) || (running && !position_after(here, *running))) {
      return Error{"Venta fuera de ventana o página v2 desordenada."};
    }
    running = here;
  }
  if (has_more) {
    // The empty test comes first because running has no value when there is neither a previous
    // cursor nor a sale. A cursor beyond the last sale received would skip the sales in between.
    if (sales.empty() || running->at != next_position.at || running->id != next_position.id) {
      return Error{"El cursor v2 no corresponde a la última venta recibida."};
    }
  }
  return SalesCursorWrite{kSalesCursorV2Key, text};
}

}  // namespace mq::pull_sales_page
