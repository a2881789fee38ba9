// The workshop gate: the company's types decide before the permission does,
// and a record that does not decode is refused before either.
#include <gtest/gtest.h>

#include <set>

#include "commands/selling/workshop/workshop_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Sends workshop commands with deliberately limited rights and reads which check answered from the
// sentence that comes back. A shared list supplies every command with arguments that decode, so a
// refusal of those can only come from the module check or the permission check. The tests start
// from the fixture's fully granted company and take one thing away by SQL: the company types, a
// permission or the session row. Calls come in either as the signed-in page, through the fixture's
// helpers, or as a paired terminal, through the helper here.
class WorkshopGateTest : public WorkshopFixture {
 protected:
  // The command as a paired terminal's user 12 of company 1 runs it: the
  // answer's value form, or "error: " and its sentence.
  std::string from_terminal(const char* cmd, const Json& args, std::set<std::string> permissions) {
    // The rights travel with the call instead of coming from the permissions table. A case can
    // therefore refuse the terminal something the signed-in user still holds, as the delete near
    // the end of the last test does.
    return run_lan_row(app(), cmd, args,
                       {.device_id = "term-a", .permissions = std::move(permissions), .user_id = 12, .empresa_id = 1});
  }
};

// One command with arguments that must decode cleanly, since a decoding refusal would come first
// and hide the check being tested.
struct WorkshopGateCommand {
  const char* name;
  Json args;
};

// The smallest order the decoder accepts: each required key is present, and `lines` is an empty
// list because leaving it out is itself a decoding error. The ids name no rows, which is harmless
// while the call is refused before anything is looked up.
Json workshop_gate_order() {
  return Json{{"local_id", "x"}, {"vehicle_local_id", "v"}, {"client_id", 0}, {"warehouse_id", 1},
              {"sub_total", 0},  {"tax_net", 0},            {"discount", 0},  {"grand_total", 0},
              {"lines", Json::array()}};
}

// Two tests walk this list, so a command added here also needs a row in the permission table of
// EachCommandAsksItsOwnPermission, whose lookup otherwise fails. The argument names are camelCase,
// while the keys inside `request` are snake_case.
std::vector<WorkshopGateCommand> workshop_gate_commands() {
  return {
      {"save_vehicle", {{"request", {{"client_id", 0}, {"plate", "ABC1"}}}}},
      {"find_vehicle_by_plate", {{"plate", "ABC1"}}},
      {"fetch_vehicles", {{"search", nullptr}, {"page", 1}, {"perPage", 10}}},
      {"delete_vehicle", {{"localId", "x"}}},
      {"fetch_work_order_statuses", Json::object()},
      {"save_work_order_status", {{"request", {{"name", "Nuevo"}}}}},
      {"delete_work_order_status", {{"localId", "x"}}},
      {"change_work_order_status", {{"localId", "x"}, {"statusLocalId", "y"}}},
      {"create_work_order", {{"request", workshop_gate_order()}}},
      {"update_work_order", {{"request", workshop_gate_order()}}},
      {"delete_work_order", {{"localId", "x"}}},
      {"get_work_order", {{"localId", "x"}}},
      {"get_work_order_for_sale", {{"localId", "x"}}},
      {"fetch_work_orders", {{"filters", Json::object()}}},
      {"add_work_order_image",
       {{"workOrderLocalId", "x"}, {"imageData", "data:image/png;base64,AA=="}, {"caption", nullptr}}},
      {"delete_work_order_image", {{"localId", "x"}}},
      {"add_work_order_advance", {{"workOrderLocalId", "x"}, {"paymentMethodId", 1}, {"amount", 1}, {"notes", nullptr}}},
  };
}

