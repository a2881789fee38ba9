// The asset scope: which local files the page may load by path. Only the
// temporary documents the program writes are in it: files directly in the
// program's private temporary folder (platform::temp_documents_dir) whose
// names begin with "merquelia_".
#pragma once

#include "config/build_config.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "shell/frontend_assets.hpp"

namespace mq::shell {

inline constexpr std::string_view kAssetPrefix = config::kAssetScopePrefix;

// Both the path as given and the file it resolves to (links followed) must lie
// directly in `temp_dir` and carry the prefix.
bool asset_in_scope(const std::filesystem::path& path, const std::filesystem::path& temp_dir);

// The file's content with its type by extension; nullopt when the path is
// outside the scope or there is no such file.
Result<std::optional<FrontendFile>> load_asset_file(const std::filesystem::path& path,
                                                    const std::filesystem::path& temp_dir);

// load_asset_file within platform::temp_documents_dir(); fails when that
// folder cannot be had safely.
Result<std::optional<FrontendFile>> load_temp_document(const std::filesystem::path& path);

}  // namespace mq::shell
