// The embedded page and the command road over HTTP, for machines without a
// display. Listens on 127.0.0.1 only. Every request must carry the access
// token: as the query parameter "token" (the address printed at start), or as
// the cookie that the answer to such a request sets, so the page's own files
// and calls carry it without the page knowing it.
//   GET  /any/path   an embedded file ("/" is the page)
//   POST /ipc        one page message, answered with the shell's envelope
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "platform/http_library.hpp"
#include "shell/page_road.hpp"

namespace mq::shell {

// 32 random bytes as lower-case hex.
Result<std::string> new_access_token();

class PageServer {
 public:
  // Runs a piece of work where the road expects it: one at a time with the
  // program's other commands that may write, as the window's thread runs
  // them (async::MainQueue, which may run it before returning). A command
  // that only reads runs on the request's own thread instead.
  using Post = std::function<void(std::function<void()> work)>;

  // The road must outlive the server.
  PageServer(const PageRoad& road, std::string token, Post post);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1 (port 0: any free port) and serves on threads of its own.
  // Answers the bound port.
  Result<int> start(int port);
  // Stops accepting, finishes the requests under way and joins the threads.
  void stop();

  // "http://127.0.0.1:PORT/?token=TOKEN", the address to open.
  std::string address() const;

 private:
  void answer_file(const platform::http::Request& req, platform::http::Response& res) const;
  void answer_invocation(const platform::http::Request& req, platform::http::Response& res) const;

  const PageRoad& m_road;
  std::string m_token;
  Post m_post;
  int m_port = 0;
  std::unique_ptr<platform::http::Server> m_server;
  std::thread m_thread;
};

}  // namespace mq::shell
