// Which shell module functions the page may call, and the rule that admits or
// refuses every invocation before anything runs. Module functions are
// addressed as "plugin:" + module + "|" + command; the program's own commands
// by their plain names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace mq::shell {

// Where the invoking page was loaded from: the program's own origin (the
// embedded page), or anything else, with the page's URL.
struct PageOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;

  static PageOrigin local() { return {}; }
  static PageOrigin remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
};

// Who invokes: the labels of the window and of the web view, and the page's
// origin. Only the main window's view carries the bridge.
struct Caller {
  std::string window_label;
  std::string webview_label;
  PageOrigin origin;
};

// A glob over a whole label or URL: "*" stands for any run of bytes, "?" for
// one byte; everything else matches itself. Prepared once, when the table is
// built; a match never backtracks more than once per text byte and star.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view glob);
  bool matches(std::string_view text) const;

 private:
  std::string m_glob;  // runs of "*" collapsed into one
};

// One way in which a key is admitted.
struct CommandGrant {
  PageOrigin::Kind origin = PageOrigin::Kind::Local;
  std::optional<GlobPattern> remote_url;  // remote grants: the page URLs they fit
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

// Values that a command may consult; no command of this program has any.
struct CommandScope {
  std::vector<json::Json> allow;
  std::vector<json::Json> deny;
};

// Built once at start-up and read-only afterwards. Keys compare byte by byte.
class CommandAccessTable {
 public:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  CommandAccessTable(GrantMap allowed, GrantMap denied, bool app_commands_gated);

  // The grants of `key` that fit the caller, in table order; empty when the
  // key is denied, absent, or none of its grants fits. The table's lock is
  // held for the look-up only.
  std::vector<const CommandGrant*> resolve(std::string_view key, const Caller& caller) const;

  bool app_commands_gated() const { return m_app_commands_gated; }
  const GrantMap& allowed() const { return m_allowed; }
  const GrantMap& denied() const { return m_denied; }
  const std::map<std::uint64_t, CommandScope>& command_scopes() const { return m_command_scopes; }
  const std::map<std::string, CommandScope>& global_scopes() const { return m_global_scopes; }

 private:
  GrantMap m_allowed;
  GrantMap m_denied;
  std::map<std::uint64_t, CommandScope> m_command_scopes;
  std::map<std::string, CommandScope> m_global_scopes;
  bool m_app_commands_gated = false;
  mutable std::mutex m_mutex;
};

// This program's table: the shell's default module sets, the window's move,
// minimise, maximise and close, dialog open and save, process restart, shell
// open and the updater, all for the local page in the window "main" alone.
std::unique_ptr<CommandAccessTable> build_command_access_table();

inline constexpr std::string_view kModulePrefix = "plugin:";

// The outcome of the admission rule. `grants` travel with an admitted module
// call; a program command admitted for the local page carries none.
struct Admission {
  bool admitted = false;
  std::vector<const CommandGrant*> grants;
};

// Admits a "plugin:" name only with fitting grants; any other name is a
// program command, admitted from the local page while program commands are
// not gated, otherwise only with grants. The name is looked up whole, as sent.
Admission admit(const CommandAccessTable& table, std::string_view name, const Caller& caller);

}  // namespace mq::shell
