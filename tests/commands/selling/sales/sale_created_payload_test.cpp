// The `sale.created` payload text is hashed and pushed: written straight, it
// must be byte for byte the text of building the JSON value and writing it
// with sorted keys, whatever the sale holds.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_creation.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/version.hpp"

namespace mq::sales {
namespace {

using json::Json;

// One case's whole input: the same arguments reach the straight writer and through_value, so a
// case changes a field here and both sides see it. Left alone, the box has neither id and both
// lists are empty.
struct Shape {
  SaleWrite w;
  std::string device_id = "dev-1";
  SaleItem sale;
  std::vector<SaleDetailItem> details;
  std::vector<PaymentItem> payments;
  cash_register::OpenBoxIds box;
};

// The payload as a JSON value with the event's changes made on it, then
// written in the value form.
std::string through_value(const Shape& s) {
  Json lines = Json::array();
  for (const SaleDetailItem& d : s.details) {
    Json line = json::encode(d);
    // The encoded line carries its own discount under this key; the event carries the net amount
    // instead. Assigning to the existing key replaces the value, so a line with discount 33.5 and
    // a net of -1999 cents is expected with the amount of those cents.
    line["discount"] = d.discount_net.amount();
    lines.push_back(std::move(line));
  }
  Json paid = Json::array();
  for (const PaymentItem& p : s.payments) {
    Json payment = json::encode(p);
    // The event names the change change_amount. Without the erase the expected text would hold
    // both keys.
    payment.erase("change");
    payment["change_amount"] = p.change.amount();
    // The acting user replaces the one stored on the payment: a payment of user 77 in a sale made
    // by user 12 is written with 12.
    payment["user_id"] = s.w.acting_user;
    // Both box keys are written for each payment, with null when there is no id, so a reader of
    // the event finds them in a sale without a box too.
    payment["box_local_id"] = s.box.local_id ? Json(*s.box.local_id) : Json(nullptr);
    payment["box_remote_id"] = s.box.remote_id ? Json(*s.box.remote_id) : Json(nullptr);
    paid.push_back(std::move(payment));
  }
  // The keys are assigned in reading order, not in alphabetical order; the sorting is left to
  // write_value.
  Json payload = Json::object();
  payload["sale"] = json::encode(s.sale);
  payload["payments"] = std::move(paid);
  payload["details"] = std::move(lines);
  payload["desktop_context"] = Json{{"device_id", s.device_id}, {"app_version", kRunningVersion}};
  payload["actor_user_id"] = s.w.acting_user;
  return json::write_value(payload);
}

// A line whose amounts agree: 2 at 1.25 give 250 cents, and 38 of tax make 288.
SaleDetailItem plain_line(const char* id) {
  SaleDetailItem d;
  d.local_id = id;
  d.product_id = 4;
  d.quantity = 2;
  d.unit_price = 1.25;
  d.subtotal = money::money_of_cents(250);
  d.taxe = money::money_of_cents(38);
  d.total_price = money::money_of_cents(288);
  d.discount = 10;
  d.discount_method = "%";
  d.tax_method = "exclusive";
  return d;
}

// Pays the 288 cents of plain_line with 500, hence the change of 212.
PaymentItem plain_payment(const char* id) {
  PaymentItem p;
  p.local_id = id;
  p.date = "2025-03-01";
  p.payment_method_id = 1;
  p.amount = money::money_of_cents(500);
  p.change = money::money_of_cents(212);
  return p;
}

TEST(SaleCreatedPayload, WrittenStraightIsTheTextOfTheSortedValue) {
  struct Case {
    const char* label;
    std::function<void(Shape&)> shape;
  };
  const Case cases[] = {
      {"an empty sale", [](Shape&) {}},
      {"one plain line and payment",
       [](Shape& s) {
         s.details = {plain_line("l1")};
         s.payments = {plain_payment("p1")};
       }},
      {"every optional field of the header present",
       [](Shape& s) {
         s.sale.notes = "nota";
         s.sale.credit_type = "cuotas";
         s.sale.due_date = "2025-04-01";
         s.sale.installments = 3;
         s.sale.installment_period = "mensual";
         s.sale.client_local_id = "c1";
         s.sale.rucadicional_id = 9;
         s.sale.work_order_local_id = "wo";
         s.sale.invoice_emission_mode = "offline";
         s.sale.establecimiento_id = 1;
         s.sale.ptoemision_id = 2;
         s.sale.establecimiento_code = "001";
         s.sale.pto_emision_code = "002";
         s.sale.dir_establecimiento = "Av. 10 de Agosto";
         s.sale.remote_ref = "123";
         s.sale.quotation_local_id = "q1";
       }},
      {"keys left out while absent, then present",
       [](Shape& s) {
         // Both lines go into one sale, so leaving a key out has to be decided line by line and
         // not once for the list.
         SaleDetailItem bare = plain_line("bare");
         SaleDetailItem full = plain_line("full");
         full.line_cost = 0.7;
         full.line_cost_includes_tax = true;
         full.promotion_local_id = "promo";
         full.promotion_name = "2x1";
         full.unit_cost = 0.35;
         full.sale_unit_id = 5;
         full.tax_id = 2;
         full.type_product = "is_single";
         full.snapshot_calculation_version = "v2";
         full.pvp = 1.5;
         s.details = {bare, full};
       }},
      {"the line discount replaced by its amount",
       [](Shape& s) {
         SaleDetailItem d = plain_line("l1");
         // The two discounts differ in size and sign, so text that kept the line's own value could
         // not match.
         d.discount = 33.5;
         d.discount_net = money::money_of_cents(-1999);
         s.details = {d};
       }},
      {"a payment's own user and change overridden, box present",
       [](Shape& s) {
         PaymentItem p = plain_payment("p1");
         p.user_id = 77;
         p.bank_account_id = 3;
         p.notes = "n";
         p.nota_pago = "np";
         p.payment_group = "g";
         p.payphone_client_transaction_id = "tx";
         // The second payment has no user of its own; it must still get the acting user, as the
         // first does in place of 77.
         s.payments = {p, plain_payment("p2")};
         s.box.local_id = "box-1";
         s.box.remote_id = 40;
         s.w.acting_user = 12;
       }},
      {"unicode, escapes and invalid bytes in texts",
       [](Shape& s) {
         // The byte C3 opens a two-byte character, but the parenthesis after it cannot continue
         // one. Further down, E2 82 is a three-byte character cut short by the end of the text.
         s.sale.notes = "Niño \"ñandú\" \\ tab\t\x01 € 𝄞 bad\xC3(";
         s.device_id = "dispositivo-á";
         SaleDetailItem d = plain_line("línea");
         d.product_name = "Café \xE2\x82";
         d.custom_name = "\n";
         s.details = {d};
         // This text is JSON itself, with z before a; however the encoder treats it, both forms
         // must treat it alike.
         s.sale.calculation_snapshot_json = R"({"z":1,"a":[2]})";
       }},
      {"number notation, extremes and money",
       [](Shape& s) {
         SaleDetailItem d = plain_line("l1");
         // 1e-7 and 1e16 lie where number writers tend to change to exponents, 0.1 + 0.2 needs
         // seventeen digits, and -0.0 has a sign to keep or lose.
         d.quantity = 1e-7;
         d.unit_price = 1e16;
         d.unit_price_for_backend = 0.1 + 0.2;
         d.tax_percent = -0.0;
         // JSON has no word for NaN or infinity, so both forms must put the same thing in their
         // place.
         d.snapshot_subtotal = std::numeric_limits<double>::quiet_NaN();
         d.snapshot_tax = std::numeric_limits<double>::infinity();
         d.product_id = std::numeric_limits<std::int64_t>::min();
         d.subtotal = money::money_of_cents(std::numeric_limits<std::int32_t>::max());
         s.details = {d};
         s.sale.tax_rate = 12.5;
         s.sale.grand_total = money::money_of_cents(1);
         s.sale.shipping = money::money_of_cents(-5);
         // The largest 64-bit integer has more digits than a double holds; passing it through one
         // would change the text.
         s.w.acting_user = std::numeric_limits<std::int64_t>::max();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Shape s;
    // Set before the case runs, so that a case could still replace them.
    s.sale.local_id = "v1";
    s.sale.date = "2025-03-01";
    s.sale.receipt_type = "00";
    c.shape(s);
    // Built after the case has run, because a case may change the device id, which has to be the
    // same in the event and in the expected text. The event id is not part of the payload.
    const SaleEvent event{.event_id = "e1", .device_id = s.device_id};
    EXPECT_EQ(sale_created_payload_text(s.w, event, s.sale, s.details, s.payments, s.box), through_value(s));
  }
}

}  // namespace
}  // namespace mq::sales
