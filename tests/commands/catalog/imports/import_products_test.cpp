// bulk_import_products through the command road: good, invalid and
// duplicate rows, each independent, and what a written row brings along.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Imports product rows and checks three things: the report, the ids and counter used, and the
// categories, brands, units, prices and stock that a product brings along. SetUp leaves one
// default warehouse, 3, so that opening stock has a clear place to go. Accepted imports run
// through the import helper, while refusals are compared with dumps taken beforehand. Several
// tests plant a trigger or block a column to make one step fail, then check that the failure takes
// back its own row, or the whole import when the step belongs to all rows.
class ImportProductsTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add"});
    add_warehouse(3, kCompany, true);
  }
  // Without a margin the argument is sent as null, which the command accepts.
  Json import(Json items, Json margin = nullptr) {
    return ok("bulk_import_products", Json{{"items", std::move(items)}, {"autoMarginPercent", std::move(margin)}});
  }
  // Finds the product by its exact stored name, that is, after trimming; the columns are SQL and
  // may be an expression.
  std::string product(const std::string& name, const std::string& columns) {
    return text_of("SELECT " + columns + " FROM products_local WHERE name = '" + name + "'");
  }
};

// A name counts as a duplicate in its exact spelling: the second "Arroz" is skipped and "arroz" is
// created. "Otro" has a new name but is skipped for the code X1 of product 1. A code of spaces
// counts as no code and does not stop its row.
TEST_F(ImportProductsTest, GoodInvalidAndDuplicateRowsAreIndependent) {
  seed_product(1, "Existente");
  exec("UPDATE products_local SET code = 'X1' WHERE remote_id = 1");
  const Json items = Json::array({
      Json{{"name", "Arroz"}, {"code", "A1"}, {"price", 1.2}, {"stock", 5}},
      Json{{"name", "  "}},
      Json{{"name", "Arroz"}},
      Json{{"name", "arroz"}},
      Json{{"name", "Otro"}, {"code", "X1"}},
      Json{{"name", "Vino"}, {"iva", 12}},
      Json{{"name", "Espacios"}, {"code", "   "}},
  });
  const auto answer = call("bulk_import_products", Json{{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            "{\"created\":3,\"skipped\":4,\"errors\":[\"Fila 2: nombre vacío.\",\"Fila 3: 'Arroz' ya existe "
            "(omitido).\",\"Fila 5: 'Otro' ya existe (omitido).\",\"Fila 6: No existe una tarifa de IVA del 12% en "
            "el catalogo local (tarifas disponibles: 0/5/8/15).\"],\"error_rows\":[{\"row\":2,\"message\":\"Fila 2: "
            "nombre vacío.\",\"kind\":\"invalid\"},{\"row\":3,\"message\":\"Fila 3: 'Arroz' ya existe (omitido).\","
            "\"kind\":\"duplicate\"},{\"row\":5,\"message\":\"Fila 5: 'Otro' ya existe (omitido).\",\"kind\":"
            "\"duplicate\"},{\"row\":6,\"message\":\"Fila 6: No existe una tarifa de IVA del 12% en el catalogo local "
            "(tarifas disponibles: 0/5/8/15).\",\"kind\":\"error\"}]}");
  // Rows skipped before the write get no id, so the three products follow each other without gaps.
  // The counter still moves by the number of rows: -1000 - 7 = -1007.
  EXPECT_EQ(text_of("SELECT group_concat(name || '=' || remote_id, ' ') FROM (SELECT * FROM products_local "
                    "WHERE remote_id < 0 ORDER BY remote_id DESC)"),
            "Arroz=-1000 arroz=-1001 Espacios=-1002");
  // One id taken for each row, written or not: the counter is past all seven.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1007");
  // These are the defaults of a row that gives just name, code, price and stock: tax 15 under id
  // 4, type 4, and unit 1 when the catalogue has no units.
  EXPECT_EQ(product("Arroz", "sync_status || '|' || sync_version || '|' || tax_id || '|' || tax_percent || '|' || "
                             "tax_method || '|' || type_product || '|' || unit_id || '|' || unit_price || '|' || cost"),
            "local|desktop.import.v1|4|15.0|1|4|1|1.2|0.0");
  // Arroz is the one row with stock, and it goes to the default warehouse.
  EXPECT_EQ(text_of("SELECT product_id || ':' || warehouse_id || ':' || qte FROM product_warehouses_local"), "-1000:3:5.0");
}

// Name, code and note lose their outer spaces, while an empty tax_method is stored empty and not
// replaced by the default.
TEST_F(ImportProductsTest, AWrittenRowTrimsOnlyWhatItShould) {
  import(Json::array({Json{{"name", "  Pan integral "},
                           {"code", " P-1 "},
                           {"tax_method", ""},
                           {"note", "  Con semillas "},
                           {"stock_alert", 3},
                           {"impresora_logica_id", 2},
                           {"prices", {Json{{"price", -1}, {"pvp", 1.5}, {"minAmount", 2}, {"maxAmount", 10}}}}}}));
  // The product takes its unit price from its first price slot, and the -1 there is raised to 0.0.
  // The note is stored as the description.
  EXPECT_EQ(product("Pan integral", "code || '|' || tax_method || '|' || description || '|' || stock_alert || '|' || "
                                    "impresora_logica_id || '|' || unit_price || '|' || last_seen_at"),
            std::string("P-1||Con semillas|3.0|2|0.0|") + kNowText);
  // The slot's own price is stored as given, even below zero.
  EXPECT_EQ(text_of("SELECT price || ':' || pvp || ':' || min_amount || ':' || max_amount FROM product_prices_local"),
            "-1.0:1.5:2.0:10.0");
}

// The counter starts below the lowest id in use: with -1040 taken the next is -1041, and this is
// written even when there is nothing to import.
TEST_F(ImportProductsTest, EmptyImportStillWritesTheCounter) {
  seed_product(-1040, "Vieja");
  EXPECT_EQ(json::write_text(import(Json::array())), "{\"created\":0,\"skipped\":0,\"errors\":[],\"error_rows\":[]}");
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1041");
}

// The margin of 30 sets a price where a row gives a cost and no price. A rate near 15 is matched
// to that tax, and a price list takes precedence over the plain price.
TEST_F(ImportProductsTest, RateCostPriceAndMargin) {
  import(Json::array({
      Json{{"name", "Casi quince"}, {"iva", 14.995}},
      Json{{"name", "Con margen"}, {"cost", 10}},
      Json{{"name", "Medio centavo"}, {"cost", 0.125}},
      Json{{"name", "Costo negativo"}, {"cost", -4}, {"price", 2}},
      Json{{"name", "Con precios"}, {"price", 9}, {"prices", {Json{{"price", 5}}, Json{{"price", 7}, {"name", "Caja"}}}}},
  }),
         30);
  // 14.995 is close enough to find the 15% tax, id 4, but the percentage is kept as it came.
  EXPECT_EQ(product("Casi quince", "tax_id || ':' || tax_percent"), "4:14.995");
  // Cost 10 with a margin of 30% gives 10 x 1.3 = 13.0.
  EXPECT_EQ(product("Con margen", "total_price"), "13.0");
  // The cost of -4 is raised to zero, and the price given in the row stands.
  EXPECT_EQ(product("Costo negativo", "cost || ':' || net_price"), "0.0:2.0");
  // Price ids derive from the product's: -1004 x 10000 = -10040000 for the first slot, then one
  // more for each slot that follows. Changing this pattern could make the ids of two products
  // meet.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || price || ':' || COALESCE(name, '-'), ' ') FROM "
                    "(SELECT * FROM product_prices_local WHERE product_id = -1004 ORDER BY remote_id)"),
            "-10040000:5.0:- -10039999:7.0:Caja");
  // The first slot's 5 replaces the row's own price of 9.
  EXPECT_EQ(product("Con precios", "unit_price"), "5.0");
  import(Json::array({Json{{"name", "Sin margen"}, {"cost", 0.125}}}), 0);
  // A margin of 0 still prices from the cost. 0.125 is exact in binary, so this is a true half
  // cent, and it rounds up to 0.13.
  EXPECT_EQ(product("Sin margen", "unit_price"), "0.13");
}

