// The command road on a test-only table: name matching, the decoding texts of
// every argument kind, the answers, sync and async commands.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"

namespace mq {
namespace {

using command::Answer;
using json::Json;

// Registers small command bodies in a table, calls them by name through a Dispatcher and checks
// the JSON text of the answer. The bodies and the ownership decision leave traces in globals,
// which show whether a refusal came before the body and which ids were asked about. SetUp clears
// g_body_runs and g_commission; g_asked_sales is cleared by the test that reads it, before each
// call. The later tests send the same arguments as a parsed tree and as raw text and require equal
// answers. The CommandTable tests need no dispatcher, because add() itself throws on a bad row.
std::atomic<int> g_body_runs{0};
// Stays empty until platform_status gets past its 404 check, so finding a value here also shows
// that the body ran to its end.
std::optional<double> g_commission;

// Echoes what it received so that a test can see how each argument was decoded. The database comes
// from the registered states and has no key in the arguments; the other parameters are filled from
// the row's key names.
Json sales_page(db::Database&, std::int32_t page, std::int32_t per_page, std::string search,
                std::string sort_by, std::string sort_order, std::optional<std::string> date_from,
                std::optional<std::string> date_to, std::optional<std::string> payment_status,
                std::optional<std::string> receipt_type, std::optional<std::string> user_filter) {
  ++g_body_runs;
  Json out = Json::object();
  out["page"] = page;
  out["per_page"] = per_page;
  out["search"] = search;
  out["sort"] = sort_by + " " + sort_order;
  out["date_from"] = date_from ? Json(*date_from) : Json();
  // Counts the four optional filters other than date_from, which is echoed on its own line. With
  // only dateTo given the count is 1.
  out["filters_given"] = int(date_to.has_value()) + int(payment_status.has_value()) +
                         int(receipt_type.has_value()) + int(user_filter.has_value());
  return out;
}

// The unnamed bool is not used here, but isActive is still one of the row's keys. Id 404 returns
// the error after the run is counted and before the commission is stored.
Result<void> platform_status(db::Database&, std::int64_t remote_id, bool, double commission) {
  ++g_body_runs;
  if (remote_id == 404) return Error{"Plataforma no encontrada"};
  g_commission = commission;
  return success();
}

// Tells only whether a value arrived, so an absent key and a null one both answer false.
bool passphrase_configured(db::Database&, std::optional<std::string> issuer_type) {
  ++g_body_runs;
  return issuer_type.has_value();
}

Result<std::string> echo_later(std::string text) { return "eco: " + text; }

int always_throws() { throw std::runtime_error("boom"); }

// SetUp adds no state of this type, so a command that asks for it cannot be given its argument and
// its body does not get to answer true.
struct NeverRegistered {};
bool needs_missing_state(NeverRegistered&) { return true; }

// Takes only the request's context, which is not read from the arguments. Its row therefore lists
// no keys, and the command can answer even when the payload is not JSON.
std::string who_is_asking(const RequestCtx& ctx) { return ctx.is_lan() ? "lan" : "local"; }

// A return's request as the page sends it: the sale it refunds sits one
// member down, under the return.
struct DeclaredReturn {
  std::string sale_local_id;
};
// The pointer is unnamed and never read; its type alone selects the overload. The paths and JSON
// keys in the tests below are spelled like the C++ members, so a renamed member needs them changed
// too.
constexpr auto json_record(const DeclaredReturn*) {
  return json::record_of<DeclaredReturn>("DeclaredReturn");
}
struct DeclaredRequest {
  DeclaredReturn sale_return;
  std::vector<DeclaredReturn> lines;
};
constexpr auto json_record(const DeclaredRequest*) {
  return json::record_of<DeclaredRequest>("DeclaredRequest");
}

// Ignores its argument: once the request decodes and the decisions on its declared records pass,
// the answer is true.
bool take_return(DeclaredRequest) { return true; }

// The ids a sale's decision was asked, in turn; a sale whose id starts
// "ajena" belongs to another user.
std::vector<std::string> g_asked_sales;
// Notes the id before deciding, so a refused id is in the list as well. The id arrives as a view
// and is stored as an owned string, because the list is read after the call has ended.
Result<void> decide_sale(const RequestCtx&, db::Conn&, std::string_view id) {
  g_asked_sales.emplace_back(id);
  if (id.starts_with("ajena")) return Error{fmt::format("La venta {} no es tuya.", id)};
  return success();
}

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive each fixture object, so without the reset a test would start with the
    // counts of the one before.
    g_body_runs = 0;
    g_commission.reset();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    m_db = std::make_unique<db::Database>(std::make_unique<db::Conn>(raw), m_dir.path());
    m_states.add(*m_db);
    using command::make_row;
    // Keys pair with the body's parameters by position, after the database: "page" fills page,
    // "perPage" fills per_page, and so on. A parameter added or moved in sales_page needs the same
    // change here.
    m_table.add(CMD("get_sales", Sync, sales_page, "page", "perPage", "search", "sortBy",
                    "sortOrder", "dateFrom", "dateTo", "paymentStatus", "receiptType",
                    "userFilter"));
    m_table.add(CMD("update_delivery_platform_status", Sync, platform_status, "remoteId",
                    "isActive", "commissionPercentage"));
    m_table.add(CMD("get_signature_passphrase_configured", Sync, passphrase_configured,
                    "issuerType"));
    m_table.add(CMD("lan_rpc", Async, echo_later, "cmd"));
    m_table.add(CMD("always_throws", Sync, always_throws));
    m_table.add(CMD("needs_missing_state", Sync, needs_missing_state));
    m_table.add(CMD("who_is_asking", Async, who_is_asking));
    // Built last, once the table has all its rows; the optional lets the member exist until then.
    m_dispatcher.emplace(m_table);
  }
  // Members are destroyed in reverse order, so the table and the database would go before the
  // pool. Joining here ends the workers while everything a command may use still exists.
  void TearDown() override { m_pool.join(); }

