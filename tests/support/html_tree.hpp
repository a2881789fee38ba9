// HTML we produce, read back by Python's own parser (tests/support/
// html_tree.py): the element tree with entities decoded, so a test checks
// what a browser would show, not our own escaping.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/escpos_oracle.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

inline nlohmann::json parse_html_tree(const std::string& html, const TempDir& dir) {
  const auto file = dir.path() / "page.html";
  std::ofstream(file, std::ios::binary) << html;
  const std::string out =
      run_capture("/usr/bin/python3 -X utf8 " MQ_SOURCE_DIR "/tests/support/html_tree.py '" + file.string() + "' 2>&1");
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    ADD_FAILURE() << "html parser: " << out;
    return {{"tag", "#root"}, {"attrs", nlohmann::json::object()}, {"children", nlohmann::json::array()}};
  }
  return parsed;
}

// The text a node shows, its descendants' text joined in order.
inline std::string html_text(const nlohmann::json& node) {
  if (node.is_string()) return node.get<std::string>();
  std::string out;
  for (const auto& child : node["children"]) out += html_text(child);
  return out;
}

inline bool html_has_class(const nlohmann::json& node, const std::string& cls) {
  if (!node.is_object() || !node["attrs"].contains("class")) return false;
  std::istringstream words(node["attrs"]["class"].get<std::string>());
  for (std::string w; words >> w;) {
    if (w == cls) return true;
  }
  return false;
}

// Every element below `node` (in document order) that `keep` accepts.
inline std::vector<nlohmann::json> html_find(const nlohmann::json& node,
                                             const std::function<bool(const nlohmann::json&)>& keep) {
  std::vector<nlohmann::json> found;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
    if (!n.is_object()) return;
    for (const auto& child : n["children"]) {
      if (child.is_object() && keep(child)) found.push_back(child);
      walk(child);
    }
  };
  walk(node);
  return found;
}

inline std::vector<nlohmann::json> html_by_tag(const nlohmann::json& node, const std::string& tag) {
  return html_find(node, [&](const nlohmann::json& n) { return n["tag"] == tag; });
}

inline std::vector<nlohmann::json> html_by_class(const nlohmann::json& node, const std::string& cls) {
  return html_find(node, [&](const nlohmann::json& n) { return html_has_class(n, cls); });
}

// The texts of the elements of one tag or class, in order.
inline std::vector<std::string> html_texts(const std::vector<nlohmann::json>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(html_text(n));
  return out;
}

}  // namespace mq::testing
