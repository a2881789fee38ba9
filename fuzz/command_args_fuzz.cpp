// The page's command arguments. A page message is decoded as the shell
// decodes it and dispatched to rows of this target's own, so the bindings'
// decoding of each key runs as for a real command; and the request records
// the page and the terminals send are decoded on both roads (the parsed
// value of the command road, the text of the LAN road), which must take the
// same texts and read them alike, and a decoded record must come back from
// its record form; and a page message reaches every registered command's
// argument decoding through the dispatcher, which decodes as a run does and
// runs nothing, so no input writes anything. The first byte chooses.
//
// MQ_FUZZ_WRITE_SEEDS=<folder> makes the target write one seed per
// registered command there and end (fuzz/make_seeds.py runs it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/accounts/purchases/records.hpp"
#include "commands/catalogue.hpp"
#include "commands/accounts/receivables/records.hpp"
#include "commands/catalog/combos/records.hpp"
#include "commands/catalog/products/records.hpp"
#include "commands/catalog/promotions/records.hpp"
#include "commands/fiscal/ruc_adicional/records.hpp"
#include "commands/restaurant/restaurant/records.hpp"
#include "commands/selling/clients/records.hpp"
#include "commands/selling/quotations/records.hpp"
#include "commands/selling/returns/records.hpp"
#include "commands/selling/sales/records.hpp"
#include "commands/selling/workshop/records.hpp"
#include "commands/lan/lan/records.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/binding.hpp"
#include "core/command/states.hpp"
#include "core/command/table.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "shell/page_message.hpp"
#include "startup/startup_steps.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// ---- the page message and the bindings ----

struct Shape {
  std::int64_t id = 0;
  std::optional<double> amount;
  std::vector<std::string> tags;
};
constexpr auto json_record(const Shape*) {
  using json::field;
  return json::record_fields<Shape>("Shape", field("id", &Shape::id), field("amount", &Shape::amount),
                                    field("tags", &Shape::tags, json::Presence::Defaulted));
}

json::Json answer_pin(std::string name, std::string pin) { return json::Json::array({name, pin}); }
json::Json answer_kinds(std::int64_t id, std::optional<std::string> note, double amount, bool flag,
                        std::vector<std::int64_t> ids, Shape shape, json::Json free) {
  return json::Json::array({id, note ? json::Json(*note) : json::Json(), amount, flag, ids,
                            json::encode(shape), free});
}
json::Json answer_bytes(std::uint32_t count, std::int32_t offset) { return json::Json::array({count, offset}); }

command::CommandTable make_table() {
  command::CommandTable table;
  table.add(CMD("fuzz_pin_row", Sync, answer_pin, "name", command::SecretKey{"pin"}));
  table.add(CMD("fuzz_kinds_row", Sync, answer_kinds, "id", "note", "amount", "flag", "ids", "shape", "free"));
  table.add(CMD("fuzz_small_ints", Sync, answer_bytes, "count", "offset"));
  return table;
}

// A key's value as the arguments hold it, when given once.
const json::Json* given(const command::Invocation& inv, std::string_view key) {
  if (!std::holds_alternative<json::Json>(inv.args)) return nullptr;
  const json::Member member = json::find_member(std::get<json::Json>(inv.args), key);
  return member.repeated ? nullptr : member.value;
}