  Answer call(std::string name, Json args = Json::object()) {
    return testing::call_through(*m_dispatcher, shell(), std::move(name), std::move(args));
  }
  Answer call_bytes(std::string name) {
    return testing::call_through(*m_dispatcher, shell(), std::move(name),
                                 command::RawPayload{{1, 2, 3}});
  }
  command::Shell shell() { return command::Shell{m_states, m_pool}; }

  // The five required arguments, all valid, with the optional ones left out. Tests change or erase
  // keys in this copy, so whatever they touch is the only reason for a refusal.
  static Json sales_args() {
    return Json{{"page", 1}, {"perPage", 20}, {"search", ""}, {"sortBy", "date"},
                {"sortOrder", "desc"}};
  }

  testing::TempDir m_dir;
  async::WorkerPool m_pool{2};
  command::StateRegistry m_states;
  std::unique_ptr<db::Database> m_db;
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
};

// A refusal reaches the page as a JSON string, so the expected text needs the same quoting and
// escaping.
std::string rejection(const std::string& text) { return json::write_text(Json(text)); }

TEST_F(RoadTest, NamesMatchExactlyByteForByte) {
  struct Case { std::string name; };
  // The two names with byte counts lie just outside the lengths registered in SetUp: lan_rpc, the
  // shortest, has 7 bytes and get_signature_passphrase_configured, the longest, has 35. The others
  // differ by case, a space, a dash or one letter. Valid get_sales arguments go with each, so only
  // the name can be at fault.
  const Case unknown[] = {
      {"Get_sales"}, {"get_sales "}, {"get-sales"}, {"get_sale"}, {"get_saless"}, {" get_sales"},
      {"lan_rp"},                                    // 6 bytes
      {"get_signature_passphrase_configuredx"},      // 36 bytes
      {""}, {"plugin:dialog|open"},
      // A name holding a library's failure text is still only a name.
      {"x Connection timed out"}, {"disk I/O error"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.name);
    const Answer a = call(c.name, sales_args());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, rejection("Command " + c.name + " not found"));
  }
  EXPECT_EQ(g_body_runs, 0);
  // The exact names do answer, which shows that the refusals above were not caused by a table that
  // finds nothing.
  EXPECT_TRUE(call("get_sales", sales_args()).ok);
  EXPECT_TRUE(call("get_signature_passphrase_configured").ok);
  EXPECT_EQ(call("lan_rpc", Json{{"cmd", "x"}}).json, "\"eco: x\"");
}

