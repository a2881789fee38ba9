/*
 * Keeps the support-report state as one JSON file that is read whole, changed in memory and
 * written whole again. Operations that lock for themselves take g_store_lock, load a Store, change
 * it and save it before letting go; load_report_store, save_report_store and the in-memory
 * functions leave locking to their caller. A report enters through enqueue_report, is handed to
 * the sender as a copy by take_pending_reports and leaves through finish_queued_report,
 * remove_report_by_content or pruning. A support context is put together from the identity stored
 * for the active database path and the matching entry of the key store, and
 * remember_database_identity writes that identity back once the file is open.
 */
#include "support_data/report_store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/file_sync.hpp"
#include "remote_support/support_keys.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::support_data {

constexpr auto json_record(const Queued*) { return json::record_of<Queued>("Queued"); }

constexpr auto json_record(const Identity*) { return json::record_of<Identity>("Identity"); }

constexpr auto json_record(const Streak*) { return json::record_of<Streak>("Streak"); }

namespace {

namespace fs = std::filesystem;

// Not recursive: a function holding it must not call another that locks it, or the thread blocks
// on itself.
std::mutex g_store_lock;

// An absent member leaves `out` as it is, so a file without it still loads. A member that is not
// an object, or one value that does not decode, fails the whole read.
template <class V>
bool read_map(const json::Json& object, std::string_view member, std::map<std::string, V>& out) {
  const auto found = object.find(member);
  if (found == object.end()) return true;
  if (!found->is_object()) return false;
  for (const auto& [key, value] : found->items()) {
    auto decoded = json::decode<V>(value);
    if (!decoded.ok()) return false;
    out[key] = std::move(decoded).value();
  }
  return true;
}

// All or nothing: one member of the wrong type, such as a number in "crash_stamp", gives none, and
// load_report_store then sets the file aside.
std::optional<Store> parse_store(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const json::Json& object = *parsed;
  Store store;
  if (const auto queue = object.find("queue"); queue != object.end()) {
    auto decoded = json::decode<std::vector<Queued>>(*queue);
    if (!decoded.ok()) return std::nullopt;
    store.queue = std::move(decoded).value();
  }
  if (const auto stamp = object.find("crash_stamp"); stamp != object.end()) {
    if (!stamp->is_string()) return std::nullopt;
    store.crash_stamp = stamp->get<std::string>();
  }
  if (!read_map(object, "fingerprints", store.fingerprints) || !read_map(object, "daily", store.daily) ||
      !read_map(object, "sent", store.sent) || !read_map(object, "profiles", store.profiles) ||
      !read_map(object, "streaks", store.streaks)) {
    return std::nullopt;
  }
  return store;
}

Result<void> set_aside(const fs::path& data_dir) {
  const fs::path file = data_dir / kReportStoreFile;
  fs::path target = file;
  target += ".corrupt";
  std::error_code ec;
  (void)fs::symlink_status(target, ec);
  // Any lookup error counts as a free name. Without one the name is taken, and a random UUID keeps
  // this damaged file apart from the earlier one.
  if (!ec) {
    target = file;
    target += "." + text::random_uuid() + ".corrupt";
  }
  if (!platform::rename_file(file, target).ok()) return Error{"No se pudo apartar el archivo de reportes dañado."};
  return success();
}

template <class V>
json::Json map_value(const std::map<std::string, V>& map) {
  // Starts as an object so that an empty map is stored as one; read_map refuses anything else.
  json::Json out = json::Json::object();
  for (const auto& [key, value] : map) out[key] = json::encode(value);
  return out;
}

// The report with its members in byte order at every level, as it is sent.
json::Json sorted(const json::Json& value) {
  if (value.is_object()) {
    std::map<std::string, const json::Json*> members;
    for (const auto& [key, member] : value.items()) members[key] = &member;
    json::Json out = json::Json::object();
    for (const auto& [key, member] : members) out[key] = sorted(*member);
    return out;
  }
  if (value.is_array()) {
    // Order carries meaning in an array, so elements keep their places and only the objects inside
    // them are sorted.
    json::Json out = json::Json::array();
    for (const auto& element : value) out.push_back(sorted(element));
    return out;
  }
  return value;
}

// Company 12 and device "ab" give "12:ab"; enqueue_report appends the fingerprint or the day to
// it, as in "12:ab:19675".
std::string installation_key(std::int64_t company, std::string_view device) {
  return fmt::format("{}:{}", company, device);
}

std::string rfc3339_seconds(std::int64_t unix_seconds) {
  return time::to_rfc3339(time::TimePoint{std::chrono::seconds{unix_seconds}});
}

// Plain division rounds towards zero and would put second -1 in day 0. Here 86,399 gives 0, 86,400
// gives 1, -1 gives -1 and -86,401 gives -2.
std::int64_t day_of(std::int64_t now) {
  // Rounded down, also before 1970.
  return now >= 0 ? now / 86'400 : -((-now + 86'399) / 86'400);
}