// Two products name the same category, brand and sale unit in different case, and the second must
// find what the first created. Company 2's category -7 must not be used, but its id counts, so the
// new one is -8.
TEST_F(ImportProductsTest, NamedCatalogueRowsAreFoundOrCreated) {
  exec("INSERT INTO units_local (remote_id, empresa_id, name, updated_at) VALUES (6, 1, 'Unidad', 'x')");
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (-7, 2, 'Ajena', 'x')");
  import(Json::array({
      Json{{"name", "Cola"}, {"category", " Bebidas "}, {"brand", "Sol"}, {"unit", "unidad"}, {"note", "  "},
           {"prices", {Json{{"price", 1}, {"unidadVenta", "Caja"}, {"contiene", 0}}}}},
      Json{{"name", "Agua"}, {"category", "BEBIDAS"}, {"brand", "sol"},
           {"prices", {Json{{"price", 1}, {"unidadVenta", "caja"}, {"contiene", 24}}}}},
  }));
  // New provisional ids go below the whole table, other companies included.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || name, ' ') FROM categories WHERE empresa_id = 1"),
            "-8:Bebidas");
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || name, ' ') FROM brands"), "-1:Sol");
  // A content of 0 is raised to 0.001, which keeps the unit's divisor above zero. The 24 of the
  // second row does not change the unit, because by then it exists.
  EXPECT_EQ(text_of("SELECT remote_id || ':' || base_unit || ':' || operator || ':' || operator_value FROM units_local "
                    "WHERE name = 'Caja'"),
            "-1:6:/:0.001");
  EXPECT_EQ(count("units_local"), 2);
  // A note of spaces becomes NULL, not an empty description.
  EXPECT_EQ(product("Cola", "category_id || ':' || brand_id || ':' || unit_id || ':' || COALESCE(description, 'NULL')"),
            "-8:-1:6:NULL");
  // The default unit is the lowest id when the import starts.
  EXPECT_EQ(product("Agua", "category_id || ':' || brand_id || ':' || unit_id"), "-8:-1:6");
  // Both price rows share unit -1, whether the name was written "Caja" or "caja".
  EXPECT_EQ(text_of("SELECT group_concat(unit_id, ' ') FROM product_prices_local"), "-1 -1");
}

