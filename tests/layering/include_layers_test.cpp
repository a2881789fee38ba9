// The include lines of src/ against the layer order: a folder includes its
// own layer's headers and those of lower layers, a command unit reaches
// another unit through its public headers only, a unit's header hands on no
// other unit's records, and no units include each other in a cycle; and no
// file of tests/support/ (the fault sweep's engine among them) includes a
// unit's test headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Lowest first. Folders of one rank are peers and include none of each
// other; a new top folder of src/ gets its rank here before it builds.
//   core: no business knowledge (json, db, async, log, masking, the command road)
//   platform: the system facilities and their Linux forms
//   config, datetime, change_counters, image, sri_lines, announcement_cache: fixed settings, company time,
//     counters, images, the SRI's document lines, the cloud's notices
//   db: schema and migrations
//   device_identity, error_log, warehouse_catalog: rules over one database
//   cloud: the cloud client
//   sync_outbox, sync_run, remote_support, database_files, updater: work over the cloud and the files
//   support_data: the problem reports and the support copy, over the database files and the support keys
//   startup: the start-up sequence and its managed states
//   shell: the page's road and modules
//   commands: the command units and their catalogue
//   app: the program entries and the window
const std::vector<std::vector<std::string>>& layer_ranks() {
  static const std::vector<std::vector<std::string>> ranks = {
      {"core"},
      {"platform"},
      {"config", "datetime", "change_counters", "image", "sri_lines", "announcement_cache"},
      {"db", "escpos"},
      {"device_identity", "error_log", "warehouse_catalog"},
      {"cloud"},
      {"sync_outbox", "sync_run", "remote_support", "database_files", "updater"},
      {"support_data"},
      {"startup"},
      {"shell"},
      {"commands"},
      {"app"},
  };
  return ranks;
}

std::optional<std::size_t> rank_of_folder(const std::string& folder) {
  const auto& ranks = layer_ranks();
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    if (std::find(ranks[i].begin(), ranks[i].end(), folder) != ranks[i].end()) return i;
  }
  return std::nullopt;
}

// The command units' groups, lowest first, each with its units. A unit includes
// units of its own group and of lower ranks; groups of one rank are peers.
using UnitGroups = std::vector<std::map<std::string, std::vector<std::string>>>;
const UnitGroups& unit_group_ranks() {
  static const UnitGroups ranks = {
      {
          {"company", {"auth", "users", "account", "company", "bootstrap", "payment_methods", "sales_channels",
                       "fiscal_routing", "fe_numbering", "program_info", "dev"}},
      },
      {
          {"catalog", {"products", "inventory", "combos", "promotions", "imports", "sale_catalogue",
                       "sale_line_cost", "scale"}},
          {"support", {"backup", "cloud_backup", "support", "support_worker", "update_checks", "rollback",
                       "diagnostics", "announcements"}},
          // The reception includes only the sign-in and the company; each unit's LAN
          // binding reaches it through the catalogue.
          {"lan", {"lan"}},
      },
      {
          {"printing", {"a4", "printer", "print_log", "comanda_grupos"}},
          {"reports", {"reports"}},
      },
      {
          {"cash", {"cash_register", "cash_close", "cash_cycle", "advances"}},
      },
      {
          {"selling", {"sales", "held_orders", "quotations", "returns", "quotation_return_screens", "clients",
                       "raffles", "workshop", "ticket", "sale_recovery", "payment_corrections", "payphone"}},
      },
      {
          {"fiscal", {"fe_sequences", "fiscal_receipts", "fiscal_run", "invoice", "invoice_queue",
                      "invoice_recovery", "credit_note", "ruc_adicional", "retentions", "client_lookup",
                      "ride", "sale_documents"}},
      },
      {
          {"accounts", {"receivables", "pending_accounts", "purchases", "expenses"}},
      },
      {
          {"restaurant", {"restaurant", "order_comandas", "remote_prebill", "print_station"}},
      },
      {
          // The push half, the pull half, and what runs or shows both.
          {"sync", {"outbox_push", "push_admin", "pull_run", "pull_transport", "pull_window_scan", "pull_sync",
                    "pull_delta", "pull_rebase", "pull_product_page", "pull_sales_page", "pull_reconcile",
                    "pull_reconcile_store", "pull_readiness", "pull_attestation", "pull_orders", "sync", "sync_coordinator",
                    "sales_channel_handoff"}},
      },
  };
  return ranks;
}

