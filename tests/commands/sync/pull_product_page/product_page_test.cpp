// A keyset page of the catalogue applied whole or not at all: its checks
// against the cursor, what it writes and skips, and the completion marks of
// the last page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_product_page/pull_product_page.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_product_page::ProductPageOutcome;

// The one clock value passed to page applications and to single-product writes. The comparison at
// the end of the suite reads whole rows, so two runs stamped with different times would differ
// without any fault in the data.
constexpr const char* kPageNow = "2026-06-01T10:00:00Z";

// The id is taken as JSON and not as an integer, so a case can hand over text, a fraction or a
// number too large for a signed 64-bit integer. The price and warehouse lists are present but
// empty.
json::Json catalogue_product(json::Json id) {
  return {{"id", std::move(id)}, {"name", "Nube"}, {"Unit_price", 2}, {"prices", json::Json::array()},
          {"warehouses", json::Json::array()}};
}

// Keeps the ids in the order given, repeats included, since order and repetition are what several
// tests are about. It sets neither last_id nor total; a test that needs them adds them to the
// result.
json::Json product_page(const std::vector<json::Json>& ids, bool has_more) {
  // Built as an explicit array because a default JSON value is null: with no ids the page must
  // carry an empty list, not a missing one.
  json::Json products = json::Json::array();
  for (const auto& id : ids) products.push_back(catalogue_product(id));
  return {{"products", products}, {"has_more", has_more}};
}

// Each test starts signed in and seeds rows with local(), sends a page through apply(), then reads
// the outcome back as text with catalogue() and markers(). Company 9 is the default on both the
// seeding and the applying side, so a row seeded under another number belongs to a foreign
// company.
class ProductPageTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    // A fatal failure here keeps the test body from running, which matters because apply() takes
    // the value of the loaded session without checking it.
    ASSERT_TRUE(sign_in().ok);
  }
  void sql(const std::string& text) { exec(database(), text); }
  std::vector<std::string> query(const std::string& text) { return rows(database(), text); }
  // The name is fixed to 'Local' while pages bring 'Nube' by default, so a glance at catalogue()
  // tells whether a page replaced the row. A 'pending' row stands for an unsent change and
  // survives a page; a 'synced' one may be overwritten.
  void local(std::int64_t id, const std::string& status, std::int64_t empresa = 9) {
    sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, updated_at) VALUES (" +
        std::to_string(id) + ", 'local-" + std::to_string(id) + "', " + std::to_string(empresa) + ", 'Local', '" +
        status + "', 'v1')");
  }
  // Opens no transaction of its own, so the all-or-nothing result the tests look for has to come
  // from apply_product_page. The cursor is the after_id argument, which lets a test apply a page
  // from a position other than the stored one. Without evidence the page runs with no evidence
  // text to match.
  Result<ProductPageOutcome> apply(const json::Json& page, std::int64_t after_id,
                                   std::optional<std::string> evidence = std::nullopt, std::int64_t empresa = 9) {
    auto guard = database().lock();
    const auto session = cloud::load_sync_session(guard.conn()).value();
    return pull_product_page::apply_product_page(guard.conn(), page, empresa, after_id, kPageNow,
                                                 {session, std::move(evidence)});
  }
  std::vector<std::string> catalogue() {
    return query("SELECT remote_id, name FROM products_local ORDER BY remote_id");
  }
  // The scope key is computed at run time, so the query relabels it 'scope' to give the
  // expectations a fixed text. Rows are still sorted by the stored key, not by that label.
  std::vector<std::string> markers() {
    std::string scope;
    {
      // The guard is confined to this block so that the lock is released before query() goes to
      // the database by its own route.
      auto guard = database().lock();
      scope = pull_sync::product_pull_scope_key(guard.conn()).value();
    }
    return query("SELECT CASE key WHEN '" + scope + "' THEN 'scope' ELSE key END, value FROM app_meta WHERE key IN "
                 "('last_product_sync_id', 'initial_products_done', '" + scope + "') ORDER BY key");
  }
};