TEST_F(RoadTest, ArgumentDecodingTextsNameKeyCommandAndProblem) {
  struct Case { const char* label; const char* key; Json value; std::string error; };
  const std::string prefix = "Dato inválido en «page» del comando get_sales: ";
  // 3000000000 is whole but above 2147483647, so its sentence gives the range; 1.5 is not whole,
  // so its sentence gives none. The last case shows that an optional argument may be missing but,
  // when present, must still have the right type.
  const Case cases[] = {
      {"bool for i32", "page", true, prefix + "se esperaba un número entero y llegó un valor lógico"},
      {"above i32", "page", 3000000000LL, prefix + "se esperaba un número entero de -2147483648 a 2147483647 y llegó un número"},
      {"fraction for i32", "page", 1.5, prefix + "se esperaba un número entero y llegó un número"},
      {"null for i32", "page", nullptr, prefix + "se esperaba un número entero y llegó un valor nulo"},
      {"number for text", "search", 7,
       "Dato inválido en «search» del comando get_sales: se esperaba un texto y llegó un número"},
      {"array for optional text", "dateFrom", Json::array(),
       "Dato inválido en «dateFrom» del comando get_sales: se esperaba un texto y llegó una lista"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json args = sales_args();
    args[c.key] = c.value;
    const Answer a = call("get_sales", args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, rejection(c.error));
  }
  EXPECT_EQ(g_body_runs, 0) << "no body runs after a decoding failure";
}

TEST_F(RoadTest, MissingKeysAreReportedInDeclarationOrder) {
  Json args = sales_args();
  // Two keys are missing but only the first declared, page, is named: decoding stops at the first
  // problem.
  args.erase("page");
  args.erase("perPage");
  EXPECT_EQ(call("get_sales", args).json,
            rejection("Dato inválido en «page» del comando get_sales: es obligatorio y no llegó"));
  args = sales_args();
  args.erase("sortOrder");
  EXPECT_EQ(call("get_sales", args).json,
            rejection("Dato inválido en «sortOrder» del comando get_sales: es obligatorio y no llegó"));
  // Arguments that are not an object count as absent keys.
  EXPECT_EQ(call("get_sales", Json::array({1, 2})).json,
            rejection("Dato inválido en «page» del comando get_sales: es obligatorio y no llegó"));
  EXPECT_EQ(g_body_runs, 0);
}

TEST_F(RoadTest, OptionalKeysTakeNoneWhenAbsentOrNull) {
  Json args = sales_args();
  // An explicit null for an optional key counts as not given, and a key the row does not declare
  // is ignored rather than refused.
  args["dateFrom"] = nullptr;
  args["unrelated"] = Json::object({{"x", Json::array()}});
  const Answer a = call("get_sales", args);
  ASSERT_TRUE(a.ok) << a.json;
  // Comparing the whole text also fixes the order of the members, which is the order sales_page
  // assigns them.
  EXPECT_EQ(a.json,
            R"({"page":1,"per_page":20,"search":"","sort":"date desc","date_from":null,"filters_given":0})");
  const Answer none = call("get_signature_passphrase_configured", Json::object());
  EXPECT_EQ(none.json, "false");
  EXPECT_EQ(call("get_signature_passphrase_configured", Json{{"issuerType", nullptr}}).json, "false");
  EXPECT_EQ(call("get_signature_passphrase_configured", Json{{"issuerType", "sridata"}}).json, "true");
}

TEST_F(RoadTest, NumbersWithoutFractionAreAcceptedAsFloatsButNullIsNot) {
  // Lacks the commission on purpose. The last call sends this base as it is and gets the "missing"
  // sentence, while the null before it gets the wrong-type one.
  const Json base{{"remoteId", 5}, {"isActive", true}};
  Json args = base;
  args["commissionPercentage"] = 12;
  const Answer ok = call("update_delivery_platform_status", args);
  EXPECT_TRUE(ok.ok);
  // A body that returns Result<void> has no value to give, and its success is answered as null.
  EXPECT_EQ(ok.json, "null");
  EXPECT_EQ(g_commission, 12.0);

  args["commissionPercentage"] = nullptr;
  EXPECT_EQ(call("update_delivery_platform_status", args).json,
            rejection("Dato inválido en «commissionPercentage» del comando update_delivery_platform_status: se esperaba un número y llegó un valor nulo"));
  EXPECT_EQ(call("update_delivery_platform_status", base).json,
            rejection("Dato inválido en «commissionPercentage» del comando update_delivery_platform_status: es obligatorio y no llegó"));
}

TEST_F(RoadTest, BodyErrorsReachThePageUnchanged) {
  // The arguments all decode, so the error is the body's own and its text arrives without the
  // "Dato inválido" wording.
  const Answer a = call("update_delivery_platform_status",
                        Json{{"remoteId", 404}, {"isActive", false}, {"commissionPercentage", 1.5}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, rejection("Plataforma no encontrada"));
}

TEST_F(RoadTest, BytesPayloadIsRefusedOnlyWhereAnArgumentIsNeeded) {
  // issuerType is optional, yet binary content is refused: an optional key may be absent from a
  // JSON object, but here there is no object to look in.
  EXPECT_EQ(call_bytes("get_signature_passphrase_configured").json,
            rejection("Dato inválido en «issuerType» del comando get_signature_passphrase_configured: se esperaba "
                      "un objeto JSON y llegó un contenido binario"));
  const Answer no_args = call_bytes("who_is_asking");
  EXPECT_TRUE(no_args.ok);
  EXPECT_EQ(no_args.json, "\"local\"");
}

TEST_F(RoadTest, UnexpectedFailuresBecomeSpanishRejections) {
  const Answer thrown = call("always_throws");
  EXPECT_FALSE(thrown.ok);
  // The sentence names the command but not the exception's own text, "boom", which does not reach
  // the page.
  EXPECT_EQ(thrown.json, rejection("Ocurrió un error inesperado en always_throws. Inténtalo de nuevo."));
  const Answer missing = call("needs_missing_state");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            rejection("El programa no terminó de iniciar: needs_missing_state no está disponible."));
}

TEST_F(RoadTest, AsynchronousCommandsAnswerFromTheWorkerPool) {
  // Twenty calls share two workers, so threads are reused from one command to the next.
  for (int i = 0; i < 20; ++i) {
    const Answer a = call("lan_rpc", Json{{"cmd", std::to_string(i)}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "\"eco: " + std::to_string(i) + "\"");
  }
  // A decoding failure in an asynchronous command gives the same kind of sentence as in a
  // synchronous one.
  EXPECT_EQ(call("lan_rpc", Json{{"cmd", 1}}).json,
            rejection("Dato inválido en «cmd» del comando lan_rpc: se esperaba un texto y llegó un número"));
}

TEST(CommandTable, RefusesBadAndDuplicateNames) {
  command::CommandTable t;
  // This first row is accepted, so the throw on the next line can only come from the repeated
  // name. No command is called here, and the body never runs.
  t.add(CMD("get_edition", Sync, always_throws));
  EXPECT_THROW(t.add(CMD("get_edition", Sync, always_throws)), std::logic_error);
  EXPECT_THROW(t.add(CMD("short", Sync, always_throws)), std::logic_error);
  EXPECT_THROW(t.add(CMD("Get_Edition_Upper", Sync, always_throws)), std::logic_error);
}

// A declared record the arguments cannot hold would never be asked: the
// table refuses it when it is built, one member too shallow or a key the
// row does not take alike.
TEST(CommandTable, RefusesDeclaredRecordsItsArgumentsDoNotHold) {
  struct Case {
    const char* path;
    bool held;
  };
  // A path starts at an argument key, goes down by member name, and "[]" steps into the elements
  // of a list. "request.sale_local_id" fails because that member sits under sale_return, and
  // "sale_local_id" because the row takes only "request".
  for (const Case& c : {Case{"request", true}, Case{"request.sale_return.sale_local_id", true},
                        Case{"request.lines[].sale_local_id", true}, Case{"request.sale_local_id", false},
                        Case{"request.sale_return.sale_id", false}, Case{"sale_local_id", false},
                        Case{"request.lines[].missing", false}}) {
    // A new table for each case, since adding the same name twice would throw whatever the path
    // was.
    command::CommandTable t;
    // The row is built outside the expectation, so the exception has to come from add() and not
    // from names(). No "sale" kind is registered in this table, and the rows with good paths are
    // still accepted.
    auto row = CMD("create_sale_return", Sync, take_return, "request").names(c.path, "sale");
    if (c.held) {
      EXPECT_NO_THROW(t.add(std::move(row))) << c.path;
    } else {
      EXPECT_THROW(t.add(std::move(row)), std::logic_error) << c.path;
    }
  }
}

// Every declared record of a row read from the arguments' text in one pass
// asks its decisions as the parsed arguments do: in the declarations' order,
// whatever the text's, each path's ids in their order, a repeated member's
// first, and none when the text does not read.
TEST_F(RoadTest, DeclaredRecordsReadFromTextAreAskedAsFromParsedArguments) {
  // A table of its own, because the fixture's has no record kind and no row with declared records.
  command::CommandTable table;
  table.add_kind({"sale", "sales", &decide_sale});
  table.add(CMD("create_sale_return", Sync, take_return, "request")
                .names("request.sale_return.sale_local_id", "sale")
                .names("request.lines[].sale_local_id", "sale"));
  const command::Dispatcher dispatcher(table);
  struct Case {
    const char* args;
    std::vector<std::string> asked;
  };
  // In the second case the text puts lines first, yet s1 is asked before s2 and s3 because
  // sale_return was declared first. A refusal ends the asking: "ajena-1" in the fourth case keeps
  // "ajena-2" from being asked. In the last case a string stands where an object belongs and an
  // object where a list belongs, so neither path yields an id.
  const Case cases[] = {
      {R"({"request":{"sale_return":{"sale_local_id":"s1"},"lines":[{"sale_local_id":"s2"},{"sale_local_id":"s3"}]}})",
       {"s1", "s2", "s3"}},
      {R"({"request":{"lines":[{"sale_local_id":"s2"},{"x":1,"sale_local_id":"s3"}],"sale_return":{"sale_local_id":"s1"}}})",
       {"s1", "s2", "s3"}},
      {R"({"request":{"sale_return":{"sale_local_id":"s1"},"lines":[{"sale_local_id":"s2"},{"sale_local_id":"ajena-3"}]}})",
       {"s1", "s2", "ajena-3"}},
      {R"({"request":{"sale_return":{"sale_local_id":"ajena-1"},"lines":[{"sale_local_id":"ajena-2"}]}})", {"ajena-1"}},
      {R"({"request":{"sale_return":{"sale_local_id":"s1","sale_local_id":"ajena-1"},"lines":[]}})", {"s1"}},
      {R"({"request":{"sale_return":{"sale_local_id":"s1"}},"request":{"sale_return":{"sale_local_id":"ajena-1"}}})",
       {"s1"}},
      {R"({"request":{"sale_return":"s1","lines":{"sale_local_id":"ajena-2"}}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto parsed = json::parse_request(c.args);
    ASSERT_TRUE(parsed.ok());
    // The list is global and SetUp does not clear it, so without this the ids of the previous call
    // would be counted again.
    g_asked_sales.clear();
    const Answer from_tree = testing::call_through(dispatcher, shell(), "create_sale_return", *parsed);
    EXPECT_EQ(g_asked_sales, c.asked);
    g_asked_sales.clear();
    const Answer from_text =
        testing::call_through(dispatcher, shell(), "create_sale_return", command::ArgsText{c.args});
    EXPECT_EQ(g_asked_sales, c.asked);
    EXPECT_EQ(from_text.ok, from_tree.ok);
    EXPECT_EQ(from_text.json, from_tree.json);
  }
  g_asked_sales.clear();
  // Only the text form can be tried here, as a cut-off text has no parsed tree. The id "s1" is
  // complete before the cut, and still it is not asked.
  const Answer unread = testing::call_through(dispatcher, shell(), "create_sale_return",
                                              command::ArgsText{R"({"request":{"sale_return":{"sale_local_id":"s1"},)"});
  EXPECT_FALSE(unread.ok);
  EXPECT_TRUE(g_asked_sales.empty());
}

// The page's arguments kept as text answer as their parsed form does, the
// refusals' sentences included.
TEST_F(RoadTest, ArgumentsReadFromTextAnswerAsParsedArguments) {
  struct Case { const char* name; const char* args; };
  const Case cases[] = {
      {"get_sales", R"({"page":1,"perPage":20,"search":"\u00f1","sortBy":"date","sortOrder":"desc","dateTo":"x"})"},
      {"get_sales", R"({"extra":{"a":[1,{"b":null}]},"page":1e1,"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"page":true,"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"page":3000000000,"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"page":123456789012345678901234,"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"page":1,"page":2,"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"perPage":20,"search":"","sortBy":"d","sortOrder":"a"})"},
      {"get_sales", R"({"page":1,"perPage":20,"search":"","sortBy":"d","sortOrder":"a","dateFrom":[]})"},
      {"get_sales", "[1,2]"},
      {"get_sales", "null"},
      {"update_delivery_platform_status", R"({"remoteId":5,"isActive":true,"commissionPercentage":12})"},
      {"update_delivery_platform_status", R"({"remoteId":404,"isActive":false,"commissionPercentage":0.5})"},
      {"get_signature_passphrase_configured", "{}"},
      {"get_signature_passphrase_configured", R"({"issuerType":null})"},
      {"get_signature_passphrase_configured", R"({"issuerType":"sridata","issuerType":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto parsed = json::parse_request(c.args);
    // Each text must be well-formed JSON, or there would be no parsed answer to compare with; a
    // text that does not parse belongs in a test of its own.
    ASSERT_TRUE(parsed.ok());
    const Answer from_tree = call(c.name, *parsed);
    const Answer from_text =
        testing::call_through(*m_dispatcher, shell(), c.name, command::ArgsText{c.args});
    // The flag is compared apart from the text because a refusal and a string result are both JSON
    // strings and could look alike.
    EXPECT_EQ(from_text.ok, from_tree.ok);
    EXPECT_EQ(from_text.json, from_tree.json);
  }
}

}  // namespace
}  // namespace mq
