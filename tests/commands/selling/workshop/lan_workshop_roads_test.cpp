// The workshop run by a paired terminal: the page's answers and written rows
// on copies of one file, and the terminal session's own rights and company
// types deciding, with nothing written by a refusal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "support/lan_page_roads.hpp"

namespace mq::testing {
namespace {

using json::Json;

// What a terminal's session holds unless a test says otherwise, being the default argument of lan.
// The rights test erases one name at a time from a copy of this set, so a right missing here would
// already be missing in the tests meant to succeed.
const std::set<std::string> kLanWorkshopRights = {"vehicles_view",      "vehicles_manage",   "work_orders_view",
                                                  "work_orders_add",    "work_orders_edit",  "work_orders_delete",
                                                  "work_orders_status_manage"};

// The tables whose rows the tests here compare. A write to a table not named here goes unseen by
// the rights test's before and after dump, so a command that starts writing elsewhere needs its
// table added.
const std::vector<std::string> kLanWorkshopTables = {
    "vehicles_local",           "work_order_statuses_local", "work_orders_local",         "work_order_details_local",
    "work_order_images_local",  "advance_transactions_local", "product_warehouses_local", "sync_events"};

// Builds the rows that the tests' arguments point to: veh-1 with one order of one line and one
// photo, veh-free with no order, and a status that no order is in. SetUp keeps the generated ids
// in the m_ fields, since they are only known once the commands have answered.
class LanWorkshopRoadsTest : public WorkshopFixtureOn<SaleFixture> {
 protected:
  void SetUp() override {
    WorkshopFixtureOn<SaleFixture>::SetUp();
    // A fatal failure in the base SetUp returns from that function only. Without this check the
    // seeding below would go on over a half-built database and bury the first error.
    if (HasFatalFailure()) return;
    set_clock(kNow);
    add_client("cl-ana", 40, "Ana", "0102030405");
    // Ten units leave room for the fixture's order of 2 and for the orders of 1 and 3 that the
    // tests send.
    add_product({.id = 5, .name = "Aceite", .cost = 2, .stock = 10});
    // veh-1 gets an order below, so deleting it must be refused; veh-free has neither client nor
    // order and may be deleted. Both plates are stored without punctuation and in capitals, the
    // form that a loose "abc-123" is reduced to before it is looked up.
    exec("INSERT INTO vehicles_local (local_id, empresa_id, client_id, client_local_id, plate, brand, created_at, "
         "updated_at) VALUES ('veh-1', 1, 40, 'cl-ana', 'ABC123', 'Kia', 't', 't'), ('veh-free', 1, 0, NULL, 'XYZ9', "
         "NULL, 't', 't')");
    // The default statuses, seeded by the first list.
    ok("fetch_work_order_statuses");
    // Goes through the page's own command, so the order has its lines and a status like a real
    // one. That status is the one the query for m_status has to leave out.
    const Json order = ok("create_work_order", {{"request", order_request("veh-1", 2)}});
    m_order = order["local_id"];
    // Kept so that an edit can name the stored line instead of sending one without an id.
    m_line = order["lines"][0]["local_id"];
    // A status no order is in, which may be deleted or moved to.
    m_status = text_of("SELECT local_id FROM work_order_statuses_local WHERE is_protected = 0 AND local_id NOT IN "
                       "(SELECT status_local_id FROM work_orders_local) ORDER BY position LIMIT 1");
    // Gives delete_work_order_image a row to delete.
    m_image = ok("add_work_order_image", {{"workOrderLocalId", m_order},
                                          {"imageData", "data:image/png;base64,AQID"},
                                          {"caption", "frente"}})["local_id"];
  }
  // An order of one line of product 5 at price 4, without tax or discount, so the line total, the
  // subtotal and the grand total agree: a quantity of 3 gives 12 in all three. The vehicle is not
  // checked here, which lets a test pass "nadie" to get an order of no vehicle.
  static Json order_request(const std::string& vehicle, double quantity, const std::string& local_id = "") {
    Json line{{"product_id", 5}, {"type_product", "1"}, {"product_name", "Aceite"}, {"quantity", quantity},
              {"unit_price", 4}, {"unit_cost", 2}, {"total", 4 * quantity}};
    Json request{{"vehicle_local_id", vehicle}, {"client_id", 40},       {"client_local_id", "cl-ana"},
                 {"warehouse_id", kWarehouse},  {"sub_total", 4 * quantity}, {"tax_net", 0},
                 {"discount", 0},               {"grand_total", 4 * quantity}, {"lines", Json::array({line})}};
    // Left out, not sent empty: a request without the key is a new order, one with it names the
    // order to change.
    if (!local_id.empty()) request["local_id"] = local_id;
    return request;
  }
  // As the terminal's session of `user` in company 1 holding `rights`.
  std::string lan(const char* cmd, const Json& args, std::set<std::string> rights = kLanWorkshopRights,
                  std::int64_t user = kUser) {
    // Device and company are fixed; only rights and user vary between tests. The answer is text in
    // both outcomes, JSON on success and a sentence after "error: " on refusal, so callers parse
    // it or compare it whole.
    return run_lan_row_compared(app(), cmd, args,
                        {.device_id = "term-a", .permissions = std::move(rights), .user_id = user,
                         .empresa_id = kCompany});
  }

