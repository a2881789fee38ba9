// Discovery on the LAN: the server's responder answers the broadcast
// datagram with its name, masked RUC, version and port; the search collects
// the answers for a while.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "commands/lan/lan/discovery_datagram.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/server.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/version.hpp"

namespace mq::lan {
namespace {

constexpr std::string_view kDiscoveryLogTarget = "app_lib::commands::lan";
constexpr std::uint16_t kDiscoveryPort = 47600;
// A datagram longer than its buffer is cut by recvfrom and the rest is lost. A reply cut at 2048
// bytes no longer parses as a JSON object and is dropped.
constexpr std::size_t kDiscoveryRequestBuffer = 512;
constexpr std::size_t kDiscoveryReplyBuffer = 2048;

// A failed query, an empty table and a value not stored as text all give none, so callers handle a
// single "no RUC" case.
std::optional<std::string> first_company_ruc(db::Conn& c) {
  auto st = c.prepare("SELECT ruc FROM companies LIMIT 1");
  if (!st.ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row || st->column_type(0) != db::ColType::Text) return std::nullopt;
  return st->text(0);
}

// The inner block holds the database lock just for the reads; the JSON is built after it is
// released. Without a company RUC the label stays "RUC".
std::string discovery_reply(LanHost& host, std::uint16_t port) {
  std::string name = "Servidor";
  std::string mask;
  std::string label = "RUC";
  {
    auto guard = host.database().lock();
    auto& c = guard.conn();
    name = lan_server_name(c);
    mask = lan_ruc_mask(c);
    if (const auto ruc = first_company_ruc(c)) label = std::string(text::tax_id_label(*ruc));
  }
  json::Json reply = json::Json::object();
  reply["company_id_label"] = label;
  reply["name"] = name;
  reply["port"] = port;
  reply["ruc_mask"] = mask;
  reply["version"] = std::string(kRunningVersion);
  return json::write_text(reply);
}

// Reads errno, so it has to be called before any other system call can overwrite it.
std::string socket_error_text() { return std::string(system_sentence(errno)); }

}  // namespace

// Shows the last four characters: "1234567890001" becomes "****0001". A text of four characters or
// fewer is returned as it is, and no RUC gives empty text.
std::string lan_ruc_mask(db::Conn& c) {
  const auto ruc = first_company_ruc(c);
  if (!ruc) return "";
  // Counted in characters, so a mask never splits one.
  std::size_t chars = 0;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so counting the other bytes counts
  // characters.
  for (std::size_t i = 0; i < ruc->size(); ++i) {
    if ((static_cast<unsigned char>((*ruc)[i]) & 0xC0) != 0x80) ++chars;
  }
  if (chars <= 4) return *ruc;
  std::size_t start = ruc->size();
  // Steps back until four leading bytes have been passed. The count above guarantees more than
  // four, so start cannot run below zero.
  for (std::size_t kept = 0; kept < 4;) {
    --start;
    if ((static_cast<unsigned char>((*ruc)[start]) & 0xC0) != 0x80) ++kept;
  }
  return "****" + ruc->substr(start);
}

// The thread is started last, once the socket, the wake pipe and m_port are in place, because
// run() uses them without further checks.
bool DiscoveryResponder::start(std::uint16_t port) {
  m_port = port;
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  // The conditions run in order and stop at the first failure; stop() then closes whatever had
  // been opened by that point.
  if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    log::warn(kDiscoveryLogTarget, "[LAN] No se pudo abrir socket UDP en puerto {}", port);
    stop();
    return false;
  }
  const int on = 1;
  (void)::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  log::info(kDiscoveryLogTarget, "[LAN] Responder UDP en puerto {}", port);
  m_thread = std::thread([this] { run(); });
  return true;
}

// The order matters: the byte wakes the poll in run(), the join waits for the thread to leave, and
// only then are the descriptors closed, so run() never polls a closed or reused number. Setting
// them to -1 lets a second call find nothing to do.
void DiscoveryResponder::stop() {
  if (m_wake[1] >= 0) {
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
  }
  if (m_thread.joinable()) m_thread.join();
  for (int* fd : {&m_socket, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void DiscoveryResponder::run() {
  char buffer[kDiscoveryRequestBuffer];
  for (;;) {
    pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop request wins over datagrams still waiting.
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLERR) != 0) {
      // An earlier reply's peer was gone: take the pending error and go on.
      int pending = 0;
      socklen_t size = sizeof pending;
      (void)::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &size);
    }
    if ((waits[0].revents & POLLIN) == 0) continue;
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    // poll can report a datagram that is gone by the time it is read. A blocking receive would
    // then hang the thread where the wake pipe cannot reach it, and stop() would wait in join.
    const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
    // A failed receive (a refused earlier reply, a signal) is no reason to
    // stop answering.
    if (got < 0) continue;
    if (!is_discovery_request(std::string_view(buffer, static_cast<std::size_t>(got)))) continue;
    // A server being stopped or swapped answers nothing.
    auto pass = m_host.gate().enter();
    if (!pass.ok()) continue;
    // The pass is held until the end of this turn of the loop, so it covers both the database
    // reads and the send.
    const std::string reply = discovery_reply(m_host, m_port);
    (void)::sendto(m_socket, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sender),
                   sender_size);
  }
}

// Sends one broadcast and gathers replies until the time is up, 3000 ms when none is given.
// Failures up to the send are errors; after it, the search returns what it has, possibly an empty
// array.
Result<json::Json> lan_discover_servers(std::optional<std::uint32_t> timeout_ms) {
  const auto timeout = std::chrono::milliseconds(timeout_ms.value_or(3000));
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return Error{"Error creando socket UDP: " + socket_error_text()};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{sock};
  // The port is left at zero, so the system picks a free one. The responder replies to the
  // sender's address, which brings the answers back to this same socket.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return Error{"Error creando socket UDP: " + socket_error_text()};
  }
  const int on = 1;
  // Without this option the system refuses to send to the broadcast address.
  if (::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return Error{"Error habilitando broadcast: " + socket_error_text()};
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  target.sin_port = htons(kDiscoveryPort);
  if (::sendto(sock, kDiscoveryRequest.data(), kDiscoveryRequest.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    return Error{"Error enviando broadcast: " + socket_error_text()};
  }
  json::Json found = json::Json::array();
  // One fixed deadline on the steady clock: neither a stream of replies nor a change of the wall
  // clock prolongs the search.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[kDiscoveryReplyBuffer];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{sock, POLLIN, 0};
    // The cap keeps the value within poll's int, which a large 32-bit timeout would overflow.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t got =
        ::recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0) break;
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    // Datagrams that are not a JSON object are skipped without ending the search. Replies are not
    // compared with each other, so a server that answers twice is listed twice.
    auto reply = read_discovery_reply(std::string_view(buffer, static_cast<std::size_t>(got)), address);
    if (reply) found.push_back(std::move(*reply));
  }
  return found;
}

}  // namespace mq::lan
