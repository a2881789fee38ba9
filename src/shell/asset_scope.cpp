#include "shell/asset_scope.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "platform/paths.hpp"

namespace mq::shell {
namespace {

bool directly_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return path.is_absolute() && path.parent_path() == folder &&
         path.filename().string().starts_with(kAssetPrefix);
}

}  // namespace

bool asset_in_scope(const std::filesystem::path& path, const std::filesystem::path& temp_dir) {
  std::error_code ec;
  const auto folder = std::filesystem::weakly_canonical(temp_dir, ec);
  if (ec) return false;
  const auto given = path.lexically_normal();
  if (!directly_in(given, folder) && !directly_in(given, temp_dir.lexically_normal())) {
    return false;
  }
  const auto resolved = std::filesystem::weakly_canonical(path, ec);
  return !ec && directly_in(resolved, folder);
}

Result<std::optional<FrontendFile>> load_asset_file(const std::filesystem::path& path,
                                                    const std::filesystem::path& temp_dir) {
  if (!asset_in_scope(path, temp_dir)) return std::optional<FrontendFile>();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::optional<FrontendFile>();
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{fmt::format("No se pudo leer el archivo {}.", path.string())};
  std::string body{std::istreambuf_iterator<char>(in), {}};
  return std::optional<FrontendFile>(
      FrontendFile{content_type_for(path.string()), std::move(body)});
}

Result<std::optional<FrontendFile>> load_temp_document(const std::filesystem::path& path) {
  const auto folder = TRY(platform::temp_documents_dir());
  return load_asset_file(path, folder);
}

}  // namespace mq::shell
