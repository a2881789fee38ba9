// The sales-channel configuration store in app_meta.
#include <limits>
#include <string>

#include "commands/company/sales_channels/operations.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::sales_channels {
namespace {

constexpr std::string_view kChannelsKey = "sales_channels";
constexpr std::string_view kFreezePrefix = "sales_channel_freeze:";

// A JSON integer within the signed 64-bit range; anything else is none.
std::optional<std::int64_t> channel_integer(const json::Json& value) {
  // Unsigned numbers are handled first so that one past the signed maximum gives none instead of
  // wrapping to a negative: 9223372036854775807 is kept, 9223372036854775808 is not.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// For revisions, a missing or non-integer member counts as 0, the oldest possible for non-negative
// numbering.
std::int64_t channel_integer_or_zero(const json::Json& object, std::string_view key) {
  return channel_member_integer(object, key).value_or(0);
}

// For an integer id this gives the same key as the JSON text used when a change is frozen: 12 ends
// in ":12" both ways. The two must stay in step, or frozen copies are no longer found.
std::string freeze_key(std::int64_t warehouse_id) {
  return std::string(kFreezePrefix) + std::to_string(warehouse_id);
}

// The stored text of a key: none for no row; the engine's error otherwise.
Result<std::optional<std::string>> read_channel_meta(db::Conn& c, std::string_view key) {
  return db::query_value<std::string>(
      c, "Error leyendo la configuración de canales", "SELECT value FROM app_meta WHERE key=?1", key);
}

// No row, text that does not parse and JSON that is not an object all come out as none, without an
// error.
std::optional<json::Json> parse_object(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// A warehouse entry without a pending change takes back its frozen one while
// its revision has not passed the change's expected revision. A frozen copy
// that is not JSON is no change.
Result<void> restore_frozen_change(db::Conn& c, std::int64_t empresa_id, json::Json& entry) {
  const auto pending = entry.find("pending");
  // A pending change already in the entry wins over the frozen copy.
  if (pending != entry.end() && pending->is_object()) return success();
  const std::int64_t warehouse_id = channel_integer_or_zero(entry, "warehouse_id");
  const auto stored = TRY(read_channel_meta(c, freeze_key(warehouse_id)));
  if (!stored) return success();
  auto freeze = json::parse(*stored);
  if (!freeze.ok()) return success();
  const auto owner = channel_member_integer(*freeze, "_empresa_id");
  // A frozen copy must name its company; one without an owner is ignored.
  if (!owner || *owner != empresa_id) return success();
  // With expected_revision 4, an entry at revision 4 gets the change back and one at 5 does not.
  // The save uses the opposite test to delete the copy, so the two conditions must change
  // together.
  if (channel_integer_or_zero(entry, "revision") <= channel_integer_or_zero(*freeze, "expected_revision")) {
    entry["pending"] = std::move(freeze).value();
  }
  return success();
}

}  // namespace

std::optional<std::int64_t> channel_member_integer(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return channel_integer(*it);
}

// The pending changes are put back only in the returned record; app_meta keeps the configuration
// and the frozen copies separately.
Result<std::optional<json::Json>> load_sales_channels_config(const RequestCtx& ctx, db::Conn& c) {
  const auto stored = TRY(read_channel_meta(c, kChannelsKey));
  auto record = parse_object(stored);
  if (!record) return std::optional<json::Json>{};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A record without an integer owner is accepted as this company's; only a different owner hides
  // it.
  if (const auto owner = channel_member_integer(*record, "_empresa_id"); owner && *owner != empresa_id) {
    return std::optional<json::Json>{};
  }
  auto warehouses = record->find("warehouses");
  if (warehouses == record->end()) {
    (*record)["warehouses"] = nullptr;
  } else if (warehouses->is_array()) {
    for (auto& entry : *warehouses) {
      // Changes the entry in place through the reference, so the restored change is part of the
      // record returned below.
      if (entry.is_object()) TRY(restore_frozen_change(c, empresa_id, entry));
    }
  }
  const auto device = TRY(read_channel_meta(c, "device_id"));
  (*record)["local_device_id"] = device ? json::Json(*device) : json::Json(nullptr);
  return record;
}

// Works in three steps: compare with the stored record, write the new one, then go through its
// warehouses to freeze or retire their changes. The comparison has to come before the write, which
// replaces the row it reads.
Result<void> save_sales_channels_config(const RequestCtx& ctx, db::Conn& c, const json::Json& record,
                                        std::string_view updated_at) {
  if (!record.is_object()) return Error{"Configuración de canales inválida."};
  // Read first: the stored record below is compared only once the company is known.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Another company's record or an unreadable one loads as none, so it is overwritten without the
  // revision and mode checks.
  if (const auto stored = TRY(load_sales_channels_config(ctx, c))) {
    // An older record is dropped quietly and its caller sees success: with 7 stored, 6 writes
    // nothing, while 7 is written again and its changes frozen afresh.
    if (channel_integer_or_zero(record, "revision") < channel_integer_or_zero(*stored, "revision")) {
      return success();
    }
    const auto stored_mode = stored->find("mode");
    const auto new_mode = record.find("mode");
    const bool stored_per_warehouse = stored_mode != stored->end() && *stored_mode == "warehouse";
    const bool new_per_warehouse = new_mode != record.end() && *new_mode == "warehouse";
    // The mode can go to "warehouse" but not back; a new record with no mode is refused as well.
    if (stored_per_warehouse && !new_per_warehouse) return Error{"La empresa conserva sus canales por almacén."};
  }
  json::Json copy = record;
  // Overwrites any owner the record carried, so the stored row always names the request's company.
  copy["_empresa_id"] = empresa_id;
  TRY(db::execute(
      c, "Error guardando la configuración de canales",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('sales_channels',?1,?2)",
      json::write_value(copy), updated_at));

  const auto warehouses = record.find("warehouses");
  if (warehouses == record.end() || !warehouses->is_array()) return success();
  for (const auto& entry : *warehouses) {
    if (!entry.is_object()) continue;
    const auto pending = entry.find("pending");
    if (pending != entry.end() && pending->is_object()) {
      // The id as JSON text: a text id keeps its quotes, as stored before.
      const auto id = entry.find("warehouse_id");
      const std::string key =
          std::string(kFreezePrefix) + (id == entry.end() ? std::string("null") : json::write_value(*id));
      json::Json frozen = *pending;
      // The owner is stamped on the frozen copy too, since restore_frozen_change ignores one
      // without it.
      frozen["_empresa_id"] = empresa_id;
      TRY(db::execute(
          c, "Error guardando la configuración de canales",
          "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", key,
          json::write_value(frozen), updated_at));
      // A warehouse with a pending change has just had its copy replaced, so the retirement below
      // must not touch it.
      continue;
    }
    const auto warehouse_id = channel_member_integer(entry, "warehouse_id");
    if (!warehouse_id) continue;
    const std::string key = freeze_key(*warehouse_id);
    const auto stored = TRY(read_channel_meta(c, key));
    if (!stored) continue;
    auto freeze = json::parse(*stored);
    // A copy that does not parse stays in app_meta, and the load ignores it too.
    if (!freeze.ok()) continue;
    const auto expected = channel_member_integer(*freeze, "expected_revision");
    // Deleted only once the revision is past the expected one: with 4 expected, 4 keeps the copy
    // and 5 removes it. A copy without an integer expected_revision is kept.
    if (expected && channel_integer_or_zero(entry, "revision") > *expected) {
      TRY(delete_app_meta_key(c, key));
    }
  }
  return success();
}

std::string_view identification_label(std::string_view identification) {
  const std::string_view trimmed = text::trim_unicode_space(identification);
  // Counts bytes, so ten characters with an accented one among them already fail here;
  // "0912345678" passes and goes on to the digit check.
  if (trimmed.size() != 10) return "RUC";
  for (char ch : trimmed) {
    if (ch < '0' || ch > '9') return "RUC";
  }
  return "C.I.";
}

}  // namespace mq::sales_channels