std::optional<std::size_t> rank_of_group(const std::string& group) {
  const auto& ranks = unit_group_ranks();
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    if (ranks[i].count(group)) return i;
  }
  return std::nullopt;
}

bool group_holds(const std::string& group, const std::string& unit) {
  for (const auto& rank : unit_group_ranks()) {
    const auto found = rank.find(group);
    if (found != rank.end()) {
      return std::find(found->second.begin(), found->second.end(), unit) != found->second.end();
    }
  }
  return false;
}

std::vector<std::string> include_path_parts(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) parts.push_back(part.string());
  return parts;
}

// commands/<group>/<unit>/<unit>.hpp: what other units may call of a unit.
bool is_unit_public_header(const std::vector<std::string>& parts) {
  return parts.size() == 4 && parts[0] == "commands" && parts[3] == parts[2] + ".hpp";
}

// The public headers that hold a JSON value, and so need the whole JSON
// header; every other one names the type through core/json/json_fwd.hpp.
bool holds_json_value(const std::string& unit) { return unit == "invoice_recovery"; }

// What one include line may not do, or nothing. `from` and `included` are
// paths below the source root ("commands/company/users/create_user.cpp").
std::optional<std::string> include_fault(const std::string& from, const std::string& included) {
  const auto from_parts = include_path_parts(from);
  const auto inc_parts = include_path_parts(included);
  if (inc_parts.size() < 2) return "incluye \"" + included + "\" sin su carpeta";
  const auto from_rank = rank_of_folder(from_parts[0]);
  const auto inc_rank = rank_of_folder(inc_parts[0]);
  if (!from_rank) return "la carpeta " + from_parts[0] + " no tiene capa";
  if (!inc_rank) return "incluye \"" + included + "\": la carpeta " + inc_parts[0] + " no tiene capa";
  if (*inc_rank > *from_rank) return "incluye \"" + included + "\" de una capa superior";
  if (*inc_rank == *from_rank && from_parts[0] != inc_parts[0]) {
    return "incluye \"" + included + "\" de una carpeta de su misma capa";
  }
  if (included == "core/json/json.hpp" && is_unit_public_header(from_parts) &&
      !holds_json_value(from_parts[from_parts.size() - 2])) {
    return "incluye \"" + included + "\" en una cabecera pública: basta core/json/json_fwd.hpp";
  }
  // commands/<group>/<unit>/<file>: a unit in the folder of its group, another
  // unit only through <unit>.hpp and records.hpp, and no group above its own.
  const auto unit_place_fault = [](const std::vector<std::string>& parts,
                                   const std::string& path) -> std::optional<std::string> {
    if (parts[0] != "commands" || parts.size() < 3) return std::nullopt;
    if (parts.size() < 4 || !group_holds(parts[1], parts[2])) {
      return "\"" + path + "\" no está en la carpeta del grupo de su unidad";
    }
    return std::nullopt;
  };
  if (auto fault = unit_place_fault(from_parts, from)) return *fault;
  if (auto fault = unit_place_fault(inc_parts, included)) return "incluye " + *fault;
  if (inc_parts[0] == "commands" && inc_parts.size() >= 4) {
    const std::string& unit = inc_parts[2];
    const bool same_unit = from_parts.size() >= 4 && from_parts[0] == "commands" && from_parts[2] == unit;
    const std::string& file = inc_parts.back();
    if (!same_unit && (inc_parts.size() != 4 || (file != unit + ".hpp" && file != "records.hpp"))) {
      return "incluye \"" + included + "\", que no es público en su unidad";
    }
    if (from_parts[0] == "commands" && from_parts.size() >= 4 && from_parts[1] != inc_parts[1]) {
      const auto from_group = rank_of_group(from_parts[1]);
      const auto inc_group = rank_of_group(inc_parts[1]);
      if (*inc_group > *from_group) return "incluye \"" + included + "\" de un grupo superior";
      if (*inc_group == *from_group) return "incluye \"" + included + "\" de un grupo de su mismo rango";
    }
    // A unit's header does not hand on another unit's records: whoever uses
    // them includes them from their owner. (A records header may include
    // another's when its records are made of those.)
    const bool from_unit_header = is_unit_public_header(from_parts);
    if (!same_unit && from_unit_header && file == "records.hpp") {
      return "reexporta \"" + included + "\" en una cabecera pública";
    }
  }
  return std::nullopt;
}