  // The id of an unprotected status that no order is in, so it can be both deleted and moved to.
  std::string m_status;
  std::string m_order;
  std::string m_line;
  std::string m_image;
};

// Each case runs once through the terminal and once through the page, and the two must agree. The
// last field of a case is true where the command changes rows and false for reads and refusals.
// Listing the statuses counts as a read only because SetUp has already seeded them.
TEST_F(LanWorkshopRoadsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  // The stored order has 2 units and this asks for 3 on the same line, so the edit amounts to a
  // difference of one unit.
  Json changed = order_request("veh-1", 3, m_order);
  changed["lines"][0]["local_id"] = m_line;
  // The cases do not build on each other: m_order is deleted in one and still opened, photographed
  // and paid for in later ones. Page 0 and 500 per page lie outside the bounds on purpose, so both
  // roads must correct them alike.
  const LanCompareCase cases[] = {
      {"the vehicle page, clamped", "fetch_vehicles", {{"search", "abc"}, {"page", 0}, {"perPage", 500}}, false},
      {"a vehicle by a plate written loosely", "find_vehicle_by_plate", {{"plate", "abc-123"}}, false},
      {"a plate of punctuation", "find_vehicle_by_plate", {{"plate", "--"}}, false},
      {"a new vehicle", "save_vehicle", {{"request", {{"client_id", 0}, {"plate", "nuevo 1"}, {"year", 2015}}}}, true},
      {"a plate already taken", "save_vehicle", {{"request", {{"client_id", 0}, {"plate", "abc123"}}}}, false},
      {"a free vehicle deleted", "delete_vehicle", {{"localId", "veh-free"}}, true},
      {"a vehicle with orders", "delete_vehicle", {{"localId", "veh-1"}}, false},
      {"the statuses", "fetch_work_order_statuses", Json::array(), false},
      {"a new status", "save_work_order_status", {{"request", {{"name", "Esperando repuesto"}, {"position", 9}}}},
       true},
      {"a status without a name", "save_work_order_status", {{"request", {{"name", " "}}}}, false},
      {"a status in use deleted", "delete_work_order_status",
       {{"localId", text_of("SELECT status_local_id FROM work_orders_local")}}, false},
      {"a free status deleted", "delete_work_order_status", {{"localId", m_status}}, true},
      {"the order page", "fetch_work_orders", {{"filters", {{"only_open", true}, {"per_page", 0}}}}, false},
      {"one order", "get_work_order", {{"localId", m_order}}, false},
      {"an unknown order", "get_work_order", {{"localId", "nadie"}}, false},
      {"a new order takes stock", "create_work_order", {{"request", order_request("veh-1", 1)}}, true},
      {"an order of no vehicle", "create_work_order", {{"request", order_request("nadie", 1)}}, false},
      {"an order changed by difference", "update_work_order", {{"request", changed}}, true},
      {"an order moved on", "change_work_order_status", {{"localId", m_order}, {"statusLocalId", m_status}}, true},
      {"an order deleted gives its stock back", "delete_work_order", {{"localId", m_order}}, true},
      {"the order for the sale screen", "get_work_order_for_sale", {{"localId", m_order}}, false},
      {"a photo", "add_work_order_image",
       {{"workOrderLocalId", m_order}, {"imageData", "data:image/jpeg;base64,/9j/"}, {"caption", nullptr}}, true},
      {"not a photo", "add_work_order_image",
       {{"workOrderLocalId", m_order}, {"imageData", "data:text/plain;base64,AQID"}, {"caption", nullptr}}, false},
      {"a photo deleted", "delete_work_order_image", {{"localId", m_image}}, true},
      {"a deposit", "add_work_order_advance",
       {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 12.5}, {"notes", nullptr}}, true},
      {"a deposit of nothing", "add_work_order_advance",
       {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 0}, {"notes", "x"}}, false},
  };
  // The commands run on copies of the fixture's database, which itself stays as SetUp left it.
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias", kLanWorkshopTables);
  // The first callable is the terminal's road and the second the page's. The page's answer is
  // turned into text so that the two can be compared as strings.
  expect_lan_matches_page(
      on_copy, cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); },
      [&](const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); });
}

