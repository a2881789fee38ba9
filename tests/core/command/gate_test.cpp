// The command road's gate on a test-only table: what a swap and the end
// refuse, that both wait for the commands under way (and not for the
// caller's own), and what happens when the wait runs out.
#include "core/command/gate.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"
#include "support/held_command.hpp"

namespace mq {
namespace {

using command::Answer;
using command::Gate;
using json::Json;
using namespace std::chrono_literals;

constexpr auto kNoLimit = std::chrono::milliseconds(std::chrono::minutes(10));
// A gate that waited for its own caller would run out of this and refuse.
constexpr auto kInsideLimit = std::chrono::milliseconds(5000);

std::string admitted_answer() { return "admitted"; }

Result<void> swap_inside_command(Gate& gate) {
  auto hold = TRY(gate.close_for_swap(kInsideLimit));
  return success();
}

bool end_inside_command(Gate& gate) { return gate.close_for_exit(kInsideLimit); }

std::string refused_answer(const std::string& text) { return json::write_text(Json(text)); }

const std::string kSwapText = "La base de datos se está cambiando; intenta de nuevo en unos segundos.";
const std::string kEndText = "El programa se está cerrando.";
const std::string kBusyText = "La base de datos está ocupada; intenta de nuevo en unos segundos.";

class CommandGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    m_db = std::make_unique<db::Database>(std::make_unique<db::Conn>(raw), m_dir.path());
    auto guard = m_db->lock();
    ASSERT_TRUE(guard.conn().exec("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT)").ok());
    m_states.add(*m_db);
    m_states.add(m_gate);
    m_states.add(m_held);
    testing::add_held_command(m_table);
    m_table.add(CMD("admitted_sync", Sync, admitted_answer));
    m_table.add(CMD("admitted_async", Async, admitted_answer));
    m_table.add(CMD("swap_inside_command", Async, swap_inside_command));
    m_table.add(CMD("end_inside_command", Async, end_inside_command));
    m_dispatcher.emplace(m_table, m_gate);
  }
  void TearDown() override {
    m_held.release();
    m_pool.join();
  }

  command::Shell shell() { return command::Shell{m_states, m_pool}; }
  Answer call(std::string name) { return testing::call_through(*m_dispatcher, shell(), std::move(name), Json::object()); }
  std::future<Answer> start(std::string name) { return testing::start_call(*m_dispatcher, shell(), std::move(name)); }

  // Both kinds of command, as the page would call them.
  void expect_answers(const std::string& answer) {
    EXPECT_EQ(call("admitted_sync").json, answer);
    EXPECT_EQ(call("admitted_async").json, answer);
  }

  // The held command's rows; only once it has ended.
  int held_rows() {
    auto guard = m_db->lock();
    auto stmt = guard.conn().prepare("SELECT count(*) FROM app_meta WHERE key LIKE 'held_%'");
    EXPECT_TRUE(stmt.ok() && stmt->step().value());
    return static_cast<int>(stmt->int64(0));
  }

  testing::TempDir m_dir;
  async::WorkerPool m_pool{2};
  command::StateRegistry m_states;
  std::unique_ptr<db::Database> m_db;
  Gate m_gate;
  testing::HeldWrite m_held;
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
};

TEST_F(CommandGateTest, RefusesWithTheSentenceOfWhatClosedTheRoad) {
  expect_answers("\"admitted\"");
  {
    // The asynchronous call's worker may still be leaving the gate.
    auto hold = m_gate.close_for_swap(kInsideLimit);
    ASSERT_TRUE(hold.ok());
    expect_answers(refused_answer(kSwapText));
    const auto second = m_gate.close_for_swap(0ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, kSwapText);
  }
  expect_answers("\"admitted\"");  // the swap is over

  // The asynchronous call's answer may arrive a moment before its worker
  // leaves the gate: the end waits for it instead of racing it.
  EXPECT_TRUE(m_gate.close_for_exit(kInsideLimit));
  expect_answers(refused_answer(kEndText));
  const auto swap = m_gate.close_for_swap(0ms);
  ASSERT_FALSE(swap.ok());
  EXPECT_EQ(swap.error().message, kEndText);
}