// The command unit a path below the source root belongs to, if any.
std::optional<std::string> command_unit_of(const std::string& path) {
  const auto parts = include_path_parts(path);
  if (parts.size() >= 4 && parts[0] == "commands") return parts[2];
  return std::nullopt;
}

// The cycles among command units, one line each ("a -> b -> a"), given which
// units each unit includes. Each cycle is reported once, from its smallest unit.
std::vector<std::string> unit_cycles(const std::map<std::string, std::set<std::string>>& includes) {
  std::vector<std::string> cycles;
  std::set<std::string> reported;
  for (const auto& [start, _] : includes) {
    // The shortest way back to `start`, breadth first over units after it, so
    // that a cycle is found from its smallest member only.
    std::map<std::string, std::string> came_from;
    std::vector<std::string> frontier = {start};
    std::optional<std::string> last;
    while (!frontier.empty() && !last) {
      std::vector<std::string> next;
      for (const auto& unit : frontier) {
        const auto found = includes.find(unit);
        if (found == includes.end()) continue;
        for (const auto& target : found->second) {
          if (target == start) {
            last = unit;
            break;
          }
          if (target < start || came_from.count(target)) continue;
          came_from[target] = unit;
          next.push_back(target);
        }
        if (last) break;
      }
      frontier = std::move(next);
    }
    if (!last) continue;
    std::vector<std::string> path = {start};
    for (std::string at = *last; at != start; at = came_from[at]) path.insert(path.begin() + 1, at);
    std::string line;
    for (const auto& unit : path) line += unit + " -> ";
    line += start;
    if (reported.insert(line).second) cycles.push_back("ciclo entre unidades: " + line);
  }
  return cycles;
}

// The header a quoted include line names: `#include "x"`, with any spaces
// before and after the '#' and before the quote. Read by hand: std::regex
// over every line of the tree took most of these tests' time.
std::optional<std::string> quoted_include(std::string_view line) {
  std::size_t at = 0;
  const auto spaces = [&] {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])) != 0) ++at;
  };
  spaces();
  if (at == line.size() || line[at] != '#') return std::nullopt;
  ++at;
  spaces();
  if (line.substr(at, 7) != "include") return std::nullopt;
  at += 7;
  spaces();
  if (at == line.size() || line[at] != '"') return std::nullopt;
  const auto end = line.find('"', at + 1);
  if (end == std::string_view::npos || end == at + 1) return std::nullopt;
  return std::string(line.substr(at + 1, end - at - 1));
}

// Every wrong include line under `root`, as "<file>:<line>: <fault>".
std::vector<std::string> include_layer_faults(const fs::path& root) {
  std::vector<std::string> faults;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".hpp" || ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, std::set<std::string>> unit_includes;
  for (const auto& file : files) {
    const std::string from = fs::relative(file, root).generic_string();
    const auto from_unit = command_unit_of(from);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto included = quoted_include(line);
      if (!included) continue;
      if (auto fault = include_fault(from, *included)) {
        faults.push_back(from + ":" + std::to_string(number) + ": " + *fault);
      }
      const auto to_unit = command_unit_of(*included);
      if (from_unit && to_unit && *from_unit != *to_unit) unit_includes[*from_unit].insert(*to_unit);
    }
  }
  for (auto& cycle : unit_cycles(unit_includes)) faults.push_back(std::move(cycle));
  return faults;
}