// Unlike the test above, this one works on the fixture's own database. The refusals therefore come
// first, under one dump, and the calls that do write an order and a deposit come after the dump
// has been compared.
TEST_F(LanWorkshopRoadsTest, TheSessionsRightsAndTheCompanyTypesDecideAndARefusalWritesNothing) {
  // With the "error: " that a terminal's answer carries. The page's refused() gives the bare
  // sentence, which is why the prefix is added by hand further down.
  constexpr const char* kDenied = "error: No tienes permiso para esta acción.";
  // One command, the single right whose absence must refuse it, and its arguments.
  struct Case {
    const char* cmd;
    const char* right;
    Json args;
  };
  // The writing commands get arguments they could carry out: veh-free has no order and m_status is
  // in use nowhere. A command that slipped past the check would therefore change rows and show in
  // the dump, not fail for some other reason.
  const Case cases[] = {
      {"fetch_vehicles", "vehicles_view", {{"search", nullptr}, {"page", 1}, {"perPage", 10}}},
      {"find_vehicle_by_plate", "vehicles_view", {{"plate", "ABC123"}}},
      {"save_vehicle", "vehicles_manage", {{"request", {{"client_id", 0}, {"plate", "NUEVO1"}}}}},
      {"delete_vehicle", "vehicles_manage", {{"localId", "veh-free"}}},
      {"fetch_work_order_statuses", "work_orders_view", Json::object()},
      {"save_work_order_status", "work_orders_status_manage", {{"request", {{"name", "Otro"}}}}},
      {"delete_work_order_status", "work_orders_status_manage", {{"localId", m_status}}},
      {"fetch_work_orders", "work_orders_view", {{"filters", Json::object()}}},
      {"get_work_order", "work_orders_view", {{"localId", m_order}}},
      {"get_work_order_for_sale", "work_orders_view", {{"localId", m_order}}},
      {"create_work_order", "work_orders_add", {{"request", order_request("veh-1", 1)}}},
      {"update_work_order", "work_orders_edit", {{"request", order_request("veh-1", 1, m_order)}}},
      {"change_work_order_status", "work_orders_edit", {{"localId", m_order}, {"statusLocalId", m_status}}},
      {"delete_work_order", "work_orders_delete", {{"localId", m_order}}},
      {"add_work_order_image", "work_orders_edit",
       {{"workOrderLocalId", m_order}, {"imageData", "data:image/png;base64,AQID"}, {"caption", nullptr}}},
      {"delete_work_order_image", "work_orders_edit", {{"localId", m_image}}},
      {"add_work_order_advance", "work_orders_edit",
       {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 5}, {"notes", nullptr}}},
  };
  const std::vector<std::string> tables = kLanWorkshopTables;
  // Joins the dump into one string, a line per row, so that a mismatch prints the rows themselves.
  const auto rows = [&] {
    std::string out;
    for (const auto& row : table_dump(database(), tables)) out += row + "\n";
    return out;
  };
  // Taken once, ahead of both loops, so a write by a refusal in either of them shows in the one
  // comparison after them.
  const std::string before = rows();
  // The page's user holds every right; the terminal's session lacks the one
  // each command needs, and holds all the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    std::set<std::string> rights = kLanWorkshopRights;
    // The set is copied afresh for each case, so exactly one right is missing each time.
    rights.erase(c.right);
    EXPECT_EQ(lan(c.cmd, c.args, rights), kDenied);
  }
  // The company types come before any right, whatever the session holds.
  set_company_types(R"(["general"])");
  // Here the session holds its full default rights, so the company types are the only ground for
  // refusal left.
  for (const auto& c : cases) {
    EXPECT_EQ(lan(c.cmd, c.args), "error: El módulo de taller no está disponible para esta empresa.") << c.cmd;
  }
  // The calls further down need the workshop open to the company, or they would be refused for its
  // types.
  set_company_types(R"(["talleres"])");
  EXPECT_EQ(rows(), before);

  // A page without rights refuses while the terminal's session with them runs.
  exec("UPDATE permissions SET enabled = 0");
  // The permissions just switched off are the page user's rows in the database. The terminal's
  // session brings its own set, so the same command with the same arguments is refused here and
  // answered on the next line.
  EXPECT_EQ("error: " + refused("get_work_order", {{"localId", m_order}}), kDenied);
  EXPECT_EQ(Json::parse(lan("get_work_order", {{"localId", m_order}}))["local_id"], m_order);
  // The order a terminal opens and the deposit it takes are its user's.
  insert_box("box-12", 12, "2025-03-01T09:00:00+00:00");
  // From here a deposit needs an open box of the user who takes it: user 12 has one, user 13 has
  // none.
  set_cash_control(1);
  const Json order = Json::parse(lan("create_work_order", {{"request", order_request("veh-1", 1)}},
                                     kLanWorkshopRights, 12));
  EXPECT_EQ(text_of("SELECT user_id FROM work_orders_local WHERE local_id = '" + order["local_id"].get<std::string>() +
                    "'"),
            "12");
  // User 13 holds the full rights, so only the missing box can refuse. Had the command looked for
  // any open box of the company, it would have found box-12 and taken the deposit.
  EXPECT_EQ(lan("add_work_order_advance",
                {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 5}, {"notes", nullptr}},
                kLanWorkshopRights, 13),
            "error: Debe abrir la caja antes de registrar un anticipo");
  const Json receipt = Json::parse(lan("add_work_order_advance",
                                       {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 5},
                                        {"notes", nullptr}},
                                       kLanWorkshopRights, 12));
  // In SQL, joining with a NULL gives NULL, so a deposit without a box would fail this comparison
  // too.
  EXPECT_EQ(text_of("SELECT user_id || ' ' || box_id FROM advance_transactions_local WHERE local_id = '" +
                    receipt["local_id"].get<std::string>() + "'"),
            "12 box-12");
}

