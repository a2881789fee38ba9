// Storing what the cloud delivers in a company's announcement cache, on a
// small app_meta and a fixed clock: what is refused as "Aviso inválido" at
// each limit, links that fail their rule, a null delivery, an answer without
// the member, the five kept versions, a version delivered again, and when
// an item counts as active.
#include "announcement_cache/announcement_cache.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "core/db/conn.hpp"
#include "core/json/writer.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::announcement_cache {
namespace {

std::string revision_of(char digit) { return std::string(64, digit); }

json::Json delivered(const std::string& revision) {
  return json::Json{{"id", 9},
                    {"revision", revision},
                    {"title", "Aviso"},
                    {"body", "Texto"},
                    {"action_label", "Ver"},
                    {"action_url", "https://cloud.test/promo"},
                    {"image_url", "https://cloud.test/images/a.png"},
                    {"expires_on", "2026-06-01"},
                    {"expires_at", "2026-06-01T05:00:00Z"}};
}

json::Json answer_with(json::Json announcement) {
  json::Json answer = json::Json::object();
  answer["ok"] = true;
  answer["desktop_announcement"] = std::move(announcement);
  return answer;
}

class AnnouncementCacheStore : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    m_conn = std::make_unique<db::Conn>(raw);
    ASSERT_TRUE(m_conn->exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT)").ok());
    time::for_test_set_now(*time::parse_rfc3339("2026-05-01T12:00:00Z"));
  }
  void TearDown() override { time::for_test_set_now(std::nullopt); }
  Result<void> store(const json::Json& answer, std::int64_t company = 3) {
    return store_delivered_announcement(*m_conn, company, answer);
  }
  AnnouncementCache cache(std::int64_t company = 3) {
    auto loaded = load_announcement_cache(*m_conn, company);
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
    return loaded.ok() ? std::move(loaded).value() : AnnouncementCache{};
  }
  std::unique_ptr<db::Conn> m_conn;
};

TEST_F(AnnouncementCacheStore, RefusedAtEachLimit) {
  struct Case {
    const char* what;
    const char* key;
    json::Json value;
    bool stored;
  };
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const Case cases[] = {
      {"64 upper-case hex digits", "revision", upper, true},
      {"63 digits", "revision", std::string(63, 'a'), false},
      {"65 digits", "revision", std::string(65, 'a'), false},
      {"a g", "revision", "g" + std::string(63, 'a'), false},
      {"id 0", "id", 0, false},
      {"title of 1024 bytes", "title", std::string(1022, 'a') + "\xC3\xB1", true},
      {"title of 1025 bytes", "title", std::string(1023, 'a') + "\xC3\xB1", false},
      {"body of 40000 bytes", "body", std::string(40000, 'b'), true},
      {"body of 40001 bytes", "body", std::string(40001, 'b'), false},
      {"label of 400 bytes", "action_label", std::string(400, 'l'), true},
      {"label of 401 bytes", "action_label", std::string(401, 'l'), false},
      {"expiry that is no instant", "expires_at", "2026-06-01", false},
      {"title missing", "title", nullptr, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(m_conn->exec("DELETE FROM app_meta").ok());
    auto announcement = delivered(revision_of('a'));
    if (c.value.is_null()) {
      announcement.erase(c.key);
    } else {
      announcement[c.key] = c.value;
    }
    const auto stored = store(answer_with(announcement));
    EXPECT_EQ(stored.ok(), c.stored) << c.what;
    if (c.stored) {
      ASSERT_EQ(cache().items.size(), 1u) << c.what;
    } else {
      EXPECT_EQ(stored.error().message, "Aviso inválido") << c.what;
      EXPECT_TRUE(cache().items.empty()) << c.what;
      EXPECT_FALSE(cache().last_checked_at) << c.what;
    }
  }
  EXPECT_FALSE(store(answer_with("aviso")).ok());
}

TEST_F(AnnouncementCacheStore, LinksFailingTheRuleAreDropped) {
  for (const char* link : {"https://cloud.test/a b", "ftp://cloud.test/a", "https://ana@cloud.test/a", "/images/a"}) {
    ASSERT_TRUE(m_conn->exec("DELETE FROM app_meta").ok());
    auto announcement = delivered(revision_of('b'));
    announcement["action_url"] = link;
    announcement["image_url"] = link;
    announcement["image_data"] = "data:image/png;base64,AA==";
    ASSERT_TRUE(store(answer_with(announcement)).ok()) << link;
    const auto item = cache().items.at(0);
    EXPECT_FALSE(item.action_url) << link;
    EXPECT_FALSE(item.image_url) << link;
    EXPECT_FALSE(item.image_data) << link;
    EXPECT_EQ(item.received_at, "2026-05-01T12:00:00+00:00");
  }
}

TEST_F(AnnouncementCacheStore, NullAbsentAndRedelivered) {
  ASSERT_TRUE(store(answer_with(delivered(revision_of('1')))).ok());
  // The image fetched later, then the same version delivered again an hour on.
  auto kept = cache();
  kept.items[0].image_data = "data:image/png;base64,AA==";
  ASSERT_TRUE(save_announcement_cache(*m_conn, 3, kept).ok());
  time::for_test_set_now(*time::parse_rfc3339("2026-05-01T13:00:00Z"));
  auto changed_text = delivered(revision_of('1'));
  changed_text["title"] = "Otro";
  ASSERT_TRUE(store(answer_with(changed_text)).ok());
  auto now_cache = cache();
  ASSERT_EQ(now_cache.items.size(), 1u);
  EXPECT_EQ(now_cache.items[0].title, "Aviso");
  EXPECT_EQ(now_cache.items[0].image_data.value_or(""), "data:image/png;base64,AA==");
  EXPECT_EQ(now_cache.items[0].received_at, "2026-05-01T12:00:00+00:00");
  EXPECT_EQ(now_cache.last_checked_at.value_or(""), "2026-05-01T13:00:00+00:00");

  time::for_test_set_now(*time::parse_rfc3339("2026-05-01T14:00:00Z"));
  ASSERT_TRUE(store(json::Json{{"ok", true}}).ok());
  EXPECT_EQ(cache().last_checked_at.value_or(""), "2026-05-01T13:00:00+00:00");
  ASSERT_TRUE(store(answer_with(nullptr)).ok());
  now_cache = cache();
  EXPECT_EQ(now_cache.items.size(), 1u);
  EXPECT_FALSE(now_cache.current_revision);
  EXPECT_EQ(now_cache.last_checked_at.value_or(""), "2026-05-01T14:00:00+00:00");
  EXPECT_TRUE(cache(4).items.empty());
}

TEST_F(AnnouncementCacheStore, SixthVersionDropsTheOldest) {
  for (char digit : std::string("123456")) ASSERT_TRUE(store(answer_with(delivered(revision_of(digit)))).ok());
  const auto kept = cache();
  std::string order;
  for (const auto& item : kept.items) order += item.revision.front();
  EXPECT_EQ(order, "65432");
  EXPECT_EQ(kept.current_revision.value_or(""), revision_of('6'));
}

TEST_F(AnnouncementCacheStore, UnreadableCacheReadsEmpty) {
  ASSERT_TRUE(m_conn->exec("INSERT INTO app_meta VALUES ('desktop_announcements.v1.3', '{\"items\":7}', 'x')").ok());
  EXPECT_TRUE(cache().items.empty());
  ASSERT_TRUE(store(answer_with(delivered(revision_of('c')))).ok());
  EXPECT_EQ(cache().items.size(), 1u);
}

// A kept value that no delivery would have stored (more versions than kept,
// links outside the rule) reaches the page within the delivery's limits.
TEST_F(AnnouncementCacheStore, AKeptValueBeyondTheRulesReadsWithinThem) {
  json::Json items = json::Json::array();
  for (char digit : std::string("1234567")) {
    json::Json item = delivered(revision_of(digit));
    item["action_url"] = digit == '1' ? "javascript:alert(1)" : "https://cloud.test/promo";
    item["image_url"] = digit == '1' ? "file:///etc/passwd" : "https://cloud.test/images/a.png";
    items.push_back(std::move(item));
  }
  const std::string value = json::write_text(json::Json{{"items", items}});
  auto st = m_conn->prepare("INSERT INTO app_meta VALUES ('desktop_announcements.v1.3', ?1, 'x')");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->bind(1, value).run().ok());
  const auto kept = cache();
  std::string order;
  for (const auto& item : kept.items) order += item.revision.front();
  EXPECT_EQ(order, "12345");
  EXPECT_FALSE(kept.items.front().action_url.has_value());
  EXPECT_FALSE(kept.items.front().image_url.has_value());
  EXPECT_EQ(kept.items.back().action_url.value_or(""), "https://cloud.test/promo");
}

