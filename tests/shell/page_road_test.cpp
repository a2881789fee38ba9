// The page's road through admission, the shell's modules and the real
// dispatcher, as the window and the served page use it.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"
#include "platform/window_controls.hpp"
#include "shell/shell_config.hpp"
#include "shell/event_hub.hpp"
#include "shell/module_functions.hpp"
#include "shell/page_message.hpp"
#include "shell/page_road.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::shell {
namespace {

// Sends page calls through a real PageRoad, with the window and the file dialogs replaced by
// recording fakes. The fixture builds the access table, the modules and the road over the
// application's own dispatcher; page_call() then submits an invocation and waits for its reply.
// The tests compare that answer with the dispatcher's own or with fixed JSON text, and look at the
// fakes, the event hub or the database for side effects. Some start from message text and decode
// it first, to cover what the page really sends.
class FakeWindow : public platform::WindowControls {
 public:
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    calls.push_back("toggle_maximize");
    // Changes the state as a real window would, so that a later is_maximized() shows the toggle.
    maximized = !maximized;
  }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
  bool is_maximized() const override { return maximized; }

  // Holds the actions in the order they were made. is_maximized() is not recorded, so asking for
  // the state leaves the list as it was.
  std::vector<std::string> calls;
  // Starts as true, so a single toggle has to turn the page's answer to false.
  bool maximized = true;
};

// Calls done before open() or save() returns, so no event loop is needed. Both methods hand over
// the same chosen value; a difference between the page's answers for open and save therefore comes
// from the code above this fake.
class FakeDialogs : public platform::FileDialogs {
 public:
  void open(const platform::FileDialogRequest& r, platform::FileDialogDone done) override {
    requests.push_back(r);
    done(chosen);
  }
  void save(const platform::FileDialogRequest& r, platform::FileDialogDone done) override {
    requests.push_back(r);
    done(chosen);
  }

  std::vector<platform::FileDialogRequest> requests;
  // The paths taken as picked by the user, set by a test before its call. No value stands for a
  // dialog that was dismissed.
  std::optional<std::vector<std::string>> chosen;
};

// Owns what a page call passes through. The fakes, the event hub and the restart switches are
// protected so that tests can set and inspect them, while the road stays private and is reached
// through page_call().
class PageRoadTest : public testing::AppFixture {
 protected:
  // The base runs first because app() is used at the end. The road is built last, once the table
  // and the modules it is given are filled in.
  void SetUp() override {
    testing::AppFixture::SetUp();
    m_config = std::make_unique<ShellConfig>(build_shell_config());
    register_shell_modules(m_modules);
    add_app_module(m_modules, m_config->package);
    add_event_module(m_modules, events);
    add_window_module(m_modules, window);
    add_dialog_module(m_modules, dialogs);
    // Counts the attempt before looking at restart_fails, so a failed restart is counted too. The
    // flag is read on each call, which lets a test change it between two calls.
    add_process_module(m_modules, [this]() -> Result<void> {
      ++restarts;
      if (restart_fails) return Error{"No se pudo reiniciar el programa: prueba"};
      return success();
    });
    m_road.emplace(*m_config->access, m_modules, app().dispatcher(), app().shell());
  }

  // Submits one invocation as the page would and returns its answer. By default the caller is the
  // local page in the main window, the one the built table grants module functions to.
  command::Answer page_call(const std::string& name, json::Json args = json::Json::object(),
                            Caller caller = Caller{"main", "main", PageOrigin::local()}) {
    // Shared ownership keeps the promise alive for as long as the reply exists, and keeps the
    // lambda copyable, which a captured promise would not allow.
    auto answered = std::make_shared<std::promise<command::Answer>>();
    auto answer = answered->get_future();
    command::Invocation inv;
    inv.name = name;
    inv.args = std::move(args);
    // A promise takes one value: a second reply to the same invocation would throw from
    // set_value() instead of passing unnoticed.
    inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });
    m_road->invoke(caller, std::move(inv));
    // Blocks until the reply has run, whichever thread it runs on.
    return answer.get();
  }

  FakeWindow window;
  FakeDialogs dialogs;
  EventHub events;
  int restarts = 0;
  bool restart_fails = false;

 private:
  // Declared ahead of the registry and the road, so that it is destroyed after them; the road was
  // built from the access table held here.
  std::unique_ptr<ShellConfig> m_config;
  ModuleRegistry m_modules;
  std::optional<PageRoad> m_road;
};