TEST_F(WorkshopGateTest, TheCompanyTypesAreReadBeforeThePermission) {
  constexpr const char* kModule = "El módulo de taller no está disponible para esta empresa.";
  struct Case {
    const char* types;
    bool passes;
  };
  // The match ignores letter case but not spaces: "TALLERES" passes and "talleres " does not. The
  // column must also be a complete JSON list holding nothing but texts, so a 5 beside a matching
  // entry, trailing text or a missing bracket closes the module as surely as an empty list.
  const Case cases[] = {
      {R"(["general","TALLERES"])", true},
      {R"(["Talleres"])", true},
      {R"(["talleres "])", false},
      {R"([" talleres"])", false},
      {R"(["taller"])", false},
      {R"("talleres")", false},
      {R"(["talleres", 5])", false},
      {R"(["talleres"] x)", false},
      {R"(["talleres")", false},
      {R"(["general"])", false},
      {"[]", false},
  };
  // With no permission left, a command that gets past the module check still stops at the next
  // one. The two sentences then tell which check answered, and no command goes on to change data
  // between cases.
  exec("DELETE FROM permissions");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    set_company_types(c.types);
    for (const auto& command : workshop_gate_commands()) {
      SCOPED_TRACE(command.name);
      EXPECT_EQ(refused(command.name, command.args), c.passes ? "No tienes permiso para esta acción." : kModule);
    }
  }
  // Without a session row there are no company types to read, and the answer is the module's
  // sentence, not the permission's.
  exec("DELETE FROM auth_session");
  for (const auto& command : workshop_gate_commands()) EXPECT_EQ(refused(command.name, command.args), kModule);
}

TEST_F(WorkshopGateTest, AMalformedRecordIsRefusedBeforeTheGate) {
  // Both later checks are set to fail, so a decoding sentence here proves that decoding ran ahead
  // of them.
  set_company_types(R"(["general"])");
  exec("DELETE FROM permissions");
  const std::string vehicle = refused("save_vehicle", {{"request", "ABC1"}});
  // `rfind(text, 0) == 0` means "starts with". The quote after `request` is left open so that a
  // longer path, such as one naming a field of the record, matches too.
  EXPECT_EQ(vehicle.rfind("Dato inválido en «request", 0), 0u) << vehicle;
  EXPECT_NE(vehicle.find("se esperaba un objeto"), std::string::npos) << vehicle;
  const std::string plate = refused("save_vehicle", {{"request", {{"client_id", 0}, {"plate", 5}}}});
  EXPECT_EQ(plate.rfind("Dato inválido en «request", 0), 0u) << plate;
  const std::string status = refused("save_work_order_status", {{"request", {{"color", "#fff"}}}});
  EXPECT_EQ(status.rfind("Dato inválido en «request", 0), 0u) << status;
  // The first line is a valid positional row of 14 values and the second is a bare text, so the
  // refusal further down has to name `lines[1]` and not `lines[0]`.
  Json second_line_text = workshop_gate_order();
  second_line_text["lines"] = Json::array({Json::array({nullptr, 1, nullptr, "4", nullptr, nullptr, 1, 1, 0, 0, "1",
                                                        0, "2", 1}),
                                           "x"});
  // Whole sentences are compared here, so path, command, expected kind and received kind are all
  // fixed. Kinds are not converted: 2.0 is no integer for `page`, 1 is no boolean for
  // `is_default`, and "2015" is no number for `year`.
  const struct {
    const char* command;
    Json args;
    const char* text;
  } invoked[] = {
      {"create_work_order", {{"request", {{"vehicle_local_id", "v"}}}},
       "Dato inválido en «request.client_id» del comando create_work_order: es obligatorio y no llegó"},
      {"fetch_work_orders", {{"filters", nullptr}},
       "Dato inválido en «filters» del comando fetch_work_orders: se esperaba un objeto y llegó un valor nulo"},
      {"fetch_work_orders", {{"filters", {{"page", 2.0}}}},
       "Dato inválido en «filters.page» del comando fetch_work_orders: se esperaba un número entero y llegó un número"},
      {"save_work_order_status", {{"request", {{"name", "N"}, {"is_default", 1}}}},
       "Dato inválido en «request.is_default» del comando save_work_order_status: se esperaba un valor lógico (true o false) y llegó un número"},
      {"save_vehicle", {{"request", {{"client_id", 0}, {"plate", "A"}, {"year", "2015"}}}},
       "Dato inválido en «request.year» del comando save_vehicle: se esperaba un número entero y llegó un texto"},
  };
  for (const auto& c : invoked) EXPECT_EQ(refused(c.command, c.args), c.text) << c.command;
  // The command's own arguments are checked like record fields: `perPage` is required, whereas the
  // filters record fills in its `per_page` when it is absent.
  const std::string page = refused("fetch_vehicles", {{"search", nullptr}, {"page", 1}});
  EXPECT_EQ(page.rfind("Dato inválido en «perPage» del comando fetch_vehicles", 0), 0u) << page;
  // A change that names an order passes the module and its rights before the
  // order is looked at; past them its reader speaks.
  EXPECT_EQ(refused("update_work_order", {{"request", second_line_text}}),
            "El módulo de taller no está disponible para esta empresa.");
  // The same payload that just got the module's sentence is sent again once the module and the
  // rights are in place. The rights must be granted anew because the table was emptied above.
  set_company_types(R"(["talleres"])");
  grant({"work_orders_edit", "work_orders_view"});
  EXPECT_EQ(refused("update_work_order", {{"request", second_line_text}}),
            "Dato inválido en «request.lines[1]» del comando update_work_order: se esperaba un objeto y llegó un texto");
  // The 4 is not the number of values sent, which is three. It is the zero-based position of the
  // first required value that is absent: position 3 may be left off, and position 4, the
  // warehouse, may not.
  EXPECT_EQ(refused("update_work_order", {{"request", Json::array({nullptr, "v", 1})}}),
            "Dato inválido en «request» del comando update_work_order: se esperaba una lista de 15 elementos y llegó "
            "una de 4");
}

