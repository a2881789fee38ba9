// One stored sale as the page sees it: the detail, the cloud and withholding
// contexts, and the cloud web address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {
namespace {

// Adds payments straight into the table instead of through a command, so that a test can store
// rows naming a bank or a method that does not exist, or rows already deleted.
class SaleDetailTest : public SaleFixture {
 protected:
  // Stores a payment of company 1 and user 7. The one date also serves as created_at and
  // updated_at, and a null deleted_at becomes the SQL word NULL, which leaves the payment live.
  // The texts go into the statement unescaped, so ids and dates must hold no single quote.
  void add_payment_row(const char* id, const char* sale, std::int64_t method, std::optional<std::int64_t> bank,
                       double amount, const char* date, const char* deleted_at = nullptr) {
    exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, "
                     "payment_method_id, bank_account_id, montant, created_at, updated_at, deleted_at) "
                     "VALUES ('{}', '{}', 1, 7, '{}', {}, {}, {}, '{}', '{}', {})",
                     id, sale, date, method, sql_value(bank), amount, date, date,
                     deleted_at ? fmt::format("'{}'", deleted_at) : "NULL"));
  }

  // Gives the keys in the order the object holds them. The lists they are compared with are not
  // alphabetical, so the comparisons check the order of the answer as well as its fields.
  static std::vector<std::string> keys_of(const json::Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }
};

TEST_F(SaleDetailTest, DetailNamesWhatIsMissingAndNeverShowsANegativeBalance) {
  add_product({.id = 41, .name = "Arroz Flor"});
  exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) "
       "VALUES (5, 1, '', 'Banco Pichincha', 'x')");
  // Paid 5 above the total: 20 - 25 would be -5, and the detail is expected to answer 0.
  store_sale({.local_id = "d1", .grand_total = 20, .paid_amount = 25, .payment_statut = "paid"});
  store_line("d1", "l1", 41, 2, std::nullopt, "2025-03-01T14:00:01Z");
  // Product 999 is not in the catalogue, so this line has nowhere left to take a name from once
  // its own is blanked below.
  store_line("d1", "l2", 999, 1, std::nullopt, "2025-03-01T14:00:02Z");
  // Blanks what both lines stored of their product. Line l1 then shows the catalogue's name and
  // code, while l2 ends with the general word and a null code.
  exec("UPDATE sale_details SET product_name = '  ', product_code = NULL WHERE sale_local_id = 'd1'");
  add_payment_row("p-cash", "d1", kCash, std::nullopt, 10, "2025-03-01T14:01:00Z");
  // Bank 5 is in banks_local and is shown by its nombre_banco.
  add_payment_row("p-bank-name", "d1", kCard, 5, 5, "2025-03-01T14:02:00Z");
  // No bank 99 is stored, so the name is made from the number.
  add_payment_row("p-no-bank", "d1", kCard, 99, 5, "2025-03-01T14:03:00Z");
  // Method 777 does not exist; the payment must still be listed, under the word for an unknown
  // method.
  add_payment_row("p-no-method", "d1", 777, std::nullopt, 5, "2025-03-01T14:04:00Z");
  // Deleted, so it must not appear. The other four add up to the 25 the sale says was paid: 10 + 5
  // + 5 + 5.
  add_payment_row("p-deleted", "d1", kCash, std::nullopt, 5, "2025-03-01T14:05:00Z", "2025-03-01T15:00:00Z");

  const json::Json d = ok("get_sale_detail", {{"localId", "d1"}});
  EXPECT_EQ(d["balance"], 0.0);
  EXPECT_EQ(d["client_name"], "CONSUMIDOR FINAL");
  ASSERT_EQ(d["lines"].size(), 2u);
  EXPECT_EQ(d["lines"][0]["product_name"], "Arroz Flor");
  EXPECT_EQ(d["lines"][0]["product_code"], "C41");
  EXPECT_EQ(d["lines"][1]["product_name"], "Producto");
  EXPECT_EQ(d["lines"][1]["product_code"], nullptr);

  struct Expected {
    const char* local_id;
    const char* method;
    json::Json bank;
  };
  // The rows were added from 14:01 to 14:04; the answer is expected from the latest back to the
  // earliest.
  const Expected newest_first[] = {
      {"p-no-method", "Desconocido", nullptr},
      {"p-no-bank", "Tarjeta", "Banco #99"},
      {"p-bank-name", "Tarjeta", "Banco Pichincha"},
      {"p-cash", "Efectivo", nullptr},
  };
  ASSERT_EQ(d["payments"].size(), std::size(newest_first));
  // What may be corrected is filled by the same rules as the payment list's.
  const json::Json listed = ok("get_sale_payments", {{"saleLocalId", "d1"}});
  // Both sizes are asserted before the loop, since it reads the two lists by the same index.
  ASSERT_EQ(listed.size(), std::size(newest_first));
  for (std::size_t i = 0; i < std::size(newest_first); ++i) {
    SCOPED_TRACE(newest_first[i].local_id);
    const json::Json& p = d["payments"][i];
    EXPECT_EQ(p["local_id"], newest_first[i].local_id);
    EXPECT_EQ(p["payment_method_name"], newest_first[i].method);
    EXPECT_EQ(p["bank_name"], newest_first[i].bank);
    // Checked first, because two nulls would also compare equal and the next check would then
    // prove nothing.
    ASSERT_TRUE(p["correction"].is_object());
    EXPECT_EQ(p["correction"], listed[i]["correction"]);
  }
  // The full list of keys, in order: a field added to, dropped from or moved in the answer has to
  // be changed here too.
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{
                            "local_id", "remote_id", "remote_ref", "date", "client_id", "client_name",
                            "receipt_type", "sri_state", "doc_name", "sub_total", "tax_net", "grand_total",
                            "tax_rate", "discount", "shipping", "paid_amount", "retention_amount", "balance",
                            "payment_statut", "notes", "created_by", "lines", "payments"}));
  EXPECT_EQ(keys_of(d["payments"][0]),
            (std::vector<std::string>{"local_id", "date", "payment_method_name", "bank_name", "montant",
                                      "change_amount", "notes", "payment_method_id", "bank_account_id", "nota_pago",
                                      "correction"}));
}