TEST_F(PageRoadTest, ProgramCommandsAnswerExactlyWhatTheDispatcherAnswers) {
  // The dispatcher's own answer serves as the expected value, for an unknown name and for one in
  // the wrong case as well.
  for (const char* name : {"get_edition", "dev_tools_enabled", "get_change_versions",
                           "no_such_command", "GET_EDITION"}) {
    SCOPED_TRACE(name);
    const command::Answer direct = call(name);
    const command::Answer road = page_call(name);
    EXPECT_EQ(road.ok, direct.ok);
    EXPECT_EQ(road.json, direct.json);
  }
  // Fixed texts on top of the comparison, since two answers could be equal and both be wrong.
  EXPECT_EQ(page_call("get_edition").json, "\"offline_full\"");
  EXPECT_EQ(page_call("no_such_command").json, "\"Command no_such_command not found\"");
}

// The page's message is read as a request: an integer beyond both 64-bit
// ranges reaches the command's refusal as the page wrote it.
TEST_F(PageRoadTest, IntegersBeyondSixtyFourBitsAreRefusedAsWritten) {
  struct Case {
    const char* message;
    const char* answer;
  };
  // The first value has twenty nines and lies above the unsigned 64-bit range; the second is one
  // below the smallest signed value. Both refusals name the allowed range. 1e20 is written as a
  // floating-point number, so its refusal asks for an integer and gives no range.
  const Case cases[] = {
      {R"({"cmd":"create_product","args":{"request":{"tax_id":99999999999999999999}}})",
       "\"Dato inválido en «request.tax_id» del comando create_product: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número\""},
      {R"({"cmd":"create_product","args":{"request":{"tax_id":-9223372036854775809}}})",
       "\"Dato inválido en «request.tax_id» del comando create_product: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número\""},
      {R"({"cmd":"create_product","args":{"request":{"tax_id":1e20}}})",
       "\"Dato inválido en «request.tax_id» del comando create_product: se esperaba un número entero y llegó un número\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto inv = decode_page_message(c.message);
    ASSERT_TRUE(inv.ok()) << inv.error().message;
    const command::Answer a = page_call(inv->name, std::get<json::Json>(inv->args));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, c.answer);
  }
}

// The record's text with one more member: a key it already holds, given again.
std::string with_member_again(const json::Json& record, const std::string& member) {
  std::string text = record.dump();
  // Drops the closing brace so that the extra member can follow: {"a":1} with "a":2 becomes
  // {"a":1,"a":2}. The record needs at least one member, because {} would turn into text starting
  // with {, and fail to parse.
  text.pop_back();
  return text + "," + member + "}";
}

