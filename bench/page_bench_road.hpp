// The program's page road for a benchmark: the command table, the shell
// with one worker, the page's access rules and modules; a served page on a
// free port and a kept-alive client, as the page's own calls reach the
// program.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bench_database.hpp"
#include "commands/catalogue.hpp"
#include "core/async/main_queue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_road.hpp"
#include "shell/page_server.hpp"
#include "shell/shell_config.hpp"
#include "startup/startup_steps.hpp"

namespace mq::bench {

inline constexpr const char* kPageBenchToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The page's modules, as the program registers them.
inline mq::shell::ModuleRegistry page_modules(const mq::shell::ShellConfig& config) {
  mq::shell::ModuleRegistry modules;
  mq::shell::register_shell_modules(modules);
  mq::shell::add_app_module(modules, config.package);
  return modules;
}

struct PageBenchRoad {
  // The dispatcher indexes the table as it stands when it is made.
  PageBenchRoad() : dispatcher(registered(table, steps)), shell{states, pool} {}
  ~PageBenchRoad() { pool.join(); }

  static const mq::command::CommandTable& registered(mq::command::CommandTable& table,
                                                    mq::startup::StartupSteps& steps) {
    mq::register_all(table, steps);
    return table;
  }

  mq::command::CommandTable table;
  mq::startup::StartupSteps steps;
  mq::command::Dispatcher dispatcher;
  mq::command::StateRegistry states;
  mq::async::WorkerPool pool{1};
  mq::command::Shell shell;
  mq::shell::ShellConfig config = mq::shell::build_shell_config();
  mq::shell::ModuleRegistry modules = page_modules(config);
};

// The road served on a free port, with a client kept alive; none when the
// page server cannot start.
class ServedPage {
 public:
  explicit ServedPage(PageBenchRoad& road) : ServedPage(*road.config.access, road.modules, road.dispatcher, road.shell) {}
  // The same road of a started program.
  ServedPage(const mq::shell::CommandAccessTable& access, const mq::shell::ModuleRegistry& modules,
             const mq::command::Dispatcher& dispatcher, mq::command::Shell shell)
      : m_page(access, modules, dispatcher, shell),
        m_server(m_page, kPageBenchToken, [this](std::function<void()> work) { m_main.run_or_queue(std::move(work)); }) {
    auto port = m_server.start(0);
    if (!port.ok()) {
      m_error = port.error().message;
      return;
    }
    m_port = *port;
    m_client = client();
  }
  ~ServedPage() {
    // The kept-alive connection is closed first: the server's thread on it
    // would otherwise wait out the keep-alive time before the stop ends.
    m_client.reset();
    m_server.stop();
    m_main.quit();
    m_main_thread.join();
  }

  // Empty once started.
  const std::string& error() const { return m_error; }

  // Another kept-alive connection, as another tab of the page opens.
  std::unique_ptr<httplib::Client> client() const {
    auto made = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    made->set_keep_alive(true);
    made->set_tcp_nodelay(true);  // as browsers do
    // A large report on a loaded machine may take seconds.
    made->set_read_timeout(60);
    return made;
  }

  // The page's POST of one call; none when it fails.
  httplib::Result post(const std::string& body) {
    return m_client->Post(std::string("/ipc?token=") + kPageBenchToken, body, "application/json");
  }

 private:
  mq::shell::PageRoad m_page;
  // The program's main queue: the synchronous commands that write, one at a
  // time, as the headless program runs them.
  mq::async::MainQueue m_main;
  std::thread m_main_thread{[this] { m_main.run(); }};
  mq::shell::PageServer m_server;
  int m_port = 0;
  std::unique_ptr<httplib::Client> m_client;
  std::string m_error;
};

// A started program's road served as the page calls it, with the page's
// access rules and modules; the run stops when the page server cannot start.
class ServedProgram {
 public:
  ServedProgram(const mq::command::Dispatcher& dispatcher, mq::command::Shell shell)
      : m_modules(page_modules(m_config)), m_served(*m_config.access, m_modules, dispatcher, shell) {}

  const std::string& error() const { return m_served.error(); }
  httplib::Result post(const std::string& body) { return m_served.post(body); }
  std::unique_ptr<httplib::Client> client() const { return m_served.client(); }

 private:
  mq::shell::ShellConfig m_config = mq::shell::build_shell_config();
  mq::shell::ModuleRegistry m_modules;
  ServedPage m_served;
};

// Another tab of the page asking for one call, call after call, on its own
// connection, from when it is made until it is dropped.
class PageCallBeside {
 public:
  PageCallBeside(std::unique_ptr<httplib::Client> client, std::string body)
      : m_client(std::move(client)), m_body(std::move(body)), m_thread([this] { run(); }) {
    while (!m_asked.load()) std::this_thread::yield();
  }
  ~PageCallBeside() {
    m_stop = true;
    m_thread.join();
  }
  PageCallBeside(const PageCallBeside&) = delete;
  PageCallBeside& operator=(const PageCallBeside&) = delete;

  // The calls answered so far.
  int answered() const { return m_answered.load(); }

 private:
  void run() {
    while (!m_stop.load()) {
      m_asked = true;
      auto res = m_client->Post(std::string("/ipc?token=") + kPageBenchToken, m_body, "application/json");
      must(res && res->body.starts_with(R"({"ok":true)"), "call beside", res ? res->body.substr(0, 200) : "");
      ++m_answered;
    }
  }
  std::unique_ptr<httplib::Client> m_client;
  std::string m_body;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_asked{false};
  std::atomic<int> m_answered{0};
  std::thread m_thread;
};

}  // namespace mq::bench
