// The page's own update functions through the page road.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "commands/support/update_checks/update_fixture.hpp"
#include "platform/install_layout.hpp"
#include "shell/shell_config.hpp"
#include "shell/event_hub.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_road.hpp"
#include "updater/events.hpp"

namespace mq::shell {
namespace {

using ::testing::HasSubstr;

// Calls the updater functions as the local main page would, against an update offered by the
// fixture's fake cloud. A call goes through the page road and its reply comes back through a
// promise, so the tests read as plain sequences. Progress travels apart from the replies: the
// event hub passes it to a listener that stores it under a mutex. The rid returned by the check
// links the later install and download calls to that offer.
class UpdaterModuleTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    m_config = std::make_unique<ShellConfig>(build_shell_config());
    register_shell_modules(m_modules);
    add_updater_module(m_modules, m_events, app().pool);
    // The listener is in place before any call, so no progress is missed. It locks because events
    // may arrive on a thread other than the test's.
    ASSERT_TRUE(m_events
                    .on("update://progress",
                        [this](const json::Json& payload) {
                          std::lock_guard lock(m_mutex);
                          m_progress.push_back(payload);
                        })
                    .ok());
    m_road.emplace(*m_config->access, m_modules, app().dispatcher(), app().shell());
  }
  void TearDown() override {
    // The sink is set through a free function and would outlive this fixture, so it is emptied
    // before the event hub is destroyed.
    updater::set_update_event_sink({});
    UpdateFixture::TearDown();
  }

  command::Answer page_call(const std::string& name, json::Json args = json::Json::object()) {
    // Shared with the reply callback, so the promise lives as long as whichever side finishes
    // last.
    auto answered = std::make_shared<std::promise<command::Answer>>();
    auto answer = answered->get_future();
    command::Invocation inv;
    inv.name = name;
    inv.args = std::move(args);
    inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });
    m_road->invoke(Caller{"main", "main", PageOrigin::local()}, std::move(inv));
    // Blocks until the road replies, which turns an asynchronous command into a plain call.
    return answer.get();
  }
  // Returns a copy, so the caller can look through it without holding the lock.
  std::vector<json::Json> progress() {
    std::lock_guard lock(m_mutex);
    return m_progress;
  }

 private:
  std::unique_ptr<ShellConfig> m_config;
  EventHub m_events;
  ModuleRegistry m_modules;
  std::optional<PageRoad> m_road;
  std::mutex m_mutex;
  std::vector<json::Json> m_progress;
};

TEST_F(UpdaterModuleTest, CheckThenDownloadAndInstall) {
  const std::string bytes = offer("0.3.125");
  auto checked = page_call("plugin:updater|check", {{"headers", {{"X-Extra", "1"}}}});
  ASSERT_TRUE(checked.ok) << checked.json;
  const auto found = json::parse(checked.json).value();
  EXPECT_EQ(found["version"], "0.3.125");
  EXPECT_EQ(found["currentVersion"], "0.3.124");
  EXPECT_EQ(found["body"], "Mejoras de la versión 0.3.125");
  // The page's own header must reach the manifest request next to the version header the program
  // adds.
  const auto request = cloud().requests("GET", "/update/manifest").at(0);
  EXPECT_EQ(request.header("X-Extra"), "1");
  EXPECT_EQ(request.header("X-App-Version"), "0.3.124");

  // Installing before the download has nothing to install.
  auto early = page_call("plugin:updater|install", {{"rid", found["rid"]}});
  // The rid is valid, so the refusal is about the missing download and not about an unknown offer.
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.json, R"("La actualización aún no se ha descargado.")");

  auto installed = page_call("plugin:updater|download_and_install", {{"rid", found["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  // Read back from the install folder, so success rests on what was installed and not just on the
  // reply.
  EXPECT_EQ(platform::current_version(platform::InstallLayout{install_root()}), "0.3.125");
  ASSERT_FALSE(progress().empty());
  // The last report must have reached the full size of the offered package.
  EXPECT_EQ(progress().back()["downloaded"], bytes.size());
  // The page restarts through process; nothing ended here.
  EXPECT_FALSE(ended());
}

TEST_F(UpdaterModuleTest, NoUpdateAndUnknownOffers) {
  // Status 204 means there is nothing newer; the page gets null and not an error.
  cloud().script("GET", "/update/manifest", testing::FakeReply::status(204));
  EXPECT_EQ(page_call("plugin:updater|check").json, "null");
  // No check has handed out an offer in this test, so 99 names none.
  auto unknown = page_call("plugin:updater|download", {{"rid", 99}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, R"("No hay una actualización con ese identificador.")");
}

}  // namespace
}  // namespace mq::shell
