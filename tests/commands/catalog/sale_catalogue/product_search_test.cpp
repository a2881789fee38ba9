// The product search, its count and the code match on a generated catalogue,
// against the statements that tested every product (kept here only, as the
// reference): the same products, in the same order, the same counts, before
// and after the catalogue is rewritten in every way a write can take.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/catalog/sale_catalogue/live_product_texts.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/json/decode_text.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

// Store id shared by three places that must agree: the generated stock rows, ?1 in the reference
// join, and the warehouseId sent to the commands.
constexpr std::int64_t kSearchStore = 51;

// One search request. The tests fill it with designated initializers, which C++ requires in
// declaration order, so moving a field breaks the call sites. Fields left out keep the defaults
// below: first page, fifty per page, no filter.
struct SearchArgs {
  std::string text{};
  int page = 1;
  int per_page = 50;
  std::optional<std::int64_t> category_id{};
  std::optional<std::int64_t> brand_id{};
  std::optional<std::int64_t> tax_id{};
  std::optional<std::string> type_product{};
  bool exclude_service_combo = false;
  bool exclude_raw_material = false;
};

// Text for SCOPED_TRACE, so a mismatch names the search that caused it. An absent filter prints as
// 0, or as "-" for the type.
std::string search_args_text(const SearchArgs& a) {
  return fmt::format("search='{}' page={} perPage={} category={} brand={} tax={} type={} services={} raw={}", a.text,
                     a.page, a.per_page, a.category_id.value_or(0), a.brand_id.value_or(0), a.tax_id.value_or(0),
                     a.type_product.value_or("-"), a.exclude_service_combo, a.exclude_raw_material);
}

// total counts the matches before paging, while ids holds the requested page alone, in answer
// order.
struct ReferencePage {
  std::int64_t total = 0;
  std::vector<std::int64_t> ids;
};

// A LEFT JOIN, so a product without a stock row in the store stays in the result and its stock
// reads as 0 through COALESCE.
constexpr const char* kReferenceStockJoin =
    "LEFT JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.warehouse_id = ?1 ";

// The count and the page as every product was once tested for them. The
// page is read as it was before the listing indexes existed, by a scan of
// the table in id order, which ordered equal names by id.
ReferencePage reference_page(db::Conn& c, const SearchArgs& a) {
  // The trimmed text goes into the pattern unescaped, so % and _ typed by the user keep their LIKE
  // meaning. " p12 " becomes "%p12%", "100%" becomes "%100%%", and a blank search becomes "%".
  const std::string_view trimmed = text::trim_unicode_space(a.text);
  const std::string pattern = trimmed.empty() ? std::string("%") : fmt::format("%{}%", trimmed);
  // Values are collected in the order category, brand, tax, type. where_from hands out its
  // parameter numbers in that same order, so a filter added here has to be added at the same place
  // there.
  std::vector<db::SqlValue> filters;
  if (a.category_id) filters.emplace_back(*a.category_id);
  if (a.brand_id) filters.emplace_back(*a.brand_id);
  if (a.tax_id) filters.emplace_back(*a.tax_id);
  if (a.type_product) filters.emplace_back(*a.type_product);
  // Builds the condition with filter numbers starting at first, because the two statements bind
  // different values ahead of the filters. With brand and tax set, the count (first = 3) uses ?3
  // and ?4, the page (first = 4) uses ?4 and ?5.
  const auto where_from = [&](int first) {
    // LIKE on a NULL column gives NULL, not true, so a product whose four texts are all NULL is
    // left out even when the pattern is "%".
    std::string where =
        "WHERE p.is_active = 1 AND p.deleted_at IS NULL AND (p.name LIKE ?2 OR p.code LIKE ?2 OR "
        "p.codigo_aux LIKE ?2 OR p.description LIKE ?2)";
    // The number advances only for filters that are present, which leaves no gaps between the
    // bound values.
    int next = first;
    if (a.category_id) where += fmt::format(" AND p.category_id = ?{}", next++);
    if (a.brand_id) where += fmt::format(" AND p.brand_id = ?{}", next++);
    if (a.tax_id) where += fmt::format(" AND p.tax_id = ?{}", next++);
    if (a.type_product) where += fmt::format(" AND p.type_product = ?{}", next++);
    // The IS NULL test is needed: NULL NOT IN (...) is NULL, which would drop the products without
    // a type.
    if (a.exclude_service_combo) {
      where += " AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio','service','combo',"
               "'ComboProducto','productBilling','parte','part'))";
    }
    if (a.exclude_raw_material) {
      where += " AND (p.type_product IS NULL OR p.type_product NOT IN ('1','materia prima','materiaprima','raw "
               "material'))";
    }
    return where;
  };
  ReferencePage out;
  // Positions matter: ?1 is the store, ?2 the pattern, and the filters follow from ?3 for the
  // count.
  std::vector<db::SqlValue> values{kSearchStore, pattern};
  values.insert(values.end(), filters.begin(), filters.end());
  auto count = db::read_count32(
      c, fmt::format("SELECT COUNT(*) FROM products_local p {}{}", kReferenceStockJoin, where_from(3)), values);
  EXPECT_TRUE(count.ok()) << count.error().message;
  // A failed count becomes -1, which no real total can equal, so the later comparison fails as
  // well.
  out.total = count.ok() ? *count : -1;

  // The store, the pattern and the upper-case code take ?1 to ?3 and the filters start at ?4. With
  // two filters they end at ?5, so LIMIT is ?6 and OFFSET ?7.
  const int limit_index = 4 + static_cast<int>(filters.size());
  // Products whose trimmed upper-case code equals the search come first, then those whose
  // codigo_aux does, then the rest by name. For a blank search ?3 is empty, so products with a
  // NULL or empty code take the first rank. Column 0, the id, is the one value read back; the
  // others keep the statement in the form of the full listing.
  const std::string sql = fmt::format(
      "SELECT p.remote_id AS id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, "
      "p.type_product, p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, p.unit_price, "
      "p.net_price, p.total_price, p.vender_sin_ajuste, p.image_url, COALESCE(pw.qte, 0) AS stock_qte, p.updated_at, "
      "p.active_ingredient, p.health_record, COALESCE(p.sinLote, 0) AS sin_lote, u.name AS unit_name, "
      "su.name AS sale_unit_name, p.pricing_mode, COALESCE(p.prices_complete, 0) AS prices_complete "
      "FROM products_local p NOT INDEXED LEFT JOIN units_local u ON u.remote_id = p.unit_id "
      "LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id {}{} ORDER BY CASE WHEN "
      "UPPER(TRIM(COALESCE(p.code, ''))) = ?3 THEN 0 ELSE 1 END, "
      "CASE WHEN UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?3 THEN 0 ELSE 1 END, p.name LIMIT ?{} OFFSET ?{}",
      kReferenceStockJoin, where_from(4), limit_index, limit_index + 1);
  // Inserted at index 2 to become ?3, which moves the filters to ?4 onwards. This has to come
  // after the count has run, since the count expects its filters from ?3.
  values.insert(values.begin() + 2, text::unicode_upper(trimmed));
  values.emplace_back(static_cast<std::int64_t>(a.per_page));
  // Page 3 with 4 per page skips 8 rows. The cast comes before the multiplication so that the
  // product is computed in 64 bits.
  values.emplace_back(static_cast<std::int64_t>(a.page - 1) * a.per_page);
  auto stmt = db::prepare_bound(c, sql, values);
  EXPECT_TRUE(stmt.ok()) << stmt.error().message;
  if (!stmt.ok()) return out;
  // Ends when a step yields no row. A failed step also ends the loop, after recording the failure,
  // and keeps the ids read so far.
  while (true) {
    auto row = stmt->step();
    EXPECT_TRUE(row.ok()) << row.error().message;
    if (!row.ok() || !*row) break;
    out.ids.push_back(stmt->int64(0));
  }
  return out;
}