TEST_F(ProductPageTest, ARefusedPageChangesNothing) {
  local(9, "synced");
  sql("INSERT INTO app_meta(key,value,updated_at) VALUES('last_product_sync_id','4','x')");
  // Takes the page by value: each case alters a copy, and the good page stays intact for the cases
  // after it.
  const auto with = [](json::Json page, const char* key, json::Json value) {
    page[key] = std::move(value);
    return page;
  };
  const auto without = [](json::Json page, const char* key) {
    page.erase(key);
    return page;
  };
  // Ids 5 and 7 after cursor 4 are in order and beyond the cursor, so a case derived from this
  // page is refused for the one thing it changes.
  const json::Json good = product_page({5, 7}, true);
  // Neighbouring cases separate similar rules. [3, 5] after 3 fails because 3 is not above the
  // cursor; [5, 4] after 3 clears the cursor with both ids but steps backwards. A last_id of 7.0
  // is refused although it equals 7, because the type counts too. The largest unsigned 64-bit
  // number is an integer, yet does not fit the signed id.
  const struct {
    const char* name;
    json::Json page;
    std::int64_t after_id;
    std::int64_t empresa;
    const char* expected;
  } cases[] = {
      {"a negative cursor", good, -1, 9, "Contexto de catálogo inválido; no se avanzó el cursor."},
      {"no company", good, 4, 0, "Contexto de catálogo inválido; no se avanzó el cursor."},
      {"products absent", without(good, "products"), 4, 9, "La respuesta no contiene una página de productos válida."},
      {"products an object", with(good, "products", json::Json::object()), 4, 9,
       "La respuesta no contiene una página de productos válida."},
      {"has_more absent", without(good, "has_more"), 4, 9, "La respuesta no declara si hay más productos."},
      {"has_more as text", with(good, "has_more", "true"), 4, 9, "La respuesta no declara si hay más productos."},
      {"empty with more", product_page({}, true), 4, 9,
       "La página está vacía pero declara más productos; se conserva el cursor."},
      {"an id as text", product_page({"5"}, true), 4, 9, "La página contiene un producto sin ID numérico válido."},
      {"an id with a fraction", product_page({5.5}, true), 4, 9,
       "La página contiene un producto sin ID numérico válido."},
      {"an id beyond 64 bits", product_page({json::Json(18446744073709551615ull)}, true), 4, 9,
       "La página contiene un producto sin ID numérico válido."},
      {"[3, 5] after 3", product_page({3, 5}, true), 3, 9,
       "La página contiene productos con ID menor o igual al cursor; se conserva el cursor."},
      {"[5, 4] after 3", product_page({5, 4}, true), 3, 9,
       "Los IDs de la página no avanzan en orden; se conserva el cursor."},
      {"last_id behind", with(good, "last_id", 5), 4, 9, "El último ID no coincide con la página recibida."},
      {"last_id 7.0", with(good, "last_id", 7.0), 4, 9, "El último ID no coincide con la página recibida."},
      {"last_id \"7\"", with(good, "last_id", "7"), 4, 9, "El último ID no coincide con la página recibida."},
      {"a negative total", with(good, "total", -1), 4, 9, "El total de productos no es válido."},
      {"a total as text", with(good, "total", "12"), 4, 9, "El total de productos no es válido."},
      {"a product of another company", product_page({5, 8}, true), 4, 9,
       "El producto pertenece a otra empresa; no se confirmó la página."},
  };
  // Product 8 belongs to company 3, which the last case runs into after the acceptable product 5.
  // It must be seeded before the snapshots below, or every comparison would fail.
  local(8, "synced", 3);
  const auto before_products = catalogue();
  const auto before_markers = markers();
  // All cases share one database and one pair of snapshots, so anything a refused page leaves
  // behind also shows in the cases that follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = apply(c.page, c.after_id, std::nullopt, c.empresa);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, c.expected);
    EXPECT_EQ(catalogue(), before_products);
    EXPECT_EQ(markers(), before_markers);
  }
}

