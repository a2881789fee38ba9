// Reading the bodies of "/pair" and "/rpc": a syntax failure is a 400, a
// body of the wrong shape a 422; a "/rpc" body is read only once its
// terminal's token is known.
#include <algorithm>

#include "commands/sync/lan/operations.hpp"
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
    refusal = {too_long ? 400 : 422, std::string(too_long ? kParseRefusal : kShapeRefusal) + message};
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
