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
  using json::field;
  using B = BackupFileInfo;
  return json::record_fields<B>("BackupFileInfo", field("filename", &B::filename), field("path", &B::path),
                                field("size_bytes", &B::size_bytes), field("created_at", &B::created_at),
                                field("note", &B::note, json::Presence::OptionalDefaulted).left_out_when_absent());
}

// The folder setting as the page shows it.
struct BackupDirInfo {
  std::string current_path;
  std::string default_path;
  bool is_custom = false;
};

constexpr auto json_record(const BackupDirInfo*) {
  using json::field;
  using B = BackupDirInfo;
  return json::record_fields<B>("BackupDirInfo", field("current_path", &B::current_path),
                                field("default_path", &B::default_path), field("is_custom", &B::is_custom));
}

}  // namespace mq::backup