// The terminal's own forms: keys by position, optional keys left out, and
// the record's refusals before any row is read.
TEST_F(LanWorkshopRoadsTest, KeysByPositionAndLeftOutReadAsTheirObjectForm) {
  NumberedDatabaseCopies on_copy(database(), home().path() / "formas", kLanWorkshopTables);
  // The same vehicle can be deleted twice here because each call works on a copy of its own.
  EXPECT_EQ(on_copy([&] { return lan("delete_vehicle", Json::array({"veh-free"})); }),
            on_copy([&] { return lan("delete_vehicle", {{"localId", "veh-free"}}); }));
  EXPECT_EQ(on_copy([&] {
              return lan("add_work_order_advance",
                         {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 3}});
            }),
            on_copy([&] {
              // An explicit null for notes must leave the same result as the call above, which
              // leaves the key out.
              return lan("add_work_order_advance",
                         {{"workOrderLocalId", m_order}, {"paymentMethodId", kCash}, {"amount", 3}, {"notes", nullptr}});
            }));
  // Each row breaks one rule. The 2.0 is refused although it is a whole number, because it is
  // written as a real; that row also leaves out search, and the refusal still names perPage, so a
  // missing search is no error. The list of two is one element too many for a command with a
  // single argument.
  const LanRefusalCase refusals[] = {
      {"fetch_vehicles", {{"search", "a"}, {"page", 1}}, "Dato inválido en «perPage» del comando fetch_vehicles: es obligatorio y no llegó"},
      {"fetch_vehicles", {{"page", 1}, {"perPage", 2.0}}, "Dato inválido en «perPage» del comando fetch_vehicles: se esperaba un número entero y llegó un número"},
      {"delete_vehicle", Json::array({"veh-free", "x"}), "Dato inválido en los argumentos del comando delete_vehicle: la lista trae 2 elementos, más de los esperados"},
      {"find_vehicle_by_plate", Json::object(), "Dato inválido en «plate» del comando find_vehicle_by_plate: es obligatorio y no llegó"},
      {"add_work_order_advance", {{"workOrderLocalId", m_order}, {"amount", 3}},
       "Dato inválido en «paymentMethodId» del comando add_work_order_advance: es obligatorio y no llegó"},
      {"change_work_order_status", {{"localId", m_order}}, "Dato inválido en «statusLocalId» del comando change_work_order_status: es obligatorio y no llegó"},
  };
  // With a callable that does nothing, the result stands for the rows as they are, a reference to
  // compare with. The refusals then run on the fixture's own database, so anything they wrote
  // would show in the second result.
  const std::string before = on_copy([] { return std::string(); });
  expect_lan_refusals(refusals, [&](const char* cmd, const Json& args) { return lan(cmd, args); });
  EXPECT_EQ(on_copy([] { return std::string(); }), before);
}

}  // namespace
}  // namespace mq::testing
