// The schema's SQL, embedded at build time from src/db: the creation scripts
// under "/schema/", and two files cut into named sections ("-- @section
// name" lines): "/schema_steps.sql" and "/data_migrations.sql".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.hpp"
#include "core/result.hpp"

namespace mq::db {

// Every embedded file, path and text, in the order they were embedded.
std::span<const embedded::EmbeddedFile> schema_files();

// The SHA-256 of every embedded path and text, taken at build time: what
// tells one build's files from another's without reading them.
std::string_view schema_files_digest();

// The whole text of an embedded file, e.g. "/schema/main_sales.sql".
// A missing file is a build mistake; the error names it.
Result<std::string_view> schema_script(std::string_view path);

// One section of a sectioned file, or nullopt when the file has no section
// of that name. The text runs from the line after its header to the next
// header (comments included).
std::optional<std::string_view> schema_section(std::string_view path, std::string_view name);

// The same, as an error naming the section when it is missing.
Result<std::string_view> required_schema_section(std::string_view path, std::string_view name);

// Replaces every "{{name}}" in `sql` with `replacement` (which the caller has
// made a valid SQL literal or list).
std::string fill_placeholder(std::string_view sql, std::string_view name, std::string_view replacement);

// `text` as a single-quoted SQL literal.
std::string sql_quote(std::string_view text);

}  // namespace mq::db
