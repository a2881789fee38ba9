/*
 * Runs a FakeCloud in the test process and talks to it over real HTTP on its own port. Tests
 * follow one path: script a reply, send a request, then compare what the client received with what
 * the cloud recorded. The fixture builds a new cloud for each test, so scripts and recorded
 * requests do not carry over.
 */
#include "fakes/fake_cloud.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <string>

namespace mq::testing {
namespace {

// The fake is checked with the library's own client, independent of ours.
class FakeCloudTest : public ::testing::Test {
 protected:
  // Adds the base path, so tests name paths just as they script them.
  httplib::Result post(const std::string& path, const std::string& body = "{}") {
    return http.Post(("/api/desktop-sync/v1" + path).c_str(), body, "application/json");
  }
  FakeCloud cloud;
  // Declared after cloud because its initialiser needs the port the cloud is already using.
  httplib::Client http{"127.0.0.1", cloud.port()};
};

TEST_F(FakeCloudTest, ScriptsAreServedInOrderThenFallThrough) {
  cloud.script("POST", "/sync/push", FakeReply::status(503).times(2));
  cloud.script("POST", "/sync/push", FakeReply::json(200, {{"ok", true}}).times(1));
  std::vector<int> statuses;
  std::string last_body;
  for (int i = 0; i < 4; ++i) {
    auto res = post("/sync/push");
    // A failed exchange leaves the result empty, and reading the status through it would not be
    // valid.
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
    last_body = res->body;
  }
  // The first script covers requests 1 and 2, the second covers request 3, and request 4 finds
  // both used up.
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 404}));
  EXPECT_EQ(last_body, R"({"message":"Sin respuesta programada: POST /sync/push"})");
  EXPECT_EQ(cloud.requests("POST", "/sync/push").size(), 4u);
}

TEST_F(FakeCloudTest, MethodAndBasePathMustMatch) {
  cloud.script("GET", "/company/info", FakeReply::json(200, {{"id", 1}}));
  cloud.script("/any", FakeReply::status(204));
  EXPECT_EQ(post("/company/info")->status, 404);
  EXPECT_EQ(http.Get("/api/desktop-sync/v1/company/info")->status, 200);
  EXPECT_EQ(http.Get("/company/info")->status, 404);  // outside the base path
  EXPECT_EQ(post("/any")->status, 204);
  EXPECT_EQ(http.Delete("/api/desktop-sync/v1/any")->status, 204);
  const auto all = cloud.requests();
  ASSERT_EQ(all.size(), 5u);
  // Entries 1 and 2 record the same path although only entry 1 was sent under the base path;
  // target is what tells them apart.
  EXPECT_EQ(all[2].path, "/company/info");
  EXPECT_EQ(all[2].target, "/company/info");
  EXPECT_EQ(all[1].target, "/api/desktop-sync/v1/company/info");
}

TEST_F(FakeCloudTest, RecordsWhatWasSent) {
  cloud.script("POST", "/users/sync", FakeReply::json(200, json::Json::object()).header("X-Trace", "t1"));
  httplib::Headers headers{{"Authorization", "Bearer a.b"}};
  auto res = http.Post("/api/desktop-sync/v1/users/sync?empresa=5&q=a%20b&q=c", headers,
                       R"({"users":[1]})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("X-Trace"), "t1");
  const auto seen = cloud.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/users/sync");
  EXPECT_EQ(seen.header("AUTHORIZATION"), "Bearer a.b");
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seen.query, (Params{{"empresa", "5"}, {"q", "a b"}, {"q", "c"}}));
  // With q sent twice, param() gives the first value, while query keeps both.
  EXPECT_EQ(seen.param("q"), "a b");
  EXPECT_EQ(seen.json()["users"][0], 1);
}

TEST_F(FakeCloudTest, HeldReplyWaitsForRelease) {
  cloud.script("GET", "/slow", FakeReply::json(200, {{"done", true}}).held());
  auto pending = std::async(std::launch::async, [&] {
    httplib::Client own("127.0.0.1", cloud.port());
    auto res = own.Get("/api/desktop-sync/v1/slow");
    return res ? res->status : -1;
  });
  // The request is recorded while its reply is still held.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  // Polls without waiting. It proves something only after wait_for_requests(), since before that
  // the request might simply not have been sent.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  cloud.release();
  EXPECT_EQ(pending.get(), 200);
}

TEST(FakeCloudRefused, NothingListensAtTheRefusedAddress) {
  const std::string url = FakeCloud::refused_base_url();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  const int port = std::stoi(url.substr(17));
  httplib::Client http("127.0.0.1", port);
  auto res = http.Get("/api/desktop-sync/v1/x");
  EXPECT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Connection);
}

}  // namespace
}  // namespace mq::testing
