// What follows an order's lines after they change: its VAT by rate in the
// calculation snapshot, and the `order.updated` event for an order the
// cloud already knows. Both run inside the caller's transaction.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "cloud/device_id.hpp"
#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"
#include "core/money/whole_percent.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::restaurant {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kOrderUpdated = "order.updated";

// The lines' sums per VAT rate; a line without a rate counts at 0 %.
struct RateSumColumns {
  // The query groups by this value as stored, so rates that differ only in decimals arrive as
  // separate rows and may meet again in one bucket.
  double tax_percent = 0;
  // Sum of `sale_details.total`, which holds a line's net amount; the VAT is only in `tax_cents`,
  // so the two never overlap.
  std::int64_t total_cents = 0;
  std::int64_t tax_cents = 0;
};
constexpr auto json_record(const RateSumColumns*) { return json::record_of<RateSumColumns>("RateSumColumns"); }

// A line as the cloud's order event carries it.
struct EventLineColumns {
  std::int64_t product_id = 0;
  double quantity = 0;
  double unit_price = 0;
  std::optional<std::string> nota_res;
  std::optional<std::string> combo_selections_json;
};
constexpr auto json_record(const EventLineColumns*) { return json::record_of<EventLineColumns>("EventLineColumns"); }

}  // namespace

namespace {

// Cents added up to the 64-bit limits, never past them.
void add_cents(std::int64_t& sum, money::Money amount) {
  // The builtin leaves the wrapped result in `sum` when it overflows, so the clamp has to
  // overwrite it. An addition can only overflow towards the sign of `amount`: with `sum` 3 below
  // the maximum and an amount of 5, the result is the maximum.
  if (__builtin_add_overflow(sum, amount.cents, &sum)) {
    sum = amount.cents < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
}

}  // namespace

// A 15 % group of 1000 cents net and 150 cents VAT adds 1000 to `subtotal15` and 150 to `iva15`.
// The default case takes 0 % and any rate without a bucket of its own. It keeps the net only, so
// VAT passed with such a rate shows up nowhere but in the caller's total.
void AccountingBuckets::add(double tax_percent, money::Money net, money::Money tax) {
  switch (money::whole_percent(tax_percent)) {
    case 5: add_cents(subtotal5, net); add_cents(iva5, tax); break;
    case 8: add_cents(subtotal8, net); add_cents(iva8, tax); break;
    case 15: add_cents(subtotal15, net); add_cents(iva15, tax); break;
    default: add_cents(subtotal0, net); break;
  }
}

// `totalIva` comes from the caller and is not added up from `iva5`, `iva8` and `iva15`, because it
// also counts VAT of rates that have no bucket.
json::Json AccountingBuckets::to_json(money::Money total_iva) const {
  using money::from_cents;
  json::Json buckets = json::Json::object();
  buckets["iva15"] = from_cents(iva15);
  buckets["iva5"] = from_cents(iva5);
  buckets["iva8"] = from_cents(iva8);
  buckets["subtotal0"] = from_cents(subtotal0);
  buckets["subtotal15"] = from_cents(subtotal15);
  buckets["subtotal5"] = from_cents(subtotal5);
  buckets["subtotal8"] = from_cents(subtotal8);
  buckets["totalIva"] = total_iva.amount();
  return buckets;
}

// Reads the lines from the table, so it must run after they are written. Each line is turned into
// cents before SUM, which keeps the addition in whole numbers. An order without lines gets buckets
// of zero.
Result<void> refresh_order_accounting_buckets(db::Conn& c, std::string_view sale_local_id) {
  AccountingBuckets buckets;
  money::Money total_iva;
  constexpr std::string_view kTotalsContext = "Error leyendo los totales de la orden";
  auto st = c.prepare("SELECT tax_percent, SUM(money_cents(total)) AS total_cents,"
                      " SUM(money_cents(tax_net)) AS tax_cents FROM sale_details"
                      " WHERE sale_local_id=?1 GROUP BY tax_percent");
  if (!st.ok()) return db::db_error(kTotalsContext, st.error());
  st->bind(1, sale_local_id);
  const auto sums = db::read_remaining_records<RateSumColumns, db::ColumnKinds::Converted>(*st);
  if (!sums.ok()) return db::db_error(kTotalsContext, sums.error());
  for (const auto& r : *sums) {
    const money::Money tax = money::money_of_cents(r.tax_cents);
    buckets.add(r.tax_percent, money::money_of_cents(r.total_cents), tax);
    add_cents(total_iva.cents, tax);
  }
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo el resumen contable de la orden", "SELECT calculation_snapshot_json FROM sales WHERE local_id=?1",
      sale_local_id));
  // A sale without a stored snapshot value stops the caller's change; only a value that is present
  // but unusable is replaced below.
  if (!stored) return Error{"Invalid column type Null at index: 0, name: calculation_snapshot_json"};
  auto parsed = json::parse(*stored);
  // Text that does not parse, or parses to something other than an object, gives way to an empty
  // object. A good snapshot keeps its other keys, and only `accountingBuckets` is overwritten.
  json::Json snapshot = parsed.ok() && parsed->is_object() ? std::move(*parsed) : json::Json::object();
  snapshot["accountingBuckets"] = buckets.to_json(total_iva);
  TRY(db::execute(c, "Error guardando el resumen contable de la orden",
                  "UPDATE sales SET calculation_snapshot_json=?1 WHERE local_id=?2",
                  json::write_value(snapshot), sale_local_id));
  return {};
}

