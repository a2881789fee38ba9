// Reading the bodies of "/pair" and "/rpc": a syntax failure is a 400, a
// body of the wrong shape a 422; a "/rpc" body is read only once its
// terminal's token is known. A pairing body's shape refusal reaches the
// person pairing, so it is Spanish and names no value.
#include <algorithm>

#include <fmt/format.h>

#include "commands/lan/lan/operations.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/text/ascii_case.hpp"

namespace mq::lan {
namespace {

constexpr int kMaxDecodedLevels = 127;
constexpr std::string_view kParseRefusal = "Failed to parse the request body as JSON: ";
constexpr std::string_view kShapeRefusal = "Failed to deserialize the JSON body into the target type: ";

// Levels of arrays and objects, the value's own counted.
int nesting_levels(const json::Json& value) {
  if (!value.is_array() && !value.is_object()) return 0;
  int deepest = 0;
  for (const auto& element : value) deepest = std::max(deepest, nesting_levels(element));
  return deepest + 1;
}

// The reader's description without the place it stopped at.
std::string_view without_place(std::string_view message) {
  const auto at = message.rfind(" at line ");
  return at == std::string_view::npos ? message : message.substr(0, at);
}

// The key a missing or repeated field's description names, or empty.
std::string_view named_key(std::string_view message) {
  for (const std::string_view head : {std::string_view("missing field `"), std::string_view("duplicate field `")}) {
    if (!message.starts_with(head)) continue;
    const auto rest = message.substr(head.size());
    return rest.substr(0, rest.find('`'));
  }
  return {};
}

// A pairing body of the wrong shape, in the words of the command road: the
// terminal shows it after "Error al vincular: ". The value found is named by
// its kind alone, so a pairing code sent as a number never comes back.
std::string pair_shape_refusal(std::string_view body, std::string_view message) {
  std::string problem(without_place(message));
  std::string field(named_key(problem));
  // The text road names no field; the parsed body's decoding does, unless
  // only the text road refuses it (a repeated key).
  json::TextReader reader(body);
  json::Json value;
  if (reader.read_json(value)) {
    auto decoded = json::decode_record(value, json_record(static_cast<const PairRequest*>(nullptr)));
    if (!decoded.ok()) {
      problem = decoded.error().message;
      field = decoded.error().field.empty() ? std::string(named_key(problem)) : decoded.error().field;
    }
  }
  const std::string said = json::refusal_problem(problem, true);
  if (field.empty()) return fmt::format("Dato inválido en la solicitud de vinculación: {}", said);
  return fmt::format("Dato inválido en «{}» de la solicitud de vinculación: {}", field, said);
}

template <class R>
Result<R> read_lan_body(std::string_view body, BodyRefusal& refusal) {
  {
    json::TextReader syntax(body);
    if (!syntax.skip_value()) {
      refusal = {400, std::string(kParseRefusal) + syntax.error().message};
      return Error{refusal.text};
    }
  }
  json::TextReader reader(body);
  R out{};
  if (!json::detail::read_record(reader, json_record(static_cast<const R*>(nullptr)), out)) {
    const std::string message = reader.error().message;
    // Only an array with more elements than the record fails this way once
    // the syntax is known good.
    const bool too_long = message.starts_with("trailing characters");
    if (too_long) {
      refusal = {400, std::string(kParseRefusal) + message};
    } else if constexpr (std::is_same_v<R, PairRequest>) {
      refusal = {422, pair_shape_refusal(body, message)};
    } else {
      refusal = {422, std::string(kShapeRefusal) + message};
    }
    return Error{refusal.text};
  }
  if constexpr (std::is_same_v<R, RpcRequest>) {
    if (1 + nesting_levels(out.args) > kMaxDecodedLevels) {
      refusal = {400, std::string(kParseRefusal) + "recursion limit exceeded"};
      return Error{refusal.text};
    }
  }
  return out;
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  std::string media(content_type.substr(0, content_type.find(';')));
  media = text::ascii_lower(media);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!media.empty() && blank(media.back())) media.pop_back();
  while (!media.empty() && blank(media.front())) media.erase(media.begin());
  if (media == "application/json") return true;
  return media.starts_with("application/") && media.size() > std::string_view("application/+json").size() &&
         media.ends_with("+json");
}

Result<RpcRequest> read_rpc_body(std::string_view body, BodyRefusal& refusal) {
  return read_lan_body<RpcRequest>(body, refusal);
}

Result<PairRequest> read_pair_body(std::string_view body, BodyRefusal& refusal) {
  return read_lan_body<PairRequest>(body, refusal);
}

}  // namespace mq::lan
