/*
 * Decides whether a pulled sale is one this desktop created, and links the two when that is
 * proven. link_pulled_sale_to_origin compares the sale's "sync_origin" with the local creation
 * event, checks for rows or mappings that could also claim the cloud id, and only then writes the
 * id and the mapping. Steps hand on a PulledSaleOutcome: Held and Failed end the link at once,
 * while Ready carries a value to the next step. may_be_unsettled_own_sale covers the sales without
 * an origin, comparing them with local sales whose push has no settled answer. The writes rely on
 * the caller's transaction, which has to be rolled back on Held or Failed.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "cloud/device_id.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/schema_queries.hpp"
#include "sync_outbox/outbox_batch.hpp"
#include "sync_outbox/outbox_queries.hpp"
#include "sync_outbox/outbox_transport.hpp"

namespace mq::pull_sync {
namespace {

// Counted in bytes, since it is compared with std::string::size(): a text of 128 bytes passes and
// one of 129 is held.
constexpr std::size_t kOriginTextLimit = 128;

template <class T>
PulledSaleOutcome<T> origin_held(std::string message) {
  // The value is only a default here, so callers have to look at kind before reading it.
  return {PulledSaleKind::Held, std::move(message), T{}};
}
template <class T>
PulledSaleOutcome<T> origin_failed(std::string_view prefix, const Error& error) {
  return {PulledSaleKind::Failed, std::string(prefix) + error.message, T{}};
}
template <class T>
PulledSaleOutcome<T> origin_ready(T value) {
  return {PulledSaleKind::Ready, {}, value};
}
PulledSaleOutcome<LocalSaleState> origin_ambiguous(std::string message) {
  // Ambiguous travels as Ready, not Held: it is a state the caller can act on, with the message
  // saying which rows clash, and it does not ask for a rollback.
  return {PulledSaleKind::Ready, std::move(message), LocalSaleState::Ambiguous};
}

// The cast matters: isxdigit is undefined for a negative char, which a byte of non-ASCII text can
// be.
bool is_origin_hex(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }

// The lower-case hyphenated form of a UUID in any of its usual spellings
// (hyphenated, 32 digits, braced, URN); none for any other text.
std::optional<std::string> lower_uuid_form(std::string_view text) {
  // Wrappers come off first, so that what remains has either 36 characters with hyphens or 32
  // without; any other length is refused below.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  constexpr std::string_view kUrn = "urn:uuid:";
  // Strictly longer than the prefix, so the head is a full nine characters and something is left
  // after removing it.
  if (text.size() > kUrn.size()) {
    std::string head(text.substr(0, kUrn.size()));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (head == kUrn) text.remove_prefix(kUrn.size());
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      // Hyphens are demanded at exactly the 8-4-4-4-12 places and hex digits everywhere else, so a
      // text of 36 characters with a misplaced hyphen gives none.
      if (hyphen_place ? text[i] != '-' : !is_origin_hex(text[i])) return std::nullopt;
      if (!hyphen_place) digits.push_back(text[i]);
    }
  } else if (text.size() == 32 && std::all_of(text.begin(), text.end(), is_origin_hex)) {
    digits = std::string(text);
  } else {
    return std::nullopt;
  }
  std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // Puts the 32 digits back together with hyphens after digits 8, 12, 16 and 20, whichever
  // spelling they came in.
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

// Peers send the stored id, its wire form or the lower-case form of a UUID.
bool same_origin_entity(const std::string& origin, const std::string& stored) {
  // Plain equality comes first, so ids that are not UUIDs can still match. The stored id is the
  // side that gets converted; the origin is compared as it came.
  if (origin == stored || origin == sync_outbox::canonical_uuid_text(stored)) return true;
  const auto lower = lower_uuid_form(stored);
  return lower && origin == *lower;
}

// The creation event as the outbox recorded it, read by local_creation_of; its members carry the
// names of the selected columns.
struct LocalCreation {
  std::string local_entity_id;
  std::string device_id;
  // May be stored with or without the "sha256:" prefix; read_frozen_operation_origin accepts both
  // against the cloud's.
  std::string payload_hash;
  // The cloud id noted on the event itself, separate from the one on the sale row. None does not
  // block the link, but a different id does.
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const LocalCreation*) { return json::record_of<LocalCreation>("LocalCreation"); }

// One of this desktop's sales whose push went out and is not settled.
struct UnsettledSale {
  std::string local_id;
  // Blank when the event was stored without a device; the comparison then uses this desktop's
  // current id.
  std::string device_id;
  // None when the database gives no cents for the sale; such a sale cannot match by total.
  std::optional<std::int64_t> total_cents;
};
constexpr auto json_record(const UnsettledSale*) { return json::record_of<UnsettledSale>("UnsettledSale"); }

// LIMIT 2 is enough to tell one row from several without reading them all. COALESCE makes an event
// with no status count as not applied, so the sale still reads as having a pending event; a
// permanently failed event counts as pending too.
constexpr const char* kLocalSaleStateQuery =
    "SELECT s.deleted_at,\n"
    "        EXISTS(SELECT 1 FROM sync_events e WHERE e.empresa_id=s.empresa_id AND e.local_entity_id=s.local_id\n"
    "            AND e.type IN ('sale.created','sale.cancelled') AND COALESCE(e.status,'')<>'applied')\n"
    "        FROM sales s WHERE s.empresa_id=?1 AND s.remote_id=?2 LIMIT 2";

// Reports the rows holding the cloud id by precedence: several rows are Ambiguous even if some are
// deleted, and a deleted row is Deleted even with a pending event. Clear means either no row at
// all or one live row with nothing pending.
PulledSaleOutcome<LocalSaleState> local_sale_state(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id) {
  auto prepared = c.prepare(kLocalSaleStateQuery);
  if (!prepared.ok()) return origin_failed<LocalSaleState>("Estado local de venta: ", prepared.error());
  auto st = std::move(prepared).value();
  st.bind(1, empresa_id);
  st.bind(2, remote_id);
  std::vector<std::pair<bool, bool>> found;  // deleted, pending event
  while (true) {
    auto step = st.step();
    if (!step.ok()) return origin_failed<LocalSaleState>("Estado local de venta: ", step.error());
    if (!step.value()) break;
    found.emplace_back(!st.is_null(0), st.int64(1) != 0);
  }
  if (found.empty()) return origin_ready(LocalSaleState::Clear);
  if (found.size() > 1) return origin_ambiguous("Hay más de una venta local para el mismo ID remoto.");
  if (found[0].first) return origin_ready(LocalSaleState::Deleted);
  return origin_ready(found[0].second ? LocalSaleState::PendingLocalEvent : LocalSaleState::Clear);
}

// The outcome of a step that did not go on, for the link's answer.
template <class T>
PulledSaleOutcome<LocalSaleState> passed_on(const PulledSaleOutcome<T>& step) {
  // For outcomes that are not Ready: the step's value is dropped and the state is left at its
  // default, Clear, which carries no meaning here.
  return {step.kind, step.message, LocalSaleState{}};
}

using OriginTexts = std::array<std::string, 4>;

// The cloud origin's event, entity, device and payload hash, each present and short.
PulledSaleOutcome<OriginTexts> origin_texts(const json::Json& origin) {
  OriginTexts fields;
  const char* names[4] = {"event_id", "local_entity_id", "device_id", "payload_hash"};
  for (int i = 0; i < 4; ++i) {
    const auto text = pulled_text(pulled_member(origin, names[i]));
    // An origin that is not an object yields no members, so it is held here on the first name,
    // event_id. The message names the field at fault.
    if (!text || text->empty() || text->size() > kOriginTextLimit) {
      return origin_held<OriginTexts>(std::string("Origen de venta inválido: ") + names[i] + ".");
    }
    fields[static_cast<std::size_t>(i)] = *text;
  }
  return origin_ready(std::move(fields));
}

// This desktop's creation event of the sale, if the event is ours.
PulledSaleOutcome<std::optional<LocalCreation>> local_creation_of(db::Conn& c, std::int64_t empresa_id,
                                                                  const std::string& event_id) {
  using Found = std::optional<LocalCreation>;
  // Only a creation event counts: an event with the same id but another type is treated as not
  // found.
  auto prepared = c.prepare(
      "SELECT local_entity_id,device_id,payload_hash,remote_id FROM sync_events WHERE empresa_id=?1 AND "
      "event_id=?2 AND type='sale.created'");
  if (!prepared.ok()) return origin_failed<Found>("Origen local de venta: ", prepared.error());
  auto st = std::move(prepared).value();
  st.bind(1, empresa_id);
  st.bind(2, event_id);
  const auto columns = db::RecordColumns<LocalCreation, db::ColumnKinds::Converted>::of(st);
  if (!columns.ok()) return origin_failed<Found>("Origen local de venta: ", columns.error());
  const auto step = st.step();
  if (!step.ok()) return origin_failed<Found>("Origen local de venta: ", step.error());
  // No row is an ordinary answer, not an error: Ready with an empty optional tells the caller the
  // event is not among this company's creations.
  if (!step.value()) return origin_ready(Found{});
  auto row = columns->read(st);
  if (!row.ok()) return origin_failed<Found>("Origen local de venta: ", row.error());
  return origin_ready(Found{std::move(*row)});
}

// Whether the local sale still waits for its cloud id; held when it is
// missing or already names another cloud sale.
PulledSaleOutcome<bool> whether_to_adopt(db::Conn& c, std::int64_t empresa_id, const std::string& local_id,
                                         std::int64_t remote_id) {
  // Answers true when the sale has no cloud id yet and false when it already carries this very
  // one, as on a repeated pull; store_sale_link then skips its update.
  auto prepared = c.prepare("SELECT remote_id FROM sales WHERE empresa_id=?1 AND local_id=?2");
  if (!prepared.ok()) return origin_failed<bool>("Venta local de origen: ", prepared.error());
  auto st = std::move(prepared).value();
  st.bind(1, empresa_id);
  st.bind(2, local_id);
  const auto step = st.step();
  if (!step.ok()) return origin_failed<bool>("Venta local de origen: ", step.error());
  // The outbox event outlived its sale row, so there is nothing to attach the cloud id to and the
  // sale is held.
  if (!step.value()) return origin_held<bool>("La creación existe pero falta su venta local; requiere recuperación.");
  const auto stored = st.opt_int64(0);
  if (stored && *stored != remote_id) return origin_held<bool>("La venta local ya identifica otra venta remota.");
  return origin_ready(!stored.has_value());
}

// The answer when another local row or mapping could claim the cloud sale;
// none when the link is free.
std::optional<PulledSaleOutcome<LocalSaleState>> link_conflict(db::Conn& c, std::int64_t empresa_id,
                                                               const std::string& local_id, std::int64_t remote_id) {
  // For cloud id 42 this looks for a row other than the local sale that has remote_id 42 or the
  // local id "remote-sale-42". The second test finds such a row even when its remote_id is empty.
  const auto collision = db::query_value<std::int64_t>(
      c, "Error consultando la venta enlazada",
      "SELECT EXISTS(SELECT 1 FROM sales WHERE empresa_id=?1 AND (remote_id=?2 OR local_id=?4) AND local_id<>?3)",
      empresa_id, remote_id, local_id, "remote-sale-" + std::to_string(remote_id));
  if (!collision.ok()) return origin_failed<LocalSaleState>("Colisión de venta: ", collision.error());
  if (collision.value().value_or(0) != 0) {
    return origin_ambiguous("Dos filas locales podrían identificar la venta; no se fusionan automáticamente.");
  }
  bool mapping_mismatch = false;
  {
    auto prepared = c.prepare("SELECT remote_id,empresa_id FROM remote_mappings WHERE local_id=?1 AND entity_type='sale'");
    if (!prepared.ok()) return origin_failed<LocalSaleState>("Mapping de venta: ", prepared.error());
    auto st = std::move(prepared).value();
    st.bind(1, local_id);
    const auto step = st.step();
    if (!step.ok()) return origin_failed<LocalSaleState>("Mapping de venta: ", step.error());
    // No mapping row is fine, as store_sale_link will insert it. Once a row exists, a NULL in
    // either column counts as a mismatch, because an empty optional never equals a value.
    if (step.value()) mapping_mismatch = st.opt_int64(0) != remote_id || st.opt_int64(1) != empresa_id;
  }
  // The same check from the other side: the mapping above is looked up by local sale, this one by
  // cloud id, to find a different local sale already mapped to it.
  const auto inverse = db::query_value<std::int64_t>(
      c, "Error consultando el enlace de la venta",
      "SELECT EXISTS(SELECT 1 FROM remote_mappings WHERE empresa_id=?1 AND entity_type='sale' AND remote_id=?2 AND "
      "local_id<>?3)",
      empresa_id, remote_id, local_id);
  if (!inverse.ok()) return origin_failed<LocalSaleState>("Mapping inverso de venta: ", inverse.error());
  if (mapping_mismatch || inverse.value().value_or(0) != 0) {
    return origin_held<LocalSaleState>("Mapping de venta incompatible; requiere conciliación.");
  }
  return std::nullopt;
}

// Gives the local sale its cloud id when it waits for one, and records the mapping.
PulledSaleOutcome<bool> store_sale_link(db::Conn& c, std::int64_t empresa_id, const std::string& local_id,
                                        std::int64_t remote_id, bool adopt, const std::string& synced_at) {
  if (adopt) {
    // The "remote_id IS NULL" condition keeps the update from ever replacing an id that is already
    // there.
    const auto changed = db::execute(c, "Error enlazando la venta",
                                     "UPDATE sales SET remote_id=?1 WHERE local_id=?2 AND empresa_id=?3 AND remote_id "
                                     "IS NULL",
                                     remote_id, local_id, empresa_id);
    if (!changed.ok()) return origin_failed<bool>("Adopción de venta: ", changed.error());
    // The changed-row count is judged before the mapping is written. A refusal is Held, so the
    // caller's rollback also undoes the update.
    const auto single = sync_outbox::require_local_entity(changed.value());
    if (!single.ok()) return origin_held<bool>(single.error().message);
  }
  // A mapping already present for this local sale is kept with its first synced_at. link_conflict
  // has by then confirmed that it names the same cloud sale and company.
  const auto mapped = db::execute(c, "Error guardando el enlace de la venta",
                                  "INSERT INTO remote_mappings (local_id,remote_id,entity_type,empresa_id,synced_at)\n"
                                  "                VALUES (?1,?2,'sale',?3,?4) ON CONFLICT(local_id,entity_type) DO "
                                  "NOTHING",
                                  local_id, remote_id, empresa_id, synced_at);
  if (!mapped.ok()) return origin_failed<bool>("Persistencia de mapping de venta: ", mapped.error());
  return origin_ready(true);
}

}  // namespace

PulledSaleOutcome<bool> read_frozen_operation_origin(db::Conn& c, std::int64_t empresa_id, const std::string& event_id,
                                                     const std::string& local_entity_id, const std::string& device_id,
                                                     const std::string& type, const std::string& local_hash,
                                                     const std::string& cloud_hash) {
  // The table is looked up first because a query on a missing one would fail; without it, or
  // without a row for the event, the stored hash decides.
  const auto has_table = db::table_exists(c, "cash_cycle_wire_events");
  if (!has_table.ok()) {
    return origin_failed<bool>("Esquema del origen congelado: ",
                               db::db_error("Error consultando el esquema del origen", has_table.error()));
  }
  if (*has_table) {
    const auto frozen = db::query_value<std::string>(
        c, "Error leyendo el origen congelado",
        "SELECT payload_json FROM cash_cycle_wire_events WHERE empresa_id=?1 AND event_id=?2", empresa_id, event_id);
    if (!frozen.ok()) return origin_failed<bool>("Origen congelado de la operación: ", frozen.error());
    if (frozen.value()) {
      // The frozen payload takes the place of the current one, and the wire event is rebuilt from
      // it, so the hash compared is that of the frozen content.
      const sync_outbox::OutboxRow row{event_id, empresa_id, device_id, local_entity_id, type, local_hash,
                                       *frozen.value()};
      const auto wire = sync_outbox::build_outbox_wire_event(row, "");
      if (!wire.ok()) return origin_failed<bool>("Origen congelado ilegible: ", wire.error());
      const auto& payload = pulled_member(wire.value(), "payload");
      // A frozen payload without its reservation object is Failed rather than a plain mismatch,
      // which stops the link before the hashes are compared.
      if (!pulled_member(payload, "cash_reservation").is_object()) {
        return {PulledSaleKind::Failed, "Origen congelado sin reserva física válida.", false};
      }
      // A rebuilt event without a textual hash compares as false, not as an error, and the link
      // then holds the sale.
      return origin_ready(pulled_text(pulled_member(wire.value(), "payload_hash")) == cloud_hash);
    }
  }
  // With a stored hash "ab12", both "ab12" and "sha256:ab12" match. The comparison is exact,
  // including letter case.
  return origin_ready(cloud_hash == local_hash || cloud_hash == "sha256:" + local_hash);
}

PulledSaleOutcome<LocalSaleState> link_pulled_sale_to_origin(db::Conn& c, const json::Json& sale,
                                                             std::int64_t empresa_id, const std::string& synced_at) {
  const auto remote_id = pulled_integer(pulled_member(sale, "remote_id"));
  // Only a JSON integer in "remote_id" is accepted here; "42" as a text or an id of 0 is held.
  if (!remote_id || *remote_id < 1) return origin_held<LocalSaleState>("Venta sin ID remoto válido.");
  // Without an origin there is nothing to prove or write, so only the local state is reported. The
  // sale is known to be an object by now, since a member was read from it.
  if (!sale.contains("sync_origin")) return local_sale_state(c, empresa_id, *remote_id);
  const json::Json& origin = sale.at("sync_origin");
  const json::Json& conflict = pulled_member(origin, "conflict");
  // Only a literal true stops the link; a missing "conflict" or one of another kind goes on to the
  // checks below.
  if (conflict.is_boolean() && conflict.get<bool>()) {
    return origin_held<LocalSaleState>("Origen de venta ambiguo en la nube; se conserva para conciliación.");
  }
  const auto texts = origin_texts(origin);
  if (texts.kind != PulledSaleKind::Ready) return passed_on(texts);
  const auto& [event_id, origin_entity, origin_device, origin_hash] = texts.value;

  const auto found = local_creation_of(c, empresa_id, event_id);
  if (found.kind != PulledSaleKind::Ready) return passed_on(found);
  // Created on another device: nothing of ours to link.
  if (!found.value) return local_sale_state(c, empresa_id, *remote_id);
  const LocalCreation& creation = *found.value;

  // A row without a device was pushed under this desktop's id.
  std::string local_device(text::trim_unicode_space(creation.device_id));
  if (local_device.empty()) {
    const auto own = cloud::current_device_id(c);
    if (!own.ok()) return origin_failed<LocalSaleState>("Origen local de venta: ", own.error());
    local_device = own.value();
  }
  // Needs the device settled above, because that id goes into the event rebuilt from the frozen
  // payload.
  const auto frozen = read_frozen_operation_origin(c, empresa_id, event_id, creation.local_entity_id, local_device,
                                                   "sale.created", creation.payload_hash, origin_hash);
  if (frozen.kind == PulledSaleKind::Failed) return {PulledSaleKind::Failed, frozen.message, LocalSaleState::Clear};
  // All the evidence has to agree: entity, device, payload hash, and the event's own cloud id if
  // it has one. A single difference holds the sale, and nothing has been written yet.
  if (!same_origin_entity(origin_entity, creation.local_entity_id) || origin_device != local_device ||
      !frozen.value || (creation.remote_id && *creation.remote_id != *remote_id)) {
    return origin_held<LocalSaleState>("El origen de la venta no coincide con su creación local.");
  }
  const std::string& local_id = creation.local_entity_id;

  // The two read-only checks, this one and link_conflict, come before store_sale_link, so a held
  // or ambiguous sale is found before the first write.
  const auto adopt = whether_to_adopt(c, empresa_id, local_id, *remote_id);
  if (adopt.kind != PulledSaleKind::Ready) return passed_on(adopt);
  if (auto answer = link_conflict(c, empresa_id, local_id, *remote_id)) return std::move(*answer);
  const auto stored = store_sale_link(c, empresa_id, local_id, *remote_id, adopt.value, synced_at);
  if (stored.kind != PulledSaleKind::Ready) return passed_on(stored);
  // Read again after the write, so the row just linked is counted. If its creation event is not
  // yet 'applied', the answer is PendingLocalEvent rather than Clear.
  return local_sale_state(c, empresa_id, *remote_id);
}

Result<bool> may_be_unsettled_own_sale(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                       std::int64_t remote_id) {
  // A sale with an origin is settled by link_pulled_sale_to_origin through proof; the signs used
  // below are weaker.
  if (sale.is_object() && sale.contains("sync_origin")) return false;
  const bool known = TRY(db::query_exists(c, "Venta local del ID remoto",
                                          "SELECT 1 FROM sales WHERE empresa_id = ?1 AND (remote_id = ?2 OR local_id = ?3)",
                                          empresa_id, remote_id, "remote-sale-" + std::to_string(remote_id)));
  // A local row already stands for this cloud sale, so taking it cannot add a second copy.
  if (known) return false;
  // A row never reserved never reached the cloud; one reserved keeps its mark
  // when it is queued again. A deleted sale
  // counts too: the cloud may know it, and its answer decides.
  const std::vector<db::SqlValue> company{empresa_id};
  // The join leaves out events whose sale row is gone, and "remote_id IS NULL" leaves out sales
  // already linked. Totals are turned into cents in the query so they can be compared as integers
  // later.
  auto unsettled = db::read_records<UnsettledSale, db::ColumnKinds::Converted>(
      c,
      "SELECT s.local_id AS local_id, e.device_id AS device_id, money_cents(s.grand_total) AS total_cents FROM "
      "sync_events e JOIN sales s ON s.local_id = e.local_entity_id AND s.empresa_id = e.empresa_id WHERE "
      "e.empresa_id = ?1 AND e.type = 'sale.created' AND e.status NOT IN ('applied', 'failed_permanent') AND "
      "e.sent_at_least_once = 1 AND s.remote_id IS NULL",
      company);
  if (!unsettled.ok()) return db::db_error("Ventas propias sin confirmar", unsettled.error());
  // Past this point at least one own sale is in doubt, which is why an unreadable total further
  // down can answer true.
  if (unsettled->empty()) return false;
  const auto any_of = [&](auto&& same) { return std::any_of(unsettled->begin(), unsettled->end(), same); };
  // The strongest sign the cloud's copy gives decides: the local id it was
  // pushed under, else the device that pushed it, else its total.
  if (const auto local_id = pulled_text(pulled_member(sale, "local_id")); local_id && !local_id->empty()) {
    // A local id that is present decides alone: if it matches none of the unsettled sales the
    // answer is false, even when the device or total would match.
    return any_of([&](const UnsettledSale& own) { return same_origin_entity(*local_id, own.local_id); });
  }
  if (const auto device = pulled_text(pulled_member(sale, "device_id"));
      device && !text::trim_unicode_space(*device).empty()) {
    const std::string own_device = TRY(cloud::current_device_id(c));
    return any_of([&](const UnsettledSale& own) {
      const std::string_view stored = text::trim_unicode_space(own.device_id);
      // Both sides are trimmed, and an event without a device counts as pushed by this desktop. A
      // blank device in the pulled sale never gets here; it falls through to the total.
      return (stored.empty() ? std::string_view(own_device) : stored) == text::trim_unicode_space(*device);
    });
  }
  // Without a readable total nothing rules the sale out.
  const auto total = pulled_number(pulled_member(sale, "grand_total"));
  // Compared in whole cents to avoid comparing doubles: a pulled 10.50 is matched as 1050 against
  // the sale's own cents.
  const auto cents = total ? money::to_cents(*total) : std::nullopt;
  if (!cents) return true;
  // A match on the total alone is enough to hold the sale, so another till's sale of the same
  // amount also waits while one of ours is unsettled.
  return any_of([&](const UnsettledSale& own) { return own.total_cents == cents; });
}

}  // namespace mq::pull_sync
