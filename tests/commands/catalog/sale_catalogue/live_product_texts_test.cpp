// The in-memory matches of a search, with the names they are listed by,
// against the same LIKE conditions and filters tested by SQL: on a catalogue of the values LIKE and the filters
// treat apart (cases, accents, NULs, BLOBs, numbers, ids that are no
// integers), and after every way the products can change under the copy.
#include "commands/catalog/sale_catalogue/live_product_texts.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "db/queries/product_search_index.hpp"
#include "db/queries/row_read.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using sale_catalogue::ProductSearch;

std::string search_text(const ProductSearch& s) {
  return fmt::format("'{}' category={} brand={} tax={} type={} services={} raw={}", s.text, s.category_id.value_or(0),
                     s.brand_id.value_or(0), s.tax_id.value_or(0), s.type_product.value_or("-"),
                     s.exclude_service_combo, s.exclude_raw_material);
}

// A match as the listing orders it: the name's storage, its bytes, the id.
using Listed = std::tuple<bool, std::string, std::int64_t>;

enum class TextTest { Like, Left };

// The search's conditions tested on every product, in the listing's order;
// its text left aside when told.
std::vector<Listed> listed_by_sql(db::Conn& c, const ProductSearch& s, TextTest text = TextTest::Like) {
  std::string where =
      text == TextTest::Like
          ? "p.is_active = 1 AND p.deleted_at IS NULL AND (p.name LIKE ?1 OR p.code LIKE ?1 OR p.codigo_aux LIKE ?1 "
            "OR p.description LIKE ?1)"
          : "p.is_active = 1 AND p.deleted_at IS NULL AND ?1 IS NOT NULL";
  std::vector<db::SqlValue> values{"%" + s.text + "%"};
  const auto equal = [&](const char* column, db::SqlValue value) {
    values.push_back(std::move(value));
    where += fmt::format(" AND p.{} = ?{}", column, values.size());
  };
  if (s.category_id) equal("category_id", *s.category_id);
  if (s.brand_id) equal("brand_id", *s.brand_id);
  if (s.tax_id) equal("tax_id", *s.tax_id);
  if (s.type_product) equal("type_product", *s.type_product);
  if (s.exclude_service_combo) where += sale_catalogue::kSellableTypeCondition;
  if (s.exclude_raw_material) where += sale_catalogue::kNotRawMaterialCondition;
  auto stmt = db::prepare_bound(
      c, "SELECT typeof(p.name) = 'blob', CAST(p.name AS BLOB), p.remote_id FROM products_local p WHERE " + where +
             " ORDER BY p.name, p.remote_id",
      values);
  EXPECT_TRUE(stmt.ok()) << stmt.error().message;
  std::vector<Listed> listed;
  while (stmt.ok()) {
    auto row = stmt->step();
    EXPECT_TRUE(row.ok());
    if (!row.ok() || !*row) break;
    const auto bytes = stmt->blob(1);
    listed.emplace_back(stmt->int64(0) != 0, std::string(bytes.begin(), bytes.end()), stmt->int64(2));
  }
  return listed;
}

// A statement that changes what its search finds.
struct Edit {
  const char* what;
  const char* sql;
  ProductSearch search;
};

class LiveProductTextsTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    exec("INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, description, type_product, "
         "category_id, brand_id, tax_id, is_active, deleted_at, updated_at) VALUES "
         "(1, 1, 'Lápiz azul', 'LAP-1', NULL, NULL, NULL, 70, 80, 90, 1, NULL, 'u'),"
         "(2, 1, 'LÁPIZ rojo', 'lap-2', 'AUX', 'lapicero', 'servicio', 70, NULL, 90, 1, NULL, 'u'),"
         "(3, 1, 'Ñandú', NULL, '', 'ñandú de peluche', 'Servicio', 71, 80, 91, 1, NULL, 'u'),"
         "(4, 1, 'ñandú', 'X', NULL, CAST('lapiz' AS BLOB), 'combo', '70', 80, 90, 1, NULL, 'u'),"
         "(5, 1, 'cuaderno' || char(0) || 'tinta', 'C5', NULL, NULL, '1', 'x70', 80.5, 90, 1, NULL, 'u'),"
         "(6, 1, 'Lapiz inactivo', 'L6', NULL, NULL, NULL, 70, 80, 90, 0, NULL, 'u'),"
         "(7, 1, 'lapiz borrado', 'L7', NULL, NULL, NULL, 70, 80, 90, 1, '2025-02-01', 'u'),"
         "(8, 1, CAST('lapiz blob' AS BLOB), 'lapiz-8', NULL, NULL, CAST('servicio' AS BLOB), 70, 80, 90, 1, NULL,"
         " 'u'),"
         "(9, 1, 'Tinta', '100% nuevo', 'a_b', 'tinta negra', 'materia prima', NULL, NULL, NULL, 1, NULL, 'u'),"
         "(10, 1, 'STRASSE', 'straße', NULL, NULL, 'Combo', 70.0, 80, 90, 1, NULL, 'u'),"
         "(11, 1, 'abc', 12345, 1.5, NULL, 'part', 71, 80, 91, 1, NULL, 'u')");
  }

  static std::optional<std::vector<Listed>> in_memory_on(db::Conn& c, const ProductSearch& s) {
    auto found = sale_catalogue::matches_in_memory(c, s);
    EXPECT_TRUE(found.ok()) << found.error().message;
    if (!found.ok() || !found->has_value()) return std::nullopt;
    std::vector<Listed> listed;
    for (const auto& m : **found) listed.emplace_back(m.blob_name, m.name, m.id);
    std::sort(listed.begin(), listed.end());
    return listed;
  }

  std::optional<std::vector<Listed>> in_memory(const ProductSearch& s) {
    auto g = database().lock();
    return in_memory_on(g.conn(), s);
  }

  std::optional<std::size_t> in_memory_count(const ProductSearch& s) {
    const auto listed = in_memory(s);
    if (!listed) return std::nullopt;
    return listed->size();
  }

  std::vector<Listed> by_sql(const ProductSearch& s) {
    auto g = database().lock();
    return listed_by_sql(g.conn(), s);
  }

  std::size_t count_by_sql(const ProductSearch& s) { return by_sql(s).size(); }

  std::string file_name() {
    auto g = database().lock();
    return g.conn().file_name();
  }

  // Each edit changes what its search finds; the copy, current before it,
  // must find the same as SQL right after it, without reading the whole
  // catalogue again.
  void expect_followed(const std::vector<Edit>& edits, const std::function<void(const std::string&)>& run) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(edit.what);
      const auto before = in_memory(edit.search);
      ASSERT_TRUE(before.has_value());
      const auto reads = sale_catalogue::for_test_whole_reads();
      run(edit.sql);
      const auto found = by_sql(edit.search);
      EXPECT_NE(*before, found);
      EXPECT_EQ(in_memory(edit.search), found);
      EXPECT_EQ(sale_catalogue::for_test_whole_reads(), reads);
    }
  }

  void expect_counted_as_sql(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      const std::vector<ProductSearch> searches = {
          {.text = text},
          {.text = text, .category_id = 70},
          {.text = text, .brand_id = 80, .tax_id = 90},
          {.text = text, .type_product = "servicio"},
          {.text = text, .type_product = "Combo"},
          {.text = text, .exclude_service_combo = true},
          {.text = text, .exclude_raw_material = true},
          {.text = text, .category_id = 71, .exclude_service_combo = true, .exclude_raw_material = true},
      };
      for (const auto& s : searches) {
        SCOPED_TRACE(search_text(s));
        const auto listed = in_memory(s);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*listed, by_sql(s));
      }
    }
  }
};