// No file of tests/support/ includes a header of a unit's tests (a file below
// tests/commands/<group>/<unit>/): what several units' tests share lives in
// support itself, and the fault sweep's engine takes each unit's fixtures,
// set-ups and readers through its registration, from beside the unit's own
// tests. A unit's header of src/ is no such header.
std::vector<std::string> support_include_faults(const fs::path& tests_root) {
  std::vector<std::string> faults;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(tests_root / "support")) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".hpp" || ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto found = quoted_include(line);
      if (!found) continue;
      const std::string& included = *found;
      const auto parts = include_path_parts(included);
      if (parts.size() < 4 || parts[0] != "commands" || !fs::exists(tests_root / included)) continue;
      faults.push_back(fs::relative(file, tests_root).generic_string() + ":" + std::to_string(number) + ": incluye \"" +
                       included + "\", de las pruebas de una unidad: lo compartido va en tests/support/ y el " +
                       "barrido recibe lo de cada unidad por su registro");
    }
  }
  return faults;
}

TEST(IncludeLayers, NoSupportFileIncludesAUnitsTests) {
  EXPECT_THAT(support_include_faults(fs::path(MQ_SOURCE_DIR) / "tests"), ::testing::IsEmpty());
}

TEST(IncludeLayers, PlantedUnitTestHeadersInSupportFilesAreReported) {
  struct Planted {
    const char* file;
    const char* include;
    bool fault;
  };
  const std::vector<Planted> planted = {
      {"support/fault_sweep.hpp", "commands/restaurant/restaurant/restaurant_fixture.hpp", true},
      {"support/fault_sweep.cpp", "commands/restaurant/restaurant/restaurant_sweep_fixture.hpp", true},
      // The engine's base is a support fixture too.
      {"support/fault_sweep.hpp", "commands/accounts/expenses/expense_fixture.hpp", true},
      // A unit's header of src/, as the engine's record of a LAN row needs.
      {"support/fault_sweep.hpp", "commands/lan/lan/lan.hpp", false},
      {"support/fault_sweep.hpp", "support/temp_dir.hpp", false},
      // Every other support file, in a folder of its own too.
      {"support/fiscal_fixture.hpp", "commands/catalog/products/shop_fixture.hpp", true},
      {"support/business_fixture.cpp", "commands/cash/cash_register/cash_fixture.hpp", true},
      {"support/lan/terminal.hpp", "commands/restaurant/restaurant/restaurant_fixture.hpp", true},
      {"support/fiscal_fixture.hpp", "support/temp_dir.hpp", false},
      // Below tests/commands/ but in no unit's folder.
      {"support/fiscal_fixture.hpp", "commands/sweep_notes.hpp", false},
      // A unit's tests may build on another's fixture.
      {"commands/selling/sales/sale_fixture.hpp", "commands/cash/cash_register/cash_fixture.hpp", false},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(std::string(p.file) + " -> " + p.include);
    testing::TempDir root;
    fs::create_directories(root.path() / "support");
    for (const char* header : {"commands/restaurant/restaurant/restaurant_fixture.hpp",
                               "commands/restaurant/restaurant/restaurant_sweep_fixture.hpp",
                               "commands/accounts/expenses/expense_fixture.hpp",
                               "commands/catalog/products/shop_fixture.hpp",
                               "commands/cash/cash_register/cash_fixture.hpp", "commands/sweep_notes.hpp",
                               "support/temp_dir.hpp"}) {
      fs::create_directories((root.path() / header).parent_path());
      std::ofstream(root.path() / header) << "#pragma once\n";
    }
    fs::create_directories((root.path() / p.file).parent_path());
    std::ofstream(root.path() / p.file) << "// planted\n#include <string>\n  #include \"" << p.include << "\"\n";
    const auto faults = support_include_faults(root.path());
    if (!p.fault) {
      EXPECT_THAT(faults, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(faults,
                  ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith(std::string(p.file) + ":3: "),
                                                          ::testing::HasSubstr("de las pruebas de una unidad"))));
    }
  }
}