// Compares the spelling first, without touching the disk, then the paths with links resolved. A
// path that cannot be resolved counts as a different file.
bool same_file(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec_a;
  std::error_code ec_b;
  const auto real_a = fs::weakly_canonical(a, ec_a);
  const auto real_b = fs::weakly_canonical(b, ec_b);
  return !ec_a && !ec_b && real_a == real_b;
}

// A path may hold bytes that are not UTF-8, which JSON text cannot carry. Lookups and writes of
// `profiles` both go through here, so the same path gives the same key.
std::string path_key(const fs::path& path) { return text::repair_utf8(path.string()); }

// The identity recorded for the active file, or derived from the single key
// when there is one profile. The store's lock is let go before the profiles
// and the key store are read.
std::optional<Identity> active_identity(const fs::path& data_dir, const fs::path& db_path) {
  {
    std::lock_guard lock(g_store_lock);
    auto store = load_report_store(data_dir);
    // An unreadable store ends the search: it may hold another identity for this file, so the
    // single key is not tried.
    if (!store.ok()) return std::nullopt;
    const auto found = store->profiles.find(path_key(db_path));
    if (found != store->profiles.end()) return found->second;
  }
  // With several profiles nothing ties the one key to this file, so no identity is derived.
  if (database_files::load_db_profiles(data_dir).profiles.size() != 1) return std::nullopt;
  auto single = remote_support::single_support_key(data_dir);
  if (!single) return std::nullopt;
  return Identity{single->first, single->second.device_id, single->second.base_url};
}

}  // namespace

// The caller owns the lock until the returned object is destroyed. Meanwhile it may call
// load_report_store, enqueue_report and save_report_store, but not enqueue_report_locked or the
// others that lock for themselves.
std::unique_lock<std::mutex> lock_report_store() { return std::unique_lock(g_store_lock); }

Result<Store> load_report_store(const fs::path& data_dir) {
  auto text = platform::read_file_if_present(data_dir / kReportStoreFile);
  if (!text.ok()) return Error{fmt::format("No se pudo leer el archivo de reportes: {}", text.error().message)};
  if (!*text) return Store{};
  if (auto store = parse_store(**text)) return std::move(*store);
  // The damaged file must be out of the way before an empty store is handed out, because the
  // caller's next save would replace it. If the rename fails, the error stops the caller before
  // that save.
  TRY(set_aside(data_dir));
  return Store{};
}

std::string report_store_text(const Store& store) {
  json::Json queue = json::Json::array();
  for (const auto& entry : store.queue) {
    json::Json item = json::encode(entry);
    // Written over the encoded copy, so that equal reports give equal bytes whatever order their
    // members were built in.
    item["report"] = sorted(entry.report);
    queue.push_back(std::move(item));
  }
  json::Json out = json::Json::object();
  out["fingerprints"] = map_value(store.fingerprints);
  out["daily"] = map_value(store.daily);
  out["queue"] = std::move(queue);
  out["sent"] = map_value(store.sent);
  out["profiles"] = map_value(store.profiles);
  out["crash_stamp"] = store.crash_stamp;
  out["streaks"] = map_value(store.streaks);
  return json::write_text(out);
}

// Replaces the whole file, so `store` must come from a load made under the same hold of the lock;
// otherwise changes saved in between are lost.
Result<void> save_report_store(const fs::path& data_dir, const Store& store) {
  return platform::replace_file(data_dir / kReportStoreFile, report_store_text(store));
}