TEST_F(ProductPageTest, APageWritesWhatItCarriesAndMovesTheCursor) {
  local(7, "pending");
  local(9, "synced");
  // The repeated 5 is accepted because ids may stay equal from one product to the next but not
  // fall. It is counted once, and the pending 7 is not counted, which leaves 5 and 9.
  json::Json page = product_page({5, 5, 7, 9}, true);
  page["last_id"] = 9;
  page["total"] = 40;
  const auto applied = apply(page, 4).value();
  EXPECT_EQ(applied.applied, 2) << "5 once, 9 replaced; 7 keeps its unsent change";
  EXPECT_EQ(applied.next_after_id, 9);
  EXPECT_TRUE(applied.has_more);
  EXPECT_EQ(applied.total, std::optional<std::int64_t>(40));
  EXPECT_EQ(catalogue(), (std::vector<std::string>{"5|Nube", "7|Local", "9|Nube"}));
  // The cursor reaches 9 even though 7 was skipped, and no completion mark appears while more
  // products are declared.
  EXPECT_EQ(markers(), std::vector<std::string>{"last_product_sync_id|9"});

  // A null last_id and total are no values.
  page = product_page({10}, true);
  page["last_id"] = nullptr;
  page["total"] = nullptr;
  // Continues from the 9 the previous page returned. With last_id null, the new cursor comes from
  // the last product itself.
  const auto next = apply(page, 9).value();
  EXPECT_EQ(next.next_after_id, 10);
  EXPECT_FALSE(next.total);
}

TEST_F(ProductPageTest, TheLastPageMayBeEmptyAndMarksTheCatalogueComplete) {
  sql("INSERT INTO app_meta(key,value,updated_at) VALUES('last_product_sync_id','12','x')");
  // A null entry here means the key is left off the page, not sent as null; the other entry
  // repeats the cursor, which is the only last id an empty page can agree with. The second round
  // runs on what the first left, so applying the final page again is covered as well.
  for (const json::Json& last_id : {json::Json(), json::Json(12)}) {
    SCOPED_TRACE(last_id.dump());
    json::Json page = product_page({}, false);
    if (!last_id.is_null()) page["last_id"] = last_id;
    const auto done = apply(page, 12).value();
    EXPECT_EQ(done.applied, 0);
    EXPECT_EQ(done.next_after_id, 12);
    EXPECT_FALSE(done.has_more);
    // The stored cursor 12 is gone: finishing the catalogue replaces the resume position with the
    // completion marks.
    EXPECT_EQ(markers(), (std::vector<std::string>{"initial_products_done|1", "scope|complete"}));
    EXPECT_TRUE(catalogue().empty());
  }
}

// The search index holds each product's texts as the page left them, a
// product pulled again unchanged or renamed, one with an unsent change kept
// as it was, and no hold outlives the page, applied or refused.
TEST_F(ProductPageTest, TheSearchIndexHoldsWhatEveryPageLeft) {
  const auto page_of = [](const std::vector<std::pair<int, std::string>>& products, bool has_more) {
    json::Json page = product_page({}, has_more);
    for (const auto& [id, name] : products) {
      json::Json product = catalogue_product(id);
      product["name"] = name;
      product["code"] = "C" + std::to_string(id);
      // Only even ids get a description, so the index is checked for products with and without
      // one.
      if (id % 2 == 0) product["description"] = "de " + name;
      page["products"].push_back(product);
    }
    return page;
  };
  // The index keeps each text with a trailing space, hence the appended space on the table's side.
  // Joining a space to NULL gives NULL in SQLite, so an absent text is compared as absent and not
  // as a lone space.
  const auto index_matches_table = [&] {
    EXPECT_EQ(query("SELECT rowid, name, code, codigo_aux, description FROM products_search ORDER BY rowid"),
              query("SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' "
                    "FROM products_local ORDER BY remote_id"));
    EXPECT_TRUE(query("SELECT held FROM products_search_held").empty());
  };
  local(7, "pending");
  ASSERT_TRUE(apply(page_of({{5, "Lápiz"}, {6, "Cuaderno"}, {7, "Nube"}, {8, "Tinta"}}, true), 4).ok());
  index_matches_table();
  // Pulled again: two unchanged, one renamed, one new.
  ASSERT_TRUE(apply(page_of({{5, "Lápiz"}, {6, "Cuaderno rojo"}, {8, "Tinta"}, {11, "Goma"}}, true), 4).ok());
  index_matches_table();
  EXPECT_EQ(query("SELECT rowid FROM products_search WHERE products_search MATCH 'rojo'"),
            std::vector<std::string>{"6"});
  EXPECT_TRUE(query("SELECT rowid FROM products_search WHERE products_search MATCH 'Nube'").empty())
      << "the unsent local name stays indexed";
  // A refused page takes its writes and its hold back.
  local(30, "synced", 3);
  // Product 12 is valid on its own; 30 belongs to company 3 and sinks the page, so the index must
  // lose 12 again along with the table.
  ASSERT_FALSE(apply(page_of({{12, "Regla"}, {30, "Otra"}}, true), 11).ok());
  index_matches_table();
  // The trigger indexes a product written outside a page again.
  sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, updated_at) VALUES (40, 'l40', 9, "
      "'Borrador', 'x')");
  index_matches_table();
}

