// Discovery across a real link: the terminal searches from a network
// namespace of its own joined to the server's by a veth pair, so the reply
// comes from the server's address on that link, and a stopped server is not
// found.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "commands/lan/lan/operations.hpp"

namespace mq::testing {
namespace {

// What the terminal's thread saw: a refusal to set up its side, or the two
// searches' answers.
struct VethSearches {
  std::string setup_error;
  std::string running;
  std::string stopped;
};

std::string veth_search_answer() {
  auto found = lan::lan_discover_servers(300);
  return found.ok() ? found->dump() : "error: " + found.error().message;
}

class LanDiscoveryVethTest : public LanServerFixture {};

TEST_F(LanDiscoveryVethTest, ATerminalAcrossTheLinkFindsTheServersAddressUntilItStops) {
  const int port = start_server();
  ASSERT_EQ(port, 47600);
  std::promise<long> terminal_ns;
  std::promise<bool> link_moved;
  std::promise<void> server_stopped;
  std::promise<std::string> first_search;
  VethSearches seen;
  std::thread terminal([&] {
    // A thread of its own namespace: the searches and the commands it runs
    // see only the loopback and its end of the link.
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
      seen.setup_error = "sin espacio de red para la terminal";
      terminal_ns.set_value(-1);
      return;
    }
    terminal_ns.set_value(static_cast<long>(::syscall(SYS_gettid)));
    if (!link_moved.get_future().get()) return;
    if (std::system("ip addr add 10.47.0.2/24 dev mqlan1 && ip link set mqlan1 up && "
                    "ip route add 255.255.255.255/32 dev mqlan1") != 0) {
      seen.setup_error = "no se pudo preparar el extremo de la terminal";
      first_search.set_value("");
      return;
    }
    first_search.set_value(veth_search_answer());
    server_stopped.get_future().get();
    seen.stopped = veth_search_answer();
  });
  const long tid = terminal_ns.get_future().get();
  if (tid < 0) {
    terminal.join();
    GTEST_SKIP() << seen.setup_error;
  }
  const bool moved = std::system(("ip link add mqlan0 type veth peer name mqlan1 && "
                                  "ip addr add 10.47.0.1/24 dev mqlan0 && ip link set mqlan0 up && "
                                  "ip link set mqlan1 netns " + std::to_string(tid)).c_str()) == 0;
  link_moved.set_value(moved);
  if (!moved) {
    terminal.join();
    (void)std::system("ip link del mqlan0 2>/dev/null");
    GTEST_SKIP() << "sin enlace veth entre espacios de red";
  }
  seen.running = first_search.get_future().get();
  EXPECT_EQ(call("lan_stop_server").json, "null");
  server_stopped.set_value();
  terminal.join();
  // The pair goes with either end; the server's end is removed here.
  (void)std::system("ip link del mqlan0 2>/dev/null");

  ASSERT_EQ(seen.setup_error, "");
  const auto found = json::Json::parse(seen.running);
  ASSERT_EQ(found.size(), 1u) << seen.running;
  EXPECT_EQ(found[0]["ip"], "10.47.0.1");
  EXPECT_EQ(found[0]["port"], 47600);
  EXPECT_EQ(seen.stopped, "[]");
}

}  // namespace
}  // namespace mq::testing