TEST(IncludeLayers, AnIncludeLineIsReadWhateverItsSpaces) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> lines = {
      {"#include \"core/result.hpp\"", "core/result.hpp"},
      {"  #  include\t\"db/migrate.hpp\" // why", "db/migrate.hpp"},
      {"\t#include\"a.hpp\"", "a.hpp"},
      {"#include <string>", std::nullopt},
      {"// #include \"core/result.hpp\"", std::nullopt},
      {"#included \"x.hpp\"", std::nullopt},
      {"#include \"\"", std::nullopt},
      {"#include \"open.hpp", std::nullopt},
      {"#pragma once", std::nullopt},
  };
  for (const auto& [line, header] : lines) EXPECT_EQ(quoted_include(line), header) << line;
}

TEST(IncludeLayers, TheSourceTreeKeepsTheLayerOrder) {
  EXPECT_THAT(include_layer_faults(fs::path(MQ_SOURCE_DIR) / "src"), ::testing::IsEmpty());
}

TEST(IncludeLayers, PlantedWrongIncludesAreReportedAndAllowedOnesAreNot) {
  struct Planted {
    const char* file;
    const char* include;
    const char* fault;  // "" when the include is allowed
  };
  const std::vector<Planted> planted = {
      {"core/log/log.cpp", "core/text/utf8.hpp", ""},
      {"db/migrate.cpp", "datetime/zone.hpp", ""},
      {"commands/company/users/create_user.cpp", "commands/company/users/user_rules.hpp", ""},
      {"commands/company/users/create_user.cpp", "commands/company/auth/auth.hpp", ""},
      {"commands/company/account/operations.hpp", "commands/company/auth/records.hpp", ""},
      {"commands/catalogue.cpp", "commands/company/users/users.hpp", ""},
      {"app/window/gtk_shell.hpp", "shell/page_road.hpp", ""},
      {"core/command/table.cpp", "commands/company/users/users.hpp", "de una capa superior"},
      {"platform/linux/paths_xdg.cpp", "shell/shell_config.hpp", "de una capa superior"},
      {"db/migrate.cpp", "cloud/base_url.hpp", "de una capa superior"},
      {"db/schema.cpp", "warehouse_catalog/warehouse_catalog.hpp", "de una capa superior"},
      {"error_log/error_log.cpp", "device_identity/device_identity.hpp", "de su misma capa"},
      {"commands/company/account/cloud.cpp", "commands/company/company/cloud_url.hpp", "no es público en su unidad"},
      {"commands/catalogue.cpp", "commands/company/users/user_rules.hpp", "no es público en su unidad"},
      {"commands/company/users/a.cpp", "commands/company/auth/sub/auth.hpp", "no es público en su unidad"},
      {"newfolder/thing.cpp", "core/result.hpp", "no tiene capa"},
      {"shell/thing.cpp", "newfolder/thing.hpp", "no tiene capa"},
      {"shell/thing.cpp", "thing.hpp", "sin su carpeta"},
      {"commands/selling/returns/returns.hpp", "commands/selling/sales/records.hpp", "reexporta"},
      {"commands/selling/returns/records.hpp", "commands/selling/sales/records.hpp", ""},
      {"commands/selling/returns/returns.hpp", "commands/selling/returns/records.hpp", ""},
      {"commands/selling/returns/operations.hpp", "commands/selling/sales/records.hpp", ""},
      {"commands/selling/returns/create_return.cpp", "commands/selling/sales/records.hpp", ""},
      {"commands/selling/returns/returns.hpp", "commands/selling/sales/sales.hpp", ""},
      {"commands/fiscal/invoice/a.cpp", "commands/selling/sales/sales.hpp", ""},
      {"commands/selling/sales/a.cpp", "commands/fiscal/invoice/invoice.hpp", "de un grupo superior"},
      {"commands/lan/lan/a.cpp", "commands/company/auth/auth.hpp", ""},
      {"commands/lan/lan/a.cpp", "commands/sync/sync/sync.hpp", "de un grupo superior"},
      {"commands/lan/lan/a.cpp", "commands/support/backup/backup.hpp", "de un grupo de su mismo rango"},
      {"commands/sync/pull_run/a.cpp", "commands/sync/push_admin/push_admin.hpp", ""},
      {"support_data/a.cpp", "remote_support/support_keys.hpp", ""},
      {"remote_support/a.cpp", "support_data/report_store.hpp", "de una capa superior"},
      {"commands/catalog/products/a.cpp", "commands/support/backup/backup.hpp", "de un grupo de su mismo rango"},
      {"commands/selling/invoice/a.cpp", "commands/selling/sales/sales.hpp", "no está en la carpeta del grupo"},
      {"commands/users/a.cpp", "commands/company/auth/auth.hpp", "no está en la carpeta del grupo"},
      {"commands/company/users/a.cpp", "commands/sales/sales.hpp", "no está en la carpeta del grupo"},
      {"commands/selling/returns/returns.hpp", "core/json/json.hpp", "basta core/json/json_fwd.hpp"},
      {"commands/selling/returns/returns.hpp", "core/json/json_fwd.hpp", ""},
      {"commands/selling/returns/operations.hpp", "core/json/json.hpp", ""},
      {"commands/selling/returns/records.hpp", "core/json/json.hpp", ""},
      {"commands/fiscal/invoice_recovery/invoice_recovery.hpp", "core/json/json.hpp", ""},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(std::string(p.file) + " -> " + p.include);
    testing::TempDir root;
    fs::create_directories((root.path() / p.file).parent_path());
    std::ofstream(root.path() / p.file) << "// planted\n#include <string>\n  #include \"" << p.include << "\"\n";
    const auto faults = include_layer_faults(root.path());
    if (std::string(p.fault).empty()) {
      EXPECT_THAT(faults, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(faults, ::testing::ElementsAre(::testing::AllOf(
                              ::testing::StartsWith(std::string(p.file) + ":3: "), ::testing::HasSubstr(p.fault))));
    }
  }
}

TEST(IncludeLayers, PlantedCyclesBetweenUnitsAreReportedOnce) {
  struct Planted {
    std::vector<std::pair<const char*, const char*>> includes;  // file, included header
    std::vector<std::string> faults;
  };
  const std::vector<Planted> planted = {
      // An order without a way back.
      {{{"commands/fiscal/invoice/a.cpp", "commands/fiscal/fiscal_run/fiscal_run.hpp"},
        {"commands/fiscal/invoice_queue/b.cpp", "commands/fiscal/invoice/invoice.hpp"},
        {"commands/fiscal/invoice_queue/c.cpp", "commands/fiscal/fiscal_run/fiscal_run.hpp"}},
       {}},
      // Two units that include each other.
      {{{"commands/printing/a4/document_files.hpp", "commands/printing/printer/printer.hpp"},
        {"commands/printing/printer/commands.cpp", "commands/printing/a4/a4.hpp"}},
       {"ciclo entre unidades: a4 -> printer -> a4"}},
      // Three, the way back through a records header; a file of a unit's own
      // header does not count.
      {{{"commands/cash/cash_register/close.cpp", "commands/cash/cash_cycle/cash_cycle.hpp"},
        {"commands/cash/cash_cycle/cycle.cpp", "commands/cash/cash_close/cash_close.hpp"},
        {"commands/cash/cash_close/close.cpp", "commands/cash/cash_register/records.hpp"},
        {"commands/cash/cash_close/other.cpp", "commands/cash/cash_close/cash_close.hpp"}},
       {"ciclo entre unidades: cash_close -> cash_register -> cash_cycle -> cash_close"}},
  };
  for (const auto& p : planted) {
    testing::TempDir root;
    for (const auto& [file, include] : p.includes) {
      fs::create_directories((root.path() / file).parent_path());
      std::ofstream(root.path() / file, std::ios::app) << "#include \"" << include << "\"\n";
    }
    EXPECT_THAT(include_layer_faults(root.path()), ::testing::ElementsAreArray(p.faults));
  }
}

}  // namespace
}  // namespace mq
