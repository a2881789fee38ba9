// The LAN unit's records: the bodies a terminal and the server exchange, and
// the answers of the LAN settings commands. Answers the page reads as JSON
// values declare their keys in ascending byte order, so both output forms
// write them alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::lan {

// The body of POST "/rpc": one command for the server to run.
struct RpcRequest {
  std::string cmd;
  json::Json args;
};

constexpr auto json_record(const RpcRequest*) {
  using json::field;
  return json::record_fields<RpcRequest>("RpcRequest", field("cmd", &RpcRequest::cmd),
                                         field("args", &RpcRequest::args));
}

// The body of POST "/pair".
struct PairRequest {
  std::string pairing_code;
  std::string device_id;
  std::string device_name;
};

constexpr auto json_record(const PairRequest*) {
  using json::field;
  using P = PairRequest;
  return json::record_fields<P>("PairRequest", field("pairing_code", &P::pairing_code),
                                field("device_id", &P::device_id), field("device_name", &P::device_name));
}

// The answer of a successful pairing.
struct PairResponse {
  std::string server_name;
  std::string server_version;
  std::string token;
  std::string update_latest_version;
  std::string update_mandatory;
  std::string update_notes_url;
};

constexpr auto json_record(const PairResponse*) {
  using json::field;
  using P = PairResponse;
  return json::record_fields<P>(
      "PairResponse", field("server_name", &P::server_name), field("server_version", &P::server_version),
      field("token", &P::token), field("update_latest_version", &P::update_latest_version),
      field("update_mandatory", &P::update_mandatory), field("update_notes_url", &P::update_notes_url));
}

struct LanServerStatus {
  bool enabled = false;
  std::optional<std::string> error;  // why the last start failed; null once one succeeds or a stop
  std::int64_t port = 0;
  bool running = false;
  // "running", "retrying" (its port is taken: tried again every few
  // seconds, `error` says why) or "stopped".
  std::string state;
};

constexpr auto json_record(const LanServerStatus*) {
  using json::field;
  using S = LanServerStatus;
  return json::record_fields<S>("LanServerStatus", field("enabled", &S::enabled), field("error", &S::error),
                                field("port", &S::port), field("running", &S::running), field("state", &S::state));
}

struct LanConfig {
  std::string device_name;
  bool enabled = false;
  std::int64_t port = 0;
  std::string role;
  std::string server_url;
};

constexpr auto json_record(const LanConfig*) {
  using json::field;
  using C = LanConfig;
  return json::record_fields<C>("LanConfig", field("device_name", &C::device_name),
                                field("enabled", &C::enabled), field("port", &C::port), field("role", &C::role),
                                field("server_url", &C::server_url));
}

// One paired terminal as the server's page lists it; its token never leaves.
struct LanTerminalEntry {
  std::string device_id;
  std::optional<std::string> last_seen_at;
  std::string name;
  bool revoked = false;
};

constexpr auto json_record(const LanTerminalEntry*) {
  using json::field;
  using T = LanTerminalEntry;
  return json::record_fields<T>("LanTerminalEntry", field("device_id", &T::device_id),
                                field("last_seen_at", &T::last_seen_at), field("name", &T::name),
                                field("revoked", &T::revoked));
}

struct LanTerminalStatus {
  bool connected = false;
  std::string server_url;
};

constexpr auto json_record(const LanTerminalStatus*) {
  using json::field;
  using T = LanTerminalStatus;
  return json::record_fields<T>("LanTerminalStatus", field("connected", &T::connected),
                                field("server_url", &T::server_url));
}

}  // namespace mq::lan
