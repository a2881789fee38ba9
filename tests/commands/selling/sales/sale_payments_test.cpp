// The payments of a new sale with store credit, failures after the header
// row is written (nothing of the sale may stay), and the `sale.created` row
// as the cloud receives it.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Each test starts from one product with plenty of stock and two clients who each hold a deposit
// of 10, so a refusal over store credit comes from the rule under test and not from missing data.
// The tests send whole requests through `create_sale` and then read the database back, either as a
// dump of the sale or as single rows.
class SalePaymentsTest : public testing::SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    // A fatal failure in the base only returns from the base, so this stops the inserts from
    // running on a fixture that was not set up.
    if (HasFatalFailure()) return;
    add_product({.id = 10, .name = "Arroz", .cost = 1, .stock = 100});
    add_client("cli-saldo", 701, "Marta Mora", "0102030405");
    add_deposit("cli-saldo", 10);
    // The final consumer gets a deposit too, so its refusal below cannot be taken for an empty
    // balance.
    add_client("cli-cf", 702, "Consumidor Final", "0999999990");
    add_deposit("cli-cf", 10);
  }

  // A sale of 20.00 for the client, paid with the payments given.
  Json sale_for(const char* id, const char* client_local_id, std::vector<Json> payments) {
    // One line of 4 units at 5 makes the 20.00. The line's id derives from the sale's id, so sales
    // made in one test do not collide.
    Json args = sale_request(id, {line((std::string(id) + "-d").c_str(), 10, 4, 5)}, payments);
    if (client_local_id) args["request"]["sale"]["client_local_id"] = client_local_id;
    return args;
  }
};

// An array has no order of its own to check: its items are visited, then it leaves at the object
// test like a plain value. Keys are compared as `std::string` does, and an equal key counts as
// unsorted.
bool keys_sorted_everywhere(const Json& value) {
  if (value.is_array()) {
    for (const Json& item : value) {
      if (!keys_sorted_everywhere(item)) return false;
    }
  }
  if (!value.is_object()) return true;
  std::string previous;
  // The flag is needed because an empty first key would not be greater than the empty starting
  // value of `previous`.
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first && !(previous < it.key())) return false;
    previous = it.key();
    first = false;
    if (!keys_sorted_everywhere(it.value())) return false;
  }
  return true;
}