void prune_report_store(Store& store, std::int64_t now) {
  // The limits differ at the edge: a report aged exactly 604,800 s stays, while a fingerprint aged
  // exactly 86,400 s goes and its problem can be queued again. An entry dated after `now`, as when
  // the clock was set back, has a negative age and stays.
  std::erase_if(store.queue, [now](const Queued& q) { return now - q.at > kQueueKeptSeconds; });
  std::erase_if(store.fingerprints, [now](const auto& item) { return now - item.second >= kRepeatWindowSeconds; });
  // The colon makes the whole day number count: ":19675" matches "12:ab:19675" but not
  // "12:ab:119675".
  const std::string today = fmt::format(":{}", day_of(now));
  std::erase_if(store.daily, [&today](const auto& item) { return !item.first.ends_with(today); });
}

// With 1,000 bytes of other members and an excerpt of 200,000 plain letters, the size goes from
// about 201,000 to 101,000 and then to 51,000, which fits. On false the excerpt may already have
// been cut down to nothing.
bool fit_report_size(json::Json& report) {
  while (true) {
    if (json::write_value(report).size() <= kReportMaxBytes) return true;
    if (!report.is_object()) return false;
    const auto excerpt = report.find("log_excerpt");
    if (excerpt == report.end() || !excerpt->is_string()) return false;
    const std::string& text = excerpt->get_ref<const std::string&>();
    if (text.empty()) return false;
    // The cut starts in the middle and steps back over UTF-8 continuation bytes, so no character
    // is split: "aéb" has 4 bytes, byte 2 is the second half of "é", so n drops to 1 and "a" is
    // left. The text at least halves each round, so the loop ends.
    std::size_t n = text.size() / 2;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    *excerpt = text.substr(0, n);
  }
}

Queueing enqueue_report(Store& store, const remote_support::SupportContext& ctx, json::Json& report,
                        std::int64_t now) {
  prune_report_store(store, now);
  // Reports without a textual fingerprint share the empty one, so an installation can queue one of
  // them per window.
  std::string fingerprint;
  if (report.is_object()) {
    const auto found = report.find("fingerprint");
    if (found != report.end() && found->is_string()) fingerprint = found->get<std::string>();
  }
  const std::string installation = installation_key(ctx.empresa_id, ctx.device_id);
  const std::string fingerprint_key = installation + ":" + fingerprint;
  const std::string day_key = fmt::format("{}:{}", installation, day_of(now));
  // Pruning has already dropped the expired fingerprints, so presence alone means that the window
  // is still running.
  if (store.fingerprints.contains(fingerprint_key)) return Queueing::NotQueued;
  if (const auto day = store.daily.find(day_key); day != store.daily.end() && day->second >= kReportsPerDay) {
    return Queueing::NotQueued;
  }
  if (!fit_report_size(report)) return Queueing::NotQueued;
  // Counted only after every check has passed, so a refused report uses up neither its fingerprint
  // nor a place in the day. Both records outlive the queue entry, so a report that was sent still
  // holds back its repeats.
  store.fingerprints[fingerprint_key] = now;
  ++store.daily[day_key];
  store.queue.push_back(Queued{text::random_uuid(), now, ctx.empresa_id, ctx.device_id, ctx.base_url, report});
  return Queueing::Queued;
}

Result<Queueing> enqueue_report_locked(const fs::path& data_dir, const remote_support::SupportContext& ctx,
                                       const json::Json& report, std::int64_t now) {
  std::lock_guard lock(g_store_lock);
  Store store = TRY(load_report_store(data_dir));
  // Fitting may shorten the excerpt; the copy keeps the caller's report whole.
  json::Json copy = report;
  const Queueing queued = enqueue_report(store, ctx, copy, now);
  TRY(save_report_store(data_dir, store));
  return queued;
}

std::optional<std::vector<Queued>> take_pending_reports(const fs::path& data_dir, std::int64_t now) {
  std::lock_guard lock(g_store_lock);
  auto store = load_report_store(data_dir);
  if (!store.ok()) return std::nullopt;
  prune_report_store(*store, now);
  if (!save_report_store(data_dir, *store).ok()) return std::nullopt;
  // A copy: the entries stay in the file until they are finished, removed or too old, so a process
  // that stops before sending finds them again. The lock is released on return, before any
  // sending.
  return store->queue;
}