// The product is not saved with the default unit in place of the one it asked for; the row fails
// and leaves neither product nor price.
TEST_F(ImportProductsTest, AUnitThatCannotBeMadeFailsItsRowWhole) {
  exec("INSERT INTO units_local (remote_id, empresa_id, name, updated_at) VALUES (6, 1, 'Unidad', 'x')");
  exec("CREATE TRIGGER refuse_units BEFORE INSERT ON units_local BEGIN SELECT RAISE(ABORT, 'no'); END");
  const Json answer = import(Json::array({Json{{"name", "Saco de papas"}, {"unit", "Saco"},
                                               {"prices", {Json{{"price", 3}, {"unidadVenta", "Quintal"},
                                                                {"contiene", 2}}}}}}));
  EXPECT_EQ(json::write_text(answer),
            "{\"created\":0,\"skipped\":1,\"errors\":[\"Fila 1: Error guardando el producto: no.\"],\"error_rows\":"
            "[{\"row\":1,\"message\":\"Fila 1: Error guardando el producto: no.\",\"kind\":\"error\"}]}");
  EXPECT_EQ(count("products_local") + count("product_prices_local"), 0);
}

// The first item touches every table a row can write to, and each case breaks a different one of
// those writes. Whatever the point of failure, the category, brand, units and prices already made
// for that row must go, and the second item must still be created.
TEST_F(ImportProductsTest, AFailedWriteTakesBackItsWholeRowOnly) {
  const Json items = Json::array({
      Json{{"name", "Roto"}, {"category", "Nueva"}, {"brand", "Marca"}, {"unit", "Saco"}, {"stock", 3},
           {"prices", {Json{{"price", 2}}, Json{{"price", 30}, {"name", "Mayor"}, {"unidadVenta", "Caja"},
                                                 {"contiene", 12}}}}},
      Json{{"name", "Bueno"}},
  });
  struct Case {
    const char* label;
    const char* trigger;
    // Most cases share this message; the opening stock case replaces it, since its error carries a
    // prefix of its own.
    const char* error = "Fila 1: Error guardando el producto: sin disco.";
  };
  const Case cases[] = {
      {"category", "BEFORE INSERT ON categories"},
      {"unit", "BEFORE INSERT ON units_local WHEN NEW.name = 'Saco'"},
      {"brand", "BEFORE INSERT ON brands"},
      {"sale unit of a price row", "BEFORE INSERT ON units_local WHEN NEW.name = 'Caja'"},
      {"second price row", "BEFORE INSERT ON product_prices_local WHEN NEW.name = 'Mayor'"},
      {"opening stock", "BEFORE INSERT ON product_warehouses_local",
       "Fila 1: Error guardando el producto: Error actualizando inventario: sin disco."},
  };
  // The app_meta table is left out on purpose: the counter moves on with every import, so a dump
  // with it would differ each time.
  const auto touched = [this] {
    return dump({"products_local", "product_prices_local", "product_warehouses_local", "categories", "brands",
                 "units_local"});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    // The dump comes after the trigger is created and before the import, so every case is compared
    // with its own start.
    const std::string before = touched();
    const Json answer = import(items);
    EXPECT_EQ(answer["errors"], Json::array({c.error}));
    EXPECT_EQ(answer["error_rows"][0]["kind"], "error");
    EXPECT_EQ(answer["created"], 1);
    // The next row keeps its outcome; without it nothing of the import is left.
    EXPECT_EQ(product("Bueno", "COUNT(*)"), "1");
    // Prices go first, because they are found through the product's row; once that is deleted the
    // subquery would return nothing.
    exec("DELETE FROM product_prices_local WHERE product_id IN (SELECT remote_id FROM products_local "
         "WHERE name = 'Bueno')");
    exec("DELETE FROM products_local WHERE name = 'Bueno'");
    EXPECT_EQ(touched(), before);
    // The next case creates a trigger of the same name, which would fail while this one exists.
    exec("DROP TRIGGER fails");
  }
}