TEST_F(WorkshopGateTest, EachCommandAsksItsOwnPermission) {
  const std::pair<const char*, const char*> needs[] = {
      {"save_vehicle", "vehicles_manage"},
      {"find_vehicle_by_plate", "vehicles_view"},
      {"fetch_vehicles", "vehicles_view"},
      {"delete_vehicle", "vehicles_manage"},
      {"fetch_work_order_statuses", "work_orders_view"},
      {"save_work_order_status", "work_orders_status_manage"},
      {"delete_work_order_status", "work_orders_status_manage"},
      {"change_work_order_status", "work_orders_edit"},
      {"create_work_order", "work_orders_add"},
      {"update_work_order", "work_orders_edit"},
      {"delete_work_order", "work_orders_delete"},
      {"get_work_order", "work_orders_view"},
      {"get_work_order_for_sale", "work_orders_view"},
      {"fetch_work_orders", "work_orders_view"},
      {"add_work_order_image", "work_orders_edit"},
      {"delete_work_order_image", "work_orders_edit"},
      {"add_work_order_advance", "work_orders_edit"},
  };
  for (const auto& command : workshop_gate_commands()) {
    SCOPED_TRACE(command.name);
    const char* permission = nullptr;
    // The names are compared as string_view because `==` on two `const char*` would compare
    // addresses instead of text.
    for (const auto& [name, needed] : needs) {
      if (std::string_view(name) == command.name) permission = needed;
    }
    ASSERT_NE(permission, nullptr);
    // One permission is switched off while the others stay on, so the refusal shows that the
    // command needs this very one.
    exec(std::string("UPDATE permissions SET enabled = 0 WHERE name = '") + permission + "'");
    EXPECT_EQ(refused(command.name, command.args), "No tienes permiso para esta acción.");
    // Restores every permission before the next round; otherwise a later command could be refused
    // for a right removed earlier and pass for the wrong reason.
    exec("UPDATE permissions SET enabled = 1");
  }
}

