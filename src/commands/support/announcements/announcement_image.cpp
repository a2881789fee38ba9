// The image of the company's current announcement, fetched once from the
// cloud's own "/images/" and kept inline in the cache as a data URL.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "announcement_cache/announcement_cache.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/support/announcements/announcements.hpp"
#include "commands/support/announcements/operations.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"

namespace mq::announcements {
namespace {

constexpr std::string_view kAnnouncementLogTarget = "app_lib::announcements";

// Guards only the two variables below and is held briefly. The code here never holds it together
// with a database guard, which leaves no lock order to respect.
std::mutex g_image_fetches_mutex;
std::set<std::string> g_image_fetches;  // "<company>:<revision>"; guarded by g_image_fetches_mutex
std::function<void()> g_image_fetch_ended;  // guarded by g_image_fetches_mutex

// The path of an absolute address: from the first "/" after the authority
// up to the query or fragment.
std::string_view url_path(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string_view rest = url.substr(scheme_end + 3);
  const auto path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos || rest[path_start] != '/') return {};
  const std::string_view path = rest.substr(path_start);
  return path.substr(0, path.find_first_of("?#"));
}

// Under "/images/" also once resolved: no "." or ".." step (plain or
// percent-encoded) and no backslash, which a URL reader takes as "/".
bool under_images_folder(std::string_view path) {
  if (!path.starts_with("/images/") || path.find('\\') != std::string_view::npos) return false;
  // Dropping the leading slash makes "images" the first step. For "/images/%2E%2E/x" the second
  // step is lower-cased to "%2e%2e" and the path is refused.
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string step = text::ascii_lower(rest.substr(0, slash));
    if (step == "." || step == ".." || step == "%2e" || step == ".%2e" || step == "%2e." || step == "%2e%2e") {
      return false;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

// Both addresses must be absolute before their origins are compared, and && keeps that order. An
// image on another host, or outside the folder, is not requested.
bool fetchable_image(const std::string& image_url, const std::string& cloud_base_url) {
  return cloud::is_absolute_url(image_url) && cloud::is_absolute_url(cloud_base_url) &&
         cloud::same_origin(image_url, cloud_base_url) && under_images_folder(url_path(image_url));
}

// Only the formats a page shows without surprises: PNG, JPEG and GIF.
std::optional<std::string_view> image_type(std::string_view bytes) {
  // The type is judged by the leading bytes, not by what the server declares, and it becomes the
  // media type of the data URL.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  return std::nullopt;
}

// Every path that has added a key must end here, or that image could not be fetched again while
// the process runs. The callback is copied and called after the lock is released, since one that
// sets a new callback would otherwise block on the same mutex.
void end_image_fetch(const std::string& key) {
  std::function<void()> ended;
  {
    std::lock_guard lock(g_image_fetches_mutex);
    g_image_fetches.erase(key);
    ended = g_image_fetch_ended;
  }
  if (ended) ended();
}

}  // namespace

// The download may take seconds, so it runs before the database guard is taken. A failure leaves
// the cache as it was, and a later prefetch can try again.
void download_announcement_image(db::Database& db, std::int64_t company_id, const std::string& image_url,
                                 const std::string& revision) {
  cloud::HttpRequest request;
  request.url = image_url;
  request.timeout = std::chrono::seconds(8);
  request.max_answer_bytes = kLargestAnnouncementImage;
  const auto answer = cloud::shared_http_client().send(request);
  // Only a success carries the image: a redirect is not followed, and its
  // body is not the image either.
  if (!answer.ok() || !answer->is_success() || answer->body.size() > kLargestAnnouncementImage) return;
  const auto type = image_type(answer->body);
  if (!type) return;
  // Base64 turns every 3 bytes into 4 characters, so an image of 3,000 bytes takes 4,000
  // characters in the cache.
  const std::string data_url = fmt::format("data:{};base64,{}", *type, text::base64_encode(answer->body));

  auto guard = db.lock();
  // The cache is loaded anew because it may have changed during the download. Loading and saving
  // share one guard, as the whole cache is written back and would otherwise undo a change made in
  // between.
  auto loaded = announcement_cache::load_announcement_cache(guard.conn(), company_id);
  if (!loaded.ok()) {
    log::warn(kAnnouncementLogTarget, "No se pudo guardar imagen del aviso: " + loaded.error().message);
    return;
  }
  announcement_cache::AnnouncementCache cache = std::move(loaded).value();
  const auto item = std::find_if(cache.items.begin(), cache.items.end(),
                                 [&](const announcement_cache::Announcement& a) { return a.revision == revision; });
  // The revision may have left the cache in the meantime, in which case the image is discarded.
  if (item == cache.items.end()) return;
  item->image_data = data_url;
  if (auto saved = announcement_cache::save_announcement_cache(guard.conn(), company_id, cache); !saved.ok()) {
    log::warn(kAnnouncementLogTarget, "No se pudo guardar imagen del aviso: " + saved.error().message);
  }
}

void prefetch_announcement_image(db::Database& db, command::Gate& gate, async::WorkerPool& pool,
                                 std::int64_t company_id, const std::string& cloud_base_url) {
  // Holds the item beyond the inner block, so that the database guard is released before the fetch
  // is arranged.
  std::optional<announcement_cache::Announcement> current;
  {
    auto guard = db.lock();
    auto loaded = announcement_cache::load_announcement_cache(guard.conn(), company_id);
    if (!loaded.ok()) {
      log::warn(kAnnouncementLogTarget, "No se pudo revisar la imagen del aviso: " + loaded.error().message);
      return;
    }
    announcement_cache::AnnouncementCache cache = std::move(loaded).value();
    if (!cache.current_revision) return;
    for (auto& item : cache.items) {
      if (item.revision == *cache.current_revision && !item.image_data) {
        // Moving out of the item is fine because this cache is a local copy that is not used again
        // or saved.
        current = std::move(item);
        break;
      }
    }
  }
  if (!current || !current->image_url || !fetchable_image(*current->image_url, cloud_base_url)) return;
  const std::string key = std::to_string(company_id) + ":" + current->revision;
  {
    std::lock_guard lock(g_image_fetches_mutex);
    // An insert that adds nothing means the same image is already being fetched, so a second call
    // ends here without touching the first one's key.
    if (!g_image_fetches.insert(key).second) return;
  }
  // The pass is obtained before the task is queued and travels with it, so it covers the waiting
  // time as well as the download. If it is refused, the key is given back at once.
  auto admitted = gate.enter_for_task();
  if (!admitted.ok()) {
    end_image_fetch(key);
    return;
  }
  auto pass = std::make_shared<command::Gate::Pass>(std::move(admitted).value());
  // The task outlives this call, so it takes copies of the text values. The database is captured
  // by reference and has to outlive the task.
  pool.post([&db, company_id, url = *current->image_url, revision = current->revision, key, pass]() mutable {
    download_announcement_image(db, company_id, url, revision);
    // The pass is let go before the end is announced, so the callback does not run while this task
    // still holds it.
    pass.reset();
    end_image_fetch(key);
  });
}

// An empty function removes the callback, since it is tested before each call.
void for_test_set_image_fetch_ended(std::function<void()> ended) {
  std::lock_guard lock(g_image_fetches_mutex);
  g_image_fetch_ended = std::move(ended);
}

}  // namespace mq::announcements
