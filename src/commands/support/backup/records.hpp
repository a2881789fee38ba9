// The answers of the backup folder commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::backup {

// One file of the backup folders.
struct BackupFileInfo {
  std::string filename;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string created_at;  // RFC 3339 UTC; empty when the file system gives no time
  // What the file is when it is no backup the user made: the previous
  // database an unconfirmed replacement left beside the active one.
  std::optional<std::string> note;
};

constexpr auto json_record(const BackupFileInfo*) {
  using B = BackupFileInfo;
  return json::record_of<B>("BackupFileInfo",
                            json::member<&B::note>(json::Presence::OptionalDefaulted).left_out_when_absent());
}

// The folder setting as the page shows it.
struct BackupDirInfo {
  std::string current_path;
  std::string default_path;
  bool is_custom = false;
};

constexpr auto json_record(const BackupDirInfo*) { return json::record_of<BackupDirInfo>("BackupDirInfo"); }

}  // namespace mq::backup
