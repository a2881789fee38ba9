// A signed-in print station of warehouse 5 (company 7) whose cash-desk
// mapping names the raw queue "Caja1" of a private CUPS scheduler, and the
// jobs the page would hand over.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/printer_test_support.hpp"
#include "support/escpos_oracle.hpp"
#include "support/private_cups.hpp"

namespace mq::testing {

// Seeds the database as one signed-in print station, builds valid pre-bill and receipt jobs, and
// runs them in two ways. Use refusal when the job must fail: it checks that the queue stayed
// empty. Use printed when it must succeed: it puts a listener behind the queue and returns the
// bytes. This id is in upper case while SetUp stores the device's own id in lower case, so each
// accepted job also shows that the two are compared without regard to case.
inline constexpr const char* kStationDevice = "9B1D5C3E-0000-4000-8000-00000000AB12";

class RemoteTicketFixture : public printer_tests::PrivateCupsFixture {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override {
    PrivateCupsFixture::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it has to be checked here
    // before the database is used.
    if (IsSkipped()) return;
    sql("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 3, 7, 't', '2026-01-01T00:00:00+00:00', 'Ana', 'a@b.ec')");
    sql("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', "
        "'9b1d5c3e-0000-4000-8000-00000000ab12', 'x')");
    sql("INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES (5, 7, 'Matriz', 'x'), "
        "(6, 8, 'Ajena', 'x')");
    // The same device also has an active profile in warehouse 6 of company 8. A job for that
    // warehouse is thus refused because of its company and not for want of a profile.
    sql("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, is_active) VALUES "
        "(7, 5, '" + std::string(kStationDevice) + "', 1), (8, 6, '" + kStationDevice + "', 1)");
    sql("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (11, 7, 'Caja', 'x'), "
        "(12, 7, 'Barra', 'x'), (13, 8, 'Otra', 'x')");
    // With a NULL warehouse the mapping serves warehouse 5 without naming it.
    mapping(11, "Caja1", "NULL");
  }

  void sql(const std::string& text) { printer_tests::exec_sql(database(), text); }
  // The warehouse is SQL text, so it may be "NULL" or a number such as "5".
  void mapping(int logical, const std::string& printer, const std::string& warehouse, int paper = 80,
               const char* tipo = "tickets_venta") {
    sql("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, paper_width_mm, content_width_mm, "
        "tipo_impresora, warehouse_id, updated_at) VALUES (" + std::to_string(logical) + ", '" + printer + "', " +
        std::to_string(paper) + ", 0, '" + tipo + "', " + warehouse + ", 'x')");
  }

  static Json item(const std::string& name, double quantity, double price, double total) {
    return Json{{"name", name}, {"quantity", quantity}, {"price", price}, {"total", total}};
  }
  static Json prebill_ticket() {
    // The order of the keys matters, because tests turn this object into an array by position. The
    // amounts agree: 2.5 + 1.5 + 8.5 is 12.5, as is 11.16 + 1.34. The tab, line break and escape
    // byte test control characters in texts, and the literal is split after \x1b because the "de"
    // that follows would be read as more hex digits.
    return Json{{"sale_id", 42},      {"ref", "Pedido #42"},
                {"table", "Mesa\t4"}, {"customer", "Luis\nPérez"},
                {"items", Json::array({item("Café con leche", 1, 2.5, 2.5), item("Pan de yuca", 0.5, 3, 1.5),
                                       item("Queso fresco", 2.125, 4, 8.5),
                                       item("Sal \x1b" "de mar", 0.0000014, 1, 0)})},
                {"subtotal", 11.16},  {"tax", 1.34},
                {"discount", 0},      {"shipping", 0},
                {"total", 12.5},      {"paid_amount", 0},
                {"due", 12.5}};
  }
  static Json receipt_ticket() {
    // Payments of 10 and 5 make the 15 paid, which leaves 2.5 of change on 12.5. One payment is
    // keyed and the other positional, and the padded texts need trimming. The 0.004 due is too
    // small to print as a cent.
    Json t = prebill_ticket();
    t["paid_amount"] = 15;
    t["due"] = 0.004;
    t["total"] = 12.5;
    t["payments"] = Json::array({Json{{"method", " Efectivo "}, {"amount", 10}}, Json::array({"Tarjeta", 5})});
    t["change"] = 2.5;
    t["doc_number"] = " 001-002-000000123 ";
    t["access_key"] = " 1203202601179001234500120020010000001231234567818 ";
    t["customer_id_number"] = " 0912345678 ";
    return t;
  }
  static Json request(const char* document, Json ticket) {
    return Json{{"empresa_id", 7},          {"warehouse_id", 5},    {"sale_id", 42},
                {"event_id", "ev-1"},       {"device_id", kStationDevice},
                {"printer_id", "Caja1"},    {"tipo", "tickets_venta"}, {"documentType", document},
                {"ticket_data", std::move(ticket)}};
  }
  static Json prebill_request() { return request("precuenta", prebill_ticket()); }
  static Json receipt_request() { return request("recibo", receipt_ticket()); }

  static std::string command_of(const Json& r) {
    // A request sent as a bare array has no documentType to look up, so it goes to the pre-bill
    // command.
    return r.is_object() && r["documentType"] == "recibo" ? "print_remote_receipt" : "print_remote_prebill";
  }
  // The command's refusal; nothing reached the queue.
  std::string refusal(const std::string& command, const Json& r) {
    const std::string text = printer_tests::rejection_text(call(command, {{"request", r}}));
    EXPECT_TRUE(s_cups->jobs("Caja1").empty()) << "a refused job printed";
    return text;
  }
  std::string refusal(const Json& r) { return refusal(command_of(r), r); }
  // The bytes one accepted job sent to the queue.
  std::vector<std::uint8_t> printed(const std::string& command, const Json& r) {
    // The listener comes first because the queue is created with its address. The queue stays
    // after the call, so a later check of a missing printer in the same test would no longer find
    // it missing.
    RawListener printer;
    s_cups->add_queue("Caja1", printer.uri());
    const auto answer = call(command, {{"request", r}});
    EXPECT_TRUE(answer.ok) << answer.json;
    if (!answer.ok) return {};
    EXPECT_EQ(answer.json, "null");
    return printer.received();
  }
  TempDir m_dir;
};

}  // namespace mq::testing
