// The page's command access: the table's keys and grants, and the admission
// rule for module keys and program commands.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "shell/command_access.hpp"

namespace mq::shell {
namespace {

// Checks which commands a page may call. build_command_access_table() supplies the table under
// test, and admit() decides for a command name and a Caller made of a window label, a view label
// and a page origin. The first tests walk the table's entries and the next ones ask admit(), so a
// changed grant shows up both as data and as a decision. Two tests build small tables by hand to
// reach denied keys, gated program commands and remote grants, which the built table lacks. The
// last test covers GlobPattern by itself.
Caller main_local() { return Caller{"main", "main", PageOrigin::local()}; }

TEST(CommandAccessTable, HoldsTheGrantedKeysOfEachModule) {
  const auto table = build_command_access_table();
  std::map<std::string, int> per_module;
  for (const auto& [key, grants] : table->allowed()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // The prefix has 7 characters, so "plugin:window|close", with its bar at index 13, gives
    // substr(7, 6), which is "window". A key without a bar would be counted under its whole
    // remainder and break the comparison below.
    per_module[key.substr(7, key.find('|') - 7)]++;
  }
  const std::map<std::string, int> expected{
      {"app", 8},  {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 32}, {"dialog", 2},
      {"process", 1}, {"shell", 1}, {"updater", 4},
  };
  EXPECT_EQ(per_module, expected);
  // The counts above add up to 104, so both figures have to change together when a grant is added
  // or dropped.
  EXPECT_EQ(table->allowed().size(), 104u);
  // With no denials, scopes or gating, a module key depends on its grants alone and a program
  // command on the page's origin.
  EXPECT_TRUE(table->denied().empty());
  EXPECT_TRUE(table->command_scopes().empty());
  EXPECT_TRUE(table->global_scopes().empty());
  EXPECT_FALSE(table->app_commands_gated());
}

TEST(CommandAccessTable, EveryKeyHasOneLocalGrantForTheMainWindowOnly) {
  const auto table = build_command_access_table();
  for (const auto& [key, grants] : table->allowed()) {
    SCOPED_TRACE(key);
    // Stops the test before front() is called on a list that might be empty.
    ASSERT_EQ(grants.size(), 1u);
    const CommandGrant& g = grants.front();
    EXPECT_EQ(g.origin, PageOrigin::Kind::Local);
    ASSERT_EQ(g.window_patterns.size(), 1u);
    EXPECT_TRUE(g.window_patterns.front().matches("main"));
    // The pattern has to cover the whole label; a prefix match would let "main2" in.
    EXPECT_FALSE(g.window_patterns.front().matches("main2"));
    // Without view patterns the grant rests on the window label, which is why a view named "main"
    // inside another window is refused further down.
    EXPECT_TRUE(g.webview_patterns.empty());
    EXPECT_FALSE(g.scope_id.has_value());
  }
}

TEST(CommandAccessTable, AdmitsExactlyTheGrantedModuleFunctions) {
  const auto table = build_command_access_table();
  struct Case {
    const char* name;
    bool admitted;
  };
  // Several modules appear with both a granted and an ungranted function, such as dialog open and
  // dialog message, so a rule that admitted whole modules would fail here.
  const Case cases[] = {
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|message", false},
      {"plugin:dialog|ask", false},
      {"plugin:process|restart", true},
      {"plugin:process|exit", false},
      {"plugin:log|log", false},
      {"plugin:serialplugin|open", false},
      {"plugin:serialplugin|available_ports", false},
      {"plugin:window|close", true},
      {"plugin:window|minimize", true},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|scale_factor", true},
      {"plugin:window|set_title", false},
      {"plugin:window|hide", false},
      {"plugin:window|set_fullscreen", false},
      {"plugin:window|maximize", false},
      {"plugin:shell|open", true},
      {"plugin:shell|execute", false},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:app|name", true},
      {"plugin:app|version", true},
      {"plugin:app|identifier", true},
      {"plugin:app|shell_version", true},
      {"plugin:app|app_hide", false},
      {"plugin:event|emit_to", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:webview|set_webview_zoom", false},
      // The name is looked up whole: no trimming, no splitting, exact case.
      {"plugin:window|close|x", false},
      {"plugin:window|close ", false},
      {"plugin:Window|close", false},
      {"plugin:window|", false},
      {"plugin:", false},
      // Without the exact prefix a name is a program command: admitted for the
      // local page, then unknown to the dispatcher.
      {" plugin:window|close", true},
      {"PLUGIN:dialog|message", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(admit(*table, c.name, main_local()).admitted, c.admitted);
  }
}

TEST(CommandAccessTable, ModuleFunctionsNeedTheMainWindowAndTheLocalPage) {
  const auto table = build_command_access_table();
  struct Case {
    const char* label;
    Caller caller;
    bool admitted;
  };
  // The first label names the window and the second the view. The grant's pattern is compared with
  // the first, so {"other", "main"} is refused although its view label fits.
  const Case cases[] = {
      {"main window", main_local(), true},
      {"print window", Caller{"a4-print-1", "a4-print-1", PageOrigin::local()}, false},
      {"main view in another window", Caller{"other", "main", PageOrigin::local()}, false},
      {"remote page in main", Caller{"main", "main", PageOrigin::remote("https://evil.example/")},
       false},
      {"empty labels", Caller{"", "", PageOrigin::local()}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Admission a = admit(*table, "plugin:dialog|open", c.caller);
    EXPECT_EQ(a.admitted, c.admitted);
    // An admitted module call carries the grant that let it in; a refused one carries none.
    EXPECT_EQ(a.grants.size(), c.admitted ? 1u : 0u);
  }
}

TEST(CommandAccessTable, ProgramCommandsAreAdmittedForTheLocalPageOnly) {
  const auto table = build_command_access_table();
  std::ifstream checklist(std::string(MQ_SOURCE_DIR) + "/docs/commands.tsv");
  ASSERT_TRUE(checklist) << "docs/commands.tsv";
  std::string line;
  int names = 0;
  const Caller print_window{"a4-print-1", "a4-print-1", PageOrigin::local()};
  const Caller remote{"main", "main", PageOrigin::remote("http://192.0.2.1/")};
  while (std::getline(checklist, line)) {
    // The name is the first tab-separated column. On a line without a tab find() returns npos, and
    // substr() then takes the whole line.
    const std::string name = line.substr(0, line.find('\t'));
    // Blank lines, # lines and the header row are not commands and must stay out of the count.
    if (name.empty() || name.front() == '#' || name == "name") continue;
    ++names;
    SCOPED_TRACE(name);
    const Admission local = admit(*table, name, main_local());
    EXPECT_TRUE(local.admitted);
    // No table entry names a program command, so it is admitted with an empty grant list, unlike a
    // module function.
    EXPECT_TRUE(local.grants.empty());
    // Labels do not matter for program commands; the origin does.
    EXPECT_TRUE(admit(*table, name, print_window).admitted);
    EXPECT_FALSE(admit(*table, name, remote).admitted);
  }
  // Keeps a shortened or empty checklist from passing unchecked. The number has to follow the list
  // when commands are added or removed.
  EXPECT_EQ(names, 496);
}

TEST(CommandAccessTable, DeniedKeysAndGatedCommandsWinOverGrants) {
  // The origin is left at its default, which fits the local page, as the admitted calls below
  // show.
  auto grant = [] {
    CommandGrant g;
    g.window_patterns.emplace_back("main");
    return g;
  };
  CommandAccessTable::GrantMap allowed, denied;
  allowed["plugin:window|close"].push_back(grant());
  allowed["plugin:window|minimize"].push_back(grant());
  allowed["create_sale"].push_back(grant());
  // This key is now both allowed and denied, so its refusal below shows that the denial wins.
  denied["plugin:window|close"].push_back(grant());
  // The last argument turns gating on. A program command then needs a grant of its own:
  // create_sale has one, get_edition does not.
  const CommandAccessTable gated(std::move(allowed), std::move(denied), true);

  EXPECT_FALSE(admit(gated, "plugin:window|close", main_local()).admitted);
  EXPECT_TRUE(admit(gated, "plugin:window|minimize", main_local()).admitted);
  EXPECT_TRUE(admit(gated, "create_sale", main_local()).admitted);
  EXPECT_FALSE(admit(gated, "get_edition", main_local()).admitted);
}

TEST(CommandAccessTable, RemoteGrantsFitPagesWhoseUrlMatches) {
  CommandAccessTable::GrantMap allowed;
  CommandGrant g;
  g.origin = PageOrigin::Kind::Remote;
  g.remote_url.emplace("https://*.merquelia.example/*");
  // No window pattern is set, so the view label "main" is enough and the callers' window label
  // "other" does not matter.
  g.webview_patterns.emplace_back("main");
  allowed["plugin:app|name"].push_back(std::move(g));
  const CommandAccessTable table(std::move(allowed), {}, false);

  const auto from = [](const char* url) {
    return Caller{"other", "main", PageOrigin::remote(url)};
  };
  EXPECT_TRUE(admit(table, "plugin:app|name", from("https://pos.merquelia.example/caja")).admitted);
  // The expected host appears here in the path, behind a different host, so the URL must not
  // match.
  EXPECT_FALSE(admit(table, "plugin:app|name", from("https://evil.example/merquelia.example/")).admitted);
  // A remote grant does not extend to the local page, even though the view label fits.
  EXPECT_FALSE(admit(table, "plugin:app|name", main_local()).admitted);
}

TEST(GlobPattern, MatchesWholeTexts) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  };
  // A * stands for any run of characters, empty included, and a ? for exactly one. "*a*b*c" fails
  // on "xxaxxcxxb" because no c follows the b. The last pair offers many ways to split the a's
  // among the stars, and none of them finds a b.
  const Case cases[] = {
      {"main", "main", true},       {"main", "main ", false},    {"main", "mai", false},
      {"main", "xmain", false},     {"", "", true},              {"", "a", false},
      {"*", "", true},              {"*", "anything", true},     {"a4-print-*", "a4-print-", true},
      {"a4-print-*", "a4-print-17", true}, {"a4-print-*", "a4-prin", false},
      {"m?in", "main", true},       {"m?in", "min", false},      {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false}, {"**main**", "main", true}, {"a*a*a*a*b", "aaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.glob) + " ~ " + c.text);
    EXPECT_EQ(GlobPattern(c.glob).matches(c.text), c.matches);
  }
}

}  // namespace
}  // namespace mq::shell