// A key given twice is refused wherever the page's message has it: in an
// argument record, in the argument object itself, in a module's arguments.
// The same message without the repeat is taken, so the repeat alone is
// refused, and the refusal writes nothing.
TEST_F(PageRoadTest, AKeyGivenTwiceIsRefusedAndWritesNothing) {
  {
    // The lock is held inside this block and released at its end, before the page calls and table
    // dumps below use the same database.
    auto guard = database().lock();
    // Puts a session, two permissions and a device id in place before the first dump, so these
    // rows count as existing state in the comparisons. OR REPLACE takes over a row that already
    // has the same key.
    for (const char* sql :
         {"INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
          "user_email) VALUES (1, 7, 1, 'token', '2025-01-01T00:00:00+00:00', 'Ana', 'ana@example.com')",
          "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1), ('Customers_add', 1)",
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-1', 'x')"}) {
      ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
    }
  }
  // The empty device_id is repeated with the same empty value in one case below, which shows that
  // a repeat is refused even when it would change nothing.
  const json::Json client = {{"name", "Ana"}, {"device_id", ""}};
  const json::Json pos = {{"mostrar_logo", 1},         {"mostrar_nombre_comercial", 0}, {"mostrar_ruc", 1},
                          {"mostrar_numero_venta", 1}, {"mostrar_metodos_pago", 0},     {"separate_product_lines", 1},
                          {"impresion_directa", 1},    {"cambio_simple", 0},            {"show_note", 1},
                          {"default_receipt_type", "01"}, {"control_caja", 1},          {"print_format", "58mm"},
                          {"show_all_products", 1},    {"decimal_number", 3}};
  const json::Json printer = {{"printer_name", "POS"},    {"paper_width_mm", 58},       {"content_width_mm", 48},
                              {"margin_top_mm", 0},       {"margin_right_mm", 0},       {"margin_bottom_mm", 0},
                              {"margin_left_mm", 0},      {"scale_percent", 100},       {"document_format", "ticket"},
                              {"a4_printer_name", ""},    {"auto_print_sales", true},   {"auto_print_cash_movements", false},
                              {"auto_print_expenses", false}, {"comanda_copies", 1},    {"precuenta_copies", 1},
                              {"ticket_copies", 1}};
  const json::Json mapping = {{"logical_printer_id", 7}, {"os_printer_name", "Cocina"}, {"paper_width_mm", 80},
                              {"content_width_mm", 72},  {"margin_top_mm", 0},          {"margin_right_mm", 0},
                              {"margin_bottom_mm", 0},   {"margin_left_mm", 0},         {"scale_percent", 100}};
  const json::Json exclusions = {{"sales", true}, {"cash", false}, {"expenses", true}};
  struct Case {
    const char* label;
    std::string name;
    std::string args;     // with the repeated key
    std::string control;  // the same without it
    // Plain text without JSON quotes; the comparison below adds them.
    std::string answer;
  };
  // The message tells where the repeat was: "request.name" for a member of the record, "request"
  // for the whole argument given twice. For a module function the message names just the function,
  // "emit", without its module.
  const Case cases[] = {
      {"client record", "create_client", "{\"request\":" + with_member_again(client, R"("name":"Otra")") + "}",
       "{\"request\":" + client.dump() + "}",
       "Dato inválido en «request.name» del comando create_client: llegó repetido"},
      {"client record, equal values", "create_client",
       "{\"request\":" + with_member_again(client, R"("device_id":"")") + "}", "{\"request\":" + client.dump() + "}",
       "Dato inválido en «request.device_id» del comando create_client: llegó repetido"},
      {"client argument", "create_client", "{\"request\":" + client.dump() + ",\"request\":" + client.dump() + "}",
       "{\"request\":" + client.dump() + "}",
       "Dato inválido en «request» del comando create_client: llegó repetido"},
      {"point-of-sale settings", "save_pos_local_settings",
       "{\"settings\":" + with_member_again(pos, R"("show_all_products":0)") + "}",
       "{\"settings\":" + pos.dump() + "}",
       "Dato inválido en «settings.show_all_products» del comando save_pos_local_settings: llegó repetido"},
      {"point-of-sale settings argument", "save_pos_local_settings",
       "{\"settings\":" + pos.dump() + ",\"settings\":" + pos.dump() + "}", "{\"settings\":" + pos.dump() + "}",
       "Dato inválido en «settings» del comando save_pos_local_settings: llegó repetido"},
      {"printer settings", "save_printer_settings",
       "{\"settings\":" + with_member_again(printer, R"("printer_name":"Otra")") + "}",
       "{\"settings\":" + printer.dump() + "}",
       "Dato inválido en «settings.printer_name» del comando save_printer_settings: llegó repetido"},
      {"printer mapping", "save_printer_mapping",
       "{\"mapping\":" + with_member_again(mapping, R"("os_printer_name":"Barra")") + "}",
       "{\"mapping\":" + mapping.dump() + "}",
       "Dato inválido en «mapping.os_printer_name» del comando save_printer_mapping: llegó repetido"},
      {"auto-print exclusions", "set_auto_print_exclusions",
       "{\"exclusions\":" + with_member_again(exclusions, R"("sales":false)") + "}",
       "{\"exclusions\":" + exclusions.dump() + "}",
       "Dato inválido en «exclusions.sales» del comando set_auto_print_exclusions: llegó repetido"},
      {"module arguments", "plugin:event|emit", R"({"event":"a","payload":1,"event":"b"})",
       R"({"event":"a","payload":1})", "Dato inválido en «event» del comando emit: llegó repetido"},
  };
  // The tables compared before and after a refused call. A write to a table not listed here would
  // go unnoticed.
  const std::vector<std::string> tables = {"clients_local", "sync_events", "pos_settings_snapshot",
                                           "settings_snapshot", "app_meta", "printer_settings",
                                           "printer_mappings_local"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, because the accepted call at the end of the previous one may have
    // written to these tables.
    const auto before = testing::table_dump(database(), tables);
    auto refused = decode_page_message("{\"cmd\":\"" + c.name + "\",\"args\":" + c.args + "}");
    // The decoder lets the repeat through, since it lies inside the arguments and not among the
    // message's own fields. The refusal has to come from the command or the module.
    ASSERT_TRUE(refused.ok()) << refused.error().message;
    const command::Answer a = page_call(refused->name, std::get<json::Json>(refused->args));
    EXPECT_FALSE(a.ok);
    // Building a JSON string and dumping it adds the quotes that the answer carries.
    EXPECT_EQ(a.json, json::Json(c.answer).dump());
    // Compared before the accepted call runs, whose own writes would otherwise look like writes of
    // the refused one.
    EXPECT_EQ(testing::table_dump(database(), tables), before);

    auto taken = decode_page_message("{\"cmd\":\"" + c.name + "\",\"args\":" + c.control + "}");
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    const command::Answer b = page_call(taken->name, std::get<json::Json>(taken->args));
    // Without this check a call refused for some other reason, such as a missing field, could hide
    // behind the case above.
    EXPECT_TRUE(b.ok) << b.json;
  }
}

TEST_F(PageRoadTest, RefusedInvocationsAnswerTheAclTextWithTheNameAsSent) {
  const Caller remote{"main", "main", PageOrigin::remote("https://evil.example/")};
  const Caller print{"a4-print-3", "a4-print-3", PageOrigin::local()};
  struct Case {
    const char* name;
    Caller caller;
    const char* answer;
  };
  // The cases are refused for different reasons: a remote page calling program commands and a
  // module function, functions without a grant, a name with a second bar, and a granted function
  // called from another window. The answer has the same form for all of them and repeats the full
  // name.
  const Case cases[] = {
      {"create_sale", remote, "\"Command create_sale not allowed by ACL\""},
      {"get_edition", remote, "\"Command get_edition not allowed by ACL\""},
      {"plugin:dialog|message", {"main", "main", PageOrigin::local()},
       "\"Command plugin:dialog|message not allowed by ACL\""},
      {"plugin:process|exit", {"main", "main", PageOrigin::local()},
       "\"Command plugin:process|exit not allowed by ACL\""},
      {"plugin:log|log", {"main", "main", PageOrigin::local()},
       "\"Command plugin:log|log not allowed by ACL\""},
      {"plugin:window|close|now", {"main", "main", PageOrigin::local()},
       "\"Command plugin:window|close|now not allowed by ACL\""},
      {"plugin:window|set_title", {"main", "main", PageOrigin::local()},
       "\"Command plugin:window|set_title not allowed by ACL\""},
      {"plugin:window|close", print, "\"Command plugin:window|close not allowed by ACL\""},
      {"plugin:app|name", remote, "\"Command plugin:app|name not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const command::Answer a = page_call(c.name, json::Json::object(), c.caller);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, c.answer);
  }
  // close was asked for from the print window; an empty list shows that the refusal came before
  // the window was touched.
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(PageRoadTest, AdmittedModuleKeysReachTheirModuleOrSayWhyNot) {
  struct Case {
    const char* name;
    bool ok;
    const char* answer;
  };
  // Being admitted does not mean that a function exists here. shell|open is granted but has no
  // module to answer it, and menu|new and updater|check are reported as unavailable. With a
  // leading space the name counts as a program command, so the dispatcher answers, and the two
  // spaces in its message come from that kept space.
  const Case cases[] = {
      {"plugin:app|name", true, "\"Merquelia Offline\""},
      {"plugin:app|version", true, "\"0.3.124\""},
      {"plugin:app|identifier", true, "\"com.merquelia.desktop.offline\""},
      {"plugin:shell|open", false, "\"plugin shell not found\""},
      {"plugin:menu|new", false, "\"Command plugin:menu|new is not available in this shell\""},
      {"plugin:updater|check", false,
       "\"Command plugin:updater|check is not available in this shell\""},
      {" plugin:dialog|message", false, "\"Command  plugin:dialog|message not found\""},
      {"plugin:window|is_maximized", true, "true"},
      {"plugin:window|minimize", true, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const command::Answer a = page_call(c.name);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.json, c.answer);
  }
}

TEST_F(PageRoadTest, WindowFunctionsActOnTheWindow) {
  // toggle_maximize appears once in this list, which the last check of this test depends on.
  for (const char* f : {"minimize", "toggle_maximize", "start_dragging", "close"}) {
    EXPECT_EQ(page_call(std::string("plugin:window|") + f).json, "null") << f;
  }
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "close"}));
  // The fake starts maximized and was toggled once, so the answer has to be false; an answer that
  // ignored the window's state could not pass both here and in the test above.
  EXPECT_EQ(page_call("plugin:window|is_maximized").json, "false");
}

