// The outbox rows of a paid order, byte for byte: one `sale.created` for an
// order the cloud never saw, one `payment.created` per payment otherwise,
// each hash checked with the system's sha256sum; the combo choices of a line
// and the device id stamped.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// These tests pay one open order through pay_restaurant_order and then read back what landed in
// sync_events. SetUp creates the order, pay_request wraps payments for it, and rows_and_hashes
// turns the whole event table into text that one comparison can check. A test picks the kind of
// event by leaving the order's remote_id alone or by setting it before paying. Events are compared
// as stored text wherever their exact bytes matter, because the hash is taken over those bytes.
class PaidOrderEvents : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 50, true);
    // The clock is fixed before the order is created, because the expected payload spells out the
    // order's own time to the nanosecond as well as the time of its payments.
    set_clock(kNow);
    order = create(order_request({dish(2)}));
  }

  // Always pays the order made by SetUp; a test with another order has to build its request
  // itself. When a test passes no device, the rows are expected to carry the id in
  // kDesktopContext.
  Json pay_request(Json payments, const char* device = "") const {
    return Json{{"request", Json{{"sale_local_id", order}, {"device_id", device}, {"payments", std::move(payments)}}}};
  }
  // 20 and 3 add up to 23.00, the exact total of two dishes at 11.50, so the order ends fully
  // paid. The two methods differ so that each payment can be told apart in the payload.
  static Json two_payments() { return Json::array({payment("p-1", kCash, 20), payment("p-2", kCard, 3)}); }

  // Each row's type, entity and device, and its hash against sha256sum.
  std::string rows_and_hashes() {
    std::string rows;
    const std::int64_t n = count("sync_events");
    for (std::int64_t i = 0; i < n; ++i) {
      // The order by rowid keeps each offset on the same row across the three queries below.
      // Without it the type, payload and hash could come from different rows.
      const std::string at = fmt::format(" FROM sync_events ORDER BY rowid LIMIT 1 OFFSET {}", i);
      const std::string payload = text_of("SELECT payload_json" + at);
      const bool hash_ok = text_of("SELECT payload_hash" + at) == sha256sum_of(payload);
      // Status and attempts are joined with no space, so a fresh row ends in "pending0". In SQL a
      // NULL in any joined column makes the whole text NULL, so a missing device would spoil the
      // line and not pass unseen.
      rows += text_of("SELECT type || ' ' || local_entity_id || ' ' || device_id || ' ' || status || attempts" + at) +
              (hash_ok ? " hash-ok\n" : " hash-wrong\n");
    }
    return rows;
  }

  // Local id of the order SetUp creates, which is also the entity id of its sale.created row.
  std::string order;
};

// Handed to fmt::format as an argument, not as part of the format string, so its braces stay
// single where those of the payloads below are doubled.
constexpr const char* kDesktopContext =
    R"("desktop_context":{"app_version":"0.3.124","device_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})";

