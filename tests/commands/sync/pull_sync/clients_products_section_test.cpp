// The clients and products sections of a pull page on the migrated schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"

namespace mq::testing {
namespace {

// Runs the clients and products appliers through the shared fixture and compares the stored rows
// as text. The SQL here writes and filters on company 7, which is also the company expected on
// pulled rows, so the two must stay equal.
class PulledClientsProductsTest : public PulledSectionFixture {
 protected:
  // Returns "ok" or the applier's error text, so one string comparison covers both outcomes.
  std::string apply_clients(const json::Json& section) {
    return apply_page(pull_sync::apply_pulled_clients, {{"clients", section}});
  }
  std::string apply_products(const json::Json& section) {
    return apply_page(pull_sync::apply_pulled_products, {{"products", section}});
  }
  // A client the cloud has not numbered yet: remote_id is NULL and the status is 'local', so a
  // pulled record can reach it only through its document. The arguments are pasted into the SQL as
  // they are and must not contain quotes.
  void offline_client(const std::string& local_id, const std::string& dni, const std::string& name) {
    run_sql("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, sync_status, updated_at) "
            "VALUES ('" + local_id + "', NULL, 7, '" + name + "', '" + dni + "', 'local', 'x')");
  }
  // Queues an unsent client.updated event tied to the client by local_entity_id. It leaves the
  // client row untouched, so a test that needs an edited name must write it separately.
  void pending_edit(const std::string& local_id) {
    run_sql("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
            "payload_hash, payload_json, status, created_at, updated_at) VALUES ('ev-" + local_id + "', 7, 'd', '" +
            local_id + "', 'client.updated', 'x', 'h', '{}', 'pending', 'x', 'x')");
  }
  // NULLs are spelled out, so an unlinked client ("NULL") differs from one stored under remote id
  // 0, and "-" marks a client that is not deleted. The order by local_id keeps the comparison
  // stable.
  std::vector<std::string> clients() {
    return dump("SELECT local_id, IFNULL(remote_id, 'NULL'), name, dni, is_credit_available, sync_status, "
                "IFNULL(deleted_at, '-') FROM clients_local WHERE empresa_id = 7 ORDER BY local_id");
  }
};

// Covers three offline clients whose documents all appear in the page, each with a different
// outcome, plus a record without an id.
TEST_F(PulledClientsProductsTest, ClientsMatchByRemoteIdThenByDocument) {
  offline_client("off-1", "0912345678", "Local");
  offline_client("off-2", "0923456789", "Editado");
  pending_edit("off-2");
  offline_client("off-cf", "9999999999999", "Consumidor");
  ASSERT_EQ(apply_clients({{"created",
                            {{{"id", 55}, {"dni", "0912345678"}, {"name", "Nube"}, {"is_credit_available", true}},
                             {{"id", 56}, {"dni", "0923456789"}, {"name", "Nube 2"}},
                             {{"id", 57}, {"dni", "9999999999999"}, {"name", "CF nube"}, {"is_credit_available", 1}},
                             {{"name", "Sin id"}}}}}),
            "ok");
  // off-1 takes remote id 55 and the cloud's name. off-2 has a pending event, so it gains id 56
  // but keeps its name and 'local' status. The document 9999999999999 does not link clients:
  // off-cf stays unlinked and client-57 is added beside it. The record without an id lands under
  // 0. For is_credit_available the number 1 counts and true is stored as 0.
  EXPECT_EQ(clients(), (std::vector<std::string>{
                           "client-0|0|Sin id||0|synced|-",
                           "client-57|57|CF nube|9999999999999|1|synced|-",
                           "off-1|55|Nube|0912345678|0|synced|-",
                           "off-2|56|Editado|0923456789|0|local|-",
                           "off-cf|NULL|Consumidor|9999999999999|0|local|-",
                       }));
}

TEST_F(PulledClientsProductsTest, APendingLocalEditWinsOverTheCloudButNotOverADeletion) {
  ASSERT_EQ(apply_clients({{"created", {{{"id", 60}, {"name", "Primero"}}}}}), "ok");
  // The applier names a new client "client-" plus its remote id, so record 60 is found here as
  // client-60. The event must exist before the next page for the local name to be kept.
  pending_edit("client-60");
  run_sql("UPDATE clients_local SET name = 'Editado aquí' WHERE local_id = 'client-60'");
  ASSERT_EQ(apply_clients({{"created", {{{"id", 60}, {"name", "Nube"}}}}}), "ok");
  EXPECT_EQ(clients(), std::vector<std::string>{"client-60|60|Editado aquí||0|synced|-"});
  // No client 61 or 62 exists, so the text and the fraction show only that such entries do not
  // fail the page.
  ASSERT_EQ(apply_clients({{"deleted", {60, "61", 62.0}}}), "ok");
  // A deletion keeps the row and its local name and fills deleted_at with the page's time, despite
  // the pending event.
  EXPECT_EQ(clients(), std::vector<std::string>{"client-60|60|Editado aquí||0|synced|" +
                                                std::string(kPulledPageTime)});
  // An earlier date is put in place to show that a repeated deletion keeps the first deleted_at.
  run_sql("UPDATE clients_local SET deleted_at = '2020-01-01' WHERE local_id = 'client-60'");
  ASSERT_EQ(apply_clients({{"deleted", {60}}}), "ok");
  EXPECT_EQ(clients(), std::vector<std::string>{"client-60|60|Editado aquí||0|synced|2020-01-01"});
}

TEST_F(PulledClientsProductsTest, ProductsAreWrittenWithTheirNetPrice) {
  struct Case {
    double price;
    json::Json tax_percent;
    const char* tax_method;
    const char* net;
  };
  // Only method "2" takes the tax out of the price: 112 at 12% gives 112 / 1.12 = 100, and 10 at
  // 15% gives 10 / 1.15 = 8.695652, rounded to six decimals. Method "1" or a zero rate leaves the
  // net price equal to the unit price.
  const Case cases[] = {
      {112, 12, "2", "100.0"}, {10, 15, "2", "8.695652"}, {112, 12, "1", "112.0"}, {112, 0, "2", "112.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.price) + " " + c.tax_method);
    ASSERT_EQ(apply_products({{"created",
                               {{{"id", 5}, {"name", "Agua"}, {"Unit_price", c.price}, {"tax_percent", c.tax_percent},
                                 {"tax_method", c.tax_method}}}}}),
              "ok");
    // SQLite prints a whole real as "112.0" where std::to_string would give "112.000000", so the
    // text is built from the integer part. This works only while the prices in the cases are whole
    // numbers.
    EXPECT_EQ(dump("SELECT unit_price, net_price, total_price FROM products_local WHERE remote_id = 5"),
              std::vector<std::string>{std::to_string(static_cast<int>(c.price)) + ".0|" + c.net + "|" +
                                       std::to_string(static_cast<int>(c.price)) + ".0"});
  }
}

TEST_F(PulledClientsProductsTest, ProductFieldsTakeTheirClassesAndDefaults) {
  // A product already known under its own local_id, which the pull must keep; a product new to the
  // table gets "product-6" instead.
  run_sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, updated_at) "
          "VALUES (5, 'mi-producto', 7, 'Viejo', 'x')");
  // Product 5 shows the fallbacks: is_active 0 is stored as 1 (only false turns product 6 off),
  // the numeric image gives way to image_url, the text price "9" becomes 0.0, and the missing name
  // replaces 'Viejo' with an empty one. Deleting the unknown id 404 is no error.
  ASSERT_EQ(apply_products({{"created",
                             {{{"id", 5}, {"is_active", 0}, {"image", 3}, {"image_url", "u.png"}, {"Unit_price", "9"}},
                              {{"id", 6}, {"is_active", false}, {"deleted_at", "2026-01-01"}}}},
                            {"deleted", {404}}}),
            "ok");
  EXPECT_EQ(dump("SELECT remote_id, local_id, empresa_id, sync_status, name, is_active, IFNULL(image_url, 'NULL'), "
                 "unit_price, tax_method, vender_sin_ajuste, IFNULL(brand_id, 'NULL'), IFNULL(deleted_at, '-'), "
                 "sync_version, last_seen_at FROM products_local ORDER BY remote_id"),
            (std::vector<std::string>{
                "5|mi-producto|7|synced||1|u.png|0.0|1|not_accepted|NULL|-|desktop.products.v1|" +
                    std::string(kPulledPageTime),
                "6|product-6|7|synced||0|NULL|0.0|1|not_accepted|NULL|2026-01-01|desktop.products.v1|" +
                    std::string(kPulledPageTime)}));
  ASSERT_EQ(apply_products({{"deleted", {6, "5"}}}), "ok");
  // Product 6 already had the date 2026-01-01 and now carries the page's time, so a repeated
  // deletion moves the date here, unlike for clients. The text "5" deletes nothing.
  EXPECT_EQ(dump("SELECT remote_id, IFNULL(deleted_at, '-') FROM products_local ORDER BY remote_id"),
            (std::vector<std::string>{"5|-", "6|" + std::string(kPulledPageTime)}));
}

TEST_F(PulledClientsProductsTest, AFailedPriceSnapshotLeavesThePageUnapplied) {
  // Gives price 81 to product 8, which the first failing case below then tries to claim for
  // product 9.
  const json::Json complete = {{"id", 8},
                               {"name", "Café"},
                               {"prices_complete", true},
                               {"prices", {{{"id", 81}, {"product_id", 8}, {"price", 2.5}, {"pvp", "2.80"}}}}};
  ASSERT_EQ(apply_products({{"created", {complete}}}), "ok");
  // A complete snapshot is applied even by the /pull section.
  EXPECT_EQ(dump("SELECT remote_id, product_id, price, pvp FROM product_prices_local WHERE empresa_id = 7"),
            std::vector<std::string>{"81|8|2.5|2.8"});
  const std::vector<std::string> before = dump("SELECT remote_id, name FROM products_local ORDER BY remote_id");
  struct Case {
    json::Json record;
    const char* error;
  };
  // In order: price 81 is already stored for product 8; the new price 90 names product 8 inside
  // record 9; a price id of 0 is not valid; and prices_complete is set with no prices list at all.
  const Case cases[] = {
      {{{"id", 9}, {"prices_complete", true}, {"prices", {{{"id", 81}, {"product_id", 9}}}}},
       "El precio pertenece a otro producto o empresa; no se confirmó la página."},
      {{{"id", 9}, {"prices_complete", true}, {"prices", {{{"id", 90}, {"product_id", 8}}}}},
       "El precio pertenece a otro producto; no se confirmó la página."},
      {{{"id", 9}, {"prices_complete", true}, {"prices", {{{"id", 0}}}}},
       "Precio sin ID válido; no se confirmó la página."},
      {{{"id", 9}, {"prices_complete", true}}, "Snapshot de precios incompleto; se conserva la ventana anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Product 10 is valid and stands before the failing record, so finding the table unchanged
    // shows that the whole page was undone and not just product 9.
    EXPECT_EQ(apply_products({{"created", {{{"id", 10}, {"name", "Primero"}}, c.record}}}), c.error);
    EXPECT_EQ(dump("SELECT remote_id, name FROM products_local ORDER BY remote_id"), before);
  }
}

}  // namespace
}  // namespace mq::testing
