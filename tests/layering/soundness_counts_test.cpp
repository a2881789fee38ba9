// Counts of the lenient habits in src/, per unit, that may only go down.
// Each count is a set of clang AST matchers (soundness_counts.query, where
// each is defined) that clang-query runs over every batch of the library in
// the build's compile_commands.json, so a habit is counted whatever its
// spelling. The snippets in counts_cases/ show each matcher counting what it
// names, and not what it does not. The counts:
//
//   lenient_session: the session readers that answer 0 on a failure
//     (current_user_id, current_empresa_id), called or taken by address, in
//     a file that writes (INSERT INTO, UPDATE ... SET, DELETE FROM or
//     REPLACE INTO in its text). The readers' own files are left out.
//   dropped_db: a dropped result of a call that reaches the database (a
//     function or method of the database layer, or any call given a
//     connection, guard, transaction or database), named with ignore() or
//     not. A dropped rollback or close is not counted: they write nothing.
//   unnamed_drop: a result dropped without its reason: cast to void in any
//     spelling, given to std::ignore, or asked ok() and the answer dropped.
//     A result dropped on purpose says why: result.ignore("why").
//   ok_default: a failed result answered as a value: an if whose failure
//     branch returns anything but the error (whatever else its condition
//     tests), the same in the else of a success test, a ternary on a result
//     that never reads its error.
//   empty_context: a database call whose context says nothing: "", {}, a
//     string built empty, or the parameter's default left in place. The
//     database layer itself (core/db) is left out.
//   positional_3: a positional row reader of three or more columns, counted
//     once per reader as its read of column 2 (a literal or a constant),
//     through the statement, the engine's column functions or the query
//     helpers, or through a lambda given column 2.
//   carried_on: a failure carried on from: a loop's failure branch that
//     moves on (continue, break) without keeping the error, a failure branch
//     that only logs and goes on, and a bool answered by a success test
//     ("return n.ok() && ..."), so a failed read is "no".
//
// A unit is a command unit (commands/<group>/<unit>) or another top folder of
// src/. A unit without a pin is pinned at zero.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/file_text.hpp"
#include "support/run_capture.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

enum Count { kLenientSession, kDroppedDb, kUnnamedDrop, kOkDefault, kEmptyContext, kPositional3, kCarriedOn, kCountKinds };
constexpr std::array<const char*, kCountKinds> kCountNames = {"lenient_session", "dropped_db",    "unnamed_drop",
                                                              "ok_default",      "empty_context", "positional_3",
                                                              "carried_on"};
using Counts = std::array<int, kCountKinds>;

// The text without its comments; strings (raw ones too) and line breaks kept.
std::string without_comments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char ch = text[i];
    if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (ch == '/' && i + 1 < n && text[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
        if (text[i] == '\n') out += '\n';
        ++i;
      }
      i += 2;
    } else if (ch == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) {
        out += text.substr(i);
        break;
      }
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? n : end + close.size();
      out += text.substr(i, stop - i);
      i = stop;
    } else if (ch == '"' || ch == '\'') {
      out += ch;
      ++i;
      while (i < n && text[i] != ch && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < n) out += text[i++];
        out += text[i++];
      }
      if (i < n) out += text[i++];
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}

bool writes_sql(const std::string& text) {
  static const std::regex writes(
      R"re(\bINSERT\s+(OR\s+\w+\s+)?INTO\b|\bUPDATE\s+\w+\s+SET\b|\bDELETE\s+FROM\b|\bREPLACE\s+INTO\b)re");
  std::string upper = text;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
    for (std::size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
      // The statement's words may run over a line break (raw strings).
      const std::string part = upper.substr(at, 200);
      if (std::regex_search(part, writes, std::regex_constants::match_continuous)) return true;
    }
  }
  return false;
}

std::string unit_of(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) parts.push_back(part.string());
  if (parts.size() >= 4 && parts[0] == "commands") return parts[2];
  return parts.empty() ? std::string() : parts[0];
}

