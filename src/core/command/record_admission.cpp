// The dispatcher's half of record access: the ids a command's arguments name,
// found by the row's declarations, each asked of its kind's decision before
// the command runs, on the page and at a terminal alike.
#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/text_reader.hpp"

namespace mq::command {
namespace {

struct AskedRecord {
  const RecordKind* kind = nullptr;
  std::string id;
};

// A member of an object, or of a record in its array form at the position
// the record declares it; none when absent.
const json::Json* member_at(const json::Json& value, std::string_view member, std::optional<std::size_t> position) {
  if (value.is_object()) {
    const auto it = value.find(std::string(member));
    return it == value.end() ? nullptr : &*it;
  }
  if (value.is_array() && position && *position < value.size()) return &value[*position];
  return nullptr;
}

// An id as the decisions read it: a text, or a whole number's digits. A
// value of another shape is the command's to refuse.
void collect_ids(const json::Json& value, const RecordKind& kind, std::vector<AskedRecord>& asked) {
  if (value.is_string()) {
    asked.push_back({&kind, value.get<std::string>()});
  } else if (value.is_number_integer()) {
    asked.push_back({&kind, value.dump()});
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (element.is_string() || element.is_number_integer()) collect_ids(element, kind, asked);
    }
  }
}

struct ArgsShape {
  const std::vector<std::string_view>* keys = nullptr;  // the page row's, for the array form
  MemberPosition position = nullptr;
  bool request_is_args = false;  // a terminal may send a request's members as its args
};

// The steps of a path from the arguments to the ids it names: "key",
// "key.member", "key.list[].member" (each element of a list); an argument
// in the array form is found by its key's place, a record's member by its
// declared place. The walks below follow it over a parsed value or the text.
class PathSteps {
 public:
  struct Segment {
    std::string_view name;
    bool each = false;
    std::string_view rest;
  };

  PathSteps(std::string_view path, const ArgsShape& shape) : m_path(path), m_shape(shape) {
    if (m_shape.keys != nullptr) {
      const std::string_view key = split(m_path).name;
      for (std::size_t i = 0; i < m_shape.keys->size(); ++i) {
        if ((*m_shape.keys)[i] == key) m_key_place = i;
      }
    }
  }

  Segment top() const { return split(m_path); }
  std::optional<std::size_t> key_place() const { return m_key_place; }
  bool request_is_args() const { return m_shape.request_is_args; }

  static Segment split(std::string_view path) {
    const std::size_t dot = path.find('.');
    std::string_view name = path.substr(0, dot);
    const bool each = name.ends_with("[]");
    if (each) name.remove_suffix(2);
    return {name, each, dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1)};
  }

  // The declared place, in its record's array form, of the member a step
  // reaches when `next_rest` is what follows it.
  std::optional<std::size_t> place_before(std::string_view next_rest) {
    if (m_shape.position == nullptr || !m_key_place) return std::nullopt;
    const std::string_view from_key = m_path.substr(m_path.find('.') + 1);
    const std::string_view to_here = from_key.substr(0, from_key.size() - next_rest.size() - (next_rest.empty() ? 0 : 1));
    return m_shape.position(*m_key_place, without_marks(to_here));
  }

 private:
  // "list[].member" as the record positions read it: "list.member".
  std::string_view without_marks(std::string_view path) {
    if (path.find("[]") == std::string_view::npos) return path;
    write_without_list_marks(path, m_unmarked);
    return m_unmarked;
  }

  std::string_view m_path;
  const ArgsShape& m_shape;
  std::optional<std::size_t> m_key_place;
  std::string m_unmarked;
};

// The path over parsed arguments.
class PathWalk {
 public:
  PathWalk(std::string_view path, const ArgsShape& shape, const RecordKind& kind, std::vector<AskedRecord>& asked)
      : m_steps(path, shape), m_kind(kind), m_asked(asked) {}

  void from(const json::Json& args) {
    const auto [key, each, rest] = m_steps.top();
    const json::Json* top = member_at(args, key, m_steps.key_place());
    if (top == nullptr && m_steps.request_is_args() && key == "request" && args.is_object() && !rest.empty()) {
      top = &args;
    }
    if (top != nullptr) step(*top, each, rest);
  }

  // The rest of the path from `value`, a value it reached.
  void at(const json::Json& value, bool each, std::string_view rest) { step(value, each, rest); }
  PathSteps& steps() { return m_steps; }

