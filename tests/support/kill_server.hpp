// A small program of tests/programs that forks the workers a test kills: its
// standard input takes one byte per order, descriptor 3 carries progress
// bytes, descriptor 4 the workers' pids, and its standard output is dropped.
// Forking from it, not from the large test process, keeps each kill cheap.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace mq::testing {

class KillServer {
 public:
  explicit KillServer(std::vector<std::string> args) {
    int in[2], progress[2], pids[2];
    if (!high_pipe(in) || !high_pipe(progress) || !high_pipe(pids)) return;
    // Every end is above the numbers the child gets and closes at exec, so
    // no duplication overwrites another end and only the three stay open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);
    posix_spawn_file_actions_adddup2(&actions, pids[1], 4);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_server, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_server = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], progress[1], pids[1]}) ::close(fd);
    m_orders = in[1];
    m_progress = progress[0];
    m_pids = pids[0];
  }
  KillServer(const KillServer&) = delete;
  KillServer& operator=(const KillServer&) = delete;
  ~KillServer() {
    if (m_server > 0) stop();
  }

  bool started() const { return m_server > 0; }
  bool order(char byte) { return ::write(m_orders, &byte, 1) == 1; }
  // The next progress byte; 0 once the pipe has closed.
  char next_progress() {
    char byte = 0;
    return ::read(m_progress, &byte, 1) == 1 ? byte : 0;
  }
  // The pid of the worker an order started; 0 when none came.
  pid_t next_pid() {
    pid_t pid = 0;
    return ::read(m_pids, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid) ? pid : 0;
  }
  // Starts `kills` workers one after the other, each killed at a random
  // moment after it reported 0 or 1 unit of work done ('s'). Whatever a
  // killed worker reported before it died comes before its successor's 'r'.
  void kill_workers_at_random(int kills, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int kill_no = 0; kill_no < kills; ++kill_no) {
      SCOPED_TRACE(kill_no);
      ASSERT_TRUE(order('g'));
      char byte = 0;
      while ((byte = next_progress()) == 's') {
      }
      ASSERT_EQ(byte, 'r');
      const pid_t worker = next_pid();
      ASSERT_GT(worker, 0);
      const int commits = static_cast<int>(random() % 2);
      for (int i = 0; i < commits; ++i) ASSERT_EQ(next_progress(), 's') << "a unit of work failed";
      const unsigned spin = random() % 400'000;
      volatile unsigned spun = 0;
      while (spun < spin) spun = spun + 1;
      ::kill(worker, SIGKILL);
    }
  }
  // Ends the server's input and answers its exit status.
  int stop() {
    ::close(m_orders);
    int status = 0;
    ::waitpid(m_server, &status, 0);
    ::close(m_progress);
    ::close(m_pids);
    m_server = 0;
    return status;
  }

 private:
  static bool high_pipe(int (&fds)[2]) {
    int low[2];
    if (::pipe(low) != 0) return false;
    for (int i = 0; i < 2; ++i) {
      fds[i] = ::fcntl(low[i], F_DUPFD_CLOEXEC, 10);
      ::close(low[i]);
    }
    return fds[0] >= 0 && fds[1] >= 0;
  }

  pid_t m_server = 0;
  int m_orders = -1;
  int m_progress = -1;
  int m_pids = -1;
};

}  // namespace mq::testing
