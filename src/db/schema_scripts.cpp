/*
 * Serves the embedded SQL files whole or by named section, and prepares text to be put into them.
 * The first section lookup cuts every file into an index that later lookups share; whole-file
 * lookups scan the file list instead. The views handed out point into the embedded data, so only
 * the placeholder and quoting helpers allocate new text.
 */
#include "db/schema_scripts.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "core/embedded.hpp"

namespace mq::embedded {
// A const at namespace scope is local to its file unless declared extern; this lets these names
// refer to definitions elsewhere.
extern const std::span<const EmbeddedFile> kSchemaScripts;
extern const std::string_view kSchemaScripts_digest;
}  // namespace mq::embedded

namespace mq::db {

namespace {

constexpr std::string_view kSectionHeader = "-- @section ";

using SectionKey = std::pair<std::string_view, std::string_view>;  // file, section

// Built once: the embedded files never change while the program runs.
const std::map<SectionKey, std::string_view>& section_index() {
  // A function-local static is initialised once even when threads race to the first call, and is
  // only read afterwards.
  static const std::map<SectionKey, std::string_view> index = [] {
    std::map<SectionKey, std::string_view> out;
    for (const auto& file : embedded::kSchemaScripts) {
      const std::string_view text = file.data;
      std::string_view current;
      std::size_t body_start = 0;
      bool in_section = false;
      std::size_t pos = 0;
      // Ends because a last line without a newline sets `end` to the size and `pos` to one past
      // it.
      while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.starts_with(kSectionHeader)) {
          // A header closes the section before it. In "-- @section a\nX;\n-- @section b\nY;" the
          // body of a starts at 14 and the next header at 17, so a is the 3 characters "X;\n".
          // Text before a file's first header belongs to no section, and a name repeated in one
          // file keeps its last body.
          if (in_section) out[{file.path, current}] = text.substr(body_start, pos - body_start);
          current = line.substr(kSectionHeader.size());
          while (!current.empty() && (current.back() == ' ' || current.back() == '\r')) current.remove_suffix(1);
          // A header that ends the file without a newline would put the start one past the end,
          // where substr throws; the clamp gives an empty section instead.
          body_start = end + 1 <= text.size() ? end + 1 : text.size();
          in_section = true;
        }
        pos = end + 1;
      }
      if (in_section) out[{file.path, current}] = text.substr(body_start);
    }
    return out;
  }();
  return index;
}

}  // namespace

std::span<const embedded::EmbeddedFile> schema_files() { return embedded::kSchemaScripts; }

std::string_view schema_files_digest() { return embedded::kSchemaScripts_digest; }

Result<std::string_view> schema_script(std::string_view path) {
  for (const auto& file : embedded::kSchemaScripts) {
    if (file.path == path) return file.data;
  }
  return Error{fmt::format("schema script not embedded: {}", path)};
}

std::optional<std::string_view> schema_section(std::string_view path, std::string_view name) {
  const auto& index = section_index();
  auto it = index.find({path, name});
  // A section with a header and no body is found and returned as empty text, which differs from
  // nullopt.
  if (it == index.end()) return std::nullopt;
  return it->second;
}

Result<std::string_view> required_schema_section(std::string_view path, std::string_view name) {
  auto section = schema_section(path, name);
  if (!section) return Error{fmt::format("schema section not embedded: {} in {}", name, path)};
  return *section;
}

std::string fill_placeholder(std::string_view sql, std::string_view name, std::string_view replacement) {
  // In a fmt string a doubled brace prints one brace, so the name "x" gives the token "{{x}}".
  const std::string token = fmt::format("{{{{{}}}}}", name);
  std::string out;
  out.reserve(sql.size() + replacement.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = sql.find(token, pos);
    if (hit == std::string_view::npos) break;
    out.append(sql.substr(pos, hit - pos));
    out.append(replacement);
    // Resumes after the token in the input, so a replacement that itself contains the token is not
    // expanded again.
    pos = hit + token.size();
  }
  out.append(sql.substr(pos));
  return out;
}

std::string sql_quote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    // Doubling the quote keeps it inside the literal: it's becomes 'it''s'.
    if (ch == '\'') out.push_back('\'');
    out.push_back(ch);
  }
  out.push_back('\'');
  return out;
}

}  // namespace mq::db
