// The identity of the installation that support work acts for: taken once
// when the work starts, carried with it, and built again later to see
// whether anything moved under it (another company, database file, cloud
// address or key). Every holder owns its own copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mq::remote_support {

struct SupportContext {
  std::int64_t empresa_id = 0;  // at least 1 in a built context
  std::string device_id;
  std::string base_url;  // as resolved, trailing "/" kept
  std::filesystem::path db_path;  // empty while the connection is in memory
  std::filesystem::path data_dir;
  std::optional<std::string> access_token;
  std::optional<std::string> support_key;  // only when registered for this device and address
  bool support_key_confirmed = false;
  // Empty in a built context: callers that read the log files fill it on
  // their own copy, never on the one kept for the change test.
  std::optional<std::filesystem::path> log_dir;
};

// Paths compared component by component: "." components and a trailing
// separator make no difference.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Every field takes part; paths compare component by component, so a
// trailing separator makes no difference.
bool support_context_eq(const SupportContext& a, const SupportContext& b);

// Two cloud addresses name the same service once trailing "/" characters are
// removed from both: how a stored key is matched to the context.
bool same_cloud_address(std::string_view a, std::string_view b);

}  // namespace mq::remote_support