TEST_F(SalePaymentsTest, StoreCreditIsConsumedWithinItsBalanceOnly) {
  struct Case {
    const char* label;
    const char* client;
    double credit;
    double change;
    std::string refusal;  // empty: accepted
  };
  // The cases share one database and their order matters. The refusals leave the 10.00 untouched,
  // the seventh case spends it all, and the eighth then finds 0.00 available.
  const Case cases[] = {
      {"no client", nullptr, 5, 0, "Selecciona un cliente para pagar con saldo a favor."},
      {"unknown client", "cli-nadie", 5, 0, "Cliente no encontrado."},
      {"final consumer", "cli-cf", 5, 0, "Consumidor final no puede pagar con saldo a favor."},
      {"change handed back", "cli-saldo", 5, 0.01, "Saldo a favor no admite vuelto"},
      {"short balance", "cli-saldo", 10.02, 0, "Saldo a favor insuficiente: disponible 10.00"},
      {"one cent over the balance", "cli-saldo", 10.01, 0, "Saldo a favor insuficiente: disponible 10.00"},
      {"the whole balance", "cli-saldo", 10, 0, ""},
      {"nothing left", "cli-saldo", 0.01, 0, "Saldo a favor insuficiente: disponible 0.00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "credito-" + std::to_string(++n);
    // Cash covers whatever the credit does not, so the payments add up to 20: a credit of 10.01
    // goes with 9.99 in cash.
    const Json args = sale_for(id.c_str(), c.client,
                               {payment((id + "-c").c_str(), kStoreCredit, c.credit, c.change),
                                payment((id + "-e").c_str(), kCash, 20 - c.credit)});
    const std::string before = sale_dump();
    if (c.refusal.empty()) {
      ok("create_sale", args);
      // The query names no sale, which works because just one case is accepted. That case is the
      // seventh, so the row reads `cli-saldo|10.0|sale|credito-7|7`.
      EXPECT_EQ(text_of("SELECT entity_local_id || '|' || amount || '|' || reference_kind || '|' || "
                        "reference_local_id || '|' || user_id FROM advance_transactions_local WHERE kind = 'consumption'"),
                "cli-saldo|10.0|sale|" + id + "|7");
    } else {
      EXPECT_EQ(refused("create_sale", args), c.refusal);
      EXPECT_EQ(sale_dump(), before);
    }
  }
}

TEST_F(SalePaymentsTest, AFailureAfterTheHeaderRowLeavesNothingOfTheSale) {
  add_method(33, "Cheque", "cheque", false);
  grant({"work_orders_view"});
  add_work_order("orden-1");
  struct Case {
    const char* label;
    Json args;
    const char* trigger;  // SQL run first, or null
    std::string refusal;
  };
  // Linking the sale to a work order makes creation write a status row, which is where the third
  // case is made to fail.
  Json to_order = sale_for("v-orden", nullptr, {payment("v-orden-e", kCash, 20)});
  to_order["request"]["sale"]["work_order_local_id"] = "orden-1";
  to_order["request"]["sale"]["quotation_local_id"] = "cot-1";
  // In the store credit case the first payment takes 6 of the 10, so the second finds 4.00. The
  // unchanged dump then proves that the first consumption was undone as well.
  const Case cases[] = {
      {"inactive second method",
       sale_for("v-cheque", nullptr, {payment("v-cheque-e", kCash, 10), payment("v-cheque-c", 33, 10)}), nullptr,
       "Metodo de pago ID 33 no existe o esta inactivo"},
      {"credit of the second payment short",
       sale_for("v-saldo", "cli-saldo",
                {payment("v-saldo-1", kStoreCredit, 6), payment("v-saldo-2", kStoreCredit, 6),
                 payment("v-saldo-3", kCash, 8)}),
       nullptr, "Saldo a favor insuficiente: disponible 4.00"},
      {"billed status cannot be created", to_order,
       "CREATE TRIGGER no_status BEFORE INSERT ON work_order_statuses_local BEGIN SELECT RAISE(ABORT, 'x'); END",
       "Error creando estado Facturado: x"},
      {"outbox refuses the event", sale_for("v-evento", nullptr, {payment("v-evento-e", kCash, 20)}),
       "CREATE TRIGGER no_event BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'sin outbox'); END",
       "Error creando evento sync: sin outbox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The trigger goes in before the snapshot, so both dumps are taken under the same schema.
    if (c.trigger) exec(c.trigger);
    const std::string before = sale_dump();
    EXPECT_EQ(refused("create_sale", c.args), c.refusal);
    EXPECT_EQ(sale_dump(), before);
    // A case creates at most one trigger, hence `IF EXISTS`. Dropping both keeps a trigger from
    // reaching the next case.
    exec("DROP TRIGGER IF EXISTS no_status");
    exec("DROP TRIGGER IF EXISTS no_event");
  }
}

TEST_F(SalePaymentsTest, TheSaleCreatedRowCarriesTheStoredSaleAsTheCloudReadsIt) {
  open_box("box-ana", 0, 77);
  // The line is 4 × 5 = 20 less 1.5, which gives 18.5. The entered discount of 10 differs from the
  // net 1.5 on purpose, so the payload shows which of the two it carries.
  Json d = line("evento-d", 10, 4, 5);
  d["discount_method"] = "1";
  d["discount"] = 10;
  d["discount_net"] = 1.5;
  d["total_price"] = 18.5;
  Json args = sale_request("evento", {d}, {payment("evento-p", kCash, 18.5, 1.5)});
  args["request"]["sale"]["client_local_id"] = "cli-saldo";
  ok("create_sale", args);

  const std::string text = text_of("SELECT payload_json FROM sync_events WHERE local_entity_id = 'evento'");
  // The hash covers the stored text byte for byte, so it is taken from the column and not from a
  // parsed copy.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(text));
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok());
  const Json& payload = *parsed;
  EXPECT_EQ(payload.dump(), text);  // compact: no space or break outside strings
  EXPECT_TRUE(keys_sorted_everywhere(payload));
  EXPECT_EQ(payload["actor_user_id"], 7);
  EXPECT_EQ(payload["desktop_context"], (Json{{"app_version", "0.3.124"}, {"device_id", "dev-pagina"}}));
  // The cloud's `discount` is the net amount of 1.5, not the 10 entered on the line.
  EXPECT_EQ(payload["details"][0]["discount"], 1.5);
  EXPECT_EQ(payload["details"][0]["unit_cost"], 1.0);
  // 4 units at the product's cost of 1.
  EXPECT_EQ(payload["details"][0]["line_cost"], 4.0);
  const Json& paid = payload["payments"][0];
  // The request's `change` travels under the name `change_amount`, and the old key must not remain
  // beside it.
  EXPECT_FALSE(paid.contains("change"));
  EXPECT_EQ(paid["change_amount"], 1.5);
  EXPECT_EQ(paid["user_id"], 7);
  EXPECT_EQ(paid["box_local_id"], "box-ana");
  EXPECT_EQ(paid["box_remote_id"], 77);
  // The sale names its client by local id, and the payload carries the number that client was
  // added with.
  EXPECT_EQ(payload["sale"]["client_id"], 701);
  EXPECT_EQ(payload["sale"]["remote_ref"], "00001");
  EXPECT_EQ(payload["sale"].size(), 29u);
  // A line without a promotion leaves its two promotion keys out.
  EXPECT_EQ(payload["details"][0].size(), 37u);
  EXPECT_FALSE(payload["details"][0].contains("promotion_local_id"));
  EXPECT_FALSE(payload["details"][0].contains("promotion_name"));
  EXPECT_EQ(text_of("SELECT device_id || '|' || empresa_id || '|' || status || '|' || attempts FROM sync_events"),
            "dev-pagina|1|pending|0");
}

}  // namespace
}  // namespace mq
