// The sale screen's product lookups through the command road: the exact code
// and its counts, one product by id, the card, the paged search with its
// filters and ranking, and the unsellable ids of a cart.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

// Each test writes rows straight into the local tables with SQL, sends a command through ok or
// refused, and compares the JSON or error text that comes back. The helpers keep this short: add
// turns a Product into an INSERT, page fills in missing search arguments, and found_id and ids_of
// reduce replies to plain ids. Rows must be in place before the command that reads them. Read
// failures are injected after the ordinary lookups of a test, because the same table has to answer
// those first.
class ProductLookupTest : public ShopFixture {
 protected:
  static constexpr std::int64_t kStore = 51;

  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the insert would still run on a half-built fixture.
    if (HasFatalFailure()) return;
    // The unit names and the factor 12 reappear in the expected replies of the by-id and card
    // test, so a change here must be made there too.
    exec("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) VALUES "
         "(61, 1, 'Unidad', '*', 1, 'u'), (62, 1, 'Caja', '*', 12, 'u')");
  }
  // Tests fill this by position, so the order of the fields matters. Left at its defaults, a row
  // is active, not deleted, and has null codes and type.
  struct Product {
    std::int64_t id;
    const char* name;
    const char* code = nullptr;
    const char* aux = nullptr;
    const char* type = nullptr;
    int active = 1;
    const char* deleted_at = nullptr;
    const char* updated_at = "2025-01-01";
    const char* description = nullptr;
  };
  // A null pointer becomes the bare word NULL, while an empty string would be stored as an empty
  // text, which is a different value to the lookups.
  static std::string sql_text(const char* v) { return v ? fmt::format("'{}'", v) : "NULL"; }
  void add(const Product& p) {
    exec(fmt::format("INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, type_product, "
                     "is_active, deleted_at, updated_at, description) VALUES ({}, 1, '{}', {}, {}, {}, {}, {}, '{}', {})",
                     p.id, p.name, sql_text(p.code), sql_text(p.aux), sql_text(p.type), p.active,
                     sql_text(p.deleted_at), p.updated_at, sql_text(p.description)));
  }
  // The id of the product answered, or 0 for null.
  std::int64_t found_id(const json::Json& product) { return product.is_null() ? 0 : product["id"].get<std::int64_t>(); }
  // A null reply comes back as 0, so no test product may use 0 as its id.
  std::int64_t by_code(const char* code) {
    return found_id(ok("find_product_by_exact_code", {{"warehouseId", kStore}, {"code", code}}));
  }
  // The argument object is a copy, so the caller's table row stays unchanged. The warehouse is
  // always overwritten, but the other keys are filled only when absent: an explicit page 0 reaches
  // the command as it is.
  json::Json page(json::Json args) {
    args["warehouseId"] = kStore;
    for (const char* key : {"page", "perPage"}) {
      // The std::string makes this a comparison of text; two const char pointers would be compared
      // by address.
      if (!args.contains(key)) args[key] = key == std::string("page") ? 1 : 100;
    }
    if (!args.contains("search")) args["search"] = "";
    return ok("fetch_products", args);
  }
  // Keeps the order of the reply, so comparing the result with a list checks the ranking as well
  // as the matches.
  static std::vector<std::int64_t> ids_of(const json::Json& page) {
    std::vector<std::int64_t> ids;
    for (const auto& p : page["products"]) ids.push_back(p["id"].get<std::int64_t>());
    return ids;
  }
};

