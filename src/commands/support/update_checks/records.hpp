// What the update commands answer.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq {

struct UpdateCheckAnswer {
  std::string version;
  std::string current_version;
  // Copied from the offer; empty when the offer brings no notes.
  std::optional<std::string> notes;
};
// The pointer only selects the overload by type; it has no name and is never read, so a null
// pointer will do.
constexpr auto json_record(const UpdateCheckAnswer*) {
  return json::record_of<UpdateCheckAnswer>("UpdateCheckAnswer",
                                            json::member<&UpdateCheckAnswer::notes>(json::Presence::Optional));
}

// Answered only when there is nothing to install.
struct UpdateDownloadAnswer {
  std::string outcome = "up_to_date";
  std::string current_version;
  // The stored "update_latest_version", not a fresh answer from the updater.
  std::optional<std::string> latest_version;
};
constexpr auto json_record(const UpdateDownloadAnswer*) {
  return json::record_of<UpdateDownloadAnswer>(
      "UpdateDownloadAnswer", json::member<&UpdateDownloadAnswer::latest_version>(json::Presence::Optional));
}

// Filled by get_update_state. An empty latest_version there means that the stored version is
// blocked by a rollback; when nothing newer is known it equals current_version instead.
struct UpdateState {
  std::string current_version;
  std::optional<std::string> latest_version;
  // Read independently of update_available, so it can be true while there is nothing to install.
  bool mandatory = false;
  bool update_available = false;
  std::optional<std::string> notes_url;
  // The stored "lan_server_version"; a call over the LAN replaces it with the answering server's
  // own version.
  std::optional<std::string> server_version;
};
constexpr auto json_record(const UpdateState*) {
  return json::record_of<UpdateState>("UpdateState",
                                      json::member<&UpdateState::latest_version>(json::Presence::Optional),
                                      json::member<&UpdateState::notes_url>(json::Presence::Optional),
                                      json::member<&UpdateState::server_version>(json::Presence::Optional));
}

}  // namespace mq