TEST_F(PaidOrderEvents, AnOrderTheCloudNeverSawIsAnnouncedAsOneSale) {
  ok("pay_restaurant_order", pay_request(two_payments()));
  // Two payments still give a single row, and its entity is the order, not a payment.
  EXPECT_EQ(rows_and_hashes(), fmt::format("sale.created {} aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee pending0 hash-ok\n", order));
  const std::string payment_tail =
      R"("box_local_id":null,"box_remote_id":null,"change":0.0,"date":"2025-03-01T14:05:09+00:00",)";
  // The keys stand in alphabetical order and amounts keep their decimal point (20.0, not 20),
  // since the comparison is on text. Two dishes at 11.50 make 23.00, which at 15 percent splits
  // into 20.00 net and 3.00 tax. The arguments fill the single braces in order: the context, the
  // shared payment fields twice, then the order id.
  const std::string expected = fmt::format(
      R"({{"actor_user_id":7,"credit":null,{},"details":[{{"discount":0.0,"discount_method":"2","discount_net":0.0,)"
      R"("nota_res":null,"product_code":"C101","product_id":101,"product_name":"Hamburguesa","quantity":2.0,)"
      R"("sale_unit_id":null,"subtotal":20.0,"tax_id":null,"tax_method":"2","tax_percent":15.0,"taxe":3.0,)"
      R"("total_price":23.0,"type_product":"1","unit_price":11.5,"unit_price_for_backend":11.5}}],)"
      R"("payments":[{{"amount":20.0,"bank_account_id":null,{}"local_id":"p-1","nota_pago":null,"notes":null,)"
      R"("payment_group":null,"payment_method_id":31,"payphone_client_transaction_id":null,"user_id":7}},)"
      R"({{"amount":3.0,"bank_account_id":null,{}"local_id":"p-2","nota_pago":null,"notes":null,)"
      R"("payment_group":null,"payment_method_id":32,"payphone_client_transaction_id":null,"user_id":7}}],)"
      R"("sale":{{"auto_invoice":false,"calculation_snapshot_json":"{{\"accountingBuckets\":{{\"iva15\":3.0,)"
      R"(\"iva5\":0.0,\"iva8\":0.0,\"subtotal0\":0.0,\"subtotal15\":20.0,\"subtotal5\":0.0,\"subtotal8\":0.0,)"
      R"(\"totalIva\":3.0}}}}","client_id":0,"client_local_id":null,"credit_type":null,)"
      R"("date":"2025-03-01T14:05:09.123456700+00:00","delivery_platform_id":null,"dir_establecimiento":null,)"
      R"("discount":0.0,"due_date":null,"establecimiento_code":null,"establecimiento_id":null,"grand_total":23.0,)"
      R"("installment_period":null,"installments":null,"invoice_emission_mode":"ruc_selector","is_cooking":0,)"
      R"("kitchen_status":"ready","local_id":"{}","notes":null,"order_time":"2025-03-01T14:05:09.123456700+00:00",)"
      R"("pto_emision_code":null,"ptoemision_id":null,"receipt_type":"00","remote_ref":"00001",)"
      R"("restaurant_payment_flow":"postpaid","rucadicional_id":null,"shipping":0.0,"split_from_remote_id":null,)"
      R"("sub_total":20.0,"table_id":5,"tax_net":3.0,"tax_rate":15.0,"type_order":"mesa","warehouse_id":2}}}})",
      kDesktopContext, payment_tail, payment_tail, order);
  EXPECT_EQ(text_of("SELECT payload_json FROM sync_events"), expected);
}

TEST_F(PaidOrderEvents, AnOrderTheCloudKnowsGetsOneEventPerPayment) {
  // A remote_id is what marks the order as known to the cloud. The 900 comes back below as
  // sale_remote_id.
  exec("UPDATE sales SET remote_id = 900 WHERE local_id = '" + order + "'");
  ok("pay_restaurant_order", pay_request(two_payments()));
  EXPECT_EQ(rows_and_hashes(), "payment.created p-1 aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee pending0 hash-ok\n"
                               "payment.created p-2 aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee pending0 hash-ok\n");
  // Here the amount is called montant and the change change_amount, unlike in the payments of a
  // sale.created. The sale is named by both its local and its remote id.
  EXPECT_EQ(text_of("SELECT payload_json FROM sync_events ORDER BY rowid LIMIT 1"),
            fmt::format(R"({{{},"payment":{{"bank_account_id":null,"box_local_id":null,"box_remote_id":null,)"
                        R"("change_amount":0.0,"date":"2025-03-01T14:05:09+00:00","local_id":"p-1","montant":20.0,)"
                        R"("nota_pago":null,"notes":null,"payment_group":null,"payment_method_id":31,)"
                        R"("payphone_client_transaction_id":null,"sale_local_id":"{}","sale_remote_id":900,)"
                        R"("user_id":7}}}})",
                        kDesktopContext, order));

  // Without payments there is nothing to tell it.
  const std::string other = create(order_request({dish(1)}));
  exec("UPDATE sales SET remote_id = 901 WHERE local_id = '" + other + "'");
  ok("pay_restaurant_order", Json{{"request", Json{{"sale_local_id", other}, {"device_id", ""},
                                                   {"payments", Json::array()}}}});
  // Still the two rows of the first order: the second was closed without adding one.
  EXPECT_EQ(count("sync_events"), 2);
}

TEST_F(PaidOrderEvents, ComboChoicesAndTheStampedDevice) {
  // An empty list of choices still counts as choices: the line carries variantSelections, a key
  // that is absent from the plain line of the first test. The discount_net of 0.5 is expected back
  // as the line's discount.
  exec("UPDATE sale_details SET combo_selections_json = '[]', discount_net = 0.5 WHERE sale_local_id = '" + order +
       "'");
  ok("pay_restaurant_order", pay_request(two_payments(), "  dev-caja "));
  // The device is stored exactly as sent, blanks included, both in the row and inside the payload.
  EXPECT_EQ(text_of("SELECT device_id FROM sync_events"), "  dev-caja ");
  const Json payload = json::parse(text_of("SELECT payload_json FROM sync_events")).value();
  EXPECT_EQ(payload["details"][0]["variantSelections"], Json::array());
  EXPECT_EQ(payload["details"][0]["discount"], 0.5);
  EXPECT_EQ(payload["desktop_context"]["device_id"], "  dev-caja ");

  // Choices that do not read fail the payment, and nothing of it stays.
  const std::string broken = create(order_request({dish(1)}));
  exec("UPDATE sale_details SET combo_selections_json = '{roto' WHERE sale_local_id = '" + broken + "'");
  // Taken after the choices were spoiled, so any difference later could only come from the payment
  // itself.
  const std::string before = dump({"sales", "payment_sales", "sync_events", "app_meta", "product_warehouses_local"});
  // Only the start of the sentence is compared, since the rest depends on the reading error. The
  // 11.50 paid is the price of the one dish, so no amount rule refuses the request first.
  EXPECT_EQ(refused("pay_restaurant_order", Json{{"request", Json{{"sale_local_id", broken}, {"device_id", ""},
                                                                  {"payments", Json::array({payment("p-9", kCash, 11.5)})}}}})
                .rfind("Error leyendo selecciones de combo: ", 0),
            0u);
  EXPECT_EQ(dump({"sales", "payment_sales", "sync_events", "app_meta", "product_warehouses_local"}), before);
}

}  // namespace
}  // namespace mq