// SQLite keeps an overflowing literal as an infinite real: each amount the
// detail reads from one is answered null, the others as numbers, and the
// sale the cloud does not know keeps its remote_id key, null, in the detail
// and its list row. (The sums of money refuse such an amount, so the total
// and what was paid stay finite here.)
TEST_F(SaleDetailTest, AmountsThatAreNotFiniteAreAnsweredAsNull) {
  add_product({.id = 41, .name = "Arroz Flor"});
  store_sale({.local_id = "inf", .grand_total = 20, .paid_amount = 5});
  store_line("inf", "l1", 41, 2, std::nullopt, "2025-03-01T14:00:01Z");
  add_payment_row("p1", "inf", kCash, std::nullopt, 5, "2025-03-01T14:01:00Z");
  // A finite shipping is stored beside the two infinite amounts, to show that one bad amount does
  // not blank its neighbours.
  exec("UPDATE sales SET sub_total = 9e999, tax_net = -9e999, shipping = 1.5 WHERE local_id = 'inf'");
  exec("UPDATE sale_details SET unit_price = 9e999, quantity = 2 WHERE local_id = 'l1'");
  exec("UPDATE payment_sales SET change_amount = -9e999 WHERE local_id = 'p1'");

  // The raw answer is taken and parsed here. A bare inf or nan is not JSON, so an answer that let
  // one through would make the parse throw.
  const auto detail = call("get_sale_detail", {{"localId", "inf"}});
  ASSERT_TRUE(detail.ok) << detail.json;
  const json::Json d = json::Json::parse(detail.json);
  for (const char* key : {"sub_total", "tax_net", "remote_id"}) {
    SCOPED_TRACE(key);
    // Asks for the key apart from its value, since a field left out and a field answered null are
    // different answers to the page.
    EXPECT_TRUE(d.contains(key));
    EXPECT_EQ(d[key], nullptr);
  }
  EXPECT_EQ(d["shipping"], 1.5);
  // The infinite amounts do not enter the balance: 20 - 5 = 15.
  EXPECT_EQ(d["balance"], 15.0);
  ASSERT_EQ(d["lines"].size(), 1u);
  EXPECT_EQ(d["lines"][0]["unit_price"], nullptr);
  EXPECT_EQ(d["lines"][0]["quantity"], 2.0);
  ASSERT_EQ(d["payments"].size(), 1u);
  EXPECT_EQ(d["payments"][0]["change_amount"], nullptr);
  EXPECT_EQ(d["payments"][0]["montant"], 5.0);

  const json::Json list = ok("get_sales", {{"page", 1}, {"perPage", 5}, {"search", ""}, {"sortBy", "date"},
                                           {"sortOrder", "desc"}, {"dateFrom", nullptr}, {"dateTo", nullptr},
                                           {"paymentStatus", nullptr}, {"receiptType", nullptr},
                                           {"userFilter", nullptr}});
  ASSERT_EQ(list["sales"].size(), 1u);
  EXPECT_TRUE(list["sales"][0].contains("remote_id"));
  EXPECT_EQ(list["sales"][0]["remote_id"], nullptr);
}