// One place a matcher counted: the file, line and column it binds, and its count.
struct Place {
  std::string file;
  int line = 0;
  int column = 0;
  std::string kind;
  auto operator<=>(const Place&) const = default;
};

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The places clang-query's notes name ("file:line:col: note: "kind" binds
// here"); the notes of macro expansions and the source lines are skipped.
std::set<Place> places_in(const std::string& output) {
  std::set<Place> places;
  std::istringstream lines(output);
  std::string line;
  static constexpr std::string_view kNote = ": note: \"";
  static constexpr std::string_view kBinds = "\" binds here";
  while (std::getline(lines, line)) {
    const auto note = line.find(kNote);
    const auto binds = line.rfind(kBinds);
    if (note == std::string::npos || binds == std::string::npos || binds < note) continue;
    const std::string where = line.substr(0, note);
    const auto col_at = where.rfind(':');
    const auto line_at = col_at == std::string::npos ? std::string::npos : where.rfind(':', col_at - 1);
    if (line_at == std::string::npos) continue;
    places.insert(Place{where.substr(0, line_at), std::stoi(where.substr(line_at + 1, col_at - line_at - 1)),
                        std::stoi(where.substr(col_at + 1)),
                        line.substr(note + kNote.size(), binds - note - kNote.size())});
  }
  return places;
}

std::string query_file() { return std::string(MQ_SOURCE_DIR) + "/tests/layering/soundness_counts.query"; }

// One batch clang-query reads: the source it is given and the files of src/
// it compiles (a batch's includes, or the source itself).
struct Batch {
  std::string source;
  std::vector<std::string> files;  // relative to src/
};

// The batches of the library (and any source of src/ compiled alone) in the
// build's compile commands; the precompiled headers' own entries are left out.
// The fuzz readers' batches stay: with the fuzz targets on, their files are
// taken out of the library's batches and compile only there.
std::vector<Batch> library_batches(const fs::path& build_dir) {
  std::ifstream in(build_dir / "compile_commands.json");
  const auto commands = nlohmann::json::parse(in);
  const std::string src = std::string(MQ_SOURCE_DIR) + "/src/";
  std::map<std::string, std::vector<std::string>> batches;
  static const std::regex include("#include \"([^\"]+)\"");
  for (const auto& entry : commands) {
    const std::string file = entry.at("file").get<std::string>();
    const std::string command = entry.value("command", "");
    if (command.find("-emit-pch") != std::string::npos) continue;
    std::vector<std::string> files;
    if (file.starts_with(src)) {
      files.push_back(file.substr(src.size()));
    } else if (file.find("/Unity/") != std::string::npos) {
      const std::string text = testing::file_text(file);
      for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
        const std::string included = (*it)[1].str();
        if (included.starts_with(src)) files.push_back(included.substr(src.size()));
      }
    }
    if (!files.empty()) batches[file] = files;
  }
  std::vector<Batch> out;
  for (auto& [source, files] : batches) out.push_back(Batch{source, std::move(files)});
  return out;
}

// Which part of the units a run judges: share i of n. CI judges a sixth a
// run, turning each day, so every unit is judged within six runs; elsewhere
// the whole tree. MQ_COUNTS_SHARE=i/n picks one.
std::pair<int, int> counts_share() {
  if (const char* share = std::getenv("MQ_COUNTS_SHARE"); share && *share) {
    int i = 0;
    int n = 0;
    if (std::sscanf(share, "%d/%d", &i, &n) == 2 && n > 0 && i >= 0 && i < n) return {i, n};
    ADD_FAILURE() << "MQ_COUNTS_SHARE debe ser i/n con 0 <= i < n: " << share;
  }
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return {0, 1};
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
  return {static_cast<int>(days % 6), 6};
}

