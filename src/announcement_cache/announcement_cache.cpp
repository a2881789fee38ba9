/*
 * Keeps each company's announcements as one JSON value in app_meta and merges what the cloud's
 * answers say into it. An answer is first read and validated, then the cache is loaded, changed
 * and written back whole, so an invalid delivery leaves the stored value untouched. The current
 * revision is held apart from the kept items: an announcement can stay in the list after it stops
 * being current. Links are checked both on delivery and on load.
 */
#include "announcement_cache/announcement_cache.hpp"

#include <algorithm>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::announcement_cache {
namespace {

constexpr const char* kInvalidAnnouncement = "Aviso inválido";

// Accepts both letter cases, but revisions are later compared exactly, so the same digits in
// another case count as another version.
bool hex_revision(const std::string& revision) {
  return revision.size() == 64 && std::all_of(revision.begin(), revision.end(), [](char ch) {
           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
         });
}

// The limits count bytes, not characters. The expiry only has to be readable; a date already past
// is still valid here, and announcement_active decides on it.
bool valid_announcement(const Announcement& a) {
  return a.id >= 1 && hex_revision(a.revision) && a.title.size() <= 1024 && a.body.size() <= 40000 &&
         a.action_label.size() <= 400 && time::parse_rfc3339(a.expires_at).has_value();
}

// A bad link costs the announcement only that link, not its text.
void keep_acceptable_link(std::optional<std::string>& link) {
  if (link && !acceptable_announcement_link(*link)) link.reset();
}

}  // namespace

// The key selects the row for both loading and saving; changing its form would make existing
// caches look empty.
std::string announcement_cache_key(std::int64_t company_id) {
  return "desktop_announcements.v1." + std::to_string(company_id);
}

Result<AnnouncementCache> load_announcement_cache(db::Conn& c, std::int64_t company_id) {
  constexpr std::string_view kContext = "Error leyendo los avisos";
  auto st = c.prepare("SELECT value FROM app_meta WHERE key=?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st.value().bind(1, announcement_cache_key(company_id));
  auto row = st.value().step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // No row means an empty cache, while a database failure is returned as an error, so the two are
  // not confused.
  if (!row.value()) return AnnouncementCache{};
  // What the cloud once delivered is outside text: a stored value that no
  // longer decodes is dropped, as if none were kept.
  auto parsed = json::parse(st.value().text(0));
  if (!parsed.ok()) return AnnouncementCache{};
  auto cache = json::decode<AnnouncementCache>(parsed.value());
  if (!cache.ok()) return AnnouncementCache{};
  // A value kept by an older program or damaged since holds what no
  // delivery stores: the page gets no more than the kept versions, and no
  // link outside the rule.
  if (cache->items.size() > kKeptAnnouncements) cache->items.resize(kKeptAnnouncements);
  for (auto& item : cache->items) {
    keep_acceptable_link(item.action_url);
    keep_acceptable_link(item.image_url);
  }
  return std::move(cache).value();
}

Result<void> save_announcement_cache(db::Conn& c, std::int64_t company_id, const AnnouncementCache& cache) {
  auto st = TRY(c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)"));
  st.bind(1, announcement_cache_key(company_id)).bind(2, json::encode_text(cache)).bind(3, time::now_rfc3339());
  if (auto done = st.run(); !done.ok()) return db::db_error(c, "Error guardando los anuncios");
  return success();
}

bool announcement_active(const Announcement& item, const std::optional<std::string>& current_revision,
                         time::TimePoint now) {
  // An item that is no longer current is inactive whatever its date. At the exact moment of expiry
  // it is inactive too, as it is when the date cannot be read.
  if (!current_revision || *current_revision != item.revision) return false;
  const auto expires = time::parse_rfc3339(item.expires_at);
  return expires && now < *expires;
}

Result<DeliveredAnnouncement> read_delivered_announcement(const json::Json& answer) {
  DeliveredAnnouncement out;
  if (!answer.is_object() || !answer.contains("desktop_announcement")) return out;
  const json::Json& member = answer.at("desktop_announcement");
  // Set before the null test: a null member means there is no current announcement, while an
  // absent member returned earlier and says nothing at all.
  out.says = DeliveredAnnouncement::NoneCurrent;
  if (member.is_null()) return out;
  if (!member.is_object()) return Error{kInvalidAnnouncement};
  auto decoded = json::decode<Announcement>(member);
  if (!decoded.ok() || !valid_announcement(decoded.value())) return Error{kInvalidAnnouncement};
  out.says = DeliveredAnnouncement::Current;
  out.item = std::move(decoded).value();
  keep_acceptable_link(out.item.action_url);
  keep_acceptable_link(out.item.image_url);
  // These fields belong to this desktop, so values sent by the cloud for them are discarded.
  out.item.image_data.reset();
  out.item.read = false;
  out.item.active = false;
  return out;
}

Result<void> store_delivered_announcement(db::Conn& c, std::int64_t company_id, const json::Json& answer) {
  DeliveredAnnouncement delivered = TRY(read_delivered_announcement(answer));
  if (delivered.says == DeliveredAnnouncement::Nothing) return success();
  AnnouncementCache cache = TRY(load_announcement_cache(c, company_id));
  if (delivered.says == DeliveredAnnouncement::NoneCurrent) {
    // Only the marker is cleared; the items stay in the cache but none counts as active.
    cache.current_revision.reset();
  } else {
    // Copied before the item is moved into the list below.
    cache.current_revision = delivered.item.revision;
    // A version already held is left as it is, so a repeated delivery does not reset its read mark
    // or first arrival time.
    const bool kept = std::any_of(cache.items.begin(), cache.items.end(),
                                  [&](const Announcement& item) { return item.revision == delivered.item.revision; });
    if (!kept) {
      delivered.item.received_at = time::now_rfc3339();
      cache.items.insert(cache.items.begin(), std::move(delivered.item));
      if (cache.items.size() > kKeptAnnouncements) cache.items.resize(kKeptAnnouncements);
    }
  }
  cache.last_checked_at = time::now_rfc3339();
  return save_announcement_cache(c, company_id, cache);
}

}  // namespace mq::announcement_cache
