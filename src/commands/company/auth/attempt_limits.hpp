// Wrong PINs and pairing codes, typed on this desktop's screen or sent to
// its LAN server by terminals: a few wrong tries in a
// row cost nothing, then each further try waits a time that doubles with every
// wrong one, counted for the sender and for the server as a whole. Only time
// forgives them: a right try clears no count, or a guesser would mix in a
// PIN it knows. The server's count holds back only senders with wrong tries
// of their own, so guessing from some senders never locks the others out. A
// try is counted as wrong from its start until it is known right, so tries
// sent together cannot pass the limit between them. The counts are rows of
// the database, written before the try is checked, so neither a restart nor
// a kill starts them again. Times come from time::now().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::auth {

struct AttemptRule {
  int free_tries = 0;  // wrong tries in a row before any wait
  std::chrono::seconds first_wait{0};
  std::chrono::seconds longest_wait{0};
  std::chrono::seconds forgiven_after{0};  // with no wrong try for this long, a count starts again
};

enum class TryOutcome {
  Wrong,
  Right,
  Void,  // neither: nothing was checked, or the check could not finish
};

// What settle needs of an admitted try.
struct TryTicket {
  std::string sender;
  std::int64_t counted_at = 0;  // milliseconds since the epoch
  std::int64_t sender_before = 0;
  std::int64_t server_before = 0;
};

class AttemptLimits {
 public:
  // `kind` names the rows of these counts ("pin", "pairing").
  AttemptLimits(std::string kind, AttemptRule each_sender, AttemptRule whole_server)
      : m_kind(std::move(kind)), m_server_kind(m_kind + "_server"), m_each(each_sender), m_whole(whole_server) {}

  // Empty when the try of `sender` may go on now: it is then counted (and
  // written) until settled with `ticket`. Else how long is left to wait (at
  // least one second). An error when the count could not be written: the
  // try must be refused.
  Result<std::optional<std::chrono::seconds>> admit(db::Database& db, std::string_view sender, TryTicket& ticket);
  // Settles a try that admit let go on: a wrong one stays counted, any other
  // is taken back. A failed write leaves it counted as wrong.
  void settle(db::Database& db, const TryTicket& ticket, TryOutcome outcome);
  // Lifts the server's wait: senders are held by the server's count only for
  // wrong tries from now on. The caller holds the lock.
  Result<void> lift_server_wait(db::Conn& c);

 private:
  const std::string m_kind;
  const std::string m_server_kind;
  const AttemptRule m_each;
  const AttemptRule m_whole;
};

// The limits of the LAN server's wrong PINs per terminal and wrong pairing
// codes per address, each also for the server as a whole, and of the wrong
// PINs typed on this desktop's own screen (one sender), as strict as a
// terminal's.
AttemptLimits& lan_pin_limits();
AttemptLimits& lan_pairing_limits();
AttemptLimits& local_pin_limits();

// "30 segundos", "1 minuto", "15 minutos": the wait as a sentence says it,
// whole minutes (rounded up) from a minute on.
std::string wait_text(std::chrono::seconds wait);

}  // namespace mq::auth
