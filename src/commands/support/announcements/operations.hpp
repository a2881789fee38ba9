// The announcement commands and the image fetch behind the unit's header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "announcement_cache/announcement.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::db { class Conn; class Database; }

namespace mq::announcements {

struct AnnouncementFeed {
  std::vector<announcement_cache::Announcement> items;  // with read and active filled in
  std::optional<std::string> last_checked_at;
  std::string session_key;  // the read key: ties a later mark to this list
};
constexpr auto json_record(const AnnouncementFeed*) { return json::record_of<AnnouncementFeed>("AnnouncementFeed"); }

// Who reads: a company, a user with announcements_view, and the device (the
// terminal's on a LAN request, else this desktop's device_id, else "local").
// "Inicia sesión para consultar los avisos." otherwise.
struct AnnouncementReader {
  std::int64_t company_id = 0;
  std::int64_t user_id = 0;
  std::string device_id;
};
Result<AnnouncementReader> announcement_session(const RequestCtx& ctx, db::Conn& c);

// "desktop_announcement_reads.v1.<company>.<user>.<sha256 of the device id>".
std::string announcement_read_key(const AnnouncementReader& reader);

Result<AnnouncementFeed> get_desktop_announcements(const RequestCtx& ctx, db::Database& db);
Result<void> mark_desktop_announcement_read(const RequestCtx& ctx, db::Database& db, const std::string& revision,
                                            const std::string& session_key);

inline constexpr std::size_t kLargestAnnouncementImage = 1'048'576;

// Fetches the image and stores it as a data URL in the company's item of
// that revision (current or not). Silent on every failure.
void download_announcement_image(db::Database& db, std::int64_t company_id, const std::string& image_url,
                                 const std::string& revision);

// Test seam: runs when a fetch started by prefetch_announcement_image has
// ended, its key out of the set of fetches in flight. Empty: nothing runs.
void for_test_set_image_fetch_ended(std::function<void()> ended);

}  // namespace mq::announcements
