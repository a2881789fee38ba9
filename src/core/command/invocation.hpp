// One command invocation as the shell hands it over, and its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"

namespace mq::command {

// Sync runs on the caller's thread; Read too, and it writes nothing, so a
// road may run it beside the others (the page's readers leave the window's
// command thread); Async runs on the worker pool.
enum class Kind { Sync, Read, Async };

// The page may send raw bytes instead of a JSON object.
struct RawPayload {
  std::vector<std::uint8_t> bytes;
};

// The page's arguments as it sent them, from a call whose whole text was
// read: each argument is read from them by its kind when the command runs,
// without a parsed value in between (binding.hpp).
struct ArgsText {
  std::string text;
};

using Payload = std::variant<json::Json, RawPayload, ArgsText>;

// Resolved with a JSON text, or rejected with a JSON value (always a string
// here). `json` is the compact JSON text of the value either way.
struct Answer {
  bool ok = false;
  std::string json;
};

// Answers the pending call exactly once; later answers are dropped.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(Answer)> sink)
      : m_state(std::make_shared<State>(State{std::move(sink), false})) {}

  void resolve(std::string json_text) { send(Answer{true, std::move(json_text)}); }
  // A refusal in the program's words, sent as it is.
  void reject(std::string_view message);
  // A failed result: its message as spoken_refusal gives it.
  void reject_failure(const Error& error);
  bool answered() const { return !m_state || m_state->answered; }

 private:
  struct State {
    std::function<void(Answer)> sink;
    bool answered = false;
  };
  void send(Answer answer);
  std::shared_ptr<State> m_state;
};

struct Invocation {
  std::string name;  // as sent: not trimmed, not case-folded
  Payload args = json::Json::object();
  RequestCtx ctx = RequestCtx::local();
  Reply reply;
};

}  // namespace mq::command