TEST_F(CommandGateTest, ASwapWaitsForTheCommandUnderWayAndRefusesNewOnesMeanwhile) {
  auto held = start("write_two_rows_held");
  m_held.wait_until_inside();
  auto swap = std::async(std::launch::async, [this] { return m_gate.close_for_swap(kNoLimit); });
  m_gate.for_test_wait_until_closing();
  expect_answers(refused_answer(kSwapText));
  EXPECT_EQ(swap.wait_for(0s), std::future_status::timeout);

  m_held.release();
  {
    auto hold = swap.get();
    ASSERT_TRUE(hold.ok()) << hold.error().message;
    // The command ended, whole, before the swap went on.
    EXPECT_EQ(held.get().json, "null");
    EXPECT_EQ(held_rows(), 2);
    expect_answers(refused_answer(kSwapText));
  }
  expect_answers("\"admitted\"");
}

TEST_F(CommandGateTest, ASwapThatCannotWaitLongerIsRefusedAndTheRoadOpensAgain) {
  auto held = start("write_two_rows_held");
  m_held.wait_until_inside();
  const auto swap = m_gate.close_for_swap(0ms);
  ASSERT_FALSE(swap.ok());
  EXPECT_EQ(swap.error().message, kBusyText);
  expect_answers("\"admitted\"");
  m_held.release();
  EXPECT_EQ(held.get().json, "null");
  EXPECT_EQ(held_rows(), 2);
}

TEST_F(CommandGateTest, TheEndWaitsForTheCommandUnderWay) {
  auto held = start("write_two_rows_held");
  m_held.wait_until_inside();
  EXPECT_FALSE(m_gate.close_for_exit(0ms));  // still running: the caller decides what to do
  auto end = std::async(std::launch::async, [this] { return m_gate.close_for_exit(kNoLimit); });
  m_gate.for_test_wait_until_closing();
  expect_answers(refused_answer(kEndText));
  EXPECT_EQ(end.wait_for(0s), std::future_status::timeout);
  m_held.release();
  EXPECT_TRUE(end.get());
  EXPECT_EQ(held.get().json, "null");
  EXPECT_EQ(held_rows(), 2);
  expect_answers(refused_answer(kEndText));
}

TEST_F(CommandGateTest, ASwapGivesUpWhenTheEndBeginsMeanwhile) {
  auto held = start("write_two_rows_held");
  m_held.wait_until_inside();
  auto swap = std::async(std::launch::async, [this] { return m_gate.close_for_swap(kNoLimit); });
  m_gate.for_test_wait_until_closing();
  EXPECT_FALSE(m_gate.close_for_exit(0ms));
  const auto refused = swap.get();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kEndText);
  expect_answers(refused_answer(kEndText));
  m_held.release();
  EXPECT_EQ(held.get().json, "null");
}

// A task's pass is taken by the command that posts the task, on the
// command's thread, which may later be the one that closes the road.
TEST_F(CommandGateTest, ATaskPassIsWaitedForEvenByTheThreadThatTookIt) {
  {
    auto hold = m_gate.close_for_swap(0ms);
    ASSERT_TRUE(hold.ok());
    const auto refused = m_gate.enter_for_task();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, kSwapText);
  }
  auto pass = m_gate.enter_for_task();
  ASSERT_TRUE(pass.ok()) << pass.error().message;
  const auto swap = m_gate.close_for_swap(0ms);
  ASSERT_FALSE(swap.ok());
  EXPECT_EQ(swap.error().message, kBusyText);
  EXPECT_FALSE(m_gate.close_for_exit(0ms));
  const auto late = m_gate.enter_for_task();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, kEndText);

  // The task ends on another thread.
  std::thread([task = std::move(pass).value()] {}).join();
  EXPECT_TRUE(m_gate.close_for_exit(0ms));
}

TEST_F(CommandGateTest, TheCallersOwnCommandIsNotWaitedFor) {
  EXPECT_EQ(call("swap_inside_command").json, "null");
  expect_answers("\"admitted\"");
  EXPECT_EQ(call("end_inside_command").json, "true");
  expect_answers(refused_answer(kEndText));
}

}  // namespace
}  // namespace mq