TEST_F(PageRoadTest, DialogsTakeThePageOptionsAndAnswerPathsOrNull) {
  // Two paths are offered throughout, so an answer with a single path shows that the module made
  // the choice.
  dialogs.chosen = std::vector<std::string>{"/tmp/a b.pdf", "/tmp/c.pdf"};
  // "recursive" has no counterpart in the checks below; it shows that an option of this kind does
  // not cause a refusal.
  const auto options = json::Json::parse(R"({"options": {"title": "Importar",
      "defaultPath": "/tmp", "multiple": true,
      "filters": [{"name": "Hojas", "extensions": ["xlsx", "csv"]}], "recursive": true}})");
  // With multiple set, the answer is an array of the chosen paths.
  EXPECT_EQ(page_call("plugin:dialog|open", options).json, R"(["/tmp/a b.pdf","/tmp/c.pdf"])");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // Refers to an element of requests, which a further dialog call may reallocate, so r must not be
  // used after the next page_call().
  const auto& r = dialogs.requests.front();
  EXPECT_EQ(r.title, "Importar");
  EXPECT_EQ(r.default_path, "/tmp");
  EXPECT_TRUE(r.multiple);
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, "Hojas");
  EXPECT_EQ(r.filters[0].extensions, (std::vector<std::string>{"xlsx", "csv"}));

  // Without multiple, the answer is the first path as a plain string, although the fake handed
  // over two.
  EXPECT_EQ(page_call("plugin:dialog|open").json, "\"/tmp/a b.pdf\"");
  EXPECT_EQ(page_call("plugin:dialog|save", json::Json::parse(R"({"options": {"multiple": true}})")).json,
            "\"/tmp/a b.pdf\"");
  // The page asked for multiple in a save dialog, and the request still arrives without it.
  EXPECT_FALSE(dialogs.requests.back().multiple);

  // A dismissed dialog is answered with null and counts as success, not as a failure.
  dialogs.chosen.reset();
  EXPECT_EQ(page_call("plugin:dialog|open").json, "null");
  EXPECT_EQ(page_call("plugin:dialog|save").json, "null");

  // An option of the wrong type is refused with its path, options.title, and the bare function
  // name.
  const command::Answer bad =
      page_call("plugin:dialog|open", json::Json::parse(R"({"options": {"title": 5}})"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, "\"Dato inválido en «options.title» del comando open: se esperaba un texto y llegó un número\"");
}

