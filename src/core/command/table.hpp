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

// A command the LAN server offers to terminals, registered by its unit.
struct LanRow {
  std::string_view name;
  LanHandler run = nullptr;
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

 private:
  std::vector<CommandRow> m_rows;
  std::vector<LanRow> m_lan_rows;
  // The names taken, for the check at every add: every start registers some
  // seven hundred rows. The names are the rows' own (string literals).
  std::unordered_set<std::string_view> m_names;
  std::unordered_set<std::string_view> m_lan_names;
};

// docs/commands.tsv as the table makes it: its heading, then one line a
// command in name order (name, kind, keys, unit).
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

 private:
  std::array<std::vector<const CommandRow*>, kMaxNameLength + 1> m_by_length;
  std::array<std::vector<const LanRow*>, kMaxNameLength + 1> m_lan_by_length;
  Gate* m_gate = nullptr;
};

// Runs one command's wrapper on the calling thread. An unexpected exception
// becomes a Spanish rejection and a log line; it never escapes.
void execute(const CommandRow& row, const Shell& shell, Invocation& inv);

}  // namespace mq::command