// The stored value column cannot be read, while writes still can run.
int refuse_value_reads(void*, int action, const char* table, const char* column, const char*, const char*) {
  const bool value_read = action == SQLITE_READ && table != nullptr && column != nullptr &&
                          std::string_view(table) == "app_meta" && std::string_view(column) == "value";
  return value_read ? SQLITE_DENY : SQLITE_OK;
}

// A delivery on a cache that could not be read would save itself alone over
// the versions kept.
TEST_F(AnnouncementCacheStore, AFailedReadRefusesTheDeliveryAndKeepsTheStoredVersions) {
  for (char digit : std::string("12")) ASSERT_TRUE(store(answer_with(delivered(revision_of(digit)))).ok());
  sqlite3_set_authorizer(m_conn->raw(), refuse_value_reads, nullptr);
  const auto loaded = load_announcement_cache(*m_conn, 3);
  const auto stored = store(answer_with(delivered(revision_of('3'))));
  sqlite3_set_authorizer(m_conn->raw(), nullptr, nullptr);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "Error leyendo los avisos: la base de datos no autorizó la operación.");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, loaded.error().message);
  std::string order;
  for (const auto& item : cache().items) order += item.revision.front();
  EXPECT_EQ(order, "21");
}

TEST(AnnouncementActive, CurrentAndBeforeItsExpiry) {
  Announcement item;
  item.revision = revision_of('d');
  item.expires_at = "2026-06-01T05:00:00Z";
  const auto expiry = *time::parse_rfc3339(item.expires_at);
  const auto current = std::optional<std::string>(item.revision);
  EXPECT_TRUE(announcement_active(item, current, expiry - std::chrono::nanoseconds(1)));
  EXPECT_FALSE(announcement_active(item, current, expiry));
  EXPECT_FALSE(announcement_active(item, std::nullopt, expiry - std::chrono::hours(1)));
  EXPECT_FALSE(announcement_active(item, revision_of('e'), expiry - std::chrono::hours(1)));
  item.expires_at = "pronto";
  EXPECT_FALSE(announcement_active(item, current, expiry - std::chrono::hours(1)));
}

}  // namespace
}  // namespace mq::announcement_cache
