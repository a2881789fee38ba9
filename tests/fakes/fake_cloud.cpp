/*
 * Runs a real HTTP server on a loopback port that records the requests it receives and answers
 * them from prepared replies. Worker threads enter handle, which records the request, picks a
 * script or else a route, waits if the reply is held or delayed, and then writes the reply or
 * breaks the connection. One mutex guards scripts, routes, requests and the two flags, and one
 * condition variable announces changes to all of them that someone waits for. A request that
 * matches nothing gets a 404 naming its method and path.
 */
#include "fakes/fake_cloud.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

// ASCII only and independent of the locale, which is enough for header names.
std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding of a query part: "%XX" and "+" for a blank.
std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // An escape is decoded only when two hex digits follow. "a%20b" becomes "a b", while "100%"
      // and "%zz" stay as they are.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps the order and the repeats of the wire. "?a=1&&b" gives ("a", "1") and ("b", ""): empty
// items are skipped, and a name without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return out;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    const auto eq = item.find('=');
    if (!item.empty()) {
      out.emplace_back(decode(item.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(item.substr(eq + 1)));
    }
    // Has to come before the next line. npos + 1 wraps to 0, so the last item would be cut from
    // the front again and the loop would never end.
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

int port_of(const sockaddr_in& addr) { return ntohs(addr.sin_port); }

// Closes the server's end of the connection from `peer_port` to `own_port`.
// The library keeps writing to the descriptor after the handler, so it is
// pointed at /dev/null instead of closed: those writes then fail without a
// SIGPIPE and without touching a later connection that reuses the number.
void hang_up_connection(int own_port, int peer_port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in own{}, peer{};
    socklen_t own_len = sizeof own, peer_len = sizeof peer;
    // Both ports must match. The listening socket has no peer and drops out, and a client in the
    // same process has the two ports the other way round, so its end is left alone.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) != 0 || own.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || port_of(own) != own_port ||
        port_of(peer) != peer_port) {
      continue;
    }
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 closes the socket and puts the sink under the same number in one step, so no other
    // thread can be given that number in between.
    if (sink < 0 || ::dup2(sink, fd) < 0) std::abort();
    ::close(sink);
    return;
  }
  std::abort();  // the connection being served must exist
}

}  // namespace

FakeReply FakeReply::json(int status, const json::Json& body) {
  return text(status, json::write_text(body), "application/json");
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.m_status = status;
  r.m_body = std::move(body);
  r.m_content_type = std::move(content_type);
  return r;
}

// No content type is set, and handle takes that to mean that there is no body to send.
FakeReply FakeReply::status(int status) {
  FakeReply r;
  r.m_status = status;
  return r;
}

// The modifiers change a copy, so they can be chained and a base reply can be reused. A script
// whose count is used up is passed over, and the next match answers.
FakeReply FakeReply::times(int n) const {
  FakeReply r = *this;
  r.m_times = n;
  return r;
}

FakeReply FakeReply::delay(std::chrono::milliseconds wait) const {
  FakeReply r = *this;
  r.m_delay = wait;
  return r;
}

FakeReply FakeReply::held() const {
  FakeReply r = *this;
  r.m_held = true;
  return r;
}

FakeReply FakeReply::header(std::string name, std::string value) const {
  FakeReply r = *this;
  // Appended and not replaced, so the same header name can be sent more than once.
  r.m_headers.emplace_back(std::move(name), std::move(value));
  return r;
}

FakeReply FakeReply::chunked(std::size_t piece) const {
  FakeReply r = *this;
  // A piece size of 0 would mean "not chunked" to handle, so it is raised to 1.
  r.m_chunk = piece == 0 ? 1 : piece;
  return r;
}

FakeReply FakeReply::hang_up() const {
  FakeReply r = *this;
  r.m_hang_up = true;
  return r;
}

FakeReply FakeReply::cut_body(std::size_t sent) const {
  FakeReply r = *this;
  r.m_cut = sent;
  return r;
}

// Stored names are already lower case, so only the name asked for is converted. The first of
// several equal headers wins; header_count shows whether there are more.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string key = lower(std::string(name));
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  const std::string key = lower(std::string(name));
  std::size_t n = 0;
  for (const auto& h : headers) n += h.first == key ? 1 : 0;
  return n;
}