// The two counts do not overlap: a product whose code or codigo_aux equals the key is counted as
// exact and left out of prefix.
struct ReferenceCodeMatch {
  std::int64_t exact = 0;
  std::int64_t prefix = 0;
};

// Counts by comparing the trimmed upper-case form of both code columns with the key. For "77", a
// product with code "770" is a prefix match; one with code "770" and codigo_aux "77" is an exact
// match, because the second statement excludes products where either column is equal.
ReferenceCodeMatch reference_code_match(db::Conn& c, const std::string& code) {
  const std::string key = text::unicode_upper(text::trim_unicode_space(code));
  // Live products outside the service and combo types, the same list that exclude_service_combo
  // uses in reference_page. NULL types need their own test here too.
  const char* sellable =
      "p.deleted_at IS NULL AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio',"
      "'service','combo','ComboProducto','productBilling','parte','part')) AND p.is_active = 1";
  // Runs a one-value COUNT with the key as ?1. The -1 for a failed prepare is spelled as
  // std::int64_t so that both return statements deduce the same type.
  const auto count = [&](const std::string& sql) {
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt.ok());
    if (!stmt.ok()) return std::int64_t{-1};
    stmt->bind(1, key);
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    return stmt->int64(0);
  };
  return {count(fmt::format("SELECT COUNT(*) FROM products_local p WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR "
                            "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND {}",
                            sellable)),
          count(fmt::format(
              "SELECT COUNT(*) FROM products_local p WHERE (substr(UPPER(TRIM(COALESCE(p.code, ''))), 1, "
              "length(?1)) = ?1 OR substr(UPPER(TRIM(COALESCE(p.codigo_aux, ''))), 1, length(?1)) = ?1) AND NOT "
              "(UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND {}",
              sellable))};
}

