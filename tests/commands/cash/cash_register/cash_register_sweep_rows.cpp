// The fault sweep's rows of cash_register: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/company/company_sweep_fixture.hpp"

// A row holds the command, its arguments and a step that prepares the database. The ids in the
// arguments must match those inserted by the step, or the command would fail for a reason other
// than the injected fault.
MQ_FAULT_SWEEP_ROWS(cash_register) {
  return {
    {"cash_register_open", open_request(10, kWarehouse), [this] { set_cash_control(1); }},
    {"cash_register_close", {{"countedCash", 0}, {"cashCounts", Json::array()}},
     [this] {
       open_box();
       // An empty function takes the hook's place, so a successful close starts no mail during the
       // sweep.
       cash_register::set_box_close_mail_hook([](db::Database&, const std::string&) {});
     }},
    {"create_cash_movement", movement_request("ingreso", 5), [this] { open_box(); }},
    // An open box is never deleted: these are closed.
    {"delete_box", {{"request", {{"box_local_id", "b1"}}}},
     [this] { insert_box("b1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1); }},
    {"delete_boxes", {{"request", {{"box_local_ids", Json::array({"b1", "b2"})}}}},
     [this] {
       // Both ids from the arguments are inserted, with status 1.
       insert_box("b1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1);
       insert_box("b2", kUser, "2025-02-02T08:00:00+00:00", kCompany, 1);
     }},
    {"send_box_close_email", {{"boxLocalId", "b1"}},
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       insert_box("b1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 50);
       // The insert sets the closed status; the closing time and amount are added here.
       exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 61 "
            "WHERE local_id = 'b1'");
       // Gives the command's POST a successful reply, so no real service is called.
       cloud_answer("POST", "/box/send-close-email",
                      testing::FakeReply::json(200, {{"message", "Enviado"}, {"email", "jefe@andes.ec"}}));
     }},
    {"reopen_box", {{"request", {{"box_local_id", "b1"}, {"additional_amount", 20}}}},
     [this] {
       set_cash_control(1);
       insert_box("b1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 50);
       // Adds the closing data and a cash management to the closed box before it is reopened.
       exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 61, "
            "cash_management_id = 4 WHERE local_id = 'b1'");
     }},
  };
}