// The detail and the list each answer a buyer's name, and the two must agree. The cases cover a
// sale with no client, either id alone, both ids at odds, and a local id that finds nobody.
TEST_F(SaleDetailTest, DetailNamesTheBuyerTheListNames) {
  // A client not yet in the cloud is stored with cloud id 0, as a sale
  // without a client is.
  add_client("cl-new", 0, "Cliente Nuevo", "0102030405");
  // Has no cloud id at all, so only its local id can find it.
  add_client("cl-local", std::nullopt, "Marta Quispe", "0102030406");
  add_client("cl-cloud", 55, "Pedro Pérez", "0102030407");
  struct Case {
    const char* label;
    StoredSale sale;
    const char* buyer;
  };
  const Case cases[] = {
      {"no client beside one of cloud id 0", {.local_id = "b1", .client_id = 0}, "CONSUMIDOR FINAL"},
      {"by local id", {.local_id = "b2", .client_local_id = "cl-local"}, "Marta Quispe"},
      {"by cloud id", {.local_id = "b3", .client_id = 55}, "Pedro Pérez"},
      {"the local id before the cloud id", {.local_id = "b4", .client_id = 55, .client_local_id = "cl-new"},
       "Cliente Nuevo"},
      {"an unknown local id falls back to the cloud id", {.local_id = "b5", .client_id = 55,
                                                          .client_local_id = "nadie"}, "Pedro Pérez"},
  };
  // All the sales are stored before the list is asked for once; its page of 50 holds the five of
  // them.
  for (const Case& c : cases) store_sale(c.sale);
  const json::Json list = ok("get_sales", {{"page", 1}, {"perPage", 50}, {"search", ""}, {"sortBy", "date"},
                                           {"sortOrder", "desc"}, {"dateFrom", nullptr}, {"dateTo", nullptr},
                                           {"paymentStatus", nullptr}, {"receiptType", nullptr},
                                           {"userFilter", nullptr}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ok("get_sale_detail", {{"localId", c.sale.local_id}})["client_name"], c.buyer);
    // Stays null if the sale is not in the list, so a missing row fails the comparison instead of
    // passing unseen. The row is searched by id, which keeps the test free of the list's order.
    json::Json listed;
    for (const auto& row : list["sales"]) {
      if (row["local_id"] == c.sale.local_id) listed = row["client_name"];
    }
    EXPECT_EQ(listed, c.buyer);
  }
}

