/*
 * Holds the registered commands and carries each invocation from its name to one answer.
 * Registration throws std::logic_error on a bad row, so mistakes stop the program at start-up. The
 * Dispatcher then indexes pointers into the finished table, which is why no row may be added
 * afterwards. An invocation is found by name, passes the gate and the record check, runs inside
 * execute(), and is answered through Reply, which lets only the first answer out.
 */
#include "core/command/table.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "core/async/worker_pool.hpp"
#include "core/command/spoken_failure.hpp"
#include "core/log/log.hpp"

namespace mq::command {
namespace {

// Runs the command once the gate lets it and the records it names are in
// the caller's view; otherwise answers the refusal.
void execute_admitted(Gate* gate, const CommandTable* table, const CommandRow& row, const Shell& shell,
                      Invocation& inv) {
  // Declared outside the if so that the pass is held until this function returns, through the
  // record check and the command itself. Inside the block it would end before the command ran.
  std::optional<Gate::Pass> pass;
  if (gate != nullptr) {
    auto entered = gate->enter();
    if (!entered.ok()) return inv.reply.reject_failure(entered.error());
    pass.emplace(std::move(entered).value());
  }
  // The record check comes after the gate, so its database read also happens under the pass.
  if (table != nullptr) {
    auto admitted = admit_page_records(*table, row, shell, inv);
    if (!admitted.ok()) return inv.reply.reject_failure(admitted.error());
  }
  execute(row, shell, inv);
}

// Counts bytes, not characters. The upper limit also protects the Dispatcher, whose arrays are
// indexed by name length and end at kMaxNameLength.
bool valid_name(std::string_view name) {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The sentence is sent as JSON text, like any other answer; the false marks it as a refusal.
void Reply::reject(std::string_view message) { send(Answer{false, json::write_text(json::Json(message))}); }

void Reply::reject_failure(const Error& error) { reject(spoken_refusal(error)); }

// A second answer is dropped silently. That lets execute() reject after an exception without
// knowing whether the command had already answered. The flag is set before the sink runs, so a
// sink that answers again is ignored too.
void Reply::send(Answer answer) {
  if (!m_state || m_state->answered) return;
  m_state->answered = true;
  if (m_state->sink) m_state->sink(std::move(answer));
}

// Sorts pointers rather than rows, so the table keeps its registration order.
std::string command_checklist(const CommandTable& table) {
  std::vector<const CommandRow*> rows;
  for (const CommandRow& row : table.rows()) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(), [](const CommandRow* a, const CommandRow* b) { return a->name < b->name; });
  std::string out =
      "# name\tkind\tkeys (in declaration order, comma-separated)\tunit (src/commands/...)\twrites the database "
      "(pull: what the cloud sent)"
      "\trecords (names path:kind, lists kind)\n";
  for (const CommandRow* row : rows) {
    out += row->name;
    out += row->kind == Kind::Async ? "\tasync\t" : "\tsync\t";
    for (std::size_t i = 0; i < row->keys.size(); ++i) {
      if (i > 0) out += ',';
      out += row->keys[i];
    }
    out += '\t';
    out += row->unit;
    // "pull" appears only for a row that writes; the cloud mark on a row that doesn't write still
    // gives "no".
    out += !row->writes() ? "\tno\t" : row->writes_what_the_cloud_sent ? "\tpull\t" : "\tyes\t";
    // Two named records and one listed kind give "names a:x,b:y; lists z". With only listed kinds
    // the column starts at "lists ", and with neither it is "-".
    std::string records;
    for (const NamedRecord& named : row->records.named) {
      records += records.empty() ? "names " : ",";
      records.append(named.path).append(":").append(named.kind);
    }
    for (std::size_t i = 0; i < row->records.listed.size(); ++i) {
      records += i == 0 ? (records.empty() ? "lists " : "; lists ") : ",";
      records += row->records.listed[i];
    }
    out += records.empty() ? "-" : records;
    out += '\n';
  }
  return out;
}

// Takes a name for the table: valid and not there yet.
void take_new_name(std::unordered_set<std::string_view>& names, std::string_view name, std::string_view what) {
  if (!valid_name(name)) throw std::logic_error(fmt::format("invalid {} name '{}'", what, name));
  // insert() both tests and takes the name. The set keeps a view, so the name's characters must
  // outlive the table.
  if (!names.insert(name).second) throw std::logic_error(fmt::format("{} '{}' registered twice", what, name));
}

namespace {

// A declared record the arguments cannot hold is never asked: each path
// names one of the row's keys and, below it, a member its record decodes.
void check_declared_paths(const CommandRow& row) {
  for (const NamedRecord& named : row.records.named) {
    std::string path;
    write_without_list_marks(named.path, path);
    // For "order.id" the dot is at 5, the key is "order" and "id" is looked up below it. Without a
    // dot, substr(0, npos) takes the whole path as the key.
    const std::size_t dot = path.find('.');
    const std::string_view key = std::string_view(path).substr(0, dot);
    const auto place = std::find(row.keys.begin(), row.keys.end(), key);
    // The order of the tests matters: the key's index is computed only once the key was found, and
    // the member is cut out only when there is a dot. A row without member_position has just its
    // key checked.
    const bool held = place != row.keys.end() &&
                      (dot == std::string::npos || row.member_position == nullptr ||
                       row.member_position(static_cast<std::size_t>(place - row.keys.begin()), path.substr(dot + 1)));
    if (!held) {
      throw std::logic_error(fmt::format("command '{}' declares '{}', which its arguments do not hold", row.name,
                                         named.path));
    }
  }
}

}  // namespace

// Both checks run before the row is stored, so rows() never shows one that failed them.
void CommandTable::add(CommandRow row) {
  take_new_name(m_names, row.name, "command");
  check_declared_paths(row);
  m_rows.push_back(std::move(row));
}

// LAN names have their own set, so one command may stand in both tables; lan_declarations() relies
// on that pairing.
void CommandTable::add_lan(LanRow row) {
  take_new_name(m_lan_names, row.name, "LAN command");
  m_lan_rows.push_back(row);
}

void CommandTable::add_kind(RecordKind kind) {
  if (find_kind(kind.name) != nullptr) throw std::logic_error(fmt::format("record kind '{}' registered twice", kind.name));
  m_kinds.push_back(kind);
}

// The pointer aims into m_kinds, so a later add_kind() may invalidate it.
const RecordKind* CommandTable::find_kind(std::string_view name) const {
  for (const RecordKind& kind : m_kinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

// A LAN row's own declarations replace the page row's entirely; the two are never merged. With no
// page row of that name, the answer is the LAN row's empty set. The reference points into the
// table or the row, so both must outlive its use.
const RecordDeclarations& lan_declarations(const CommandTable& table, const LanRow& row) {
  if (!row.records.named.empty() || !row.records.listed.empty()) return row.records;
  for (const CommandRow& page : table.rows()) {
    if (page.name == row.name) return page.records;
  }
  return row.records;
}

std::vector<DeclaredRecords> declared_records(const CommandTable& table) {
  std::vector<DeclaredRecords> out;
  for (const CommandRow& row : table.rows()) out.push_back({row.name, false, &row.records});
  for (const LanRow& row : table.lan_rows()) out.push_back({row.name, true, &lan_declarations(table, row)});
  return out;
}

// A 12-byte name goes to bucket 12, so a search compares only names of equal length. The index is
// in range because registration checked every name.
Dispatcher::Dispatcher(const CommandTable& table) : m_table(&table) {
  for (const auto& row : table.rows()) m_by_length[row.name.size()].push_back(&row);
  for (const auto& row : table.lan_rows()) m_lan_by_length[row.name.size()].push_back(&row);
}

Dispatcher::Dispatcher(const CommandTable& table, Gate& gate) : Dispatcher(table) { m_gate = &gate; }

const CommandRow* Dispatcher::find(std::string_view name) const {
  // The name comes from the caller unchecked, and it is about to be used as an array index.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  for (const CommandRow* row : m_by_length[name.size()]) {
    if (row->name == name) return row;
  }
  return nullptr;
}

const LanRow* Dispatcher::find_lan(std::string_view name) const {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  for (const LanRow* row : m_lan_by_length[name.size()]) {
    if (row->name == name) return row;
  }
  return nullptr;
}

bool Dispatcher::invoke(const Shell& shell, Invocation&& inv) const {
  const CommandRow* row = find(inv.name);
  if (row == nullptr) return false;
  if (row->kind != Kind::Async) {
    execute_admitted(m_gate, m_table, *row, shell, inv);
  } else {
    // The task copies the shell and takes over the invocation, since the caller's may be gone when
    // it runs. The row, table and gate are held by pointer and must still exist then. True
    // therefore means the command was found, not that it has run.
    shell.pool.post([gate = m_gate, table = m_table, row, shell, inv = std::move(inv)]() mutable {
      execute_admitted(gate, table, *row, shell, inv);
    });
  }
  return true;
}

void Dispatcher::dispatch(const Shell& shell, Invocation&& inv) const {
  // The reply and name are copied first because inv is handed over to invoke(), and the refusal
  // still needs both.
  Reply reply = inv.reply;
  std::string name = inv.name;
  if (!invoke(shell, std::move(inv))) reply.reject(fmt::format("Command {} not found", name));
}

// Bypasses the gate, the record check and execute(), so an exception from decode_only reaches the
// caller. A row without a decode_only answers false, like an unknown name.
bool Dispatcher::decode_args(Invocation& inv) const {
  const CommandRow* row = find(inv.name);
  if (row == nullptr || row->decode_only == nullptr) return false;
  row->decode_only(*row, inv);
  return true;
}

// The exception's own text goes only to the log; the person gets a general sentence naming the
// command. The second handler covers thrown values that don't derive from std::exception.
void execute(const CommandRow& row, const Shell& shell, Invocation& inv) {
  try {
    row.run(row, shell, inv);
  } catch (const std::exception& e) {
    log::error("app_lib", fmt::format("comando {} falló inesperadamente: {}", row.name, e.what()));
    inv.reply.reject(fmt::format("Ocurrió un error inesperado en {}. Inténtalo de nuevo.", row.name));
  } catch (...) {
    log::error("app_lib", fmt::format("comando {} falló inesperadamente", row.name));
    inv.reply.reject(fmt::format("Ocurrió un error inesperado en {}. Inténtalo de nuevo.", row.name));
  }
}

}  // namespace mq::command