// SQL literal of a generated value: text, NULL, a BLOB or a number.
struct CatalogueValue {
  // Null is the default, so an empty CatalogueValue is SQL NULL and its text is ignored.
  enum Kind { Null, Text, Blob, Number } kind = Null;
  std::string text;
};
CatalogueValue null_value() { return {}; }
CatalogueValue text_value(std::string t) { return {CatalogueValue::Text, std::move(t)}; }
// Quotes are doubled, so it's becomes 'it''s'. Going byte by byte is fine for UTF-8, where no byte
// of a multi-byte character equals an ASCII quote. A Number is written bare, so its text has to be
// a valid SQL number.
std::string sql_literal_of(const CatalogueValue& v) {
  std::string quoted = "'";
  for (char ch : v.text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  quoted += "'";
  switch (v.kind) {
    case CatalogueValue::Null: return "NULL";
    case CatalogueValue::Text: return quoted;
    // The cast gives the value BLOB storage, and SQLite's column affinity does not turn a BLOB
    // back into text. That is how the unreadable rows are made.
    case CatalogueValue::Blob: return "CAST(" + quoted + " AS BLOB)";
    case CatalogueValue::Number: return v.text;
  }
  return "NULL";
}

// The total and the products' ids of a page, read from its text by the
// text road, which skips the other fields without building them: a whole
// catalogue's answer is large, and its tree would cost more than the search
// that made it.
struct PageProductId {
  std::int64_t id = 0;
};
// The unnamed pointer is a tag: it selects the overload for the type, and its value is not read.
constexpr auto json_record(const PageProductId*) { return json::record_of<PageProductId>("PageProductId"); }
struct PageIds {
  std::vector<PageProductId> products;
  std::int64_t total = 0;
};
constexpr auto json_record(const PageIds*) { return json::record_of<PageIds>("PageIds"); }

// Names chosen to separate ways of matching: pairs differing in case or accent, letters whose case
// change alters their length (ß), full-width letters, leading spaces, quotes, and the LIKE
// wildcards as plain characters. The search "pa%el", for instance, finds "papel" as well as
// "pa%el".
const char* const kCatalogueNames[] = {
    "Lápiz",      "LÁPIZ",         "lapiz",    "Lapiz azul",   "lapiz AZUL", "Cuaderno",   "cuaderno rojo",
    "Árbol",      "árbol",         "ARBOL",    "Mañana",       "MAÑANA",     "Pañal",      "Café",
    "CAFÉ",       "café molido",   "Coca cola", "coca-cola",   "it's",       "\"Oferta\"", "100% algodón",
    "a_b",        "straße",        "STRASSE",  "İstanbul",     "ＡＢＣ",     "abc",        "ABCD",
    "papel",      "PAPEL",         "pa%el",    "x y z",        "Tijera",     "Ñandú",      "ñandú",
    "Ñu",         "  espacios  ",  "P12 caja", "77 unidades",  "Tinta",      "Caja \"grande\"",
};

// Fixture that generates a catalogue, rewrites it, and compares the commands' answers with the
// reference functions above. Expected values are computed from the rows actually stored, so no
// assertion here depends on which values the generator happened to draw.
class ProductSearchTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // before the shop is used.
    if (HasFatalFailure()) return;
    // Units 61 and 62 are the unit_id and sale_unit_id written into the generated products, so the
    // unit joins find a name.
    exec("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) VALUES "
         "(61, 1, 'Unidad', '*', 1, 'u'), (62, 1, 'Caja', '*', 12, 'u')");
  }

  // Gives 0 to below - 1. Passing 0 would divide by zero.
  std::uint32_t next(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }
  // Accepts a named array or a braced list. For a braced list the reference points into a
  // temporary array, so the result must be used or copied within the same expression.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[next(N)];
  }

  // Nine draws in twenty give an awkward code: NULL, blank, padded, lower case, accented, numeric
  // or shared by many products. The other eleven give "P" and the id, which for a negative id
  // reads like "P-7".
  CatalogueValue random_code(std::int64_t id) {
    switch (next(20)) {
      case 0: return null_value();
      case 1: return text_value("");
      case 2: return text_value("  ");
      // Padded and in lower case, to exercise TRIM and UPPER. Id 4512 gets " p12 ", which must
      // count as an exact match for P12.
      case 3: return text_value(fmt::format(" p{} ", id % 100));
      case 4: return text_value(pick({"77", "770", "7701", "77 ", "7"}));
      case 5: return text_value(pick({"lapiz", "LAPIZ", " Lápiz", "lápiz"}));
      case 6: return text_value(pick({"ñu-1", "ÑU-1", "ñu", "ABC", "abc "}));
      case 7: return text_value(pick({"P1", "P12", "P123", "p12"}));
      case 8: return {CatalogueValue::Number, pick({"12345", "1234", "77"})};
      default: return text_value(fmt::format("P{}", id));
    }
  }
  // Nine draws in twelve leave it NULL. The rest overlap with words used in names and codes, so
  // one search can match through several columns.
  CatalogueValue random_aux() {
    switch (next(12)) {
      case 0: return text_value("");
      case 1: return text_value(fmt::format("A{}", next(300)));
      case 2: return text_value(pick({"lapiz", "Lapiz", "ABC", "77", "a12", "ñu", " P12"}));
      default: return null_value();
    }
  }
  CatalogueValue random_description() {
    switch (next(8)) {
      case 0: return text_value(pick(kCatalogueNames));
      case 1: return text_value("tinta negra, 100% nueva");
      // Makes the whole product unreadable to the listing even though its name is text.
      // note_unreadable_rows picks such rows up.
      case 2: return {CatalogueValue::Blob, "lapiz de blob"};
      default: return null_value();
    }
  }
  // One draw in three keeps the bare name and the others add 0 to 39, so a large catalogue has
  // many equal names.
  std::string random_name() {
    std::string name = pick(kCatalogueNames);
    if (next(3) != 0) name += fmt::format(" {}", next(40));
    return name;
  }

  // The statements that store a generated product and its stock.
  std::string product_rows(std::int64_t id, const CatalogueValue& name) {
    // C++ remainders keep the sign of the dividend, so the value is shifted to stay within 0 to
    // 999. Id -7 gives 993, which is divisible by 3 and so gets a stock row with 993 % 17 = 7
    // units.
    const std::int64_t id_mod = (id % 1000 + 1000) % 1000;
    std::string sql = fmt::format(
        "INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, description, type_product, "
        "category_id, brand_id, tax_id, unit_id, sale_unit_id, is_active, deleted_at, updated_at) VALUES "
        "({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 61, 62, {}, {}, 'u')",
        id, next(10) == 0 ? 2 : 1, sql_literal_of(name), sql_literal_of(random_code(id)), sql_literal_of(random_aux()),
        sql_literal_of(random_description()),
        sql_literal_of(pick({null_value(), text_value("1"), text_value("7"), text_value("servicio"),
                      text_value("Servicio"), text_value("materia prima"), text_value("combo"),
                      text_value("part"), text_value("11"), null_value(), null_value()})),
        pick({"NULL", "70", "71"}), pick({"NULL", "80"}), pick({"NULL", "90", "91"}), next(10) == 0 ? 0 : 1,
        next(20) == 0 ? "'2025-02-01'" : "NULL");
    // Products with other remainders get no stock row, which leaves both outcomes of the stock
    // join in the catalogue.
    if (id_mod % 3 == 0) {
      sql += fmt::format(";INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, "
                         "updated_at) VALUES ({}, {}, 1, {}, 'u')",
                         id, kSearchStore, id_mod % 17);
    }
    // The closing semicolon lets generate_catalogue append the statements of many products to one
    // script.
    return sql + ";";
  }
  void add_product(std::int64_t id, const CatalogueValue& name) { exec(product_rows(id, name)); }

  // Ids spread over both signs, inserted out of their order, many names
  // shared so that ties are ranked by id.
  void generate_catalogue(int products) {
    // One commit for the whole catalogue: its rows are the point, not a
    // commit each.
    std::string sql = "BEGIN;";
    // The set rejects repeated ids and also supplies the sorted list kept in m_ids.
    std::set<std::int64_t> used;
    // Ids fall between -5000 and 54999 without 0, which gives 59999 possible values. Asking for
    // more products than that would loop forever.
    while (static_cast<int>(used.size()) < products) {
      const std::int64_t id = static_cast<std::int64_t>(next(60000)) - 5000;
      if (id == 0 || !used.insert(id).second) continue;
      sql += product_rows(id, text_value(random_name()));
    }
    exec(sql + "COMMIT;");
    // m_ids is in ascending order, although the rows were inserted in the order drawn.
    m_ids.assign(used.begin(), used.end());
  }

  // Every kind of write a product takes: each must leave the index right.
  void rewrite_catalogue() {
    // The writes apply by position and can pile up on one id, so their order matters. Position 0
    // takes them all: the row is edited, then moved to id + 200000, the DELETE finds nothing,
    // INSERT OR REPLACE creates a new row under the old id, and the upsert then updates that row.
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
      const std::int64_t id = m_ids[i];
      if (i % 7 == 0) exec(fmt::format("UPDATE products_local SET name = {} WHERE remote_id = {}",
                                       sql_literal_of(text_value(random_name())), id));
      if (i % 11 == 0) exec(fmt::format("UPDATE products_local SET code = {}, description = {} WHERE remote_id = {}",
                                        sql_literal_of(random_code(id)), sql_literal_of(random_description()), id));
      // Changes no searched text, yet it can bring an inactive product back among the live ones.
      if (i % 19 == 0) exec(fmt::format("UPDATE products_local SET updated_at = 'v', is_active = 1 WHERE remote_id = {}",
                                        id));
      // The shift of 200000 goes past the largest generated id, 54999, so the new id cannot
      // collide with a generated one.
      if (i % 13 == 0) exec(fmt::format("UPDATE products_local SET remote_id = {} WHERE remote_id = {}", id + 200000, id));
      if (i % 17 == 0) exec(fmt::format("DELETE FROM products_local WHERE remote_id = {}", id));
      if (i % 23 == 0) {
        // At position 23 the row still exists, so SQLite removes it and inserts a new one, and the
        // columns not listed go back to their defaults.
        exec(fmt::format("INSERT OR REPLACE INTO products_local (remote_id, empresa_id, name, code, updated_at) "
                         "VALUES ({}, 1, {}, {}, 'r')",
                         id, sql_literal_of(text_value(random_name())), sql_literal_of(random_code(id))));
      }
      if (i % 29 == 0) {
        // Usually the conflict branch runs and updates two columns. At position 377, a multiple of
        // 13 and 29, the row has already been moved away, so the same statement inserts.
        exec(fmt::format("INSERT INTO products_local (remote_id, empresa_id, name, codigo_aux, updated_at) VALUES "
                         "({}, 1, {}, {}, 'r') ON CONFLICT (remote_id) DO UPDATE SET name = excluded.name, "
                         "codigo_aux = excluded.codigo_aux",
                         id, sql_literal_of(text_value(random_name())), sql_literal_of(random_aux())));
      }
    }
    // Names stored as BLOBs, which LIKE never matches: a blank search no
    // longer matches every live product.
    add_product(-7001, {CatalogueValue::Blob, "Lapiz en blob"});
    add_product(-7002, {CatalogueValue::Blob, "Cuaderno en blob"});
    add_product(-7003, {CatalogueValue::Blob, "Sin textos"});
    // Clears the randomly drawn columns so that the outcome is fixed. After the two updates below,
    // -7001 is matched by its code, -7002 by its code and description, and -7003 by nothing, so
    // even a blank search must not count it.
    exec("UPDATE products_local SET is_active = 1, deleted_at = NULL, code = 'P-7001', codigo_aux = NULL, "
         "description = NULL, type_product = NULL WHERE remote_id IN (-7001, -7002, -7003)");
    exec("UPDATE products_local SET description = 'lapiz' WHERE remote_id = -7002");
    exec("UPDATE products_local SET code = NULL WHERE remote_id = -7003");
  }

  // Takes a snapshot of the ids whose name or description is a BLOB. It must run after the last
  // write that touches those columns and before expect_same_as_reference, which drops these ids
  // from the expected page.
  void note_unreadable_rows() {
    m_unreadable.clear();
    auto g = database().lock();
    auto stmt = g.conn().prepare(
        "SELECT remote_id FROM products_local WHERE typeof(name) = 'blob' OR typeof(description) = 'blob'");
    ASSERT_TRUE(stmt.ok());
    while (*stmt->step()) m_unreadable.insert(stmt->int64(0));
  }

  // The answer's text, as the page receives it.
  std::string answer_text(const SearchArgs& a) {
    // The four optional filters are sent as null unless set, so the command receives the same set
    // of keys for each search.
    json::Json args = {{"warehouseId", kSearchStore}, {"page", a.page},   {"perPage", a.per_page},
                       {"search", a.text},            {"categoryId", nullptr}, {"brandId", nullptr},
                       {"taxId", nullptr},            {"typeProduct", nullptr}};
    if (a.category_id) args["categoryId"] = *a.category_id;
    if (a.brand_id) args["brandId"] = *a.brand_id;
    if (a.tax_id) args["taxId"] = *a.tax_id;
    if (a.type_product) args["typeProduct"] = *a.type_product;
    args["excludeServiceCombo"] = a.exclude_service_combo;
    args["excludeRawMaterial"] = a.exclude_raw_material;
    const auto got = call("fetch_products", args);
    EXPECT_TRUE(got.ok) << got.json;
    return got.json;
  }

  // Checks the total and the ids in order. The expected total still includes unreadable rows, so a
  // page of 4 with one such row expects 3 ids and an unchanged total.
  void expect_same_as_reference(const SearchArgs& a) {
    SCOPED_TRACE(search_args_text(a));
    ReferencePage want;
    {
      // The guard lives in its own block, so the connection is released before the command runs.
      auto g = database().lock();
      want = reference_page(g.conn(), a);
    }
    // A row the reader cannot read (a text column holding a BLOB) is counted
    // but not answered.
    std::erase_if(want.ids, [&](std::int64_t id) { return m_unreadable.count(id) != 0; });
    const auto got = json::decode_text<PageIds>(answer_text(a));
    // ASSERT returns from this helper alone; the caller goes on with its next search.
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::vector<std::int64_t> ids;
    for (const auto& p : got->products) ids.push_back(p.id);
    EXPECT_EQ(got->total, want.total);
    EXPECT_EQ(ids, want.ids);
  }

  // Runs two shapes for each text, and with every_page_shape also two small pages and one filtered
  // search. The snapshot of unreadable rows is refreshed here, so callers may write to the
  // catalogue between calls.
  void expect_searches_match_reference(bool every_page_shape) {
    note_unreadable_rows();
    const char* const searches[] = {
        "",       " ",         "a",        "A",         "ñ",           "Ñ",         "é",          "_",
        "%",      "ab",        "aé",       "7",         "77",          "770",       "7701",       "p1",
        "P12",    " p12 ",     "lap",      "LAPIZ",     "lápiz",       "Lápiz",     "lapiz azul", "azul lapiz",
        "cuaderno", "ÁRBOL",   "árbol",    "arbol",     "mañana",      "MAÑ",       "café",       "coca cola",
        "coca-cola", "it's",   "\"oferta\"", "100%",    "100% alg",    "a_b",       "pa%el",      "pa_el",
        "ab_cd",  "abc_d",     "x%yz",     "%%%",       "__",          "___",       "straße",     "STRASSE",
        "ß",      "İst",       "ＢＣ",     "ＡＢＣ",    "abc",         "ABC",       "a12",        "ñu",
        "ÑU-1",   "tinta",     "blob",     "12345",     "espacios  ",  "zzzz",      "caja \"gr",
        // Two characters, found through the pieces that begin with them: at a
        // text's end too, in either case, quotes, digits, none at all.
        "iz",     "IZ",        "Iz",       "ul",        "bc",          "e\"",      "\"o",       "ja",
        "P1",     "12",        "ca",       "zq",        "s%",          "_a",        "z",          "\"",
    };
    int row = 0;
    for (const char* text : searches) {
      const std::string search = text;
      expect_same_as_reference({.text = search});
      // A page size larger than the catalogue puts the whole result on one page, so the order of
      // all its matches is compared.
      expect_same_as_reference({.text = search, .per_page = 100000, .exclude_service_combo = true,
                                .exclude_raw_material = true});
      if (!every_page_shape) continue;
      for (int page : {1, 3}) expect_same_as_reference({.text = search, .page = page, .per_page = 4});
      // Filters rotate over the texts instead of multiplying them: "" gets the category, " " brand
      // and tax, "a" the type, "A" a second page without services, then the cycle starts again.
      switch (row++ % 4) {
        case 0: expect_same_as_reference({.text = search, .category_id = 70}); break;
        case 1: expect_same_as_reference({.text = search, .brand_id = 80, .tax_id = 90}); break;
        case 2: expect_same_as_reference({.text = search, .type_product = "Servicio"}); break;
        default: expect_same_as_reference({.text = search, .page = 2, .per_page = 3, .exclude_service_combo = true});
      }
    }
  }

  // Compares both counts for codes that are exact, prefixes, padded, accented or absent from the
  // catalogue.
  void expect_code_matches_match_reference() {
    const char* const codes[] = {"77",  "770", "7701", "7",     "77 ",   "p1",     "P12",   " p12 ", "ñu",
                                 "ÑU",  "ñ",   "Ñ",    "a12",   "A",     "lapiz",  "LÁPIZ", "12345", "1234",
                                 "abc", "zz",  "P-7",  "ÑU-1"};
    std::vector<std::string> all(std::begin(codes), std::end(codes));
    // Four bytes: 7, 7, NUL, 1. The literal is split because "\01" would be read as one octal
    // escape, and the explicit length keeps what follows the NUL.
    all.push_back(std::string("77\0" "1", 4));
    for (const auto& code : all) {
      SCOPED_TRACE("code '" + code + "'");
      ReferenceCodeMatch want;
      {
        auto g = database().lock();
        want = reference_code_match(g.conn(), code);
      }
      const json::Json got = ok("resolve_product_code_match", {{"warehouseId", kSearchStore}, {"code", code}});
      EXPECT_EQ(got["exact_count"].get<std::int64_t>(), want.exact);
      EXPECT_EQ(got["prefix_count"].get<std::int64_t>(), want.prefix);
    }
  }

  // A fixed seed, and googletest builds a new fixture for each test, so each test starts from the
  // same sequence.
  std::minstd_rand m_random{20250301};
  // Ids as first generated. rewrite_catalogue does not update the list, so afterwards it still
  // names deleted and moved products.
  std::vector<std::int64_t> m_ids;
  std::set<std::int64_t> m_unreadable;
};