TEST_F(LiveProductTextsTest, MatchesAsLikeAndTheFiltersWithTheNamesTheListingOrders) {
  expect_counted_as_sql({"lapiz", "LAPIZ", "Lápiz", "lápiz", "LÁPIZ", "ñandú", "Ñandú", "ÑANDÚ", "cuaderno", "tinta",
                         "lap", "a", "z", "ß", "strasse", "1.5", "12345", "100", "peluche", "aux", "blob", "nada",
                         " ", "-", "a b"});
  // Texts each of whose matches LIKE would have to decide another way.
  for (const std::string& text : {std::string(), std::string("a%"), std::string("_"), std::string("a\0b", 3),
                                 std::string("\xff"), std::string("\xEF\xBF\xBF"), std::string(50000, 'a')}) {
    SCOPED_TRACE(text.substr(0, 8));
    EXPECT_FALSE(in_memory({.text = text}).has_value());
  }
}

// The live products that pass the filters, counted on the copy once it is
// at hand, as SQL counts them; never by reading the whole catalogue for it.
TEST_F(LiveProductTextsTest, CountsTheLiveProductsOfTheFiltersOnceTheCopyIsAtHand) {
  const auto count = [this](const ProductSearch& s) {
    auto g = database().lock();
    auto counted = sale_catalogue::live_count_in_memory(g.conn(), s);
    EXPECT_TRUE(counted.ok()) << counted.error().message;
    return counted.ok() ? *counted : std::nullopt;
  };
  const auto by_sql_alone = [this](const ProductSearch& s) {
    auto g = database().lock();
    return static_cast<std::int32_t>(listed_by_sql(g.conn(), s, TextTest::Left).size());
  };
  const auto reads = sale_catalogue::for_test_whole_reads();
  EXPECT_EQ(count({}), std::nullopt);
  EXPECT_EQ(sale_catalogue::for_test_whole_reads(), reads);
  ASSERT_TRUE(in_memory({.text = "lapiz"}).has_value());
  const std::vector<ProductSearch> searches = {
      {},
      {.category_id = 70},
      {.brand_id = 80, .tax_id = 90},
      {.type_product = "servicio"},
      {.type_product = "Combo"},
      {.exclude_service_combo = true},
      {.exclude_raw_material = true},
      {.category_id = 71, .exclude_service_combo = true, .exclude_raw_material = true},
  };
  const auto expect_as_sql = [&] {
    for (const auto& s : searches) {
      SCOPED_TRACE(search_text(s));
      EXPECT_EQ(count(s), by_sql_alone(s));
    }
  };
  expect_as_sql();
  // A few changed products are read again, not the whole catalogue.
  const auto after_copy = sale_catalogue::for_test_whole_reads();
  exec("UPDATE products_local SET is_active = 0 WHERE remote_id = 1");
  exec("UPDATE products_local SET category_id = 70, type_product = 'servicio' WHERE remote_id = 9");
  expect_as_sql();
  EXPECT_EQ(sale_catalogue::for_test_whole_reads(), after_copy);
}

// A text of the catalogue that a byte comparison would read otherwise than
// LIKE: the copy declines every search until the text is gone.
TEST_F(LiveProductTextsTest, DeclinesWhileACatalogueTextIsNotComparable) {
  // A lead byte with two continuations, U+FFFF, an encoded surrogate.
  for (const char* name : {"CAST(X'C3A9A9' AS TEXT)", "'caf' || char(65535)", "CAST(X'EDA080' AS TEXT)"}) {
    SCOPED_TRACE(name);
    exec(fmt::format("INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (50, 1, {}, 'u')",
                     name));
    EXPECT_FALSE(in_memory({.text = "lapiz"}).has_value());
    // Not live: LIKE never tests it.
    exec("UPDATE products_local SET is_active = 0 WHERE remote_id = 50");
    ASSERT_TRUE(in_memory({.text = "lapiz"}).has_value());
    exec("DELETE FROM products_local WHERE remote_id = 50");
  }
  expect_counted_as_sql({"lapiz", "caf"});
}