TEST_F(ProductLookupTest, ExactCodeFindsOnlySellableProducts) {
  add({1001, "Por codigo", "AB12", nullptr, "1", 1, nullptr, "2025-01-01"});
  // The padded, lower-case auxiliary code matches only if the stored value is trimmed and
  // case-folded too. The later date would put this row first if age were weighed before the kind
  // of match.
  add({1002, "Por auxiliar, mas nuevo", "Z-1", " ab12 ", "1", 1, nullptr, "2025-06-01"});
  add({1003, "Solo auxiliar", nullptr, "xy9", nullptr});
  add({1004, "Servicio", "SRV1", nullptr, "servicio"});
  add({1005, "Servicio con mayuscula", "SRV2", nullptr, "Servicio"});
  add({1006, "Combo", "CMB", nullptr, "ComboProducto"});
  add({1007, "Inactivo", "INA", nullptr, "1", 0});
  add({1008, "Borrado", "DEL", nullptr, "1", 1, "2025-02-01"});
  add({1009, "Ñandú", "ÑU-1"});
  struct Case {
    const char* code;
    std::int64_t id;  // 0: null
  };
  // Types are compared with their case: SRV1 has type servicio and is refused, SRV2 has Servicio
  // and is found. AB1 is only the start of AB12, so it finds nothing, and ñu-1 shows that this
  // lookup folds accented letters as well.
  const Case cases[] = {
      {"  ab12 ", 1001}, {"XY9", 1003},  {"srv1", 0}, {"srv2", 1005}, {"cmb", 0},
      {"ina", 0},        {"del", 0},     {"ñu-1", 1009}, {"AB1", 0},   {"   ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(by_code(c.code), c.id);
  }
  // The code match outranks the newer auxiliary match only while it exists.
  exec("UPDATE products_local SET code = 'OTRO' WHERE remote_id = 1001");
  // Now 1001 and 1002 both match through the auxiliary code alone, and the later updated_at
  // decides for 1002.
  exec("UPDATE products_local SET codigo_aux = 'ab12' WHERE remote_id = 1001");
  EXPECT_EQ(by_code("ab12"), 1002);
}

TEST_F(ProductLookupTest, CodeMatchCountsExactAndLongerCodes) {
  add({77, "Setenta y siete", "77"});
  add({770, "Setecientos setenta", "770"});
  add({7701, "Siete mil", nullptr, "7701"});
  add({7702, "Inactivo", "7702", nullptr, nullptr, 0});
  // Shares the code 77 but has type 7, so it must stay out of the exact count, which would
  // otherwise be 2.
  add({7703, "Servicio", "77", nullptr, "7"});
  add({7704, "Parte", "7705", nullptr, "part"});
  auto match = [&](const char* code) {
    return ok("resolve_product_code_match", {{"warehouseId", kStore}, {"code", code}});
  };
  const json::Json seventy_seven = match(" 77 ");
  EXPECT_EQ(found_id(seventy_seven["product"]), 77);
  EXPECT_EQ(seventy_seven["exact_count"], 1);
  // These are 770 by its code and 7701 by its auxiliary code. The exact match itself is not
  // counted, nor are the inactive 7702 and 7704 with type part.
  EXPECT_EQ(seventy_seven["prefix_count"], 2);
  const json::Json seven = match("7");
  EXPECT_EQ(found_id(seven["product"]), 0);
  EXPECT_EQ(seven["exact_count"], 0);
  // With 7 as the code, 77 is itself a longer code and joins 770 and 7701.
  EXPECT_EQ(seven["prefix_count"], 3);

  // A blank code is answered before the catalogue is read.
  fail_reads_of("products_local", "code");
  // Comparing the dump fixes the order of the keys along with their values.
  EXPECT_EQ(ok("resolve_product_code_match", {{"warehouseId", kStore}, {"code", " \t"}}).dump(),
            R"({"product":null,"exact_count":0,"prefix_count":0})");
  EXPECT_TRUE(ok("find_product_by_exact_code", {{"warehouseId", kStore}, {"code", ""}}).is_null());
  // A real code does hit the injected failure, which proves that the two blank answers above were
  // given without reading the column.
  EXPECT_EQ(refused("resolve_product_code_match", {{"warehouseId", kStore}, {"code", "77"}}),
            "Error preparando busqueda exacta: la base de datos no autorizó la operación.");
}

TEST_F(ProductLookupTest, ByIdAndTheCardAnswerTheirRecords) {
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (71, 1, 'Bebidas', 'u')");
  exec("INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES "
       "(51, 1, 'Tienda', 'u'), (52, 1, 'Bodega', 'u')");
  exec("INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, description, category_id, brand_id, "
       "type_product, unit_id, sale_unit_id, tax_id, tax_percent, tax_method, cost, unit_price, net_price, total_price, "
       "vender_sin_ajuste, image_url, is_active, updated_at, active_ingredient, health_record, sinLote, pricing_mode, "
       "prices_complete) VALUES (9, 1, 'Agua', 'AG', NULL, 'Sin gas', 71, NULL, '7', 61, 62, 4, 15, '2', 0.35, 0.5, "
       "0.5, 0.575, 'si', NULL, 1, '2025-03-01', NULL, 'RS-1', 1, 'units', 1)");
  // Inserted in reverse id order, yet both replies list 301 first. Price 301 has no unit: the
  // lookup by id reports the product's unit 61 for it, the card keeps null, and both leave its
  // operator null.
  exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, updated_at) VALUES "
       "(302, 1, 9, 62, 6, 'u'), (301, 1, 9, NULL, 0.6, 'u')");
  // Warehouse 99 has stock but no row in warehouses, so the card leaves it out.
  exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
       "(9, 51, 1, 4, 'u'), (9, 52, 1, 10, 'u'), (9, 99, 1, 1, 'u')");
  // A service is found by id, with the lookups' price-unit fallbacks.
  EXPECT_EQ(ok("get_product_by_id", {{"warehouseId", kStore}, {"productId", 9}}).dump(),
            R"({"pricing_mode":"units","prices_complete":true,"id":9,"name":"Agua","code":"AG","codigo_aux":null,)"
            R"("description":"Sin gas","category_id":71,"brand_id":null,"type_product":"7","unit_id":61,)"
            R"("sale_unit_id":62,"tax_id":4,"tax_percent":15.0,"tax_method":"2","cost":0.35,"unit_price":0.5,)"
            R"("net_price":0.5,"total_price":0.575,"vender_sin_ajuste":"si","image_url":null,"stock_qte":4.0,)"
            R"("warehouse_id":51,"updated_at":"2025-03-01","active_ingredient":null,"health_record":"RS-1",)"
            R"("sin_lote":true,"unit_name":"Unidad","sale_unit_name":"Caja","prices":[)"
            R"({"remote_id":301,"product_id":9,"unit_id":61,"unit_name":"Unidad","price":0.6,"pvp":null,"name":null,)"
            R"("min_amount":null,"max_amount":null,"operator":null,"operator_value":null},)"
            R"({"remote_id":302,"product_id":9,"unit_id":62,"unit_name":"Caja","price":6.0,"pvp":null,"name":null,)"
            R"("min_amount":null,"max_amount":null,"operator":"*","operator_value":12.0}]})");
  // The card keeps a price without a unit as such, and lists known warehouses.
  EXPECT_EQ(ok("get_product_info", {{"productId", 9}, {"warehouseId", 77}}).dump(),
            R"({"pricing_mode":"units","prices_complete":true,"id":9,"name":"Agua","code":"AG","codigo_aux":null,)"
            R"("description":"Sin gas","category_name":"Bebidas","brand_name":null,"type_product":"7",)"
            R"("unit_name":"Unidad","cost":0.35,"unit_price":0.5,"total_price":0.575,"tax_percent":15.0,)"
            R"("tax_method":"2","stock_qte":0.0,"image_url":null,"is_active":true,"sale_unit_name":"Caja","prices":[)"
            R"({"remote_id":301,"product_id":9,"unit_id":null,"unit_name":"Unidad","price":0.6,"pvp":null,"name":null,)"
            R"("min_amount":null,"max_amount":null,"operator":null,"operator_value":null},)"
            R"({"remote_id":302,"product_id":9,"unit_id":62,"unit_name":"Caja","price":6.0,"pvp":null,"name":null,)"
            R"("min_amount":null,"max_amount":null,"operator":"*","operator_value":12.0}],"stock_by_warehouse":[)"
            R"({"warehouse_id":52,"warehouse_name":"Bodega","qte":10.0},)"
            R"({"warehouse_id":51,"warehouse_name":"Tienda","qte":4.0}]})");

  exec("UPDATE products_local SET is_active = 0");
  EXPECT_TRUE(ok("get_product_by_id", {{"warehouseId", kStore}, {"productId", 9}}).is_null());
  // Unlike the lookup by id, the card still answers for an inactive product and reports the flag.
  EXPECT_EQ(ok("get_product_info", {{"productId", 9}, {"warehouseId", kStore}})["is_active"], false);
  EXPECT_EQ(refused("get_product_info", {{"productId", 404}, {"warehouseId", kStore}}),
            "Producto no encontrado: el registro no existe");
  // The row is made active again so that deleted_at is the only reason for the null that follows.
  exec("UPDATE products_local SET is_active = 1, deleted_at = 'x'");
  EXPECT_TRUE(ok("get_product_by_id", {{"warehouseId", kStore}, {"productId", 9}}).is_null());
}