Result<void> finish_queued_report(const fs::path& data_dir, std::string_view id, std::int64_t company,
                                  std::string_view device, bool sent, std::int64_t now) {
  std::lock_guard lock(g_store_lock);
  Store store = TRY(load_report_store(data_dir));
  // The id alone picks the entry, and it goes whether or not it was sent. An id that is no longer
  // queued is no error: a send is still recorded.
  std::erase_if(store.queue, [id](const Queued& q) { return q.id == id; });
  if (sent) store.sent[installation_key(company, device)] = LastSent{rfc3339_seconds(now), "automatic"};
  return save_report_store(data_dir, store);
}

Result<void> remove_report_by_content(const fs::path& data_dir, const json::Json& report) {
  std::lock_guard lock(g_store_lock);
  Store store = TRY(load_report_store(data_dir));
  // Equal as JSON values: members in any order.
  const json::Json wanted = sorted(report);
  // The whole value must match, whichever installation queued it. A report shortened on queueing
  // is found only in its shortened form, the one enqueue_report leaves in its `report` argument.
  std::erase_if(store.queue, [&wanted](const Queued& q) { return sorted(q.report) == wanted; });
  return save_report_store(data_dir, store);
}

void record_report_sent(const remote_support::SupportContext& ctx, std::string_view kind, std::int64_t now) {
  std::lock_guard lock(g_store_lock);
  auto store = load_report_store(ctx.data_dir);
  if (!store.ok()) return;
  store->sent[installation_key(ctx.empresa_id, ctx.device_id)] = LastSent{rfc3339_seconds(now), std::string(kind)};
  save_report_store(ctx.data_dir, *store).ignore("only shown: the report is sent already");
}

std::optional<remote_support::SupportContext> stored_support_context(const fs::path& data_dir,
                                                                   const std::optional<fs::path>& log_dir) {
  const fs::path db_path = database_files::active_db_path(data_dir);
  const auto identity = active_identity(data_dir, db_path);
  if (!identity) return std::nullopt;
  auto entry = remote_support::support_key_for_company(data_dir, identity->company);
  if (!entry.ok() || !*entry) return std::nullopt;
  // The company's key entry may belong to another device or address than the recorded identity;
  // using its key here would mix two registrations.
  if ((*entry)->device_id != identity->device || (*entry)->base_url != identity->base) return std::nullopt;
  remote_support::SupportContext ctx;
  ctx.empresa_id = identity->company;
  ctx.device_id = identity->device;
  ctx.base_url = identity->base;
  ctx.db_path = db_path;
  ctx.data_dir = data_dir;
  ctx.support_key = (*entry)->key;
  ctx.support_key_confirmed = (*entry)->confirmed;
  ctx.log_dir = log_dir;
  return ctx;
}

std::optional<LastSent> last_report_sent(const fs::path& data_dir) {
  const auto identity = active_identity(data_dir, database_files::active_db_path(data_dir));
  if (!identity) return std::nullopt;
  // Taken only now, because active_identity locks the same mutex.
  std::lock_guard lock(g_store_lock);
  auto store = load_report_store(data_dir);
  if (!store.ok()) return std::nullopt;
  const auto found = store->sent.find(installation_key(identity->company, identity->device));
  if (found == store->sent.end()) return std::nullopt;
  return found->second;
}

// With one profile this turns an identity derived from the single key into a recorded one, which
// active_identity still finds when more profiles are added.
void remember_database_identity(db::Database& db) {
  const auto ctx = stored_support_context(db.data_dir(), std::nullopt);
  if (!ctx) return;
  std::string open_file;
  {
    // A busy database is not waited for; the identity is just not recorded this time. The guard's
    // block ends before g_store_lock is taken, so the two are not held together.
    auto guard = db.try_lock();
    if (!guard) return;
    open_file = guard->conn().file_name();
  }
  // The identity is stored under the active path, so the file really open must be that one.
  // Another spelling of it, or a link to it, still counts.
  if (open_file.empty() || !same_file(open_file, ctx->db_path)) return;
  std::lock_guard lock(g_store_lock);
  auto store = load_report_store(ctx->data_dir);
  if (!store.ok()) return;
  store->profiles[path_key(ctx->db_path)] = Identity{ctx->empresa_id, ctx->device_id, ctx->base_url};
  save_report_store(ctx->data_dir, *store).ignore("the identity is written again at the next start");
}

}  // namespace mq::support_data
