#include "shell/command_access.hpp"


namespace mq::shell {

GlobPattern::GlobPattern(std::string_view glob) {
  for (char ch : glob) {
    if (ch == '*' && !m_glob.empty() && m_glob.back() == '*') continue;
    m_glob += ch;
  }
}

bool GlobPattern::matches(std::string_view text) const {
  // The classic two-cursor match: on a mismatch, go back to the last star and
  // let it swallow one more byte.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string::npos, star_text = 0;
  while (t < text.size()) {
    if (p < m_glob.size() && (m_glob[p] == '?' || (m_glob[p] != '*' && m_glob[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < m_glob.size() && m_glob[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < m_glob.size() && m_glob[p] == '*') ++p;
  return p == m_glob.size();
}

CommandAccessTable::CommandAccessTable(GrantMap allowed, GrantMap denied, bool app_commands_gated)
    : m_allowed(std::move(allowed)),
      m_denied(std::move(denied)),
      m_app_commands_gated(app_commands_gated) {}

namespace {

bool origin_fits(const CommandGrant& grant, const PageOrigin& origin) {
  if (grant.origin != origin.kind) return false;
  if (grant.origin == PageOrigin::Kind::Local) return true;
  return grant.remote_url && grant.remote_url->matches(origin.url);
}

bool labels_fit(const CommandGrant& grant, const Caller& caller) {
  for (const auto& p : grant.webview_patterns) {
    if (p.matches(caller.webview_label)) return true;
  }
  for (const auto& p : grant.window_patterns) {
    if (p.matches(caller.window_label)) return true;
  }
  return false;
}

}  // namespace

std::vector<const CommandGrant*> CommandAccessTable::resolve(std::string_view key,
                                                             const Caller& caller) const {
  std::vector<const CommandGrant*> fitting;
  std::lock_guard lock(m_mutex);
  if (m_denied.find(key) != m_denied.end()) return fitting;
  auto it = m_allowed.find(key);
  if (it == m_allowed.end()) return fitting;
  for (const auto& grant : it->second) {
    if (origin_fits(grant, caller.origin) && labels_fit(grant, caller)) fitting.push_back(&grant);
  }
  return fitting;
}

namespace {

struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// Written out from the modules' permission sets that the program's one
// capability names. Changing a row changes what the page can reach.
const ModuleCommands kGrantedCommands[] = {
    // core:app:default; "shell_version" is the query of the shell's own version.
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    // core:window:default (queries only), then the four grants that let the
    // page act as the frameless window's caption.
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor",
                "scene_identifier", "theme", "title", "minimize", "toggle_maximize", "close",
                "start_dragging"}},
    {"dialog", {"open", "save"}},
    {"process", {"restart"}},
    {"shell", {"open"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

CommandGrant main_window_grant() {
  CommandGrant grant;
  grant.origin = PageOrigin::Kind::Local;
  grant.window_patterns.emplace_back("main");
  return grant;
}

}  // namespace

std::unique_ptr<CommandAccessTable> build_command_access_table() {
  CommandAccessTable::GrantMap allowed;
  for (const auto& module : kGrantedCommands) {
    for (auto command : module.commands) {
      std::string key(kModulePrefix);
      key += module.module;
      key += '|';
      key += command;
      allowed[key].push_back(main_window_grant());
    }
  }
  return std::make_unique<CommandAccessTable>(std::move(allowed), CommandAccessTable::GrantMap{},
                                              false);
}

Admission admit(const CommandAccessTable& table, std::string_view name, const Caller& caller) {
  Admission out;
  out.grants = table.resolve(name, caller);
  if (name.starts_with(kModulePrefix)) {
    out.admitted = !out.grants.empty();
  } else if (caller.origin.kind == PageOrigin::Kind::Local && !table.app_commands_gated()) {
    out.admitted = true;
  } else {
    out.admitted = !out.grants.empty();
  }
  return out;
}

}  // namespace mq::shell
