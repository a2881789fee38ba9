// The dispatcher's half of record access: the ids a command's arguments name,
// found by the row's declarations, each asked of its kind's decision before
// the command runs, on the page and at a terminal alike.
#include <fmt/format.h>

#include "core/command/table.hpp"
#include "core/db/database.hpp"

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

// The value at "key" or "key.member"; an argument in the array form is
// found by its key's place, a record's member by its declared place.
const json::Json* value_at(const json::Json& args, std::string_view path, const ArgsShape& shape) {
  const std::size_t dot = path.find('.');
  const std::string_view key = path.substr(0, dot);
  std::optional<std::size_t> key_place;
  if (shape.keys != nullptr) {
    for (std::size_t i = 0; i < shape.keys->size(); ++i) {
      if ((*shape.keys)[i] == key) key_place = i;
    }
  }
  const json::Json* top = member_at(args, key, key_place);
  if (dot == std::string_view::npos) return top;
  if (top == nullptr && shape.request_is_args && key == "request" && args.is_object()) top = &args;
  if (top == nullptr) return nullptr;
  const std::string_view member = path.substr(dot + 1);
  std::optional<std::size_t> member_place;
  if (shape.position != nullptr && key_place) member_place = shape.position(*key_place, member);
  return member_at(*top, member, member_place);
}

Result<void> admit_declared(const CommandTable& table, const RecordDeclarations& records, std::string_view command,
                            const json::Json& args, const ArgsShape& shape, const RequestCtx& ctx,
                            StateRegistry& states) {
  std::vector<AskedRecord> asked;
  for (const NamedRecord& named : records.named) {
    const RecordKind* kind = table.find_kind(named.kind);
    if (kind == nullptr || kind->decide == nullptr) {
      return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", command)};
    }
    if (const json::Json* value = value_at(args, named.path, shape)) collect_ids(*value, *kind, asked);
  }
  if (asked.empty()) return success();
  auto* db = states.find<db::Database>();
  if (db == nullptr) return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", command)};
  // Beside the writer: a write waits for no decision, nor a decision for it.
  auto guard = TRY(db->read());
  // The command's own first refusals come before any record's.
  if (records.first != nullptr) TRY(records.first(ctx, guard.conn()));
  for (const AskedRecord& record : asked) TRY(record.kind->decide(ctx, guard.conn(), record.id));
  return success();
}

}  // namespace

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
