#include "support/app_fixture.hpp"

#include <cstdlib>
#include <future>

namespace mq::testing {

command::Answer call_through(const command::Dispatcher& dispatcher, const command::Shell& shell,
                             std::string name, command::Payload args) {
  auto answered = std::make_shared<std::promise<command::Answer>>();
  auto answer = answered->get_future();
  command::Invocation inv;
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });
  dispatcher.dispatch(shell, std::move(inv));
  return answer.get();
}

void AppFixture::SetUp() {
  ::setenv("XDG_DATA_HOME", (m_home.path() / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (m_home.path() / "state").c_str(), 1);
  // The secret store keeps its key here; never the real user's.
  ::setenv("XDG_CONFIG_HOME", (m_home.path() / "config").c_str(), 1);
  m_pool = std::make_unique<async::WorkerPool>(2);
  auto app = setup_app(*m_pool);
  ASSERT_TRUE(app.ok()) << app.error().message;
  m_app = std::move(app).value();
}

void AppFixture::TearDown() {
  if (m_pool) m_pool->join();
  m_app.reset();
  m_pool.reset();
}

command::Answer AppFixture::call(std::string name, json::Json args) {
  return call_through(m_app->dispatcher(), m_app->shell(), std::move(name), std::move(args));
}

command::Answer AppFixture::call_bytes(std::string name) {
  return call_through(m_app->dispatcher(), m_app->shell(), std::move(name),
                      command::RawPayload{{0x01, 0x02}});
}

}  // namespace mq::testing
