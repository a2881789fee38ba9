// The dispatcher's half of record access: the ids a command's arguments name,
// found by the row's declarations, each asked of its kind's decision before
// the command runs, on the page and at a terminal alike.
#include <fmt/format.h>

#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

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

// Walks the path from the arguments to the ids it names: "key",
// "key.member", "key.list[].member" (each element of a list); an argument
// in the array form is found by its key's place, a record's member by its
// declared place.
class PathWalk {
 public:
  PathWalk(std::string_view path, const ArgsShape& shape, const RecordKind& kind, std::vector<AskedRecord>& asked)
      : m_path(path), m_shape(shape), m_kind(kind), m_asked(asked) {}

  void from(const json::Json& args) {
    const auto [key, each, rest] = split(m_path);
    if (m_shape.keys != nullptr) {
      for (std::size_t i = 0; i < m_shape.keys->size(); ++i) {
        if ((*m_shape.keys)[i] == key) m_key_place = i;
      }
    }
    const json::Json* top = member_at(args, key, m_key_place);
    if (top == nullptr && m_shape.request_is_args && key == "request" && args.is_object() && !rest.empty()) {
      top = &args;
    }
    if (top != nullptr) step(*top, each, rest);
  }

 private:
  struct Segment {
    std::string_view name;
    bool each = false;
    std::string_view rest;
  };
  static Segment split(std::string_view path) {
    const std::size_t dot = path.find('.');
    std::string_view name = path.substr(0, dot);
    const bool each = name.ends_with("[]");
    if (each) name.remove_suffix(2);
    return {name, each, dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1)};
  }

  // At `value`, the member the path reached; `rest` is what follows it.
  void step(const json::Json& value, bool each, std::string_view rest) {
    if (each) {
      if (!value.is_array()) return;
      for (const auto& element : value) step(element, false, rest);
      return;
    }
    if (rest.empty()) return collect_ids(value, m_kind, m_asked);
    const auto [name, next_each, next_rest] = split(rest);
    // The member's place among its record's, by its path from the argument.
    const std::string_view from_key = m_path.substr(m_path.find('.') + 1);
    const std::string_view to_here = from_key.substr(0, from_key.size() - next_rest.size() - (next_rest.empty() ? 0 : 1));
    std::optional<std::size_t> place;
    if (m_shape.position != nullptr && m_key_place) place = m_shape.position(*m_key_place, without_marks(to_here));
    if (const json::Json* member = member_at(value, name, place)) step(*member, next_each, next_rest);
  }

  // "list[].member" as the record positions read it: "list.member".
  std::string_view without_marks(std::string_view path) {
    if (path.find("[]") == std::string_view::npos) return path;
    write_without_list_marks(path, m_unmarked);
    return m_unmarked;
  }

  std::string_view m_path;
  const ArgsShape& m_shape;
  const RecordKind& m_kind;
  std::vector<AskedRecord>& m_asked;
  std::optional<std::size_t> m_key_place;
  std::string m_unmarked;
};

Result<void> admit_declared(const CommandTable& table, const RecordDeclarations& records, std::string_view command,
                            const json::Json& args, const ArgsShape& shape, const RequestCtx& ctx,
                            StateRegistry& states) {
  std::vector<AskedRecord> asked;
  for (const NamedRecord& named : records.named) {
    const RecordKind* kind = table.find_kind(named.kind);
    if (kind == nullptr || kind->decide == nullptr) {
      return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", command)};
    }
    PathWalk(named.path, shape, *kind, asked).from(args);
  }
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
    return admit_declared(table, row.records, row.name, *parsed, shape, inv.ctx, shell.states);
  }
  if (const auto* text = std::get_if<ArgsText>(&inv.args)) {
    // Arguments that do not read are the command's own refusal.
    auto parsed = json::parse_request(text->text);
    if (!parsed.ok()) return success();
    return admit_declared(table, row.records, row.name, *parsed, shape, inv.ctx, shell.states);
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
  return admit_declared(*m_table, records, row.name, call.args, shape, call.ctx, call.shell.states);
}

}  // namespace mq::command
