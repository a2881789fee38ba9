// A paired terminal served beside strangers that keep their connections
// open and busy (from eight addresses, reopening every connection the
// server closes at once) and beside paired terminals that send large or
// chunked bodies slowly; a terminal that writes its request a while after
// connecting; a terminal's read while a long write holds the writer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands/lan/lan/lan_steps_fixture.hpp"
#include "core/db/database.hpp"
#include "support/lan_strangers.hpp"

namespace mq::testing {
namespace {

using json::Json;

struct StrangerCase {
  const char* label;
  StrangerKind kind;
};

void PrintTo(const StrangerCase& c, std::ostream* os) { *os << c.label; }

class LanStrangersTest : public LanStepsFixture {
 protected:
  void before_sign_in() override {
    set_up_sale_state();
    set_cash_control(0);
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
  }
  // One call of the terminal, from `from` (an address that has shown no
  // token before the test), with its session: the envelope, or the status
  // when the answer was not one.
  Json terminal_call(const std::string& cmd, const Json& args, const char* from) {
    std::string headers = "X-Terminal-Token: " + m_token + "\r\n";
    if (!m_session.empty()) headers += "X-Session-Token: " + m_session + "\r\n";
    const auto answer = lan_raw_http(m_port, lan_post("/rpc", Json{{"cmd", cmd}, {"args", args}}.dump(),
                                                      "application/json", headers), from);
    if (answer.status != 200) return Json{{"status", answer.status}};
    return Json::parse(answer.body);
  }
  // Other paired terminals, each with its token.
  std::vector<std::string> paired_terminals(int count) {
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) {
      const std::string code = Json::parse(call("lan_get_pairing_code").json);
      const auto paired = lan_raw_http(
          m_port, lan_post("/pair", Json{{"pairing_code", code}, {"device_id", "otra-" + std::to_string(i)},
                                         {"device_name", "Otra"}}.dump()));
      EXPECT_EQ(paired.status, 200) << paired.body;
      tokens.push_back(Json::parse(paired.body).value("token", ""));
    }
    return tokens;
  }
};

class LanStrangerKindsTest : public LanStrangersTest, public ::testing::WithParamInterface<StrangerCase> {};

// The terminal signs in again and sells ten times, from an address new to
// the server, each answer within 3 s, while the strangers keep at it.
TEST_P(LanStrangerKindsTest, ATerminalSignsInAndSellsBesideThem) {
  const StrangerKind kind = GetParam().kind;
  StrangerCrowd crowd(m_port, kind, stranger_is_paired(kind) ? paired_terminals(4) : std::vector<std::string>{});
  ASSERT_TRUE(crowd.wait_until_all_in());
  const auto timed = [&](const std::string& cmd, const Json& args) {
    const auto started = std::chrono::steady_clock::now();
    Json answer = terminal_call(cmd, args, "127.0.0.20");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << cmd;
    return answer;
  };
  const Json signed_in = timed("auth_login_pin", {{"pin", "111111"}});
  ASSERT_EQ(signed_in.value("ok", false), true) << signed_in.dump();
  m_session = signed_in["data"]["lan_session_token"];
  int sold = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "v-" + std::to_string(i);
    const Json answer = timed("create_sale", sale_request(id.c_str(), {line((id + "-l").c_str(), 9, 1, 2)},
                                                          {payment((id + "-p").c_str(), kCash, 2)}));
    sold += answer.value("ok", false) ? 1 : 0;
    EXPECT_EQ(answer.value("ok", false), true) << i << ": " << answer.dump();
  }
  EXPECT_EQ(sold, 10);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales WHERE local_id LIKE 'v-%'"), "10");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LanStrangerKindsTest,
    ::testing::Values(StrangerCase{"busy", StrangerKind::Busy}, StrangerCase{"idle", StrangerKind::Idle}, StrangerCase{"slow headers", StrangerKind::SlowHeaders},
                      StrangerCase{"trickled body", StrangerKind::TrickledBody},
                      StrangerCase{"short body", StrangerKind::ShortBody},
                      StrangerCase{"expect without body", StrangerKind::ExpectWithoutBody},
                      StrangerCase{"pipelined", StrangerKind::Pipelined},
                      StrangerCase{"paired large bodies", StrangerKind::PairedLarge},
                      StrangerCase{"paired chunked bodies", StrangerKind::PairedChunked}),
    [](const ::testing::TestParamInfo<StrangerCase>& info) {
      std::string name;
      for (const char* at = info.param.label; *at != '\0'; ++at) {
        if (*at != ' ') name += *at;
      }
      return name;
    });