 private:
  // At `value`, the member the path reached; `rest` is what follows it.
  void step(const json::Json& value, bool each, std::string_view rest) {
    if (each) {
      if (!value.is_array()) return;
      for (const auto& element : value) step(element, false, rest);
      return;
    }
    if (rest.empty()) return collect_ids(value, m_kind, m_asked);
    const auto [name, next_each, next_rest] = PathSteps::split(rest);
    const std::optional<std::size_t> place = m_steps.place_before(next_rest);
    if (const json::Json* member = member_at(value, name, place)) step(*member, next_each, next_rest);
  }

  PathSteps m_steps;
  const RecordKind& m_kind;
  std::vector<AskedRecord>& m_asked;
};

// Every declared path read from the arguments' text in one pass, without
// parsing the rest of it into a value: a sale's few declared ids are found in
// one walk over its text, however many paths it declares. Members are found
// as in the parsed value (a repeated key's first); the ids read as the parsed
// value's. A value that one path takes whole while another goes on into it
// is parsed, and each path goes on in it as over the parsed arguments.
class TextPathsWalk {
 public:
  struct Path {
    std::string_view path;
    const RecordKind* kind = nullptr;
  };

  TextPathsWalk(const std::vector<Path>& paths, const ArgsShape& shape) : m_asked(paths.size()) {
    m_walks.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) m_walks.emplace_back(paths[i].path, shape, *paths[i].kind, m_asked[i]);
  }

  // False when the text does not read, as the parse would fail.
  bool from(std::string_view text) {
    json::TextReader reader(text);
    std::vector<Wanted> wanted;
    for (std::size_t i = 0; i < m_walks.size(); ++i) {
      const auto [key, each, rest] = m_walks[i].steps().top();
      wanted.push_back({i, key, m_walks[i].steps().key_place(), each, rest});
    }
    member(reader, wanted);
    return !reader.failed() && reader.finish();
  }

  // The ids the path of that place found, in the text's order.
  std::vector<AskedRecord>& asked(std::size_t path) { return m_asked[path]; }

 private:
  // A path that looks for the member `name` (or the element at `place`) of
  // the reader's value, then goes on as `each` and `rest` say.
  struct Wanted {
    std::size_t path = 0;
    std::string_view name;
    std::optional<std::size_t> place;
    bool each = false;
    std::string_view rest;
  };
  // A path that reached the reader's value.
  struct Reached {
    std::size_t path = 0;
    bool each = false;
    std::string_view rest;
  };

  // At the reader's value: the members the paths want stepped into,
  // everything else skipped.
  void member(json::TextReader& reader, const std::vector<Wanted>& wanted) {
    bool first = true;
    bool more = false;
    std::vector<Reached> reached;
    const char opening = reader.peek();
    const bool by_place = std::any_of(wanted.begin(), wanted.end(), [](const Wanted& w) { return w.place.has_value(); });
    if (opening == '{') {
      if (!reader.enter_object()) return;
      std::vector<bool> taken(wanted.size(), false);
      std::string_view key;
      while (reader.next_key(first, more, key) && more) {
        reached.clear();
        for (std::size_t i = 0; i < wanted.size(); ++i) {
          if (taken[i] || key != wanted[i].name) continue;
          taken[i] = true;
          reached.push_back({wanted[i].path, wanted[i].each, wanted[i].rest});
        }
        reached.empty() ? static_cast<void>(reader.skip_value()) : step(reader, reached);
        if (reader.failed()) return;
      }
    } else if (opening == '[' && by_place) {
      if (!reader.enter_array()) return;
      for (std::size_t i = 0; reader.next_element(first, more) && more; ++i) {
        reached.clear();
        for (const Wanted& w : wanted) {
          if (w.place == i) reached.push_back({w.path, w.each, w.rest});
        }
        reached.empty() ? static_cast<void>(reader.skip_value()) : step(reader, reached);
        if (reader.failed()) return;
      }
    } else {
      reader.skip_value();
    }
  }

  void step(json::TextReader& reader, const std::vector<Reached>& reached) {
    const auto each = [](const Reached& r) { return r.each; };
    const auto whole = [](const Reached& r) { return !r.each && r.rest.empty(); };
    if (std::all_of(reached.begin(), reached.end(), each)) {
      if (reader.peek() != '[') {
        reader.skip_value();
        return;
      }
      std::vector<Reached> elements;
      for (const Reached& r : reached) elements.push_back({r.path, false, r.rest});
      bool first = true;
      bool more = false;
      if (!reader.enter_array()) return;
      while (reader.next_element(first, more) && more) {
        step(reader, elements);
        if (reader.failed()) return;
      }
      return;
    }
    if (std::none_of(reached.begin(), reached.end(), each) && std::none_of(reached.begin(), reached.end(), whole)) {
      std::vector<Wanted> wanted;
      for (const Reached& r : reached) {
        const auto [name, next_each, next_rest] = PathSteps::split(r.rest);
        wanted.push_back({r.path, name, m_walks[r.path].steps().place_before(next_rest), next_each, next_rest});
      }
      member(reader, wanted);
      return;
    }
    json::Json value;
    if (!reader.read_json(value)) return;
    for (const Reached& r : reached) m_walks[r.path].at(value, r.each, r.rest);
  }

  std::vector<std::vector<AskedRecord>> m_asked;  // sized first: each walk holds its own
  std::vector<PathWalk> m_walks;
};

