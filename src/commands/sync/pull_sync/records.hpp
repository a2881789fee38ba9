// The small records the pull keeps between runs in app_meta. Each is
// declared once here: json::encode_text writes the stored form (compact,
// members in declared order, null for absent) and json::decode_text<T> is the
// strict reader of a stored text. Only `Pending` skips members it does not
// know; the others refuse them, so a record written by another version is
// never half-read. The answer of a run, PullProgress, lives with the pull gate
// in sync_run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::pull_sync {

// app_meta keys of the records.
inline constexpr const char* kPendingProductPullKey = "pending_product_pull_v2";
inline constexpr const char* kProductWindowAttemptPrefix = "product_window_attempt:";
inline constexpr const char* kReadinessClientKey = "sync_readiness_client_v1";

// Where the product delta resumes: the next page's cursor, valid only for
// the context key it was saved under.
struct Pending {
  std::string context;
  std::string cursor;
};
constexpr auto json_record(const Pending*) { return json::record_of<Pending>("Pending"); }

// The cloud's position inside a product delta window, decoded from the
// cursor text it hands out; the desktop never builds one, it keeps and sends
// the text as it came.
struct Cursor {
  std::uint8_t v = 0;
  std::string kind;
  std::int64_t empresa_id = 0;
  std::string scope;
  std::optional<std::string> from;
  std::string until;
  std::int64_t after_id = 0;
};
constexpr auto json_record(const Cursor*) {
  using R = Cursor;
  return json::record_of<R>("Cursor", json::member<&R::from>(json::Presence::Optional));
}

// A company's claim on the product window, with its retry wait.
struct Attempt {
  std::uint8_t version = 1;
  std::string scope;
  std::optional<std::string> owner;
  std::int64_t attempts = 0;
  std::int64_t until = 0;  // Unix seconds
};
constexpr auto json_record(const Attempt*) { return json::record_of<Attempt>("Attempt").refusing_unknown(); }

// The attestation the desktop wants acknowledged. Its stored text on its own
// is also what the attestation digest is taken over, so its bytes are fixed.
struct Desired {
  std::string context;
  std::string device;
  std::string app_version;
  std::optional<std::string> generation;
  std::optional<json::Json> evidence;  // an explicit null reads as absent
};
constexpr auto json_record(const Desired*) { return json::record_of<Desired>("Desired").refusing_unknown(); }

// The desktop's side of the readiness handshake.
struct ClientState {
  std::uint8_t v = 1;
  Desired desired;
  std::optional<std::uint64_t> revision;
  std::optional<std::string> pending;
  std::optional<std::string> acknowledged;
  std::optional<std::string> acknowledged_at;
  std::optional<std::string> next_attempt;
  std::int32_t attempts = 0;
};
constexpr auto json_record(const ClientState*) {
  return json::record_of<ClientState>("ClientState").refusing_unknown();
}

}  // namespace mq::pull_sync
