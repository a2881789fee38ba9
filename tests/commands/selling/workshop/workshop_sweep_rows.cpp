// The fault sweep's rows of workshop: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/workshop/workshop_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(workshop) {
  return {
    {"create_work_order", WorkshopSweep::work_order(), [this] { WorkshopSweep::garage(*this, false); }},
    {"update_work_order",
     [] {
       Json args = WorkshopSweep::work_order("wo-1");
       args["request"]["lines"][0]["quantity"] = 3;
       args["request"]["lines"][0]["total"] = 12;
       args["request"]["grand_total"] = 12;
       args["request"]["sub_total"] = 12;
       return args;
     }(),
     [this] { WorkshopSweep::garage(*this, true); }},
    {"delete_work_order", {{"localId", "wo-1"}}, [this] { WorkshopSweep::garage(*this, true); }},
    {"change_work_order_status", {{"localId", "wo-1"}, {"statusLocalId", "st-x"}},
     [this] { WorkshopSweep::garage(*this, true); }},
    {"add_work_order_advance",
     {{"workOrderLocalId", "wo-1"}, {"paymentMethodId", kCash}, {"amount", 20}, {"notes", "abono"}},
     [this] { WorkshopSweep::garage(*this, true); }},
    {"add_work_order_image",
     {{"workOrderLocalId", "wo-1"}, {"imageData", "data:image/png;base64,AQID"}, {"caption", nullptr}},
     [this] { WorkshopSweep::garage(*this, true); }},
    {"delete_work_order_image", {{"localId", "img-1"}}, [this] { WorkshopSweep::garage(*this, true); }},
    {"save_vehicle", {{"request", {{"plate", " abc-999 "}, {"brand", "Kia"}, {"client_id", 40}}}},
     [this] { WorkshopSweep::garage(*this, false); }},
    {"delete_vehicle", {{"localId", "veh-1"}}, [this] { WorkshopSweep::garage(*this, false); }},
    {"save_work_order_status", {{"request", {{"name", "Pintura"}, {"is_default", false}}}},
     [this] { WorkshopSweep::garage(*this, false); }},
    {"delete_work_order_status", {{"localId", "st-x"}}, [this] { WorkshopSweep::garage(*this, false); }},
    // The first listing stores the default statuses.
    {"fetch_work_order_statuses", Json::object(),
     [this] {
       exec("UPDATE auth_session SET type_company_json = '[\"TALLERES\"]' WHERE id = 1");
       grant({"work_orders_view"});
     }},
  };
}

// With cash control on: an order's deposit in cash goes into the user's open
// box.
MQ_SWEPT_FIXTURE(workshop, cash_control, "add_work_order_advance") { open_box(); }

// The commands of workshop that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(workshop) {
  return {
    {"fetch_vehicles", {{"search", "abc"}, {"page", 1}, {"perPage", 10}},
     [this] { WorkshopSweep::garage(*this, true); }},
    {"fetch_work_orders", {{"filters", Json::object()}}, [this] { WorkshopSweep::garage(*this, true); }},
    {"find_vehicle_by_plate", {{"plate", "abc 123"}}, [this] { WorkshopSweep::garage(*this, true); }},
    {"get_work_order", {{"localId", "wo-1"}}, [this] { WorkshopSweep::garage(*this, true); }},
    {"get_work_order_for_sale", {{"localId", "wo-1"}}, [this] { WorkshopSweep::garage(*this, true); }},
  };
}