// Names are compared after decoding and with regard to case. The first of several equal parameters
// wins.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  for (const auto& [n, v] : query) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// A body that is not JSON gives a default-constructed value and no error, so a test sees the
// mistake when it compares the content.
json::Json RecordedRequest::json() const {
  auto parsed = json::parse(body);
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

// The handlers are registered before the port is bound and the thread starts, and the constructor
// returns only once the accept loop runs. A test can therefore send requests as soon as it has the
// object.
FakeCloud::FakeCloud(std::string base_path) : m_base_path(std::move(base_path)) {
  // Held and delayed replies each keep a worker.
  m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  m_server.set_payload_max_length(64 * 1024 * 1024);
  // One request per connection: an idle keep-alive connection of the
  // client's pool would hold a worker, and the server's end would wait for it
  // to time out.
  m_server.set_keep_alive_max_count(1);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<RecordedPart> parts;
    for (const auto& [name, file] : req.files) {
      parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
    }
    handle(req, res, req.body, std::move(parts));
  };
  // Bodies read as they arrive, so multipart parts are seen in their order
  // on the wire.
  const auto reading_handler = [this](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    std::string body;
    std::vector<RecordedPart> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& header) {
            parts.push_back(RecordedPart{header.name, header.filename, header.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            // The header callback opens a part and the data callback may come several times for
            // it, so data is appended to the latest part.
            if (!parts.empty()) parts.back().data.append(data, length);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
      });
    }
    handle(req, res, std::move(body), std::move(parts));
  };
  // This version of the library routes by regular expression only.
  m_server.Get(".*", handler);
  m_server.Post(".*", reading_handler);
  m_server.Put(".*", reading_handler);
  m_server.Patch(".*", reading_handler);
  m_server.Delete(".*", handler);
  // The system picks a free port, so several fakes can run side by side.
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) std::abort();
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // The socket already listens, so clients may connect at once; but stop()
  // does nothing until the accept loop runs, and the library has no ready
  // signal to wait on.
  while (!m_server.is_running()) std::this_thread::yield();
}

// The flag is set under the mutex so that a worker about to wait cannot miss it. Held and delayed
// replies must be woken before the join, because the server thread ends only after its workers
// have finished.
FakeCloud::~FakeCloud() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_server.stop();
  m_thread.join();
}

// Scripts are tried in the order they were added, so a limited one has to be added before its
// fallback.
void FakeCloud::script(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(m_mutex);
  m_scripts.push_back(Script{std::move(method), std::move(path), std::move(reply)});
}

// An empty method matches every method.
void FakeCloud::script(std::string path, FakeReply reply) { script("", std::move(path), std::move(reply)); }

void FakeCloud::route(std::string method, std::string path, Route answer) {
  std::lock_guard lock(m_mutex);
  // One route per method and path: a second call replaces the answer, where a second script would
  // queue behind the first.
  for (auto& r : m_routes) {
    if (r.method == method && r.path == path) {
      r.answer = std::move(answer);
      return;
    }
  }
  m_routes.push_back(Routed{std::move(method), std::move(path), std::move(answer)});
}

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port) + m_base_path; }

// Returns a copy made under the lock, as workers may be adding requests at the same time.
std::vector<RecordedRequest> FakeCloud::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<RecordedRequest> FakeCloud::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(m_mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : m_requests) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

// A request counts from its arrival, before its reply is held or delayed. A test can thus wait
// until a request is pending and only then act. False means that the limit passed first.
bool FakeCloud::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= n; });
}

// Stays in force for later held replies too, which then go out without waiting until hold_again is
// called.
void FakeCloud::release() {
  {
    std::lock_guard lock(m_mutex);
    m_released = true;
  }
  m_changed.notify_all();
}

void FakeCloud::hold_again() {
  std::lock_guard lock(m_mutex);
  m_released = false;
}

std::string FakeCloud::refused_base_url() {
  // A port that was free a moment ago and that nothing listens on now.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so bind takes any free one and getsockname tells which. The
  // socket never listens and is closed again, so connecting to it is refused.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/desktop-sync/v1";
}