// A page of a few hundred products writes its rows many to a statement; each
// product, its prices and its stock must come out as the same record pulled
// alone writes them, whichever statement of the page carried it.
TEST_F(ProductPageTest, APageOfManyProductsWritesEachAsOnePulledAloneDoes) {
  json::Json page = product_page({}, true);
  // The ids run from 101 to 350. Optional fields, prices and stock follow different divisors, so
  // products with unlike shapes sit side by side and a value that slipped into a neighbour's row
  // would show.
  for (int i = 1; i <= 250; ++i) {
    json::Json product = catalogue_product(100 + i);
    product["name"] = "Producto " + std::to_string(i);
    product["code"] = "P" + std::to_string(i);
    product["Unit_price"] = 1 + i / 4.0;
    if (i % 3 == 0) {
      product["tax_method"] = "2";
      product["tax_percent"] = 12;
    }
    if (i % 7 == 0) product["description"] = "Descripción " + std::to_string(i);
    if (i % 5 == 0) product["prices_complete"] = true;
    for (int k = 0; k < i % 3; ++k) {
      // A product has at most two prices and the ids advance by three per product, so they never
      // collide: product 2 gets 1006 and 1007, product 4 gets 1012.
      product["prices"].push_back({{"id", 1000 + 3 * i + k}, {"price", i + k}, {"pvp", i + k + 0.5}});
    }
    for (int warehouse = 1; warehouse <= 1 + i % 2; ++warehouse) {
      product["warehouses"].push_back({{"warehouse_id", warehouse}, {"qte", i * warehouse}});
    }
    page["products"].push_back(product);
  }
  const auto written_rows = [&] {
    std::vector<std::string> out;
    for (const char* table : {"products_local", "product_prices_local", "product_warehouses_local"}) {
      for (auto& row : query(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2")) {
        out.push_back(table + std::string(": ") + row);
      }
    }
    return out;
  };
  // Both runs must begin from identical rows, the pending 150 and the synced 160 included, or the
  // comparison would measure the starting point.
  const auto start_catalogue = [&] {
    sql("DELETE FROM products_local; DELETE FROM product_prices_local; DELETE FROM product_warehouses_local");
    local(150, "pending");
    local(160, "synced");
  };
  start_catalogue();
  const auto applied = apply(page, 100);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  // All 250 except product 150, whose unsent change is kept.
  EXPECT_EQ(applied.value().applied, 249);
  const auto by_page = written_rows();
  // Guards against two nearly empty results passing as equal.
  EXPECT_GT(by_page.size(), 250u + 250u + 250u);

  start_catalogue();
  {
    auto guard = database().lock();
    for (const auto& product : page["products"]) {
      // The page leaves 150 alone, so the single writes do too. Equality then also proves that the
      // page wrote no prices or stock for it.
      if (product["id"] == 150) continue;
      const auto alone = pull_sync::upsert_pulled_product(guard.conn(), product, 9, kPageNow);
      ASSERT_TRUE(alone.ok()) << alone.error().message;
    }
  }
  EXPECT_EQ(written_rows(), by_page);
}

// The page is valid and final, so on its own it would store product 5 and the completion marks. No
// evidence is stored for the given text to match, and that failure must undo both.
TEST_F(ProductPageTest, AnEvidenceStepThatFailsTakesThePageWithIt) {
  const auto refused = apply(product_page({5}, false), 0, std::string("{}"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Cambió el contexto de evidencia del catálogo.");
  EXPECT_TRUE(catalogue().empty());
  EXPECT_TRUE(markers().empty());
}

}  // namespace
}  // namespace mq::testing