// The batches a share parses and the units it judges. The units, in the order
// of their files, fall into n runs of neighbours (neighbouring files share
// batches, so a share parses about its part of them); the batches holding a
// file of share i's units are parsed, and every unit whose files all come in
// them is judged: its counts are whole.
struct Sample {
  std::vector<std::size_t> batches;
  std::set<std::string> units;
};

Sample sample_of(const std::vector<Batch>& batches, int share, int shares) {
  std::map<std::string, std::string> first_file;
  for (const auto& batch : batches) {
    for (const auto& file : batch.files) {
      auto& first = first_file[unit_of(file)];
      if (first.empty() || file < first) first = file;
    }
  }
  std::vector<std::pair<std::string, std::string>> ordered;
  for (const auto& [unit, file] : first_file) ordered.emplace_back(file, unit);
  std::sort(ordered.begin(), ordered.end());
  std::set<std::string> chosen;
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    if (static_cast<int>(k * static_cast<std::size_t>(shares) / ordered.size()) == share) chosen.insert(ordered[k].second);
  }
  Sample sample;
  std::set<std::string> missing;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const bool wanted = std::any_of(batches[b].files.begin(), batches[b].files.end(),
                                    [&](const std::string& file) { return chosen.count(unit_of(file)) > 0; });
    if (wanted) sample.batches.push_back(b);
    if (!wanted) {
      for (const auto& file : batches[b].files) missing.insert(unit_of(file));
    }
  }
  for (const auto& [unit, _] : first_file) {
    if (!missing.count(unit)) sample.units.insert(unit);
  }
  return sample;
}

// Every place the matchers count in the given batches, each batch read by one
// clang-query at a time on each core the test may use. A batch that does not
// parse counts nothing: its first error goes into failures.
std::set<Place> library_places(const fs::path& build_dir, const std::vector<std::string>& sources,
                               std::vector<std::string>& failures) {
  std::vector<std::string> outputs(sources.size());
  std::atomic<std::size_t> next{0};
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int usable = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
  const unsigned workers = static_cast<unsigned>(std::clamp(usable, 1, 8));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < sources.size(); i = next++) {
        outputs[i] = testing::run_capture(std::string(MQ_CLANG_QUERY) + " -p " + shell_quoted(build_dir.string()) +
                                          " -f " + shell_quoted(query_file()) + " " + shell_quoted(sources[i]) +
                                          " 2>&1");
      }
    });
  }
  for (auto& t : pool) t.join();
  std::set<Place> places;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto error = outputs[i].find(" error: ");
    if (error != std::string::npos) {
      failures.push_back(sources[i] + ": " + outputs[i].substr(error, outputs[i].find('\n', error) - error));
    }
    const auto found = places_in(outputs[i]);
    places.insert(found.begin(), found.end());
  }
  return places;
}

// The places of files under root, added up per unit, with the files each
// count leaves out taken out.
std::map<std::string, Counts> unit_counts(const std::set<Place>& places, const fs::path& root) {
  std::map<std::string, Counts> units;
  std::map<std::string, bool> writes;
  const std::string prefix = root.generic_string() + "/";
  for (const auto& place : places) {
    if (!place.file.starts_with(prefix)) continue;
    const std::string path = place.file.substr(prefix.size());
    const auto kind = std::find(kCountNames.begin(), kCountNames.end(), place.kind);
    if (kind == kCountNames.end()) continue;
    const int k = static_cast<int>(kind - kCountNames.begin());
    if (k == kEmptyContext && path.starts_with("core/db/")) continue;
    if (k == kLenientSession) {
      if (path.starts_with("core/command/session.")) continue;
      const auto known = writes.find(path);
      const bool file_writes = known != writes.end()
                                   ? known->second
                                   : (writes[path] = writes_sql(without_comments(testing::file_text(place.file))));
      if (!file_writes) continue;
    }
    ++units[unit_of(path)][k];
  }
  return units;
}

