// The command table and the dispatcher that finds a command by its exact name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/command/binding.hpp"
#include "core/command/gate.hpp"
#include "core/command/invocation.hpp"

namespace mq::db { class Conn; }

namespace mq::command {

inline constexpr std::size_t kMinNameLength = 7;
inline constexpr std::size_t kMaxNameLength = 35;

// One command a paired terminal sends to this desktop, as its LAN row runs
// it: the request's `args` (any JSON value), the context the LAN server built
// from the terminal's session, the terminal and whether a session came with
// the request.
struct LanCall {
  std::string_view cmd;
  const json::Json& args;
  const RequestCtx& ctx;
  std::string_view terminal_device_id;
  bool has_session = false;
  const Shell& shell;
};

// Answers the JSON value of the "/rpc" answer, or its error sentence.
using LanHandler = Result<json::Json> (*)(const LanCall& call);

// A command the LAN server offers to terminals, registered by its unit. A
// row that declares no records takes those of the page row of its name,
// whose arguments it reads the same way.
struct LanRow {
  std::string_view name;
  LanHandler run = nullptr;
  RecordDeclarations records = {};

  LanRow&& names(std::string_view path, std::string_view kind) && {
    records.named.push_back({path, kind});
    return std::move(*this);
  }
  LanRow&& lists(std::string_view kind) && {
    records.listed.push_back(kind);
    return std::move(*this);
  }
};

// Whether the acting user may see or touch the record of this id; refuses
// as the kind's commands refuse an unknown one. An unknown id passes, for
// the command to answer as unknown.
using RecordDecision = Result<void> (*)(const RequestCtx& ctx, db::Conn& c, std::string_view id);

// The decision of a record that belongs to another: `parent_of` (one
// statement, the child's id as ?1) finds its parent's id, whose decision
// answers; an unknown child passes, as an unknown id does.
Result<void> decide_by_parent(const RequestCtx& ctx, db::Conn& c, std::string_view child_id, std::string_view context,
                              std::string_view parent_of, RecordDecision parent);

// A kind of record a user owns, registered by the unit that owns it: every
// table whose rows carry the user who made them (`user_id`) is one kind's.
// A row that belongs to another record (an order's line, a work order's
// image) is a kind whose decision is its parent's, found by one read.
struct RecordKind {
  std::string_view name;
  std::string_view table;
  RecordDecision decide = nullptr;
  std::string_view parent = {};  // the kind whose decision it takes
};

// One command's declarations on one road, as `declared_records` lists them.
struct DeclaredRecords {
  std::string_view command;
  bool lan = false;
  const RecordDeclarations* records = nullptr;
};

class CommandTable {
 public:
  // A name outside 7..35 bytes of [a-z0-9_], or a name already present, is a
  // programming error: the program refuses to start with it.
  void add(CommandRow row);
  const std::vector<CommandRow>& rows() const { return m_rows; }

  // The LAN table, kept beside the page's: the same name rules, its own names.
  void add_lan(LanRow row);
  const std::vector<LanRow>& lan_rows() const { return m_lan_rows; }

  // A kind named twice is a programming error, as a name is.
  void add_kind(RecordKind kind);
  const std::vector<RecordKind>& kinds() const { return m_kinds; }
  const RecordKind* find_kind(std::string_view name) const;

 private:
  std::vector<RecordKind> m_kinds;
  std::vector<CommandRow> m_rows;
  std::vector<LanRow> m_lan_rows;
  // The names taken, for the check at every add: every start registers some
  // seven hundred rows. The names are the rows' own (string literals).
  std::unordered_set<std::string_view> m_names;
  std::unordered_set<std::string_view> m_lan_names;
};

// docs/commands.tsv as the table makes it: its heading, then one line a
// command in name order (name, kind, keys, unit, whether it writes the
// database, the records it declares).
std::string command_checklist(const CommandTable& table);

class Dispatcher {
 public:
  // The table must outlive the dispatcher and not change afterwards.
  explicit Dispatcher(const CommandTable& table);
  // Every command also passes `gate` when it starts to run (an asynchronous
  // one on its worker thread); a refused one is answered with the gate's
  // sentence and does not run. The gate must outlive the dispatcher.
  Dispatcher(const CommandTable& table, Gate& gate);

  // Exact byte match: no trimming, no case folding. Allocates nothing.
  const CommandRow* find(std::string_view name) const;
  // The LAN row of exactly that name, or nullptr.
  const LanRow* find_lan(std::string_view name) const;

  // Runs a synchronous command here and answers before returning; hands an
  // asynchronous one to the worker pool and returns at once. False when the
  // name is unknown: the invocation is left unanswered.
  bool invoke(const Shell& shell, Invocation&& inv) const;

  // invoke(), answering "Command {name} not found" for an unknown name.
  void dispatch(const Shell& shell, Invocation&& inv) const;

  // Decodes the command's arguments as its run would and runs nothing:
  // answers null when they all decode, else the run's refusal. False, and
  // no answer, when the name is unknown. The fuzzer's reach into every
  // command's argument readers without writing anything.
  bool decode_args(Invocation& inv) const;

  // Asks the decision of every record the LAN row's arguments name, on a
  // read of its own, before the row runs.
  Result<void> admit_lan_records(const LanRow& row, const LanCall& call) const;

 private:
  const CommandTable* m_table = nullptr;
  std::array<std::vector<const CommandRow*>, kMaxNameLength + 1> m_by_length;
  std::array<std::vector<const LanRow*>, kMaxNameLength + 1> m_lan_by_length;
  Gate* m_gate = nullptr;
};

// Every row's declarations, page rows then LAN rows (a LAN row without its
// own gives the page row's): what the tests and the command list are made from.
std::vector<DeclaredRecords> declared_records(const CommandTable& table);
// The declarations a LAN row is checked by: its own, else the page row's.
const RecordDeclarations& lan_declarations(const CommandTable& table, const LanRow& row);

// Asks the decision of every record the page row's arguments name, on a read
// of its own, before the row runs.
Result<void> admit_page_records(const CommandTable& table, const CommandRow& row, const Shell& shell,
                                const Invocation& inv);

// Runs one command's wrapper on the calling thread. An unexpected exception
// becomes a Spanish rejection and a log line; it never escapes.
void execute(const CommandRow& row, const Shell& shell, Invocation& inv);

}  // namespace mq::command