void FakeCloud::handle(const httplib::Request& req, httplib::Response& res, std::string body,
                       std::vector<RecordedPart> parts) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.target = req.target;
  rec.path = req.path;
  // The slash is part of the test, so a base of "/v1" is not cut from "/v10/push". Scripts and
  // routes see only the path after the base.
  if (rec.path.starts_with(m_base_path + "/")) rec.path = rec.path.substr(m_base_path.size());
  rec.query = parse_query(req.target);
  for (const auto& [name, value] : req.headers) rec.headers.emplace_back(lower(name), value);
  rec.body = std::move(body);
  for (const auto& part : parts) rec.part_order.push_back(part.name);
  // part_order has already kept the order on the wire. Sorting by name makes the parts easy to
  // compare, and the stable sort leaves parts of equal name in their order.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  rec.parts = std::move(parts);
  // An unchanged path means that the base was missing. With an empty base the path never changes,
  // hence the second condition. Such a request is still recorded but gets the 404.
  const bool outside_base = rec.path == req.path && !m_base_path.empty();

  std::unique_lock lock(m_mutex);
  std::optional<FakeReply> reply;
  if (!outside_base) {
    for (auto& s : m_scripts) {
      if ((!s.method.empty() && s.method != rec.method) || s.path != rec.path) continue;
      // With a 503 limited to 2 uses and then a 200 for the same path, the third request skips the
      // first script and gets the 200.
      if (s.reply.m_times && s.used >= *s.reply.m_times) continue;
      ++s.used;
      // Copied, because the lock is given up later and a new script may then move the stored ones.
      reply = s.reply;
      break;
    }
  }
  Route routed;
  if (!reply && !outside_base) {
    for (const auto& r : m_routes) {
      if (r.method == rec.method && r.path == rec.path) routed = r.answer;
    }
  }
  const std::string description = rec.method + " " + rec.path;
  // Recorded before any waiting, so that wait_for_requests sees requests whose reply is still
  // held. It is a copy, since a route below still needs the record.
  m_requests.push_back(rec);
  m_changed.notify_all();
  if (routed) {
    // The mutex is not recursive, so a route that calls back into the fake would deadlock if it
    // were still held. Other requests can also be served while the route runs.
    lock.unlock();
    reply = routed(rec);
    lock.lock();
  }

  if (!reply) {
    res.status = 404;
    res.set_content(json::write_text({{"message", "Sin respuesta programada: " + description}}),
                    "application/json");
    return;
  }
  // Waiting gives up the mutex, so other requests go on. The destructor's flag also ends the wait,
  // as it does for the delay below.
  if (reply->m_held) m_changed.wait(lock, [&] { return m_released || m_stopping; });
  // Only the stop flag can shorten the delay; a wake-up for a new request finds it unset and the
  // wait goes on.
  if (reply->m_delay.count() > 0) m_changed.wait_for(lock, reply->m_delay, [&] { return m_stopping; });
  lock.unlock();

  if (reply->m_hang_up) {
    hang_up_connection(m_port, req.remote_port);
    return;
  }
  res.status = reply->m_status;
  for (const auto& [name, value] : reply->m_headers) res.set_header(name, value);
  if (reply->m_cut) {
    // Returning false from the provider makes the library drop the connection.
    res.set_content_provider(
        reply->m_body.size(), reply->m_content_type.empty() ? "application/octet-stream" : reply->m_content_type,
        [body = reply->m_body, sent = std::min(*reply->m_cut, reply->m_body.size())](
            std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // The full body size is announced but only the first bytes are sent. With 10 of 100 the
          // client reads 10 bytes and then loses the connection. The body is captured by value
          // because the provider runs after this function has returned.
          if (offset < sent) sink.write(body.data() + offset, sent - offset);
          return false;
        });
    return;
  }
  if (reply->m_chunk > 0) {
    res.set_chunked_content_provider(
        reply->m_content_type.empty() ? "application/octet-stream" : reply->m_content_type,
        [body = reply->m_body, piece = reply->m_chunk](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            const std::size_t n = std::min(piece, body.size() - offset);
            if (!sink.write(body.data() + offset, n)) return false;
          }
          // Ends the stream in the same call as the last piece. Ten bytes in pieces of 4 go out as
          // 4, 4 and 2, and at offset 8 the sum reaches 10. An empty body is done at once.
          if (offset + std::min(piece, body.size() - offset) >= body.size()) sink.done();
          return true;
        });
    return;
  }
  if (!reply->m_content_type.empty()) res.set_content(reply->m_body, reply->m_content_type);
}

}  // namespace mq::testing
