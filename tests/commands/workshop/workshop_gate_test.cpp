// The workshop gate: the company's types decide before the permission does,
// and a record that does not decode is refused before either.
#include <gtest/gtest.h>

#include "commands/workshop/workshop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

class WorkshopGateTest : public WorkshopFixture {};

struct WorkshopGateCommand {
  const char* name;
  Json args;
};

// One well-formed argument set per command, so that a refusal comes from a gate and not from
// decoding. A command added here also needs its pair in EachCommandAsksItsOwnPermission.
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
  };
}

TEST_F(WorkshopGateTest, TheCompanyTypesAreReadBeforeThePermission) {
  constexpr const char* kModule = "El módulo de taller no está disponible para esta empresa.";
  struct Case {
    const char* types;
    bool passes;
  };
  // `passes` means the types let the command through to the permission check. Case is ignored, but
  // spaces are not trimmed and "taller" alone is no match. The value must be a complete JSON array
  // of strings: a bare string, a 5 among the elements, trailing text or a missing bracket each
  // close the module even with "talleres" present.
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
  // With no permissions left, every command is refused in every case, and the message tells which
  // gate did it.
  exec("DELETE FROM permissions");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    set_company_types(c.types);
    for (const auto& command : workshop_gate_commands()) {
      SCOPED_TRACE(command.name);
      EXPECT_EQ(refused(command.name, command.args), c.passes ? "No tienes permiso para esta acción." : kModule);
    }
  }
  // The types are still "[]" from the last case, so the module's refusal must come first even
  // without a session.
  exec("DELETE FROM auth_session");
  for (const auto& command : workshop_gate_commands()) EXPECT_EQ(refused(command.name, command.args), kModule);
}

TEST_F(WorkshopGateTest, AMalformedRecordIsRefusedBeforeTheGate) {
  // Both gates would refuse here, so a message about arguments proves that decoding ran before
  // them.
  set_company_types(R"(["general"])");
  exec("DELETE FROM permissions");
  const std::string vehicle = refused("save_vehicle", {{"request", "ABC1"}});
  // rfind from position 0 is a prefix test; the decoder's detail after it is left free.
  EXPECT_EQ(vehicle.rfind("invalid args `request` for command `save_vehicle`", 0), 0u) << vehicle;
  EXPECT_NE(vehicle.find("struct SaveVehicleRequest"), std::string::npos) << vehicle;
  const std::string plate = refused("save_vehicle", {{"request", {{"client_id", 0}, {"plate", 5}}}});
  EXPECT_EQ(plate.rfind("invalid args `request` for command `save_vehicle`", 0), 0u) << plate;
  const std::string status = refused("save_work_order_status", {{"request", {{"color", "#fff"}}}});
  EXPECT_EQ(status.rfind("invalid args `request` for command `save_work_order_status`", 0), 0u) << status;
  // A null search is accepted, so the argument named is the absent perPage.
  const std::string page = refused("fetch_vehicles", {{"search", nullptr}, {"page", 1}});
  EXPECT_EQ(page.rfind("invalid args `perPage` for command `fetch_vehicles`", 0), 0u) << page;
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
  };
  for (const auto& command : workshop_gate_commands()) {
    SCOPED_TRACE(command.name);
    const char* permission = nullptr;
    for (const auto& [name, needed] : needs) {
      // Both names are C strings, and a plain == would compare pointers; the string_view compares
      // the text.
      if (std::string_view(name) == command.name) permission = needed;
    }
    // Stops a command without a pair before the null pointer is added to the SQL string.
    ASSERT_NE(permission, nullptr);
    // Only this permission is switched off, so a command that asked for a different one would not
    // be refused here.
    exec(std::string("UPDATE permissions SET enabled = 0 WHERE name = '") + permission + "'");
    EXPECT_EQ(refused(command.name, command.args), "No tienes permiso para esta acción.");
    // Switched back on so that the next command again lacks just its own.
    exec("UPDATE permissions SET enabled = 1");
  }
}

}  // namespace
}  // namespace mq::testing