void check_page_message(std::string_view text) {
  auto decoded = shell::decode_page_message(text);
  if (!decoded.ok()) {
    const std::string& why = decoded.error().message;
    require(why.starts_with("Mensaje de la página no válido: "), "a bad message is refused otherwise");
    // The reader's text would quote the bytes it read: a PIN typed there.
    require(why.find("last read") == std::string::npos, "a parse error quotes the message");
    return;
  }
  static command::StateRegistry states;
  static async::WorkerPool pool(1);
  static const command::CommandTable table = make_table();
  static const command::Dispatcher dispatcher(table);
  const command::Shell shell{states, pool};

  command::Invocation inv = std::move(decoded).value();
  const std::string name = inv.name;
  const json::Json* pin = given(inv, "pin");
  const std::string pin_shown = pin != nullptr ? json::detail::describe(*pin) : std::string();
  const bool pin_elsewhere = pin != nullptr && text.find(pin->dump()) != text.rfind(pin->dump());
  std::optional<command::Answer> answer;
  inv.reply = command::Reply([&answer](command::Answer a) { answer = std::move(a); });
  dispatcher.dispatch(shell, std::move(inv));
  require(answer.has_value(), "a synchronous command left its call unanswered");
  auto value = json::parse(answer->json);
  require(value.ok(), "an answer is no JSON text");
  if (!answer->ok) {
    require(value->is_string(), "a rejection is not a sentence");
    const std::string message = value->get<std::string>();
    if (dispatcher.find(name) == nullptr) {
      require(message == "Command " + name + " not found", "an unknown command is answered otherwise");
    }
    if (name == "fuzz_pin_row" && pin != nullptr && !pin_elsewhere && pin_shown.size() > 12) {
      require(message.find(pin_shown) == std::string::npos, "a refused PIN shows in the answer");
    }
  }
}

// ---- every registered command's arguments ----

struct Program {
  command::CommandTable table;
  startup::StartupSteps steps;
  std::optional<command::Dispatcher> dispatcher;
};

const Program& program() {
  static const Program* made = [] {
    auto* p = new Program;
    register_all(p->table, p->steps);
    p->dispatcher.emplace(p->table);
    return p;
  }();
  return *made;
}

// Decodes the message's command arguments; none when the message or the name
// is not one.
std::optional<command::Answer> decode_registered(std::string_view text) {
  auto decoded = shell::decode_page_message(text);
  if (!decoded.ok()) return std::nullopt;
  command::Invocation inv = std::move(decoded).value();
  std::optional<command::Answer> answer;
  inv.reply = command::Reply([&answer](command::Answer a) { answer = std::move(a); });
  if (!program().dispatcher->decode_args(inv)) return std::nullopt;
  require(answer.has_value(), "a command's decoding left its call unanswered");
  return answer;
}

void check_registered_command(std::string_view text) {
  auto decoded = shell::decode_page_message(text);
  if (!decoded.ok()) return;
  const command::Invocation& inv = *decoded;
  const command::CommandRow* row = program().dispatcher->find(inv.name);
  auto answer = decode_registered(text);
  require(answer.has_value() == (row != nullptr), "a registered command's decoding is not reached");
  if (!answer) return;
  auto value = json::parse(answer->json);
  require(value.ok(), "an answer is no JSON text");
  if (answer->ok) {
    require(value->is_null(), "a decoding answered a value");
    return;
  }
  require(value->is_string(), "a rejection is not a sentence");
  const std::string message = value->get<std::string>();
  for (std::size_t i = 0; i < row->keys.size() && i < row->secret.size(); ++i) {
    if (!row->secret[i]) continue;
    const json::Json* secret = given(inv, row->keys[i]);
    if (secret == nullptr) continue;
    const std::string shown = json::detail::describe(*secret);
    const std::string written = secret->dump();
    if (written.size() < 6 || text.find(written) != text.rfind(written) || shown.size() <= 12) continue;
    require(message.find(shown) == std::string::npos, "a refused secret shows in the answer");
  }
}

// One seed per registered command: each key, in order, takes the first of a
// few plain values its decoding accepts (or null), so a seed starts past the
// keys it can.
void write_command_seeds(const std::filesystem::path& folder, unsigned char choice) {
  static const char* const kCandidates[] = {"1", "\"a\"", "true", "[]", "{}", "1.5", "\"2025-01-02\"", "null"};
  std::filesystem::create_directories(folder);
  for (const command::CommandRow& row : program().table.rows()) {
    json::Json args = json::Json::object();
    for (std::string_view key : row.keys) args[std::string(key)] = nullptr;
    const auto message = [&] {
      json::Json m = json::Json::object();
      m["cmd"] = std::string(row.name);
      m["args"] = args;
      return m.dump();
    };
    for (std::string_view key : row.keys) {
      const std::string names = "Dato inválido en «" + std::string(key) + "»";
      for (const char* candidate : kCandidates) {
        args[std::string(key)] = json::Json::parse(candidate);
        auto answer = decode_registered(message());
        if (answer && (answer->ok || answer->json.find(names) == std::string::npos)) break;
      }
    }
    std::ofstream out(folder / ("command-" + std::string(row.name)), std::ios::binary);
    out << choice << message();
  }
}