// A terminal's call decodes its arguments before the gate and the
// permission, then runs the page's operation under the terminal user.
TEST_F(WorkshopGateTest, TheTerminalRoadDecodesFirstThenRunsTheSameOperation) {
  // With no rights at all, a decoding sentence shows that the arguments were read first, and the
  // permission sentence shows that they decoded.
  const std::set<std::string> none;
  // A command without parameters still checks the shape of its arguments: null and a list of one
  // value are refused, while an empty list and an object with an unknown key go on to the
  // permission.
  const struct {
    const char* cmd;
    Json args;
    const char* text;
  } refusals[] = {
      {"save_vehicle", {{"request", "ABC1"}},
       "error: Dato inválido en «request» del comando save_vehicle: se esperaba un objeto y llegó un texto"},
      {"fetch_work_orders", Json::object(), "error: Dato inválido en «filters» del comando fetch_work_orders: es obligatorio y no llegó"},
      {"get_work_order", {{"localId", 5}}, "error: Dato inválido en «localId» del comando get_work_order: se esperaba un texto y llegó un número"},
      {"add_work_order_advance", {{"workOrderLocalId", "x"}, {"paymentMethodId", 1}, {"amount", "1"}},
       "error: Dato inválido en «amount» del comando add_work_order_advance: se esperaba un número y llegó un texto"},
      {"fetch_vehicles", nullptr, "error: Dato inválido en los argumentos del comando fetch_vehicles: se esperaba un objeto y llegó un valor nulo"},
      {"delete_work_order", {{"localId", "x"}}, "error: No tienes permiso para esta acción."},
      {"fetch_work_order_statuses", nullptr, "error: Dato inválido en los argumentos del comando fetch_work_order_statuses: se esperaba un objeto y llegó un valor nulo"},
      {"fetch_work_order_statuses", Json::array({"x"}), "error: Dato inválido en los argumentos del comando fetch_work_order_statuses: la lista trae 1 elementos, más de los esperados"},
      {"fetch_work_order_statuses", Json::array(), "error: No tienes permiso para esta acción."},
      {"fetch_work_order_statuses", {{"unknown", 1}}, "error: No tienes permiso para esta acción."},
  };
  for (const auto& c : refusals) EXPECT_EQ(from_terminal(c.cmd, c.args, none), c.text) << c.cmd;
  // `work_orders_delete` is left out on purpose; the delete at the end relies on it.
  const std::set<std::string> all = {"vehicles_view", "vehicles_manage", "work_orders_view", "work_orders_add",
                                     "work_orders_edit"};
  set_company_types(R"(["general"])");
  EXPECT_EQ(from_terminal("get_work_order", {{"localId", "x"}}, all),
            "error: El módulo de taller no está disponible para esta empresa.");
  set_company_types(R"(["talleres"])");

  const std::string saved = from_terminal("save_vehicle", {{"request", {{"client_id", 0}, {"plate", "abc-1"}}}}, all);
  // The plate was sent without a brand, and the answer still carries the key, as null.
  ASSERT_EQ(saved.rfind("{\"brand\":null,\"client_id\":0,", 0), 0u) << saved;
  const std::string vehicle = Json::parse(saved)["local_id"];
  // A plate that matches no vehicle is answered with null, not with an error.
  EXPECT_EQ(from_terminal("find_vehicle_by_plate", {{"plate", "ZZZ"}}, all), "null");
  const Json order_request = {{"vehicle_local_id", vehicle}, {"client_id", 0}, {"warehouse_id", 1},
                              {"sub_total", 0}, {"tax_net", 0}, {"discount", 0}, {"grand_total", 0},
                              {"lines", Json::array()}};
  // A refusal would begin with "error: ", which is not JSON, so parsing would throw here rather
  // than let the test go on with a bad order.
  const Json order = Json::parse(from_terminal("create_work_order", {{"request", order_request}}, all));
  EXPECT_EQ(text_of("SELECT user_id FROM work_orders_local"), "12");
  // Both sides are parsed again into nlohmann::json, which keeps its keys sorted, so the order in
  // which each answer writes its keys cannot make them differ.
  EXPECT_EQ(nlohmann::json::parse(order.dump()),
            nlohmann::json::parse(ok("get_work_order", {{"localId", order["local_id"]}}).dump()));
  EXPECT_EQ(from_terminal("delete_work_order", {{"localId", order["local_id"]}}, all),
            "error: No tienes permiso para esta acción.");
  // The terminal holds `work_orders_edit`, so this call gets past the permission and is refused by
  // the operation itself, because no status "x" exists.
  EXPECT_EQ(from_terminal("change_work_order_status", {{"localId", order["local_id"]}, {"statusLocalId", "x"}}, all),
            "error: Estado no válido.");
}

}  // namespace
}  // namespace mq::testing
