// The company's cache of the cloud's announcements in app_meta: the last
// five versions, newest first, and which one the cloud publishes now; and
// the storing of an announcement an answer of the cloud delivers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "announcement_cache/announcement.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db { class Conn; }

namespace mq::announcement_cache {

inline constexpr std::size_t kKeptAnnouncements = 5;

struct AnnouncementCache {
  std::vector<Announcement> items;  // newest first
  std::optional<std::string> current_revision;
  std::optional<std::string> last_checked_at;
};
constexpr auto json_record(const AnnouncementCache*) {
  using R = AnnouncementCache;
  return json::record_of<R>("Cache", json::member<&R::current_revision>(json::Presence::OptionalDefaulted),
                            json::member<&R::last_checked_at>(json::Presence::OptionalDefaulted));
}

std::string announcement_cache_key(std::int64_t company_id);

// A missing or malformed cache reads as the empty one; a database error is
// an error, so a later save never replaces a cache that was not read.
Result<AnnouncementCache> load_announcement_cache(db::Conn& c, std::int64_t company_id);
Result<void> save_announcement_cache(db::Conn& c, std::int64_t company_id, const AnnouncementCache& cache);

// Shown as active: the cloud's current version, before its expiry instant.
bool announcement_active(const Announcement& item, const std::optional<std::string>& current_revision,
                         time::TimePoint now);

// What the member "desktop_announcement" of a cloud answer says: nothing
// without it, none current for null, else the announcement, checked
// ("Aviso inválido" when it fails), its links that fail the link rule
// emptied and this desktop's own fields cleared.
struct DeliveredAnnouncement {
  enum Says { Nothing, NoneCurrent, Current } says = Nothing;
  Announcement item;  // when Current
};
Result<DeliveredAnnouncement> read_delivered_announcement(const json::Json& answer);

// Keeps what the member "desktop_announcement" of a cloud answer says: an
// answer without it changes nothing, null means none is current now, and an
// announcement is checked ("Aviso inválido" keeps nothing), its links that
// fail the link rule emptied, and put first unless that version is kept
// already (then the kept copy, with its image, stays as it is). The caller
// holds the connection's lock.
Result<void> store_delivered_announcement(db::Conn& c, std::int64_t company_id, const json::Json& answer);

}  // namespace mq::announcement_cache