// The import indexes its products for the search at once, before it commits:
// the index then holds exactly the catalogue, without the rows that failed,
// and product writes after the import are indexed one by one again.
TEST_F(ImportProductsTest, TheSearchIndexHoldsTheImportedProductsAndNoFailedRow) {
  seed_product(1, "Existente");
  // Stock of 7 breaks only the row Roto, whose product must then be absent from the index too.
  exec("CREATE TRIGGER fails BEFORE INSERT ON product_warehouses_local WHEN NEW.qte = 7 "
       "BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
  const Json answer = import(Json::array({
      Json{{"name", "Pan de yuca"}, {"code", "PY-1"}, {"note", "Horneado hoy"}},
      Json{{"name", "Roto"}, {"stock", 7}},
      Json{{"name", "Existente"}},
      Json{{"name", "Queso"}, {"code", "12345"}},
  }));
  // Pan de yuca and Queso are created; Roto fails, and Existente is a duplicate.
  EXPECT_EQ(answer["created"], 2);
  // The index's texts are the catalogue's, each with a space after it.
  const auto rows = [this](const char* id, const char* table, const char* spaced) {
    // The same query reads either table: {0} is the id column, {1} the table, and {2} the piece
    // that adds the space on the catalogue's side. NULL joined with a space is still NULL, so
    // IFNULL gives "-" on both sides.
    return text_of(fmt::format("SELECT group_concat(line, ';') FROM (SELECT {0} || '|' || name{2} || '|' || "
                               "IFNULL(code{2}, '-') || '|' || IFNULL(codigo_aux{2}, '-') || '|' || "
                               "IFNULL(description{2}, '-') AS line FROM {1} ORDER BY {0})",
                               id, table, spaced));
  };
  const auto index = [&] { return rows("rowid", "products_search", ""); };
  const auto catalogue = [&] { return rows("remote_id", "products_local", " || ' '"); };
  EXPECT_EQ(index(), catalogue());
  // The failed row had used up -1001, so Queso is -1002. Product 1 has an empty code, not a NULL
  // one, and so shows a single space.
  EXPECT_EQ(index(), "-1002|Queso |12345 |-|-;-1000|Pan de yuca |PY-1 |-|Horneado hoy ;1|Existente | |-|-");
  // Equal texts do not prove that the words can be found, so one is also searched for.
  EXPECT_EQ(text_of("SELECT group_concat(rowid) FROM products_search WHERE products_search MATCH '\"yuca\"'"),
            "-1000");
  // No row may stay behind in products_search_held once the import has ended, whether it succeeds,
  // as here, or is refused as a whole.
  EXPECT_EQ(count("products_search_held"), 0);
  // A product written after the import must reach the index by itself.
  seed_product(2, "Después");
  EXPECT_EQ(index(), catalogue());
}

// An unreadable name must not be taken for an unknown category, which would create a second
// Bebidas. The dump is taken before the reads are blocked, since it reads the same column.
TEST_F(ImportProductsTest, AnUnreadableCatalogueNameFailsItsRow) {
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (3, 1, 'Bebidas', 'x')");
  const std::string before = dump({"products_local", "categories"});
  fail_reads_of("categories", "name");
  const Json answer = import(Json::array({Json{{"name", "Cola"}, {"category", "Bebidas"}}}));
  allow_reads();
  EXPECT_EQ(answer["errors"],
            Json::array({"Fila 1: Error guardando el producto: Error consultando catálogo: la base de datos no autorizó la operación."}));
  EXPECT_EQ(dump({"products_local", "categories"}), before);
}

// Some steps serve all rows: reading the session, reading the live products and writing the
// counter. When one of them fails, the command is refused as a whole and not reported row by row.
TEST_F(ImportProductsTest, AFailureOfTheWholeImportWritesNothing) {
  const Json items = Json::array({Json{{"name", "Arroz"}, {"category", "Granos"}, {"stock", 2}}});
  const auto tables = {"products_local", "product_prices_local", "product_warehouses_local", "categories",
                       "app_meta"};
  // Read as "no products", every row would pass the duplicate check.
  expect_refused_while_unreadable({"live products", "products_local", "code",
                                   "Error consultando productos: la base de datos no autorizó la operación."},
                                  "bulk_import_products", Json{{"items", items}}, tables);
  expect_refused_while_unreadable({"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
                                  "bulk_import_products", Json{{"items", items}}, tables);
  const std::string before = dump(tables);
  // This breaks the counter's write. The row itself is good, yet its product, category and stock
  // must not remain, or a later import could give out the same ids again.
  exec("CREATE TRIGGER fails BEFORE INSERT ON app_meta WHEN NEW.key = 'next_local_product_id' "
       "BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", items}}),
            "Error actualizando contador de productos: sin disco");
  EXPECT_EQ(dump(tables), before);
  EXPECT_EQ(count("products_search_held"), 0);
}