auto walk_parsed(const json::Json& args, const ArgsShape& shape) {
  return [&args, &shape](std::string_view path, const RecordKind& kind, std::vector<AskedRecord>& asked) {
    PathWalk(path, shape, kind, asked).from(args);
    return true;
  };
}

// `walk` finds a path's ids in the arguments, or answers false when they do
// not read: such arguments are the command's own refusal.
template <class Walk>
Result<void> admit_declared(const CommandTable& table, const RecordDeclarations& records, std::string_view command,
                            const Walk& walk, const RequestCtx& ctx, StateRegistry& states) {
  std::vector<AskedRecord> asked;
  bool started = true;
  for (const NamedRecord& named : records.named) {
    const RecordKind* kind = table.find_kind(named.kind);
    if (kind == nullptr || kind->decide == nullptr) {
      started = false;
      continue;
    }
    if (!walk(named.path, *kind, asked)) return success();
  }
  if (!started) return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", command)};
  if (asked.empty()) return success();
  auto* db = states.find<db::Database>();
  if (db == nullptr) return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", command)};
  // Beside the writer: a write waits for no decision, nor a decision for it.
  auto decided = [&]() -> Result<void> {
    auto guard = TRY(db->read());
    // The command's own first refusals come before any record's.
    if (records.first != nullptr) TRY(records.first(ctx, guard.conn()));
    for (const AskedRecord& record : asked) TRY(record.kind->decide(ctx, guard.conn(), record.id));
    return success();
  }();
  if (decided.ok() || records.refused_as.empty()) return decided;
  Error refusal = std::move(decided).error();
  refusal.message.insert(0, records.refused_as);
  return refusal;
}

}  // namespace

Result<void> decide_by_parent(const RequestCtx& ctx, db::Conn& c, std::string_view child_id, std::string_view context,
                              std::string_view parent_of, RecordDecision parent) {
  const auto parent_id = TRY(db::query_value<std::string>(c, context, parent_of, std::string(child_id)));
  if (!parent_id) return success();
  return parent(ctx, c, *parent_id);
}

Result<void> admit_page_records(const CommandTable& table, const CommandRow& row, const Shell& shell,
                                const Invocation& inv) {
  if (row.records.named.empty()) return success();
  const ArgsShape shape{&row.keys, row.member_position, false};
  if (const auto* parsed = std::get_if<json::Json>(&inv.args)) {
    return admit_declared(table, row.records, row.name, walk_parsed(*parsed, shape), inv.ctx, shell.states);
  }
  if (const auto* text = std::get_if<ArgsText>(&inv.args)) {
    // The paths admit_declared walks, in its order, read in one pass.
    std::vector<TextPathsWalk::Path> paths;
    for (const NamedRecord& named : row.records.named) {
      const RecordKind* kind = table.find_kind(named.kind);
      if (kind != nullptr && kind->decide != nullptr) paths.push_back({named.path, kind});
    }
    TextPathsWalk walked(paths, shape);
    const bool read = walked.from(text->text);
    std::size_t next = 0;
    const auto walk = [&](std::string_view, const RecordKind&, std::vector<AskedRecord>& asked) {
      if (!read) return false;
      auto& found = walked.asked(next++);
      asked.insert(asked.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      return true;
    };
    return admit_declared(table, row.records, row.name, walk, inv.ctx, shell.states);
  }
  return success();
}

Result<void> Dispatcher::admit_lan_records(const LanRow& row, const LanCall& call) const {
  if (m_table == nullptr) return success();
  const RecordDeclarations& records = lan_declarations(*m_table, row);
  if (records.named.empty()) return success();
  const CommandRow* page = find(row.name);
  ArgsShape shape{nullptr, nullptr, true};
  if (page != nullptr && &page->records == &records) shape = {&page->keys, page->member_position, true};
  return admit_declared(*m_table, records, row.name, walk_parsed(call.args, shape), call.ctx, call.shell.states);
}

}  // namespace mq::command