// The full set of shapes runs on the fresh catalogue. After the rewrites two shapes per text are
// run again, along with the code matches.
TEST_F(ProductSearchTest, SearchesCountsAndCodeMatchesAnswerAsEveryProductTested) {
  generate_catalogue(1500);
  {
    SCOPED_TRACE("as inserted");
    expect_searches_match_reference(true);
    expect_code_matches_match_reference();
  }
  rewrite_catalogue();
  {
    SCOPED_TRACE("after the rewrites");
    expect_searches_match_reference(false);
    expect_code_matches_match_reference();
  }
}

// A catalogue where a few words are in most products: those searches count
// and page through the searched columns' index instead of the candidates.
// The same totals and pages as every product tested, at the first, a middle
// and past the last page, with the exact code matches first and the filters.
TEST_F(ProductSearchTest, BroadSearchesAnswerAsEveryProductTested) {
  // Fixed rows rather than random ones. For i = 9 the row has id -9, name 'Cuaderno rayado 9',
  // code 'C9' and a description with "dura"; i = 30 gives 'Lápiz 2' with codigo_aux NULL.
  // "Cuaderno" is in 360 of the 400 names, and the types that both exclusions remove cover i % 6
  // of 0, 1 and 3, which is half.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
       "INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, description, type_product, "
       "category_id, tax_id, unit_id, sale_unit_id, is_active, deleted_at, updated_at) "
       "SELECT CASE WHEN i % 2 = 0 THEN i ELSE -i END, 1, "
       "CASE WHEN i % 10 = 0 THEN 'Lápiz ' || (i % 7) WHEN i % 3 = 0 THEN 'Cuaderno rayado ' || (i % 13) "
       "ELSE 'Cuaderno cuadros ' || (i % 11) END, 'C' || i, CASE WHEN i % 4 = 0 THEN 'RAY' || i END, "
       "CASE WHEN i % 9 = 0 THEN 'cuaderno de tapa dura' END, "
       "CASE i % 6 WHEN 0 THEN 'servicio' WHEN 1 THEN '1' WHEN 3 THEN 'combo' WHEN 4 THEN 'Servicio' END, "
       "CASE WHEN i % 5 = 0 THEN 70 ELSE 71 END, 90, 61, 62, CASE WHEN i % 17 = 0 THEN 0 ELSE 1 END, "
       "CASE WHEN i % 19 = 0 THEN '2025-02-01' END, 'u' FROM n");
  // With the generated 'C1', these give three codes whose trimmed upper-case form is C1. The one
  // with the BLOB name is counted but not listed.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, code, updated_at) VALUES "
       "(-900, 1, CAST('Cuaderno en blob' AS BLOB), 'c1', 'u'), (901, 1, 'Cuaderno rayado 1', ' c1 ', 'u')");
  // Once is enough for both rounds, since the update between them changes types and no text.
  note_unreadable_rows();
  struct Word {
    const char* kind;
    const char* text;
  };
  // The kind goes into the trace. "cua%ado", for example, matches 'Cuaderno rayado' but not
  // 'Cuaderno cuadros', because the wildcard stays active.
  const Word words[] = {
      {"common word", "cuaderno"},      {"common, upper case", "CUADERNO"},
      {"several words", "cuaderno rayado"}, {"several words, rarer", "rayado 1"},
      {"rare, accented", "lápiz"},      {"accented upper case, none by LIKE", "LÁPIZ"},
      {"two letters", "ra"},            {"two letters of the codes, an exact code", "c1"},
      {"a code and its longer codes", "C12"}, {"auxiliary codes and names", "ray"},
      {"one letter", "a"},              {"only a wildcard", "%"},
      {"wildcard inside", "cua%ado"},   {"description only", "dura"},
      {"nothing", "zzz"},
  };
  const auto expect_every_word_as_reference = [&] {
    for (const auto& word : words) {
      SCOPED_TRACE(word.kind);
      const std::string text = word.text;
      // Offsets 0, 14 and 273; the last lies beyond the matches of the rarer words.
      for (int page : {1, 3, 40}) expect_same_as_reference({.text = text, .page = page, .per_page = 7});
      expect_same_as_reference({.text = text, .per_page = 100000, .exclude_service_combo = true,
                                .exclude_raw_material = true});
      expect_same_as_reference({.text = text, .page = 2, .per_page = 5, .category_id = 70});
      expect_same_as_reference({.text = text, .type_product = "Servicio"});
    }
  };
  {
    SCOPED_TRACE("half the products of excluded types");
    expect_every_word_as_reference();
  }
  // Excluded types as rare as in a shop: their matches are counted apart.
  exec("UPDATE products_local SET type_product = NULL WHERE type_product IN ('servicio', 'combo', '1') "
       "AND remote_id % 10 <> 0");
  {
    SCOPED_TRACE("a twentieth of the products of excluded types");
    // The update kept excluded types on ids divisible by ten. There 'servicio' remains on
    // multiples of 30, while 'combo' and '1' sat on odd ids and are gone.
    expect_every_word_as_reference();
  }
}