// The pins: lenient_session, dropped_db, unnamed_drop, ok_default,
// empty_context, positional_3, carried_on. Lower a pin when its count falls;
// never raise one.
const std::map<std::string, Counts>& pins() {
  static const std::map<std::string, Counts> pinned = {
      {"announcement_cache", {0, 0, 0, 2, 0, 0, 0}},
      {"announcements", {0, 0, 0, 2, 0, 0, 1}},
      {"app", {0, 0, 0, 6, 0, 0, 0}},
      {"auth", {0, 0, 0, 5, 0, 0, 4}},
      {"backup", {0, 0, 0, 0, 0, 0, 2}},
      {"bootstrap", {0, 0, 0, 2, 0, 6, 0}},
      {"cash_cycle", {0, 0, 0, 1, 0, 0, 0}},
      {"cash_register", {0, 0, 0, 1, 0, 0, 1}},
      {"clients", {0, 0, 0, 0, 0, 0, 1}},
      {"cloud", {0, 0, 0, 2, 0, 0, 0}},
      {"cloud_backup", {0, 1, 0, 0, 0, 0, 4}},
      {"combos", {0, 0, 0, 3, 0, 1, 0}},
      {"company", {0, 1, 0, 9, 0, 0, 1}},
      {"core", {0, 0, 0, 1, 0, 0, 1}},
      {"database_files", {0, 1, 0, 1, 0, 0, 2}},
      {"db", {0, 0, 0, 1, 2, 0, 18}},
      {"diagnostics", {0, 0, 0, 11, 0, 2, 7}},
      {"error_log", {0, 0, 0, 1, 1, 0, 1}},
      {"escpos", {0, 0, 0, 1, 0, 0, 0}},
      {"fe_numbering", {0, 0, 0, 1, 0, 0, 0}},
      {"fiscal_receipts", {0, 0, 0, 1, 0, 0, 0}},
      {"fiscal_routing", {0, 0, 0, 1, 0, 0, 1}},
      {"inventory", {0, 0, 0, 0, 1, 0, 0}},
      {"invoice", {0, 0, 0, 8, 0, 0, 2}},
      {"invoice_recovery", {0, 0, 0, 2, 0, 0, 0}},
      {"lan", {0, 1, 0, 13, 3, 1, 5}},
      {"order_comandas", {0, 0, 0, 3, 0, 0, 4}},
      {"outbox_push", {0, 0, 0, 3, 0, 0, 2}},
      {"payment_corrections", {0, 0, 0, 1, 0, 0, 0}},
      {"platform", {0, 0, 0, 2, 0, 0, 0}},
      {"print_log", {0, 0, 0, 0, 1, 0, 2}},
      {"print_station", {0, 0, 0, 0, 0, 0, 2}},
      {"printer", {0, 0, 0, 4, 0, 0, 2}},
      {"pull_attestation", {0, 0, 0, 2, 0, 0, 0}},
      {"pull_orders", {0, 0, 0, 1, 0, 0, 0}},
      {"pull_readiness", {0, 0, 0, 2, 0, 0, 0}},
      {"pull_run", {0, 0, 0, 0, 0, 0, 1}},
      {"pull_sync", {0, 0, 0, 0, 0, 0, 1}},
      {"pull_transport", {0, 0, 0, 1, 0, 0, 0}},
      {"push_admin", {0, 0, 0, 1, 1, 0, 0}},
      {"quotation_return_screens", {0, 0, 0, 2, 0, 0, 0}},
      {"raffles", {0, 0, 0, 1, 0, 0, 0}},
      {"remote_support", {0, 0, 0, 1, 0, 0, 0}},
      {"reports", {0, 0, 0, 8, 0, 0, 1}},
      {"restaurant", {0, 0, 0, 4, 0, 0, 0}},
      {"ride", {0, 0, 0, 2, 0, 0, 0}},
      {"rollback", {0, 0, 0, 2, 0, 0, 2}},
      {"ruc_adicional", {0, 0, 0, 1, 0, 0, 2}},
      {"sale_documents", {0, 0, 0, 1, 1, 0, 1}},
      {"sales", {0, 0, 0, 1, 2, 0, 0}},
      {"sales_channels", {0, 0, 0, 2, 0, 0, 1}},
      {"scale", {0, 0, 0, 1, 0, 0, 2}},
      {"shell", {0, 0, 0, 1, 0, 0, 0}},
      {"startup", {0, 0, 0, 5, 0, 0, 5}},
      {"support", {0, 0, 0, 5, 0, 0, 1}},
      {"support_data", {0, 0, 0, 17, 0, 1, 6}},
      {"support_worker", {0, 0, 0, 5, 0, 0, 0}},
      {"sync_outbox", {0, 0, 0, 1, 0, 0, 0}},
      {"ticket", {0, 0, 0, 4, 0, 0, 1}},
      {"users", {0, 0, 0, 0, 0, 0, 1}},
  };
  return pinned;
}

