// The serving loop of a tests/programs child that KillServer drives: for
// each byte read on standard input it writes 'r' to descriptor 3 once the
// previous worker is gone, forks a new worker running `work(round)` (which
// never returns) and writes its pid to descriptor 4. Answers the program's
// exit status once the input ends.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace mq::testing {

template <class Work>
int serve_forked_workers(Work&& work) {
  pid_t worker = 0;
  char command = 0;
  for (long round = 0; ::read(STDIN_FILENO, &command, 1) == 1; ++round) {
    if (worker > 0) ::waitpid(worker, nullptr, 0);
    if (::write(3, "r", 1) != 1) return 5;
    worker = ::fork();
    if (worker == 0) work(round);
    if (worker < 0 || ::write(4, &worker, sizeof worker) != sizeof worker) return 6;
  }
  if (worker > 0) ::waitpid(worker, nullptr, 0);
  return 0;
}

}  // namespace mq::testing