// Writes on the connection, commits of another one, and a rollback of rows
// the copy would otherwise have kept.
TEST_F(LiveProductTextsTest, FollowsEveryChangeOfTheProducts) {
  const ProductSearch lapiz{.text = "lapiz"};
  ASSERT_EQ(in_memory(lapiz), by_sql(lapiz));
  const std::size_t at_start = count_by_sql(lapiz);

  exec("UPDATE products_local SET name = 'otro lapiz' WHERE remote_id = 9");
  exec("UPDATE products_local SET is_active = 1 WHERE remote_id = 6");
  exec("UPDATE products_local SET remote_id = 60 WHERE remote_id = 1");
  EXPECT_EQ(in_memory_count(lapiz), at_start + 2);
  exec("INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (9, 1, 'goma', 'r')");
  EXPECT_EQ(in_memory_count(lapiz), at_start + 1);
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));

  std::string file;
  {
    auto g = database().lock();
    file = g.conn().file_name();
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "UPDATE products_local SET name = 'lapiz azul' WHERE remote_id = 3", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(in_memory_count(lapiz), at_start + 2);
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));

  {
    auto g = database().lock();
    db::Conn& c = g.conn();
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE").ok());
    // Rows of other tables leave the copy as it is.
    ASSERT_TRUE(c.exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                       "VALUES (3, 1, 1, 5, 'u')")
                    .ok());
    const auto unchanged = in_memory_on(c, lapiz);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->size(), at_start + 2);
    ASSERT_TRUE(c.exec("UPDATE products_local SET name = 'lapiz' WHERE remote_id = 10").ok());
    EXPECT_FALSE(in_memory_on(c, lapiz).has_value());
    ASSERT_TRUE(c.exec("ROLLBACK").ok());
  }
  EXPECT_EQ(in_memory_count(lapiz), at_start + 2);
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));
}


// Every statement that changes what a search finds, one after another:
// each column the copy holds, liveness both ways, ids moved (onto another
// product's too), rows replaced, upserted, inserted and deleted, and the
// move of a provisional category.
const std::vector<Edit>& every_kind_of_edit() {
  static const std::vector<Edit> edits = {
      {"name", "UPDATE products_local SET name = 'Regla azul' WHERE remote_id = 1", {.text = "regla"}},
      {"code", "UPDATE products_local SET code = 'REG-2' WHERE remote_id = 2", {.text = "reg"}},
      {"auxiliary code", "UPDATE products_local SET codigo_aux = 'regla-3' WHERE remote_id = 3", {.text = "regla"}},
      {"description", "UPDATE products_local SET description = 'regla larga' WHERE remote_id = 9", {.text = "regla"}},
      {"category", "UPDATE products_local SET category_id = 72 WHERE remote_id = 1",
       {.text = "regla", .category_id = 72}},
      {"brand", "UPDATE products_local SET brand_id = 82 WHERE remote_id = 3", {.text = "regla", .brand_id = 82}},
      {"tax", "UPDATE products_local SET tax_id = 92 WHERE remote_id = 9", {.text = "regla", .tax_id = 92}},
      {"type", "UPDATE products_local SET type_product = 'servicio' WHERE remote_id = 1",
       {.text = "regla", .exclude_service_combo = true}},
      {"a new type", "UPDATE products_local SET type_product = 'mercaderia' WHERE remote_id = 9",
       {.text = "regla", .exclude_raw_material = true}},
      {"made inactive", "UPDATE products_local SET is_active = 0 WHERE remote_id = 3", {.text = "regla"}},
      {"made active", "UPDATE products_local SET is_active = 1 WHERE remote_id = 6", {.text = "inactivo"}},
      {"deleted", "UPDATE products_local SET deleted_at = '2026-01-01' WHERE remote_id = 9", {.text = "regla"}},
      {"restored", "UPDATE products_local SET deleted_at = NULL WHERE remote_id = 7", {.text = "borrado"}},
      {"another id", "UPDATE products_local SET remote_id = 60 WHERE remote_id = 1", {.text = "regla"}},
      {"a product not live moved onto a live one's id",
       "UPDATE OR REPLACE products_local SET remote_id = 2 WHERE remote_id = 3", {.text = "rojo"}},
      {"replaced", "INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, updated_at) VALUES "
                   "(11, 1, 'regla nueva', 'r')", {.text = "abc"}},
      {"replaced by a product not live", "INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, "
                                         "is_active, updated_at) VALUES (10, 1, 'STRASSE', 0, 'r')",
       {.text = "strasse"}},
      {"upserted", "INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES "
                   "(5, 1, 'cuaderno azul', 'u') ON CONFLICT (remote_id) DO UPDATE SET name = excluded.name",
       {.text = "azul"}},
      {"inserted", "INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (12, 1, 'goma', 'u')",
       {.text = "goma"}},
      {"deleted for good", "DELETE FROM products_local WHERE remote_id = 12", {.text = "goma"}},
      {"a provisional category moved", "UPDATE products_local SET category_id = 73 WHERE category_id = 72",
       {.text = "regla", .category_id = 73}},
  };
  return edits;
}