// ---- request records on both roads ----

template <class T>
void check_roads(std::string_view text) {
  auto parsed = json::parse_request(text);
  auto by_text = json::decode_text<T>(text);
  if (!parsed.ok()) {
    require(!by_text.ok(), "the text road takes a text that is no JSON");
    return;
  }
  auto by_value = json::decode<T>(*parsed);
  require(by_value.ok() == by_text.ok(), "the two roads disagree on whether a request decodes");
  if (!by_value.ok()) return;
  const std::string written = json::encode_text(*by_value);
  require(json::encode_text(*by_text) == written, "the two roads read one request otherwise");
  auto again = json::decode_text<T>(written);
  require(again.ok(), "a record form does not decode again");
  require(json::encode_text(*again) == written, "a record form reads back otherwise");
  auto by_encoded = json::decode<T>(json::encode(*by_value));
  require(by_encoded.ok() && json::encode_text(*by_encoded) == written, "a value form reads back otherwise");
}

// A failure never names a secret member's value.
void check_secret_members(std::string_view text) {
  check_roads<ruc_adicional::RucFormArgs>(text);
  auto parsed = json::parse_request(text);
  if (!parsed.ok() || !parsed->is_object()) return;
  std::vector<std::string> errors;
  if (auto by_value = json::decode<ruc_adicional::RucFormArgs>(*parsed); !by_value.ok()) {
    errors.push_back(by_value.error().message);
  }
  if (auto by_text = json::decode_text<ruc_adicional::RucFormArgs>(text); !by_text.ok()) {
    errors.push_back(by_text.error().message);
  }
  for (const char* key : {"claveFirma", "claveSri", "p12Data"}) {
    const json::Member member = json::find_member(*parsed, key);
    if (member.value == nullptr || member.repeated) continue;
    const std::string written = member.value->dump();
    if (written.size() < 6 || text.find(written) != text.rfind(written)) continue;
    for (const auto& message : errors) {
      require(message.find(written) == std::string::npos, "a refused secret shows its value");
    }
  }
}

using RoadCheck = void (*)(std::string_view);
constexpr RoadCheck kRecords[] = {
    check_page_message,
    check_secret_members,
    check_roads<sales::CreateSaleRequest>,
    check_roads<purchases::CreatePurchaseRequest>,
    check_roads<quotations::CreateQuotationRequest>,
    check_roads<returns::CreateSaleReturnRequest>,
    check_roads<receivables::BatchPaymentRequest>,
    check_roads<restaurant::RestaurantOrderRequest>,
    check_roads<restaurant::PayRestaurantOrderRequest>,
    check_roads<workshop::SaveWorkOrderRequest>,
    check_roads<clients::CreateClientRequest>,
    check_roads<products::ProductFormRequest>,
    check_roads<combos::ComboInput>,
    check_roads<promotions::PromotionInput>,
    check_roads<lan::RpcRequest>,
    check_registered_command,
};
constexpr std::size_t kRecordCount = sizeof(kRecords) / sizeof(kRecords[0]);

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(command_args_fuzz) {
  using namespace mq::fuzz;
  program();
  if (const char* folder = std::getenv("MQ_FUZZ_WRITE_SEEDS")) {
    write_command_seeds(folder, static_cast<unsigned char>(kRecordCount - 1));
    std::exit(0);
  }
}

MQ_FUZZ_TARGET(command_args_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), kRecordCount);
  kRecords[choice.which](choice.rest);
  return 0;
}