// What keeps the counts from the pins, one line each.
// Only the judged units are compared, when a share names them.
std::vector<std::string> pin_faults(const std::map<std::string, Counts>& units,
                                    const std::map<std::string, Counts>& pinned,
                                    const std::set<std::string>* judged = nullptr) {
  const auto skipped = [judged](const std::string& unit) { return judged && !judged->count(unit); };
  std::vector<std::string> faults;
  for (const auto& [unit, counts] : units) {
    if (skipped(unit)) continue;
    const auto pin = pinned.find(unit);
    const Counts limit = pin != pinned.end() ? pin->second : Counts{};
    for (int k = 0; k < kCountKinds; ++k) {
      if (counts[k] > limit[k]) {
        faults.push_back(unit + ": " + kCountNames[k] + " subió de " + std::to_string(limit[k]) + " a " +
                         std::to_string(counts[k]));
      } else if (counts[k] < limit[k]) {
        faults.push_back(unit + ": " + kCountNames[k] + " bajó de " + std::to_string(limit[k]) + " a " +
                         std::to_string(counts[k]) + ": baje su marca");
      }
    }
  }
  for (const auto& [unit, _] : pinned) {
    if (!units.count(unit) && !skipped(unit)) faults.push_back(unit + ": la unidad ya no existe: quite su marca");
  }
  return faults;
}


TEST(SoundnessCountsOfTheTree, NoUnitCountsMoreThanItsPinAndFallenCountsAreRepinned) {
  if (std::string(MQ_CLANG_QUERY).empty()) GTEST_SKIP() << "the counts need clang-query and a clang build";
  const auto picked = counts_share();
  const int share = picked.first;
  const int shares = picked.second;
  const auto batches = library_batches(MQ_BUILD_DIR);
  const Sample sample = sample_of(batches, share, shares);
  std::vector<std::string> sources;
  for (const std::size_t b : sample.batches) sources.push_back(batches[b].source);
  std::cout << "share " << share << "/" << shares << ": " << sources.size() << " of " << batches.size()
            << " batches, " << sample.units.size() << " units judged\n";
  std::vector<std::string> failures;
  auto units = unit_counts(library_places(MQ_BUILD_DIR, sources, failures), fs::path(MQ_SOURCE_DIR) / "src");
  EXPECT_THAT(failures, ::testing::IsEmpty());
  // Units not judged in this share may show part of their counts.
  std::erase_if(units, [&](const auto& unit) { return shares > 1 && !sample.units.count(unit.first); });
  std::ostringstream table;
  Counts total{};
  for (const auto& [unit, counts] : units) {
    bool any = false;
    for (int k = 0; k < kCountKinds; ++k) {
      total[k] += counts[k];
      any = any || counts[k] != 0;
    }
    if (!any) continue;
    table << "    {\"" << unit << "\", {";
    for (int k = 0; k < kCountKinds; ++k) table << (k ? ", " : "") << counts[k];
    table << "}},\n";
  }
  std::cout << "soundness counts (";
  for (int k = 0; k < kCountKinds; ++k) std::cout << (k ? ", " : "") << kCountNames[k];
  std::cout << "):\n" << table.str() << "    total {";
  for (int k = 0; k < kCountKinds; ++k) std::cout << (k ? ", " : "") << total[k];
  std::cout << "}\n";
  EXPECT_THAT(pin_faults(units, pins(), shares > 1 ? &sample.units : nullptr), ::testing::IsEmpty());
}

