// A program of tests/programs run as a child the test kills: its standard
// input is a pipe the test holds open (a child may wait on it for ever),
// its standard output is dropped and descriptor 3 carries its progress
// bytes to the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace mq::testing {

class ChildProgram {
 public:
  explicit ChildProgram(std::vector<std::string> args) {
    int in[2], progress[2];
    if (::pipe(in) != 0) return;
    if (::pipe(progress) != 0) {
      for (int fd : in) ::close(fd);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);
    for (int fd : {in[1], progress[0]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], progress[1]}) ::close(fd);
    m_stdin = in[1];
    m_progress = progress[0];
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() {
    if (m_pid > 0) kill_and_wait();
    for (int fd : {m_stdin, m_progress}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return m_pid > 0; }
  // The next progress byte; 0 once the child closed the pipe (it ended).
  char next_progress() {
    char byte = 0;
    return ::read(m_progress, &byte, 1) == 1 ? byte : 0;
  }
  // SIGKILL, then the wait: its status.
  int kill_and_wait() {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return status;
  }

 private:
  pid_t m_pid = 0;
  int m_stdin = -1;
  int m_progress = -1;
};

}  // namespace mq::testing