const std::vector<std::string> kSearchedAfterTheEdits = {"regla", "reg", "lapiz", "ñandú", "azul", "rojo", "a",
                                                         "inactivo", "borrado", "strasse", "goma", "tinta"};

TEST_F(LiveProductTextsTest, FollowsEachEditOfThisConnectionReadingOnlyTheChangedProducts) {
  expect_followed(every_kind_of_edit(), [this](const std::string& sql) { exec(sql); });
  expect_counted_as_sql(kSearchedAfterTheEdits);
}

// The LAN's side, the sync, another program: a commit the connection only
// learns of from the file.
TEST_F(LiveProductTextsTest, FollowsEachEditOfAnotherConnectionReadingOnlyTheChangedProducts) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_name().c_str(), &other), SQLITE_OK);
  expect_followed(every_kind_of_edit(), [other](const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  });
  sqlite3_close(other);
  expect_counted_as_sql(kSearchedAfterTheEdits);
}

// Prices, stock and the other columns the copy does not hold leave it as
// it stands, from this connection or another.
TEST_F(LiveProductTextsTest, WritesOfOtherColumnsAndTablesReadNothingAgain) {
  const ProductSearch lapiz{.text = "lapiz"};
  ASSERT_EQ(in_memory(lapiz), by_sql(lapiz));
  const auto reads = sale_catalogue::for_test_whole_reads();
  exec("UPDATE products_local SET unit_price = 3, updated_at = 'p' WHERE remote_id = 1");
  // The same values written again.
  exec("UPDATE products_local SET name = name, code = code, is_active = is_active WHERE remote_id = 2");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_name().c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other,
                         "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                         "VALUES (1, 1, 1, 5, 'u'); UPDATE products_local SET cost = 2 WHERE remote_id = 3",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));
  EXPECT_EQ(sale_catalogue::for_test_whole_reads(), reads);
}