TEST_F(ProductLookupTest, UnsellableIdsInOrderOfFirstAppearance) {
  add({5, "Borrado", "B", nullptr, nullptr, 1, "2025-02-01"});
  add({6, "Inactivo", "I", nullptr, nullptr, 0});
  add({9, "Activo", "A"});
  // The 0 is skipped, the repeated 5 is reported once, and the active 9 is left out.
  EXPECT_EQ(ok("find_unsellable_products", {{"productIds", {5, 0, 5, 9}}}).dump(), "[5]");
  // An id with no row, 404, counts as unsellable. The result follows the input and is not sorted.
  EXPECT_EQ(ok("find_unsellable_products", {{"productIds", {404, 9, 6, 0, 404, 5}}}).dump(), "[404,6,5]");
  fail_reads_of("products_local", "is_active");
  // Product 9 is sellable, so a swallowed read error would pass for an empty list; the command has
  // to refuse instead.
  EXPECT_NE(refused("find_unsellable_products", {{"productIds", {9}}}).find("Error verificando productos: "),
            std::string::npos);
}

TEST_F(ProductLookupTest, SearchPagesClampTheirBounds) {
  // The formatted string is a temporary that lives until add returns, long enough for the pointer
  // held in Product.
  for (int i = 1; i <= 45; ++i) add({2000 + i, fmt::format("Lapiz {:02}", i).c_str()});
  add({3000, "Borrador"});
  struct Case {
    const char* label;
    int page, per_page;
    int current, size, count, pages;
    bool next;
  };
  // With 45 matches and 20 per page there are 3 pages, the last holding 5. Low pages and sizes
  // rise to 1 and sizes stop at 100000, but a page past the end keeps its number and comes back
  // empty. The largest page gives an offset far beyond 32 bits.
  const Case cases[] = {
      {"first", 1, 20, 1, 20, 20, 3, true},     {"second", 2, 20, 2, 20, 20, 3, true},
      {"last", 3, 20, 3, 20, 5, 3, false},      {"beyond", 4, 20, 4, 20, 0, 3, false},
      {"page 0", 0, 20, 1, 20, 20, 3, true},    {"negative size", -3, -1, 1, 1, 1, 45, true},
      {"huge size", 1, 250000, 1, 100000, 45, 1, false},
      {"largest page", 2147483647, 100000, 2147483647, 100000, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json got = page({{"search", "lapiz"}, {"page", c.page}, {"perPage", c.per_page}});
    EXPECT_EQ(got["current_page"], c.current);
    EXPECT_EQ(got["per_page"], c.size);
    EXPECT_EQ(got["products"].size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(got["total"], 45);
    EXPECT_EQ(got["total_pages"], c.pages);
    EXPECT_EQ(got["has_next_page"], c.next);
  }
  // No matches still make one page, not zero; the 100 is the default set by the page helper.
  EXPECT_EQ(page({{"search", "tijera"}}).dump(),
            R"({"products":[],"current_page":1,"per_page":100,"total":0,"total_pages":1,"has_next_page":false})");
}

TEST_F(ProductLookupTest, SearchMatchesRanksAndFilters) {
  add({1, "Zanahoria", "abc"});
  add({2, "Abaco", "X-2", "ABC"});
  // Its name does not contain abc; the search reaches it through the description, in another case.
  add({3, "Cable", nullptr, nullptr, "7", 1, nullptr, "u", "cable ABCD"});
  add({4, "Servicio tecnico", "S-4", nullptr, "Servicio"});
  add({5, "Servicio", "S-5", nullptr, "servicio"});
  add({6, "Harina", "H-6", nullptr, "materia prima"});
  // A code of spaces ranks as no code in the blank search, which puts this row beside 3.
  add({7, "Ñame", "  ", nullptr, "1"});
  add({8, "Oculto", "O-8", nullptr, nullptr, 0});
  exec("UPDATE products_local SET category_id = 70, brand_id = 80, tax_id = 90 WHERE remote_id IN (1, 2)");
  // Must follow the update above, which gives product 2 category 70 first; the category case then
  // finds only product 1.
  exec("UPDATE products_local SET category_id = 71 WHERE remote_id = 2");
  exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
       "(1, 51, 1, -2, 'u'), (2, 52, 1, 9, 'u')");
  struct Case {
    const char* label;
    json::Json args;
    std::vector<std::int64_t> ids;
  };
  // For a_c no code is equal to the text, so all three matches fall back to name order: Abaco,
  // Cable, Zanahoria. Excluding raw material drops Harina and also Ñame, whose name holds an a and
  // whose type is 1. A null flag acts as if it were off.
  const Case cases[] = {
      // Exact code, then exact auxiliary code, then the names that hold it.
      {"abc anywhere", {{"search", " abc "}}, {1, 2, 3}},
      {"underscore is one character", {{"search", "a_c"}}, {2, 3, 1}},
      {"accented letters keep their case", {{"search", "ñame"}}, {}},
      {"accented letters as stored", {{"search", "Ñame"}}, {7}},
      // Blank: no code first, then no auxiliary code, then by name.
      {"blank", {{"search", ""}}, {3, 7, 6, 5, 4, 1, 2}},
      {"services out, by exact type",
       {{"search", "servicio"}, {"excludeServiceCombo", true}},
       {4}},
      {"services kept when null", {{"search", "servicio"}, {"excludeServiceCombo", nullptr}}, {5, 4}},
      {"raw material out", {{"search", "a"}, {"excludeRawMaterial", true}}, {2, 3, 1}},
      {"category", {{"search", ""}, {"categoryId", 70}}, {1}},
      {"brand and tax", {{"search", ""}, {"brandId", 80}, {"taxId", 90}}, {1, 2}},
      {"type", {{"search", ""}, {"typeProduct", "Servicio"}}, {4}},
      {"stock hides nothing", {{"search", "zanahoria"}, {"hideOutOfStock", true}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json::Json got = page(c.args);
    EXPECT_EQ(ids_of(got), c.ids);
    // Holds because the helper's page of 100 fits every match.
    EXPECT_EQ(got["total"], c.ids.size());
  }
  const json::Json stock = page({{"search", "a"}, {"perPage", 2}});
  EXPECT_EQ(stock["products"][0]["stock_qte"], 0.0);  // Abaco's only row is another warehouse's
  EXPECT_EQ(stock["products"][0]["warehouse_id"], kStore);
  // Negative stock is reported as stored, not raised to zero.
  EXPECT_EQ(page({{"search", "zanahoria"}})["products"][0]["stock_qte"], -2.0);
}

}  // namespace
}  // namespace mq::testing
