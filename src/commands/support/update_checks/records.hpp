// What the update commands answer.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq {

struct UpdateCheckAnswer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
};
constexpr auto json_record(const UpdateCheckAnswer*) {
  using json::field;
  using json::Presence;
  return json::record_fields<UpdateCheckAnswer>(
      "UpdateCheckAnswer", field("version", &UpdateCheckAnswer::version),
      field("current_version", &UpdateCheckAnswer::current_version),
      field("notes", &UpdateCheckAnswer::notes, Presence::Optional));
}

// Answered only when there is nothing to install.
struct UpdateDownloadAnswer {
  std::string outcome = "up_to_date";
  std::string current_version;
  std::optional<std::string> latest_version;
};
constexpr auto json_record(const UpdateDownloadAnswer*) {
  using json::field;
  using json::Presence;
  return json::record_fields<UpdateDownloadAnswer>(
      "UpdateDownloadAnswer", field("outcome", &UpdateDownloadAnswer::outcome),
      field("current_version", &UpdateDownloadAnswer::current_version),
      field("latest_version", &UpdateDownloadAnswer::latest_version, Presence::Optional));
}

struct UpdateState {
  std::string current_version;
  std::optional<std::string> latest_version;
  bool mandatory = false;
  bool update_available = false;
  std::optional<std::string> notes_url;
  std::optional<std::string> server_version;
};
constexpr auto json_record(const UpdateState*) {
  using json::field;
  using json::Presence;
  return json::record_fields<UpdateState>(
      "UpdateState", field("current_version", &UpdateState::current_version),
      field("latest_version", &UpdateState::latest_version, Presence::Optional),
      field("mandatory", &UpdateState::mandatory),
      field("update_available", &UpdateState::update_available),
      field("notes_url", &UpdateState::notes_url, Presence::Optional),
      field("server_version", &UpdateState::server_version, Presence::Optional));
}

}  // namespace mq