TEST_F(PageRoadTest, RestartAnswersNullOrTheFailure) {
  EXPECT_EQ(page_call("plugin:process|restart").json, "null");
  // The second call meets the failure, whose text reaches the page as a JSON string.
  restart_fails = true;
  const command::Answer failed = page_call("plugin:process|restart");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"No se pudo reiniciar el programa: prueba\"");
  // Both attempts are counted, the failed one included.
  EXPECT_EQ(restarts, 2);
}

TEST_F(PageRoadTest, EventsTravelBetweenThePageAndTheNativeSide) {
  std::vector<std::pair<std::uint32_t, json::Json>> delivered;
  // Attached under the label page_call() uses by default, so that events for the page's listeners
  // arrive here. Each entry keeps the handler number and the event.
  events.attach_view("main", [&](std::uint32_t handler, const json::Json& event) {
    delivered.emplace_back(handler, event);
  });
  std::vector<json::Json> native;
  // A native listener on the same event, to see which emits reach the program's side as well.
  ASSERT_TRUE(events.on("scale://reading", [&](const json::Json& p) { native.push_back(p); }).ok());

  const command::Answer listened =
      page_call("plugin:event|listen", json::Json::parse(R"({"event": "scale://reading", "handler": 7})"));
  ASSERT_TRUE(listened.ok) << listened.json;
  // The answer is the listener's id as JSON text. It is kept as text so that it can be inserted
  // unchanged into the expected event and into the unlisten arguments.
  const std::string listener_id = listened.json;

  // Emitted from the native side; the page's listener and the native one both receive it.
  ASSERT_TRUE(events.emit("scale://reading", json::Json(1.25)).ok());
  EXPECT_EQ(page_call("plugin:event|emit",
                      json::Json::parse(R"({"event": "scale://reading", "payload": {"kg": 2}})"))
                .json,
            "null");
  // Addressed to a target other than "main": the page still gets null as its answer, but neither
  // list below grows from it.
  EXPECT_EQ(page_call("plugin:event|emit_to",
                      json::Json::parse(R"({"target": "other", "event": "scale://reading"})"))
                .json,
            "null");
  // Three emits so far and two deliveries. The counts are read without waiting, so the hub has to
  // deliver before emit returns.
  ASSERT_EQ(delivered.size(), 2u);
  // 7 is the handler number the page gave when it began to listen, handed back so that the page
  // can find its callback.
  EXPECT_EQ(delivered[0].first, 7u);
  EXPECT_EQ(delivered[0].second.dump(),
            R"({"event":"scale://reading","id":)" + listener_id + R"(,"payload":1.25})");
  EXPECT_EQ(delivered[1].second["payload"].dump(), R"({"kg":2})");
  ASSERT_EQ(native.size(), 2u);
  EXPECT_EQ(native[1].dump(), R"({"kg":2})");

  EXPECT_EQ(page_call("plugin:event|unlisten",
                      json::Json::parse(R"({"event": "scale://reading", "eventId": )" + listener_id + "}"))
                .json,
            "null");
  // After unlisten this event reaches the native listener alone: the page's list stays at 2 and
  // the native one goes from 2 to 3.
  ASSERT_TRUE(events.emit("scale://reading", json::Json(3)).ok());
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(native.size(), 3u);

  // The space makes the event name invalid, and the hub's wording comes back to the page as the
  // answer.
  const command::Answer bad =
      page_call("plugin:event|listen", json::Json::parse(R"({"event": "a b", "handler": 1})"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json,
            "\"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.\"");
}

TEST_F(PageRoadTest, ModuleFunctionsRefuseBytesPayloads) {
  auto answered = std::make_shared<std::promise<command::Answer>>();
  auto answer = answered->get_future();
  // Built by hand because page_call() accepts JSON arguments alone, and the fixture's road is
  // private.
  command::Invocation inv;
  inv.name = "plugin:event|emit";
  inv.args = command::RawPayload{{1, 2}};
  inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });
  ModuleRegistry modules;
  add_event_module(modules, events);
  // A named variable, so that the table outlives the road that is built from it below.
  const auto table = build_command_access_table();
  // This road is a temporary that is gone when the statement ends, while the answer is read
  // afterwards. The reply keeps its own share of the promise, so the future stays valid.
  PageRoad(*table, modules, app().dispatcher(), app().shell())
      .invoke(Caller{"main", "main", PageOrigin::local()}, std::move(inv));
  const command::Answer a = answer.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"Dato inválido en los argumentos del comando emit: se esperaba un objeto JSON y llegó un contenido binario\"");
}

}  // namespace
}  // namespace mq::shell
