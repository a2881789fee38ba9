// The announcements of the signed-in user's company as that user sees them
// on this device, and the user's read marks.
#include <algorithm>

#include "announcement_cache/announcement_cache.hpp"
#include "commands/support/announcements/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::announcements {
namespace {

// Keeps three outcomes apart: an error when the statement cannot be prepared or stepped, an empty
// optional when the key has no row, and otherwise the stored text, even if it is empty.
Result<std::optional<std::string>> meta_text(db::Conn& c, const std::string& key) {
  constexpr std::string_view kContext = "Error leyendo los avisos";
  auto st = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st.value().bind(1, key);
  auto row = st.value().step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!row.value()) return std::optional<std::string>{};
  return std::optional<std::string>{st.value().text(0)};
}

// A missing or malformed list reads as no marks; a failed read is an error,
// so a mark never replaces a list that was not read.
Result<std::vector<std::string>> load_read_marks(db::Conn& c, const std::string& read_key) {
  const auto stored = TRY(meta_text(c, read_key));
  if (!stored) return std::vector<std::string>{};
  auto parsed = json::parse(*stored);
  if (!parsed.ok()) return std::vector<std::string>{};
  auto marks = json::decode<std::vector<std::string>>(parsed.value());
  if (!marks.ok()) return std::vector<std::string>{};
  return std::move(marks).value();
}

bool holds_revision(const std::vector<std::string>& marks, const std::string& revision) {
  return std::find(marks.begin(), marks.end(), revision) != marks.end();
}

}  // namespace

// Both the feed and the read mark identify their reader here, so they arrive at the same storage
// key. A missing company, a missing user and a missing permission share one message, and the
// permission is asked for only once both ids are positive.
Result<AnnouncementReader> announcement_session(const RequestCtx& ctx, db::Conn& c) {
  AnnouncementReader reader;
  reader.company_id = TRY(read_current_empresa_id(ctx, c));
  reader.user_id = TRY(read_current_user_id(ctx, c));
  if (reader.company_id <= 0 || reader.user_id <= 0 || !TRY(has_permission(ctx, c, "announcements_view"))) {
    return Error{"Inicia sesión para consultar los avisos."};
  }
  // The terminal's device id wins when the request has one. Otherwise the id stored in app_meta is
  // used, and "local" stands in only when that row is absent.
  if (auto terminal = current_terminal_device_id(ctx)) {
    reader.device_id = std::move(*terminal);
  } else {
    reader.device_id = TRY(meta_text(c, "device_id")).value_or("local");
  }
  return reader;
}

// Company 7 and user 3 give "desktop_announcement_reads.v1.7.3." followed by 64 hex digits.
// Hashing gives the device part a fixed length and keeps dots or other characters of the id out of
// the key. Changing any part of this format makes marks already stored unreachable.
std::string announcement_read_key(const AnnouncementReader& reader) {
  return "desktop_announcement_reads.v1." + std::to_string(reader.company_id) + "." +
         std::to_string(reader.user_id) + "." + crypto::sha256_hex(reader.device_id);
}

Result<AnnouncementFeed> get_desktop_announcements(const RequestCtx& ctx, db::Database& db) {
  auto guard = TRY(db.read());
  const AnnouncementReader reader = TRY(announcement_session(ctx, guard.conn()));
  announcement_cache::AnnouncementCache cache = TRY(announcement_cache::load_announcement_cache(guard.conn(), reader.company_id));
  AnnouncementFeed feed;
  // The storage key doubles as the session key: the caller has to hand it back when marking an
  // announcement as read.
  feed.session_key = announcement_read_key(reader);
  const auto marks = TRY(load_read_marks(guard.conn(), feed.session_key));
  // Read once before the loop so that every item is judged against the same moment.
  const auto now = time::now();
  for (auto& item : cache.items) {
    // Marks are kept by revision, so an announcement that comes back with a new revision shows as
    // unread again.
    item.read = holds_revision(marks, item.revision);
    item.active = announcement_cache::announcement_active(item, cache.current_revision, now);
  }
  feed.items = std::move(cache.items);
  feed.last_checked_at = std::move(cache.last_checked_at);
  return feed;
}

Result<void> mark_desktop_announcement_read(const RequestCtx& ctx, db::Database& db, const std::string& revision,
                                            const std::string& session_key) {
  // The guard is held from loading the marks to writing them back. Without it, two marks made at
  // the same time could each store a list lacking the other.
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const AnnouncementReader reader = TRY(announcement_session(ctx, c));
  const announcement_cache::AnnouncementCache cache = TRY(announcement_cache::load_announcement_cache(c, reader.company_id));
  const std::string read_key = announcement_read_key(reader);
  // The key differs as soon as the company, user or device does. An announcement opened before
  // such a change is therefore not marked as read for whoever is signed in now.
  if (session_key != read_key) return Error{"La sesión cambió. Vuelve a abrir el aviso."};
  const auto cached = [&](const std::string& rev) {
    return std::any_of(cache.items.begin(), cache.items.end(), [&](const auto& item) { return item.revision == rev; });
  };
  if (!cached(revision)) return Error{"Este aviso ya no está disponible."};
  std::vector<std::string> marks = TRY(load_read_marks(c, read_key));
  // Marks whose announcement has left the cache are dropped, so the list does not grow forever.
  // With B and C cached and A and B marked, marking C stores B and C.
  std::erase_if(marks, [&](const std::string& mark) { return !cached(mark); });
  if (!holds_revision(marks, revision)) marks.push_back(revision);
  auto st = c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)");
  if (!st.ok()) return db::db_error(c, "Error guardando los anuncios leídos");
  st.value().bind(1, read_key).bind(2, json::encode_text(marks)).bind(3, time::now_rfc3339());
  if (auto done = st.value().run(); !done.ok()) return db::db_error(c, "Error guardando los anuncios leídos");
  return success();
}

}  // namespace mq::announcements
