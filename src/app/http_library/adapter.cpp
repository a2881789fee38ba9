/*
 * Puts the program's routes on a cpp-httplib server, translating requests and responses between
 * the two sets of types. A POST goes through its route's optional head check first, which can
 * answer before the body is read. Otherwise the body is gathered within the route's limit and
 * handed over whole.
 */
#include "app/http_library/adapter.hpp"

#include <memory>
#include <utility>

namespace mq::http_library {
namespace {

namespace ph = platform::http;

// Everything but the body, which only a route reads.
ph::Request request_of(const httplib::Request& req) {
  ph::Request out;
  out.method = req.method;
  out.path = req.path;
  out.headers.assign(req.headers.begin(), req.headers.end());
  out.params.assign(req.params.begin(), req.params.end());
  out.remote_addr = req.remote_addr;
  return out;
}

// An answer that only sets a status or headers leaves the library's body alone.
void answer(ph::Response&& from, httplib::Response& res) {
  // A status of -1 means the handler chose none, so the one already in `res` stands.
  if (from.status != -1) res.status = from.status;
  for (const auto& [name, value] : from.headers) res.set_header(name, value);
  if (!from.body.empty() || !from.content_type.empty()) res.set_content(from.body, from.content_type);
}

}  // namespace

void mount(httplib::Server& server, ph::Routes routes) {
  // Each handler holds a share of the routes, so they outlive this call.
  const auto shared = std::make_shared<const ph::Routes>(std::move(routes));
  for (std::size_t i = 0; i < shared->posts.size(); ++i) {
    const ph::Routes::Post& post = shared->posts[i];
    server.Post(post.path, [shared, i](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
      const ph::Routes::Post& route = shared->posts[i];
      ph::Request request = request_of(req);
      ph::Response response;
      if (route.head && route.head(request, response)) return answer(std::move(response), res);
      bool over = false;
      const std::size_t limit = route.body_limit;
      const bool read = reader([&](const char* data, std::size_t size) {
        // A limit of 0 sets no bound. With a limit of 10 and 8 bytes held, a chunk of 3 makes 11
        // and is dropped whole.
        if (limit != 0 && request.body.size() + size > limit) {
          over = true;
          return false;
        }
        request.body.append(data, size);
        return true;
      });
      // Stopping the reader also makes it return false, so `over` tells an oversized body (413)
      // from a failed read (400).
      if (over || !read) {
        res.status = over ? 413 : 400;
        // Body bytes may remain unread, and a reused connection would take them for the next
        // request.
        res.set_header("Connection", "close");
        return;
      }
      route.whole(request, response);
      answer(std::move(response), res);
    });
  }
  if (shared->before) {
    server.set_pre_routing_handler([shared](const httplib::Request& req, httplib::Response& res) {
      ph::Response response;
      const bool answered = shared->before(request_of(req), response);
      // Headers set for a request left to a route go out with the route's answer.
      answer(std::move(response), res);
      return answered ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
  }
}

}  // namespace mq::http_library
