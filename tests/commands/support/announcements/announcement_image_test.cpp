// The fetch of the current announcement's image against a fake cloud: only
// from the cloud's own "/images/", only PNG, JPEG or GIF of at most 1 MiB,
// one fetch per company and revision at a time.
#include <gtest/gtest.h>

#include <future>

#include "announcement_cache/announcement_cache.hpp"
#include "commands/support/announcements/announcements.hpp"
#include "commands/support/announcements/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"

namespace mq::announcements {
namespace {

using namespace std::string_literals;

// Only the first eight bytes are a PNG's signature; the rest is filler, so the image would not
// decode. A size under eight would cut the signature itself.
std::string png_of_size(std::size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(size, 'p');
  return bytes;
}

// Plays the whole path of an image for company 9: a notice is stored with its address, the
// prefetch runs through the application's gate and pool, and the result is read back from the
// cache.
class AnnouncementImageTest : public testing::AppFixture {
 protected:
  void TearDown() override {
    // The hook goes first, since it refers to a promise local to the test. Then held replies are
    // let go, so that no fetch is left waiting on the fake cloud while the application is torn
    // down.
    for_test_set_image_fetch_ended({});
    cloud.release();
    AppFixture::TearDown();
  }
  // The base has an API path while the images sit at the root of the same server, so the two
  // addresses share their origin and not their path.
  std::string cloud_base() { return cloud.base_url() + "/api/desktop-sync/v1"; }
  // This class fixes no clock, so the expiry lies far ahead to keep the notice current.
  void deliver_with_image(const std::string& image_url, char digit = 'e') {
    const json::Json answer = {{"desktop_announcement",
                                {{"id", 3},
                                 {"revision", std::string(64, digit)},
                                 {"title", "Con imagen"},
                                 {"body", "Texto"},
                                 {"action_label", "Ver"},
                                 {"image_url", image_url},
                                 {"expires_on", "2099-01-01"},
                                 {"expires_at", "2099-01-01T00:00:00Z"}}}};
    auto guard = database().lock();
    ASSERT_TRUE(announcement_cache::store_delivered_announcement(guard.conn(), 9, answer).ok());
  }
  // Looks at the first item, the latest delivered. An empty cache and a notice without its image
  // both give nullopt.
  std::optional<std::string> stored_image() {
    auto guard = database().lock();
    const auto loaded = announcement_cache::load_announcement_cache(guard.conn(), 9);
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    if (!loaded.ok()) return std::nullopt;
    const auto& cache = loaded.value();
    return cache.items.empty() ? std::nullopt : cache.items.front().image_data;
  }
  void prefetch() { prefetch_announcement_image(database(), app().gate, app().pool, 9, cloud_base()); }
  // Prefetches and waits for the fetch it starts to end.
  void prefetch_and_wait() {
    // The promise can be set once only, so the hook is removed after the wait. Where no fetch
    // starts the wait would never end; such tests call prefetch() alone.
    std::promise<void> ended;
    for_test_set_image_fetch_ended([&] { ended.set_value(); });
    prefetch();
    ended.get_future().wait();
    for_test_set_image_fetch_ended({});
  }

  testing::FakeCloud cloud{""};
};

TEST_F(AnnouncementImageTest, KeepsTheImagesOfTheRecognisedFormatsUpToTheLimit) {
  struct Case {
    const char* label;
    std::string body;
    std::optional<std::string> stored;
    int status;
  };
  const std::string largest = png_of_size(kLargestAnnouncementImage);
  // The s suffix keeps the zero bytes: ten bytes in all, where a plain literal would stop at the
  // first zero, after seven.
  const std::string gif = "GIF89a\x01\x00\x01\x00"s;
  // The largest last: every later store reads and writes the cache it is in.
  const Case cases[] = {
      {"JPEG", "\xFF\xD8\xFF\xE0rest", "data:image/jpeg;base64,/9j/4HJlc3Q=", 200},
      {"GIF", gif, "data:image/gif;base64," + text::base64_encode(gif), 200},
      {"WebP", "RIFF\x10\x00\x00\x00WEBPVP8 "s, std::nullopt, 200},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt, 200},
      {"a redirect's body", png_of_size(16), std::nullopt, 302},
      {"an error's body", png_of_size(16), std::nullopt, 404},
      {"one byte more", png_of_size(kLargestAnnouncementImage + 1), std::nullopt, 200},
      {"PNG of exactly 1 MiB", largest, "data:image/png;base64," + text::base64_encode(largest), 200},
  };
  char digit = '0';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = std::string("/images/") + digit + ".png";
    // Every reply claims to be image/png, whatever its body. The JPEG is still expected back as
    // image/jpeg, so the format has to come from the bytes.
    cloud.script("GET", path, testing::FakeReply::text(c.status, c.body, "image/png"));
    // A digit per case, '0' to '7', gives each its own revision and path, so an image kept for one
    // case cannot stand in for the next.
    deliver_with_image(cloud.base_url() + path, digit++);
    // The end of the fetch is signalled for refused images too; otherwise the loop would hang at
    // the first of them.
    prefetch_and_wait();
    EXPECT_EQ(stored_image(), c.stored);
  }
}

TEST_F(AnnouncementImageTest, FetchesOnlyFromTheCloudsOwnImagesFolder) {
  const std::string other_port = testing::FakeCloud::refused_base_url();
  // Another port, another spelling of the host, another folder, the folder without its slash, and
  // two ways out of it, plain and percent-encoded. The localhost address has the cloud's own port
  // and is refused all the same.
  const std::string never[] = {
      other_port + "/images/a.png",
      "http://localhost:" + std::to_string(cloud.port()) + "/images/a.png",
      cloud.base_url() + "/imagenes/a.png",
      cloud.base_url() + "/images",
      cloud.base_url() + "/images/../api/secreto.png",
      cloud.base_url() + "/images/%2E%2E/api/secreto.png",
  };
  for (const auto& url : never) {
    SCOPED_TRACE(url);
    deliver_with_image(url);
    prefetch();  // starts nothing, so nothing to wait for
  }
  // The first address points at another port, so a fetch of it would not be counted here; the
  // other five would reach this server.
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(stored_image(), std::nullopt);
}

TEST_F(AnnouncementImageTest, OneFetchPerRevisionAtATime) {
  const std::string jpeg = "\xFF\xD8\xFF\xE0uno";
  // The held reply keeps the first fetch under way until release(), which is what gives the second
  // prefetch something to collide with.
  cloud.script("GET", "/images/a.jpg", testing::FakeReply::text(200, jpeg, "image/jpeg").held());
  deliver_with_image(cloud.base_url() + "/images/a.jpg");
  std::promise<void> ended;
  for_test_set_image_fetch_ended([&] { ended.set_value(); });
  prefetch();
  // Waits until the request has arrived; without this the second prefetch could run before the
  // first fetch had begun.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  prefetch();  // the same company and revision are being fetched
  cloud.release();
  ended.get_future().wait();
  for_test_set_image_fetch_ended({});
  EXPECT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(stored_image(), "data:image/jpeg;base64," + text::base64_encode(jpeg));
  // Delivered again with its image kept: nothing more to fetch.
  deliver_with_image(cloud.base_url() + "/images/a.jpg");
  prefetch();
  EXPECT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(stored_image(), "data:image/jpeg;base64," + text::base64_encode(jpeg));
}

}  // namespace
}  // namespace mq::announcements
