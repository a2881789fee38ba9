// Wrong PINs and pairing codes sent to the server: a few wrong tries in a row
// cost nothing, then each further try waits a time that doubles with every
// wrong one, counted for the sender and for the server as a whole. A try is
// counted as wrong from its start until it is known right, so tries sent
// together cannot pass the limit between them. Times come from time::now().
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/clock.hpp"

namespace mq::lan {

struct AttemptRule {
  int free_tries = 0;  // wrong tries in a row before any wait
  std::chrono::seconds first_wait{0};
  std::chrono::seconds longest_wait{0};
};

enum class TryOutcome {
  Wrong,
  Right,
  Void,  // neither: nothing was checked, or the check could not finish
};

class AttemptLimits {
 public:
  AttemptLimits(AttemptRule each_sender, AttemptRule whole_server)
      : m_each(each_sender), m_whole(whole_server) {}

  // Empty when the try of `sender` may go on now, and is then counted until
  // it is settled; else how long is left to wait (at least one second).
  std::optional<std::chrono::seconds> admit(std::string_view sender);
  // Settles a try that admit let go on.
  void settle(std::string_view sender, TryOutcome outcome);

 private:
  struct WrongTries {
    int in_a_row = 0;
    time::TimePoint last{};
  };
  static std::chrono::seconds wait_left(const AttemptRule& rule, const WrongTries& tries, time::TimePoint now);

  const AttemptRule m_each;
  const AttemptRule m_whole;
  std::mutex m_mutex;
  std::map<std::string, WrongTries, std::less<>> m_senders;  // guarded by m_mutex
  WrongTries m_server;                                         // guarded by m_mutex
};

// "30 segundos", "1 minuto", "15 minutos": the wait as a sentence says it,
// whole minutes (rounded up) from a minute on.
std::string wait_text(std::chrono::seconds wait);

}  // namespace mq::lan
