#include "app/http_library/adapter.hpp"

#include <memory>
#include <utility>

#include "app/http_library/bounded_http.hpp"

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
  out.mark_terminal = &BoundedHttpServer::mark_terminal_connection;
  return out;
}

// An answer that only sets a status or headers leaves the library's body alone.
void answer(ph::Response&& from, httplib::Response& res) {
  if (from.status != -1) res.status = from.status;
  for (const auto& [name, value] : from.headers) res.set_header(name, value);
  if (!from.body.empty() || !from.content_type.empty()) res.set_content(from.body, from.content_type);
}

}  // namespace

void mount(httplib::Server& server, ph::Routes routes) {
  const auto shared = std::make_shared<const ph::Routes>(std::move(routes));
  for (std::size_t i = 0; i < shared->posts.size(); ++i) {
    const ph::Routes::Post& post = shared->posts[i];
    if (post.streamed) {
      server.Post(post.path, [shared, i](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        const ph::Request request = request_of(req);
        ph::Response response;
        const ph::BodyReader body = [&reader](const std::function<bool(const char*, std::size_t)>& piece) {
          return reader([&piece](const char* data, std::size_t size) { return piece(data, size); });
        };
        shared->posts[i].streamed(request, response, body);
        answer(std::move(response), res);
      });
    } else {
      server.Post(post.path, [shared, i](const httplib::Request& req, httplib::Response& res) {
        ph::Request request = request_of(req);
        request.body = req.body;
        ph::Response response;
        shared->posts[i].whole(request, response);
        answer(std::move(response), res);
      });
    }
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