// The copy of the live products' texts answers the very pages the SQL road
// does, every field of them, in the same order and with the same count:
// broad and narrow words, accents, codes, two letters, every page shape and
// filter, and right after another connection changed the products.
TEST_F(ProductSearchTest, TheCopyAnswersThePagesOfTheSqlRoad) {
  generate_catalogue(1500);
  // On the read connection the searches took.
  const auto copy_stands = [&] {
    // Asks on a read connection. A missing connection or an error records a failure and also
    // counts as "does not stand", so the ASSERT_TRUE in the callers stops the test.
    auto g = database().read();
    EXPECT_TRUE(g.ok());
    if (!g.ok()) return false;
    auto at_hand = sale_catalogue::answers_without_reading(g->conn(), {.text = "a"});
    EXPECT_TRUE(at_hand.ok());
    return at_hand.ok() && *at_hand;
  };
  const char* const texts[] = {"a",  "A",    "ca",   "iz",     "P1",    "lapiz", "lápiz", "LÁPIZ", "Ñandú",
                               "ñu", "café", "árbol", "tijera", "P12",  " p12 ", "77",    "abc",   "ＢＣ",
                               "zzzz", "",   "a_b",  "100%"};
  // The order counts: callers take the first shapes_taken entries, so the plain search and the
  // small third page are the two repeated after each edit.
  const auto shapes = [](const std::string& text) {
    return std::vector<SearchArgs>{
        {.text = text},
        {.text = text, .page = 3, .per_page = 4},
        {.text = text, .page = 2, .per_page = 30, .exclude_service_combo = true, .exclude_raw_material = true},
        {.text = text, .page = 2, .per_page = 3, .category_id = 70},
        {.text = text, .brand_id = 80, .tax_id = 90},
        {.text = text, .type_product = "Servicio"},
    };
  };
  const auto expect_copy_answers_as_sql = [&](std::size_t shapes_taken) {
    for (const char* text : texts) {
      const auto all = shapes(text);
      for (std::size_t i = 0; i < std::min(shapes_taken, all.size()); ++i) {
        SCOPED_TRACE(search_args_text(all[i]));
        // The switch is a free function, not part of the fixture, so it must be turned off again
        // before the copy's answer is requested; otherwise both texts would come from SQL.
        sale_catalogue::for_test_decline_every_search(true);
        const std::string by_sql = answer_text(all[i]);
        sale_catalogue::for_test_decline_every_search(false);
        // Equal texts could both be malformed, so the reference is first checked to be valid JSON.
        EXPECT_TRUE(nlohmann::json::accept(by_sql));
        // Comparing raw text covers each field, its formatting and the order of the products,
        // which the id comparison in the other tests does not.
        EXPECT_EQ(answer_text(all[i]), by_sql);
      }
    }
  };
  // A search has to run first, since the next line requires the copy to be in place already.
  answer_text({.text = "a"});
  ASSERT_TRUE(copy_stands());
  {
    SCOPED_TRACE("as inserted");
    expect_copy_answers_as_sql(6);
  }
  std::string file;
  {
    auto g = database().lock();
    file = g.conn().file_name();
  }
  // A separate SQLite handle on the same file, so these writes do not go through the program's own
  // connections.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Baseline taken once the copy stands. The count must be unchanged after all the edits.
  const auto reads = sale_catalogue::for_test_whole_reads();
  // One edit for each effect: new names, products leaving the live set, a changed code and
  // category, deletions, and an insertion. ORDER BY with LIMIT fixes which rows are touched, and
  // id 90001 lies above the generated range.
  const char* const edits[] = {
      "UPDATE products_local SET name = 'Tijera ñandú' WHERE remote_id IN (SELECT remote_id FROM products_local "
      "WHERE is_active = 1 AND deleted_at IS NULL ORDER BY remote_id LIMIT 3)",
      "UPDATE products_local SET is_active = 0 WHERE remote_id IN (SELECT remote_id FROM products_local "
      "WHERE name LIKE '%lapiz%' ORDER BY remote_id LIMIT 5)",
      "UPDATE products_local SET code = '77', category_id = 70 WHERE remote_id IN (SELECT remote_id FROM "
      "products_local WHERE name LIKE '%café%' ORDER BY remote_id LIMIT 2)",
      "DELETE FROM products_local WHERE remote_id IN (SELECT remote_id FROM products_local WHERE name LIKE "
      "'%árbol%' ORDER BY remote_id LIMIT 4)",
      "INSERT INTO products_local (remote_id, empresa_id, name, code, category_id, unit_id, sale_unit_id, "
      "updated_at) VALUES (90001, 1, 'Lápiz nuevo', 'P12', 70, 61, 62, 'u')",
  };
  for (const char* edit : edits) {
    SCOPED_TRACE(edit);
    ASSERT_EQ(sqlite3_exec(other, edit, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    // Asked before the searches below, so they cannot be what brought the copy up to date.
    ASSERT_TRUE(copy_stands());
    expect_copy_answers_as_sql(2);
  }
  sqlite3_close(other);
  // Each edit was followed by reading its products again, not the catalogue.
  EXPECT_EQ(sale_catalogue::for_test_whole_reads(), reads);
}

// The searches of a running program land on whichever read connection is
// free: every one answers from the one copy, brought up to date after a
// write, without reading the catalogue again.
TEST_F(ProductSearchTest, EveryReadConnectionSearchesOnTheOneCopy) {
  generate_catalogue(300);
  const std::string first = answer_text({.text = "a"});
  const auto reads = sale_catalogue::for_test_whole_reads();
  // Guards kept here hold their read connections, so the searches in the loop run with one, then
  // two, then three of them taken.
  std::vector<db::Guard> held;
  for (int i = 0; i < 3; ++i) {
    // The connection the last search used is held, so the next takes another.
    auto g = database().read();
    ASSERT_TRUE(g.ok()) << g.error().message;
    held.push_back(std::move(g).value());
    EXPECT_EQ(answer_text({.text = "a"}), first);
  }
  exec("UPDATE products_local SET name = 'Zeta nueva' WHERE remote_id = (SELECT MIN(remote_id) FROM products_local "
       "WHERE empresa_id = 1 AND is_active = 1 AND deleted_at IS NULL)");
  // Gives back one read connection; the other two remain held during the searches below.
  held.pop_back();
  sale_catalogue::for_test_decline_every_search(true);
  const std::string by_sql = answer_text({.text = "zeta"});
  sale_catalogue::for_test_decline_every_search(false);
  // Without this check, two equally empty answers would pass the comparison that follows.
  EXPECT_NE(by_sql.find("Zeta nueva"), std::string::npos) << by_sql;
  EXPECT_EQ(answer_text({.text = "zeta"}), by_sql);
  EXPECT_EQ(sale_catalogue::for_test_whole_reads(), reads);
}

// The index holds exactly the texts of every product, each with a space
// after it, whatever wrote them.
TEST_F(ProductSearchTest, IndexFollowsEveryWriteOfTheCatalogue) {
  generate_catalogue(300);
  rewrite_catalogue();
  // Turns a five-column result into comparable strings. The sixth part is the storage type of the
  // description, so a NULL there differs from an empty text.
  const auto rows_of = [&](const char* sql) {
    std::vector<std::string> rows;
    auto g = database().lock();
    auto stmt = g.conn().prepare(sql);
    EXPECT_TRUE(stmt.ok());
    // A failed prepare gives no rows, which the size check below reports for the table's side.
    while (stmt.ok() && *stmt->step()) {
      rows.push_back(fmt::format("{}|{}|{}|{}|{}|{}", stmt->int64(0), stmt->text(1), stmt->text(2), stmt->text(3),
                                 stmt->text(4), static_cast<int>(stmt->column_type(4))));
    }
    return rows;
  };
  // The expected side applies the trailing space in SQL. Concatenating with NULL stays NULL, so
  // missing texts are expected to be NULL in the index too.
  const auto table = rows_of(
      "SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' FROM products_local "
      "ORDER BY remote_id");
  // Guards against two empty lists comparing equal. Of 300 products the DELETE removes at most 17,
  // and three are added.
  EXPECT_GT(table.size(), 250u);
  EXPECT_EQ(rows_of("SELECT rowid, name, code, codigo_aux, description FROM products_search ORDER BY rowid"), table);
}

}  // namespace
}  // namespace mq::testing