// A terminal that connects and writes its request a quarter of a second
// later, from an address new to the server, is answered beside idle
// strangers that reopen every connection the server closes.
TEST_F(LanStrangersTest, ATerminalsLateRequestIsAnsweredBesideIdleStrangers) {
  StrangerCrowd crowd(m_port, StrangerKind::Idle);
  ASSERT_TRUE(crowd.wait_until_all_in());
  const std::string request = lan_post("/rpc", Json{{"cmd", "get_taxes"}, {"args", Json::object()}}.dump(),
                                       "application/json",
                                       "X-Terminal-Token: " + m_token + "\r\nX-Session-Token: " + m_session + "\r\n");
  for (int round = 0; round < 3; ++round) {
    const std::string from = "127.0.0." + std::to_string(21 + round);
    const auto answer = lan_raw_http(m_port, request, from.c_str(), std::chrono::milliseconds(250));
    EXPECT_EQ(answer.status, 200) << round << ": " << answer.body;
    EXPECT_NE(answer.body.find("\"ok\":true"), std::string::npos) << answer.body;
  }
}

// The token checks read beside the writer: a terminal's read is answered
// while another holds the writer for a long write.
TEST_F(LanStrangersTest, ATerminalsReadIsAnsweredWhileALongWriteHoldsTheWriter) {
  std::optional<db::Guard> writer(database().lock());
  auto read = std::async(std::launch::async, [&] { return terminal_call("get_taxes", Json::object(), "127.0.0.1"); });
  const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  writer.reset();
  EXPECT_TRUE(answered);
  const Json answer = read.get();
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
}

// Requests with a terminal's token are served ahead of token-less ones:
// pairings that wait for the writer hold every worker strangers have, and a
// terminal's read is answered meanwhile.
TEST_F(LanStrangersTest, ATerminalsCallIsServedAheadOfStrangersWaitingRequests) {
  std::optional<db::Guard> writer(database().lock());
  std::vector<std::future<LanHttpAnswer>> pairings;
  for (int i = 0; i < 6; ++i) {
    pairings.push_back(std::async(std::launch::async, [this, i] {
      const std::string from = "127.0.0." + std::to_string(2 + i);
      return lan_raw_http(m_port, lan_post("/pair", Json{{"pairing_code", "000000"}, {"device_id", "x"},
                                                         {"device_name", "X"}}.dump()), from.c_str());
    }));
  }
  auto read = std::async(std::launch::async, [&] { return terminal_call("get_taxes", Json::object(), "127.0.0.1"); });
  const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  const bool pairing_waited = pairings.front().wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
  writer.reset();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(pairing_waited);
  EXPECT_EQ(read.get().value("ok", false), true);
  for (auto& pairing : pairings) EXPECT_NE(pairing.get().status, 0);
}

// The terminal's and its session's last-seen marks are written after the
// call, at most once a minute, and never waited for: a call while another
// holds the writer is answered and leaves its mark to a later call.
TEST_F(LanStrangersTest, LastSeenMarksAreWrittenLaterAtMostOnceAMinute) {
  const auto marks = [&] {
    return text_of("SELECT t.last_seen_at || ' ' || s.last_seen_at FROM lan_terminals t JOIN lan_sessions s "
                   "ON s.device_id = t.device_id WHERE t.device_id = 'term-a'");
  };
  const auto answered_at = [&](const char* now) {
    set_clock(now);
    EXPECT_EQ(terminal_call("get_taxes", Json::object(), "127.0.0.1").value("ok", false), true) << now;
  };
  answered_at("2025-03-01T14:07:00Z");
  const std::string first = marks();
  // Both marks, the terminal's first.
  EXPECT_EQ(first.find("2025-03-01T14:07:00"), 0u) << first;
  EXPECT_NE(first.rfind("2025-03-01T14:07:00"), 0u) << first;
  answered_at("2025-03-01T14:07:50Z");
  EXPECT_EQ(marks(), first);
  {
    std::optional<db::Guard> writer(database().lock());
    set_clock("2025-03-01T14:09:00Z");
    auto read = std::async(std::launch::async, [&] { return terminal_call("get_taxes", Json::object(), "127.0.0.1"); });
    const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    writer.reset();
    EXPECT_TRUE(answered);
    EXPECT_EQ(read.get().value("ok", false), true);
  }
  EXPECT_EQ(marks(), first);
  answered_at("2025-03-01T14:09:05Z");
  const std::string later = marks();
  EXPECT_EQ(later.find("2025-03-01T14:09:05"), 0u) << later;
  EXPECT_NE(later.rfind("2025-03-01T14:09:05"), 0u) << later;
}

}  // namespace
}  // namespace mq::testing
