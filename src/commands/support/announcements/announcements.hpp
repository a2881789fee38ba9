// The cloud's announcements as each signed-in user reads them (on this
// desktop and on its LAN terminals), and the fetch of the current one's
// image. Other units reach it through this header only.
#pragma once

#include <cstdint>
#include <string>

namespace mq::async { class WorkerPool; }
namespace mq::command { class CommandTable; class Gate; }
namespace mq::db { class Database; }

namespace mq::announcements {

void register_announcements(command::CommandTable& t);

// After announcement_cache::store_delivered_announcement, without the database lock: when the
// company's current announcement has no image yet and its image address
// lies under "/images/" on the cloud's own origin, fetches it once on the
// pool (one fetch per company and revision at a time) and stores it inline.
// The fetch holds a pass of `gate`, so a swap or the program's end waits
// for it; every failure of the fetch is silent. The database and the gate
// must outlive the pool's tasks, as the App's do.
void prefetch_announcement_image(db::Database& db, command::Gate& gate, async::WorkerPool& pool,
                                 std::int64_t company_id, const std::string& cloud_base_url);

}  // namespace mq::announcements
