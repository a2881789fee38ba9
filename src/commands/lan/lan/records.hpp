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

constexpr auto json_record(const RpcRequest*) { return json::record_of<RpcRequest>("RpcRequest"); }

// The body of POST "/pair".
struct PairRequest {
  std::string pairing_code;
  std::string device_id;
  std::string device_name;
};

constexpr auto json_record(const PairRequest*) { return json::record_of<PairRequest>("PairRequest"); }

// The answer of a successful pairing.
struct PairResponse {
  std::string server_name;
  std::string server_version;
  std::string token;
  std::string update_latest_version;
  std::string update_mandatory;
  std::string update_notes_url;
};

constexpr auto json_record(const PairResponse*) { return json::record_of<PairResponse>("PairResponse"); }

struct LanServerStatus {
  bool enabled = false;
  std::optional<std::string> error;  // why the last start failed; null once one succeeds or a stop
  std::int64_t port = 0;
  bool running = false;
  // "running", "retrying" (its port is taken: tried again every few
  // seconds, `error` says why) or "stopped".
  std::string state;
};

constexpr auto json_record(const LanServerStatus*) { return json::record_of<LanServerStatus>("LanServerStatus"); }

struct LanConfig {
  std::string device_name;
  bool enabled = false;
  std::int64_t port = 0;
  std::string role;
  std::string server_url;
};

constexpr auto json_record(const LanConfig*) { return json::record_of<LanConfig>("LanConfig"); }

// One paired terminal as the server's page lists it; its token never leaves.
struct LanTerminalEntry {
  std::string device_id;
  std::optional<std::string> last_seen_at;
  std::string name;
  bool revoked = false;
};

constexpr auto json_record(const LanTerminalEntry*) { return json::record_of<LanTerminalEntry>("LanTerminalEntry"); }

struct LanTerminalStatus {
  bool connected = false;
  std::string server_url;
};

constexpr auto json_record(const LanTerminalStatus*) { return json::record_of<LanTerminalStatus>("LanTerminalStatus"); }

}  // namespace mq::lan