// Type names are matched without regard to case or outer spaces: " Servicio " becomes 6,
// "producto" 4 and "Materia Prima" 1, while the number 12 is kept.
TEST_F(ImportProductsTest, ServicesHoldNoStockAndTypesAreNormalised) {
  import(Json::array({
      Json{{"name", "Corte"}, {"type_product", " Servicio "}, {"stock", 50}},
      Json{{"name", "Código doce"}, {"type_product", "12"}, {"stock", -2}},
      Json{{"name", "Sin stock"}, {"stock", 0}, {"type_product", "producto"}},
      Json{{"name", "Harina base"}, {"type_product", "Materia Prima"}},
  }));
  EXPECT_EQ(product("Corte", "type_product"), "6");
  EXPECT_EQ(product("Código doce", "type_product"), "12");
  EXPECT_EQ(product("Sin stock", "type_product"), "4");
  EXPECT_EQ(product("Harina base", "type_product"), "1");
  // One stock row is left of the four products. The service ignores its 50, a stock of 0 writes
  // nothing, the last has no stock, and -2 is stored as it is.
  EXPECT_EQ(text_of("SELECT group_concat(qte, ' ') FROM product_warehouses_local"), "-2.0");
}

// Here the product's own insert fails, and the category, brand, unit and stock named in the row
// must not be left without it.
TEST_F(ImportProductsTest, AFailedProductInsertLeavesNothingOfItsRow) {
  exec("CREATE TRIGGER refuse_roto BEFORE INSERT ON products_local WHEN NEW.name = 'Roto' "
       "BEGIN SELECT RAISE(ABORT, 'no cabe'); END");
  const Json answer = import(Json::array({
      Json{{"name", "Roto"}, {"category", "Nueva"}, {"brand", "Marca"}, {"unit", "Saco"}, {"stock", 3}},
      Json{{"name", "Bueno"}},
  }));
  EXPECT_EQ(answer["errors"], Json::array({"Fila 1: Error guardando el producto: no cabe."}));
  EXPECT_EQ(answer["error_rows"][0]["kind"], "error");
  EXPECT_EQ(count("categories") + count("brands") + count("units_local") + count("product_warehouses_local"), 0);
  // The failed row used up its provisional id.
  EXPECT_EQ(product("Bueno", "remote_id"), "-1001");
}

