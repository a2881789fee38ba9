// What the LAN tests share: a network namespace of the test process's own,
// so a server on the LAN port meets no other test and no real network, and a
// raw HTTP client that sends exactly the bytes a test writes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "support/app_fixture.hpp"

namespace mq::testing {

// Moves the calling thread, and every thread it starts later, into a network
// namespace with only the loopback interface (up, with the broadcast route).
// Empty when it worked, else why not.
inline std::string enter_private_network() {
  static const std::string outcome = [] {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("no se pudo crear un espacio de red propio (¿sin root?)");
    if (std::system("ip link set lo up && ip route add 255.255.255.255/32 dev lo") != 0) {
      return std::string("no se pudo preparar la interfaz de loopback");
    }
    return std::string();
  }();
  return outcome;
}

struct LanHttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Everything the server sends on `sock` until it closes the connection, or
// what came before it went silent for 10 s.
inline std::string lan_read_until_closed(int sock) {
  std::string raw;
  char buffer[65536];
  for (;;) {
    pollfd wait{sock, POLLIN, 0};
    if (::poll(&wait, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  return raw;
}

// A connection to 127.0.0.1:port from the loopback address `from`; -1 when
// none could be made.
inline int lan_connect(int port, const char* from = "127.0.0.1") {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// Sends `request` as it stands to 127.0.0.1:port (from the loopback address
// `from`) and reads the answer until the server closes the connection (send
// "Connection: close"). Status 0 when no connection could be made. Waits at
// most 10 s for the answer; sends `late` after the connection is made.
inline LanHttpAnswer lan_raw_http(int port, const std::string& request, const char* from = "127.0.0.1",
                                  std::chrono::milliseconds late = {}) {
  LanHttpAnswer answer;
  const int sock = lan_connect(port, from);
  if (sock < 0) return answer;
  if (late.count() > 0) std::this_thread::sleep_for(late);
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  const std::string raw = lan_read_until_closed(sock);
  ::close(sock);
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return answer;
  answer.status = std::atoi(raw.substr(9, 3).c_str());
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const auto end = raw.find("\r\n", line);
    const std::string header = raw.substr(line, end - line);
    const auto colon = header.find(':');
    std::string name = header.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    answer.headers[name] = value;
    line = end + 2;
  }
  answer.body = raw.substr(head_end + 4);
  return answer;
}

// A POST of `body` to `path` with the given extra header lines (each ending
// in "\r\n").
inline std::string lan_post(const std::string& path, const std::string& body,
                            const std::string& content_type = "application/json", const std::string& extra = "") {
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  request += extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return request;
}

// Pairs `device_id` with the server's code: its terminal token, "" when the
// server refused.
inline std::string lan_pair_token(int port, const std::string& code, const std::string& device_id) {
  json::Json body = json::Json::object();
  body["pairing_code"] = code;
  body["device_id"] = device_id;
  body["device_name"] = "Caja " + device_id;
  const auto answer = lan_raw_http(port, lan_post("/pair", body.dump()));
  if (answer.status != 200) return "";
  return json::Json::parse(answer.body).value("token", "");
}

// The "/rpc" answer of one command, parsed (an empty object when the server
// refused the request itself); an empty session sends none.
inline json::Json lan_rpc_envelope(int port, const std::string& token, const std::string& cmd,
                                   const json::Json& args, const std::string& session = "") {
  json::Json body = json::Json::object();
  body["cmd"] = cmd;
  body["args"] = args;
  std::string headers = "X-Terminal-Token: " + token + "\r\n";
  if (!session.empty()) headers += "X-Session-Token: " + session + "\r\n";
  const auto answer = lan_raw_http(port, lan_post("/rpc", body.dump(), "application/json", headers));
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.status == 200 ? json::Json::parse(answer.body) : json::Json::object();
}

}  // namespace mq::testing