// A sale of another company, a deleted one and one that never existed get the same answer, so the
// message does not tell which of them it was.
TEST_F(SaleDetailTest, DetailOfASaleOutsideTheCompanyIsNotFound) {
  store_sale({.local_id = "mine"});
  store_sale({.local_id = "other", .empresa_id = 2});
  store_sale({.local_id = "gone", .deleted_at = "2025-03-02T00:00:00Z"});
  // Shows first that a sale of the company can be read, and that without lines or payments it
  // answers empty lists.
  const json::Json mine = ok("get_sale_detail", {{"localId", "mine"}});
  EXPECT_TRUE(mine["lines"].empty());
  EXPECT_TRUE(mine["payments"].empty());
  for (const char* id : {"other", "gone", "nadie"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refused("get_sale_detail", {{"localId", id}}), "Venta no encontrada");
  }
  // The same sale that was just read is not found once nobody is signed in.
  sign_out();
  EXPECT_EQ(refused("get_sale_detail", {{"localId", "mine"}}), "Venta no encontrada");
}

TEST_F(SaleDetailTest, CloudContextFindsTheClientOfTheCompany) {
  // One client in each company. The second lets a sale of company 1 name a local client that it
  // must not be given.
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, email, phone, updated_at) VALUES "
       "('cl-1', 60, 1, 'Rosa', 'rosa@example.com', '0999', 'x'), "
       "('cl-other', 61, 2, 'Ajena', 'ajena@example.com', NULL, 'x')");
  struct Case {
    const char* label;
    StoredSale sale;
    json::Json expected;
  };
  // A sale counts as synced when its state is exactly "synced" and it has a cloud id: c1 has both,
  // c2 lacks the id, and c3 has id 301 but a capital letter. For the client, the blank local id of
  // c3 finds nobody, and c4 names a client of company 2, so its cloud id 60 decides and gives
  // cl-1.
  const Case cases[] = {
      {"by local id, synced",
       {.local_id = "c1", .sync_status = "synced", .receipt_type = "01", .client_local_id = "cl-1", .remote_id = 300},
       {{"remote_id", 300}, {"is_synced", true}, {"receipt_type", "01"}, {"sri_state", "PENDIENTE"},
        {"client_name", "Rosa"}, {"client_email", "rosa@example.com"}, {"client_phone", "0999"}}},
      {"synced without cloud id",
       {.local_id = "c2", .sync_status = "synced"},
       {{"remote_id", nullptr}, {"is_synced", false}, {"receipt_type", "00"}, {"sri_state", "PENDIENTE"},
        {"client_name", "CONSUMIDOR FINAL"}, {"client_email", nullptr}, {"client_phone", nullptr}}},
      {"capitalised sync word, blank local client",
       {.local_id = "c3", .sync_status = "Synced", .client_id = 0, .client_local_id = "  ", .remote_id = 301},
       {{"remote_id", 301}, {"is_synced", false}, {"receipt_type", "00"}, {"sri_state", "PENDIENTE"},
        {"client_name", "CONSUMIDOR FINAL"}, {"client_email", nullptr}, {"client_phone", nullptr}}},
      {"another company's local client falls back to the cloud id",
       {.local_id = "c4", .client_id = 60, .client_local_id = "cl-other"},
       {{"remote_id", nullptr}, {"is_synced", false}, {"receipt_type", "00"}, {"sri_state", "PENDIENTE"},
        {"client_name", "Rosa"}, {"client_email", "rosa@example.com"}, {"client_phone", "0999"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_sale(c.sale);
    // Compares the written texts, so the order of the keys must match as well as the values.
    EXPECT_EQ(ok("get_sale_cloud_context", {{"saleLocalId", c.sale.local_id}}).dump(), c.expected.dump());
  }
  store_sale({.local_id = "other-co", .empresa_id = 2});
  EXPECT_EQ(refused("get_sale_cloud_context", {{"saleLocalId", "other-co"}}), "Venta no encontrada");
  // Without a session this command says that no company is active, where the sale detail answers
  // that the sale was not found. The sale c1 is still stored, so the refusal comes from the
  // session alone.
  sign_out();
  EXPECT_EQ(refused("get_sale_cloud_context", {{"saleLocalId", "c1"}}),
            "No hay una empresa activa para procesar la anulación.");
}

// The withholding needs a number and a day for the invoice even when the sale has no document name
// yet.
TEST_F(SaleDetailTest, RetentionContextNamesTheDocument) {
  struct Case {
    const char* label;
    StoredSale sale;
    const char* document_number;
    const char* date_invoice;
  };
  // A document name is answered as stored, leading space included. With neither document nor
  // reference, the number is the first eight characters of the local id, counted as characters:
  // "ñandú-1234" gives "ñandú-12", where eight bytes would stop after the hyphen. The date is cut
  // to its first ten characters, and a shorter one such as "2025-03" is kept whole.
  const Case cases[] = {
      {"document name untrimmed", {.local_id = "r1-abcdefgh", .date = "2025-03-01T14:00:00Z",
                                   .doc_name = " 001-001-000000009"}, " 001-001-000000009", "2025-03-01"},
      {"blank document, empty reference", {.local_id = "r2-abcdefgh", .date = "2025-03",
                                           .remote_ref = "", .doc_name = "  "}, "", "2025-03"},
      {"no document, no reference", {.local_id = "ñandú-1234", .date = "2025-03-02"}, "ñandú-12", "2025-03-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_sale(c.sale);
    const json::Json r = ok("get_sale_retention_context", {{"saleLocalId", c.sale.local_id}});
    EXPECT_EQ(r["document_number"], c.document_number);
    EXPECT_EQ(r["date_invoice"], c.date_invoice);
    EXPECT_EQ(r["client_name"], "CONSUMIDOR FINAL");
  }
  EXPECT_EQ(refused("get_sale_retention_context", {{"saleLocalId", "nadie"}}), "Venta no encontrada");
}

// Needs no shop or database, since the address is worked out from the two texts alone.
TEST(CloudWebAddress, KeepsThePageInsideTheWebApplication) {
  struct Case {
    const char* base;
    const char* path;
    const char* address;  // nullptr: refused
  };
  // A base ending in the sync path or in /api is cut back to the site's root, while another folder
  // such as /app/ is kept. Leading slashes of the page are dropped, so "//ventas/12" cannot be
  // read as a host. Bytes that would change the address are percent-encoded: ? becomes %3F, #
  // becomes %23, and ñ becomes %C3%B1, its two UTF-8 bytes; the slash inside the path stays.
  // Control characters in either part, a file address and plain http to a named host are refused,
  // but http to the loopback address is accepted.
  const Case cases[] = {
      {"https://nube.example.com/api/desktop-sync/v1", "//ventas/12", "https://nube.example.com/ventas/12"},
      {"https://nube.example.com/api/desktop-sync/v1", "", "https://nube.example.com/"},
      {"https://nube.example.com/app/", "ventas", "https://nube.example.com/app/ventas"},
      {"https://nube.example.com/api", "a b/ñ?x=1#y", "https://nube.example.com/a%20b/%C3%B1%3Fx%3D1%23y"},
      {"https://nube.example.com/api", "ventas\n12", nullptr},
      {"https://nube.example.com\x01/api", "ventas", nullptr},
      {"http://nube.example.com/api", "ventas", nullptr},
      {"http://127.0.0.1:8080/api", "ventas", "http://127.0.0.1:8080/ventas"},
      {"file:///etc/api", "passwd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.path);
    const auto address = sales::cloud_web_address(c.base, c.path);
    if (c.address) {
      // Asserted, not just expected, because the next line reads the address and there is none
      // after a refusal.
      ASSERT_TRUE(address.ok()) << address.error().message;
      EXPECT_EQ(*address, c.address);
    } else {
      EXPECT_FALSE(address.ok());
    }
  }
}

}  // namespace
}  // namespace mq::testing
