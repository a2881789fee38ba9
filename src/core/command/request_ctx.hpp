// Who a command runs for. Passed explicitly to every operation: the local
// page, or a LAN terminal's request (with the terminal user's session, or as
// nobody when the request carries none).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace mq {

// The acting identity of one LAN request, built by the LAN server from the
// terminal's session. A request without a session acts as nobody: user 0,
// company 0, no permissions.
struct LanSessionContext {
  std::optional<std::string> device_id;
  std::set<std::string> permissions;
  std::int64_t user_id = 0;
  std::int64_t empresa_id = 0;
};

class RequestCtx {
 public:
  // A command of this desktop's own page: the local sign-in answers.
  static RequestCtx local() { return RequestCtx{}; }
  // A command a paired terminal sent: its session record answers, never the
  // local sign-in.
  static RequestCtx lan(LanSessionContext session) {
    RequestCtx ctx;
    ctx.m_lan = std::move(session);
    return ctx;
  }

  bool is_lan() const { return m_lan.has_value(); }
  const LanSessionContext* lan_session() const { return m_lan ? &*m_lan : nullptr; }

 private:
  RequestCtx() = default;
  std::optional<LanSessionContext> m_lan;
};

}  // namespace mq