TEST(SoundnessCounts, ARiseFailsAFallAsksForTheLowerPin) {
  struct Case {
    std::map<std::string, Counts> units;
    std::map<std::string, Counts> pinned;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {{{"sales", {1, 2, 0, 3, 4, 5}}}, {{"sales", {1, 2, 0, 3, 4, 5}}}, {}},
      {{{"sales", {1, 3, 0, 3, 4, 5}}}, {{"sales", {1, 2, 0, 3, 4, 5}}}, {"sales: dropped_db subió de 2 a 3"}},
      {{{"sales", {1, 2, 0, 3, 4, 4}}}, {{"sales", {1, 2, 0, 3, 4, 5}}},
       {"sales: positional_3 bajó de 5 a 4: baje su marca"}},
      // A new unit starts clean; a gone unit's pin goes too.
      {{{"fresh", {0, 0, 1, 0, 0, 0}}}, {}, {"fresh: unnamed_drop subió de 0 a 1"}},
      {{{"fresh", {0, 0, 0, 0, 0, 0}}}, {{"gone", {1, 0, 0, 0, 0, 0}}}, {"gone: la unidad ya no existe: quite su marca"}},
  };
  for (const auto& k : cases) EXPECT_EQ(pin_faults(k.units, k.pinned), k.faults);
}

// A share parses the batches of its units and judges each unit whose files
// all came in them, and no other; the shares together judge every unit.
TEST(SoundnessCounts, AShareJudgesOnlyTheUnitsItParsedWhole) {
  const std::vector<Batch> batches = {
      {"b0", {"commands/selling/sales/a.cpp", "commands/selling/sales/b.cpp"}},
      {"b1", {"commands/selling/sales/c.cpp", "core/x.cpp"}},
      {"b2", {"core/y.cpp", "db/z.cpp"}},
      {"b3", {"escpos/e.cpp"}},
  };
  const Sample first = sample_of(batches, 0, 2);
  const Sample second = sample_of(batches, 1, 2);
  EXPECT_EQ(first.batches, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(first.units, (std::set<std::string>{"sales", "core", "db"}));
  // core's x.cpp is in b1, which the second share does not parse.
  EXPECT_EQ(second.batches, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(second.units, (std::set<std::string>{"db", "escpos"}));
  EXPECT_EQ(sample_of(batches, 0, 1).units, (std::set<std::string>{"sales", "core", "db", "escpos"}));

  // A unit left out is not judged, not even as gone; one in is judged whole.
  const std::map<std::string, Counts> units = {{"core", {0, 9, 0, 0, 0, 0}}, {"escpos", {0, 0, 0, 1, 0, 0}}};
  const std::map<std::string, Counts> pinned = {{"sales", {0, 0, 0, 1, 0, 0}}, {"escpos", {0, 0, 0, 2, 0, 0}},
                                                {"db", {0, 0, 0, 1, 0, 0}}};
  EXPECT_EQ(pin_faults(units, pinned, &second.units),
            (std::vector<std::string>{"escpos: ok_default bajó de 2 a 1: baje su marca",
                                      "db: la unidad ya no existe: quite su marca"}));
}

// Each snippet line marked "// counts: kind ..." is counted once for each
// kind it names, at that line, and nothing else in the snippets is counted.
// Among them, forms the older text patterns missed: a failure test joined
// with another ("!n.ok() || !*n"), a ternary on the result itself, an if on
// "!n" with braces and a default that is not a literal, a success test's
// else, a lambda's default, "ok() == false", a dropped call given the
// connection ("(void)store_table_occupancy(c, ...)"), static_cast<void>,
// std::ignore, a dropped ok(), a context built empty, the other db_error's
// empty context, a commit's, a constant column index, the engine's own
// column function, a session reader taken by address, a failure skipped in
// a loop, one logged and carried on from, a bool answered "no" by a success
// test, and a reader by position through a lambda.
TEST(SoundnessCounts, EachMatcherCountsWhatItNamesInPlantedCode) {
  if (std::string(MQ_CLANG_QUERY).empty()) GTEST_SKIP() << "the counts need clang-query and a clang build";
  const fs::path cases = fs::path(MQ_SOURCE_DIR) / "tests/layering/counts_cases";
  std::string files;
  std::set<Place> marked;
  std::set<std::string> kinds;
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (entry.path().extension() != ".cc") continue;
    files += " " + shell_quoted(entry.path().string());
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const auto mark = line.find("// counts:");
      if (mark == std::string::npos) continue;
      std::istringstream names(line.substr(mark + 10));
      for (std::string kind; names >> kind;) {
        marked.insert(Place{entry.path().string(), n, 0, kind});
        kinds.insert(kind);
      }
    }
  }
  const std::string output =
      testing::run_capture(std::string(MQ_CLANG_QUERY) + " -f " + shell_quoted(query_file()) + files +
                           " -- -std=c++20 -I" + shell_quoted(std::string(MQ_SOURCE_DIR) + "/src") + " 2>&1");
  std::set<Place> counted;
  for (const auto& place : places_in(output)) {
    if (place.file.starts_with(cases.string())) counted.insert(Place{place.file, place.line, 0, place.kind});
  }
  EXPECT_EQ(counted, marked) << output.substr(0, 4000);
  EXPECT_EQ(kinds, std::set<std::string>(kCountNames.begin(), kCountNames.end()));
}