// Each step adds a reason to refuse and keeps the earlier ones, so the message shows which check
// comes first: permission, then session, then warehouse.
TEST_F(ImportProductsTest, WholeCommandRefusalsChangeNothing) {
  const Json items = Json::array({Json{{"name", "Algo"}, {"category", "C"}, {"stock", 2}}});
  // Now there are two default warehouses, so neither can be chosen.
  add_warehouse(4, kCompany, true);
  // The sign-in below drops the start's check of the data steps (the methods
  // follow the session's company): gone from the start, the dump shows only
  // what the refusals write.
  exec("DELETE FROM app_meta WHERE key = 'every_start_check'");
  const std::string before = dump({"products_local", "app_meta", "categories", "product_warehouses_local"});
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", items}}),
            "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco.");
  // With no default at all there are still two usable warehouses, which is just as ambiguous.
  exec("UPDATE warehouses SET is_default = 0");
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", items}}),
            "Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco.");
  sign_in(0);
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", items}}), "Sin sesión activa");
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", items}}), "No tienes permiso para importar productos.");
  EXPECT_EQ(dump({"products_local", "app_meta", "categories", "product_warehouses_local"}), before);
}

// No warehouse is the default, and 8 and 9 do not count, so 3 is the single candidate and is used.
// The row carries stock because the choice can be seen only in the stock row it writes.
TEST_F(ImportProductsTest, TheOnlyUsableWarehouseIsChosen) {
  exec("UPDATE warehouses SET is_default = 0");
  add_warehouse(8, kCompany, true, false);  // not transactional: never listed
  add_warehouse(9, 2, true);                // another company's
  import(Json::array({Json{{"name", "Algo"}, {"stock", 2}}}));
  EXPECT_EQ(int_of("SELECT warehouse_id FROM product_warehouses_local"), 3);
}

// A price or price list may be left out, as rows elsewhere in these tests do, but a null in its
// place is refused. The path in the message leads to the exact value, down to prices[0].
TEST_F(ImportProductsTest, RowDecodingRules) {
  struct Case {
    const char* label;
    Json items;
    const char* problem;
  };
  const Case cases[] = {
      {"null price", Json::array({Json{{"name", "A"}, {"price", nullptr}}}), "Dato inválido en «items[0].price» del comando bulk_import_products: se esperaba un número y llegó un valor nulo"},
      {"null price list", Json::array({Json{{"name", "A"}, {"prices", nullptr}}}),
       "Dato inválido en «items[0].prices» del comando bulk_import_products: se esperaba una lista y llegó un valor nulo"},
      {"row of another kind", Json::array({"A"}), "Dato inválido en «items[0]» del comando bulk_import_products: se esperaba un objeto y llegó un texto"},
      {"slot of another kind", Json::array({Json{{"name", "A"}, {"prices", {true}}}}),
       "Dato inválido en «items[0].prices[0]» del comando bulk_import_products: se esperaba un objeto y llegó un valor lógico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("bulk_import_products", Json{{"items", c.items}}), c.problem);
  }
  // The margin is checked even when there are no items, and the text "30" is not converted to a
  // number.
  EXPECT_EQ(refused("bulk_import_products", Json{{"items", Json::array()}, {"autoMarginPercent", "30"}}),
            "Dato inválido en «autoMarginPercent» del comando bulk_import_products: se esperaba un número y llegó un texto");
}

}  // namespace
}  // namespace mq