// Sends the whole order as it now stands, not the difference, so it has to run after the last line
// is written. Finding nothing to send is a success, while any read or write error is returned and
// must stop the caller's commit.
Result<void> enqueue_order_updated_event(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                                         std::int64_t empresa_id, std::string_view now) {
  const auto remote = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden",
                                                        "SELECT remote_id FROM sales WHERE local_id = ?1",
                                                        sale_local_id));
  if (!remote) return {};
  const auto sync = TRY(db::query_value<std::string>(c, "Error leyendo la sincronización de órdenes",
                                                     "SELECT value FROM app_meta WHERE key = ?1",
                                                     std::string("cloud_supports_order_sync")));
  // A missing key compares unequal too, so the event is written only when the stored value is
  // exactly "1".
  if (sync != std::optional<std::string>("1")) return {};

  json::Json items = json::Json::array();
  {
    // Without ORDER BY, SQLite may return the dishes in any order. The enclosing block ends the
    // statement before the next reads and the outbox write.
    auto st = c.prepare("SELECT product_id, quantity, unit_price, nota_res, combo_selections_json FROM sale_details"
                        " WHERE sale_local_id = ?1 ORDER BY rowid");
    if (!st.ok()) return db::db_error("Error leyendo los platos de la orden", st.error());
    st->bind(1, sale_local_id);
    const auto columns = db::RecordColumns<EventLineColumns, db::ColumnKinds::Converted>::of(*st);
    if (!columns.ok()) return db::db_error("Error leyendo los platos de la orden", columns.error());
    while (true) {
      const auto row = st->step();
      if (!row.ok()) return db::db_error("Error leyendo los platos de la orden", row.error());
      if (!*row) break;
      const auto line = columns->read(*st);
      if (!line.ok()) return db::db_error("Error leyendo los platos de la orden", line.error());
      // Selections that cannot be parsed fail the whole change, so no event goes out with a dish
      // stripped of its choices.
      const auto choices = combos::parse_combo_selections(line->combo_selections_json);
      if (!choices.ok()) return db::db_error("Error leyendo selecciones de combo", choices.error());
      json::Json item = json::Json::object();
      item["notes"] = line->nota_res ? json::Json(*line->nota_res) : json::Json(nullptr);
      item["price"] = line->unit_price;
      item["product_id"] = line->product_id;
      item["quantity"] = line->quantity;
      // A line without choices leaves `variantSelections` out altogether, whereas a missing note
      // is sent as an explicit null.
      if (*choices) {
        json::Json selections = json::Json::array();
        for (json::Json& s : combos::combo_selections_to_json(**choices)) selections.push_back(std::move(s));
        item["variantSelections"] = std::move(selections);
      }
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) return {};

  std::optional<std::string> notes;
  bool multiple_accounts = false;
  {
    constexpr std::string_view kContext = "Error leyendo la orden";
    auto st = c.prepare("SELECT notes, COALESCE(is_multiple_account, 0) FROM sales WHERE local_id = ?1");
    if (!st.ok()) return db::db_error(kContext, st.error());
    st->bind(1, sale_local_id);
    const auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (*row) {
      notes = st->opt_text(0);
      multiple_accounts = st->int64(1) != 0;
    }
  }

  const auto device = cloud::current_device_id(c);
  if (!device.ok()) return db::db_error("Error encolando edicion de la orden", device.error());
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(ctx, c));
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", *device}};
  // This key and `statut` below are present only for an order with several accounts; for the
  // others both are absent rather than false or null.
  if (multiple_accounts) payload["is_multiple_account"] = true;
  payload["items"] = std::move(items);
  payload["notes"] = notes ? json::Json(*notes) : json::Json(nullptr);
  payload["remote_id"] = *remote;
  payload["sale_local_id"] = std::string(sale_local_id);
  if (multiple_accounts) payload["statut"] = "pendiente";

  // Every edit is an entity of its own in the outbox.
  const std::string entity = sync_outbox::new_local_id();
  // Since `local_entity_id` is new for each event, the order can be recognised only by `remote_id`
  // and `sale_local_id` inside the payload.
  const auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kOrderUpdated, .local_entity_id = entity,
                               .occurred_at = now, .event_id = {}, .device_id = *device},
      payload);
  if (!stored.ok()) return db::db_error("Error encolando edicion de la orden", stored.error());
  return {};
}

}  // namespace mq::restaurant