TEST(SoundnessCounts, PlacesAddUpPerUnitLessTheFilesACountLeavesOut) {
  testing::TempDir root;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"commands/selling/sales/a.cpp", "x(\"INSERT INTO t VALUES (1)\");"},
      {"commands/selling/sales/sub/b.cpp", "x(\"SELECT 1\"); // DELETE FROM t"},
      {"commands/catalogue.cpp", ""},
      {"core/db/conn.cpp", ""},
      {"core/command/session.cpp", "x(\"UPDATE t SET a = 1\");"},
  };
  for (const auto& [file, text] : files) {
    fs::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << text;
  }
  const auto at = [&root](const std::string& file, int line, const char* kind) {
    return Place{(root.path() / file).generic_string(), line, 1, kind};
  };
  const std::set<Place> places = {
      at("commands/selling/sales/a.cpp", 1, "lenient_session"),
      at("commands/selling/sales/a.cpp", 2, "ok_default"),
      at("commands/selling/sales/sub/b.cpp", 1, "ok_default"),
      // Only a file that writes counts its session readers; a comment is not SQL.
      at("commands/selling/sales/sub/b.cpp", 2, "lenient_session"),
      at("commands/catalogue.cpp", 1, "unnamed_drop"),
      at("commands/catalogue.cpp", 2, "dropped_db"),
      // The database layer's empty contexts and the session readers' own file are theirs.
      at("core/db/conn.cpp", 1, "empty_context"),
      at("core/db/conn.cpp", 2, "positional_3"),
      at("core/command/session.cpp", 1, "lenient_session"),
      // Outside the tree, or not a count.
      Place{"/usr/include/x.h", 1, 1, "ok_default"},
      at("commands/catalogue.cpp", 3, "drop"),
  };
  const std::map<std::string, Counts> expected = {{"sales", {1, 0, 0, 2, 0, 0}},
                                                  {"commands", {0, 1, 1, 0, 0, 0}},
                                                  {"core", {0, 0, 0, 0, 0, 1}}};
  EXPECT_EQ(unit_counts(places, root.path()), expected);
}

}  // namespace
}  // namespace mq