// The log keeps only its newest changes; a copy that would miss one reads
// the whole catalogue again, as it does when too many changed.
TEST_F(LiveProductTextsTest, ReadsEverythingAgainWhenTheLogCannotTellEachChange) {
  const ProductSearch lapiz{.text = "lapiz"};
  // Inserted unlogged under the search index's hold, then logged twice each.
  exec("INSERT INTO products_search_held (held) VALUES (1);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2600) "
       "INSERT INTO products_local (remote_id, empresa_id, name, is_active, updated_at) "
       "SELECT 1000 + i, 1, 'viejo', 0, 'u' FROM n; DELETE FROM products_search_held;"
       "UPDATE products_local SET is_active = 1 WHERE remote_id > 1000;"
       "UPDATE products_local SET is_active = 0 WHERE remote_id > 1000");
  // Numbered without gaps, the newest few thousand.
  EXPECT_EQ(int_of("SELECT COUNT(*) = MAX(seq) - MIN(seq) + 1 AND COUNT(*) BETWEEN 4096 AND 5119 AND MIN(seq) > 1 "
                   "FROM product_text_changes"),
            1);
  struct Missed {
    const char* what;
    const char* dropped;  // of the log's rows since the copy
  };
  for (const auto& [what, dropped] : {Missed{"the oldest, as the log drops them", "MIN(seq)"},
                                      Missed{"one between", "MIN(seq) + 1"}}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(in_memory(lapiz), by_sql(lapiz));
    const std::string since = text_of("SELECT MAX(seq) FROM product_text_changes");
    exec("UPDATE products_local SET name = 'lapiz ' || remote_id WHERE remote_id IN (1001, 1002, 1003);"
         "UPDATE products_local SET is_active = 1 WHERE remote_id IN (1001, 1002, 1003)");
    exec(fmt::format("DELETE FROM product_text_changes WHERE seq = (SELECT {} FROM product_text_changes WHERE seq > {})",
                     dropped, since));
    EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));
    exec("UPDATE products_local SET is_active = 0 WHERE remote_id IN (1001, 1002, 1003)");
  }
  ASSERT_EQ(in_memory(lapiz), by_sql(lapiz));
  exec("UPDATE products_local SET name = 'lapiz', is_active = 1 WHERE remote_id BETWEEN 1001 AND 1300");
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));
}

// A bulk write (a pulled page, an import) holds the search index and logs
// its products as one change of unknown products.
TEST_F(LiveProductTextsTest, FollowsABulkWriteThatHeldTheSearchIndex) {
  const ProductSearch lapiz{.text = "lapiz"};
  ASSERT_EQ(in_memory(lapiz), by_sql(lapiz));
  {
    auto g = database().lock();
    db::Conn& c = g.conn();
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(db::hold_product_search_index(c).ok());
    ASSERT_TRUE(c.exec("INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, updated_at) VALUES "
                       "(1, 1, 'goma', 'p'), (30, 1, 'lapiz nuevo', 'p');"
                       "UPDATE products_local SET is_active = 0 WHERE remote_id = 2;"
                       "DELETE FROM products_local WHERE remote_id = 3")
                    .ok());
    ASSERT_TRUE(db::index_held_products(c, 30, 30).ok());
    ASSERT_TRUE(c.exec("COMMIT").ok());
  }
  EXPECT_EQ(in_memory(lapiz), by_sql(lapiz));
  expect_counted_as_sql({"lapiz", "goma", "ñandú", "a"});
}

// What the log cannot see once the schema lets a product change unlogged:
// OR REPLACE removing a product of another id by a second unique key, and a
// trigger of the log dropped. Each schema is undone before the next.
TEST_F(LiveProductTextsTest, StopsFollowingTheLogWhenTheSchemaHidesChanges) {
  struct Unlogged {
    const char* schema;
    const char* edit;
    ProductSearch search;
    const char* undo;
  };
  for (const auto& [schema, edit, search, undo] : {
           Unlogged{"CREATE UNIQUE INDEX test_product_code ON products_local (code)",
                    "INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, code, updated_at) VALUES "
                    "(20, 1, 'nuevo', 'LAP-1', 'u')",
                    {.text = "azul"}, "DROP INDEX test_product_code"},
           Unlogged{"DROP TRIGGER product_text_changes_changed",
                    "UPDATE products_local SET name = 'otro' WHERE remote_id = 2", {.text = "rojo"}, "SELECT 1"},
       }) {
    SCOPED_TRACE(schema);
    exec(schema);
    const auto before = in_memory(search);
    exec(edit);
    ASSERT_NE(before, by_sql(search));
    EXPECT_EQ(in_memory(search), by_sql(search));
    exec(undo);
  }
}

}  // namespace
}  // namespace mq::testing
