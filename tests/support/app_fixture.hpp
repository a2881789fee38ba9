// The program as the page sees it: a temporary data folder, the real start-up
// and the real dispatcher. call() answers with the envelope the page gets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "core/async/worker_pool.hpp"
#include "core/command/invocation.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "startup/app.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// Calls one command through a dispatcher and waits for its answer, also when
// the command runs on the worker pool.
command::Answer call_through(const command::Dispatcher& dispatcher, const command::Shell& shell,
                             std::string name, command::Payload args);

// The same without waiting: a synchronous command has answered on return, an
// asynchronous one answers on the worker pool.
std::future<command::Answer> start_call(const command::Dispatcher& dispatcher, const command::Shell& shell,
                                        std::string name, command::Payload args = json::Json::object());

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the program is made of; a fixture may add rows of its own.
  virtual UnitRegistration units() const;

  command::Answer call(std::string name, json::Json args = json::Json::object());
  command::Answer call_bytes(std::string name);

  // Ends the program as the programs do: shut_down, the App destroyed, then
  // the worker pool joined, so background tasks still running finish after
  // the App is gone; `before_join` runs between the last two. Nothing but the
  // log is usable afterwards.
  void end_program(const std::function<void()>& before_join = {});
  // The pool joined and the App destroyed without shut_down, as the end of
  // each test does; start_program starts it again.
  void drop_program();
  // end_program (when it runs), then the program started again on the same
  // data folder.
  void restart_program();
  // The program started again after end_program, as restart_program does.
  void start_program();

  db::Database& database() { return *m_app->database; }
  App& app() { return *m_app; }
  const TempDir& home() const { return m_home; }

 private:
  TempDir m_home;
  std::unique_ptr<async::WorkerPool> m_pool;
  std::unique_ptr<App> m_app;
};

}  // namespace mq::testing
