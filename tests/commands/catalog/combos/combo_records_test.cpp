// The records of the combo commands and of the bulk imports as the page's
// road reads them: keyed and positional forms, defaults, and the reader's
// exact texts, with the first fault in key order reported.
#include <gtest/gtest.h>

#include <string>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq {
namespace {

using json::Json;

class ComboRecordsTest : public testing::ComboFixture {
 protected:
  // A fatal assertion in the base SetUp ends just that function, so the check is needed to keep
  // the seeding below from running on a fixture that was not set up.
  void SetUp() override {
    ComboFixture::SetUp();
    if (HasFatalFailure()) return;
    // One session runs the combo, product, client and supplier commands of the table, so the
    // rights are granted once for all cases.
    grant({"products_add", "Customers_add", "Purchases_add"});
    add_warehouse(3, kCompany, true);
    // Papas is reached in two ways: combo records name it by id 12, import rows by code P1. Its
    // cost of 1 makes a recipe's cost easy to follow: two units give "cost":2.0.
    add_product(12, "Papas", "P1", 1);
    // The target of the update cases. The clean-up between cases removes ids below -5, so this row
    // outlives them all and keeps whatever the last update wrote.
    add_combo_row(-5, "Editable", "7", "E");
  }

  // The answer, and for a combo command what it stored as get_combo reads it.
  std::string read_back(const std::string& command, const Json& args) {
    const auto answer = call(command, args);
    // A refused command answers with a JSON string. It is decoded and given the prefix "error: ",
    // which the comparison at the end of the loop also looks for in the expected text.
    if (!answer.ok) return "error: " + Json::parse(answer.json).get<std::string>();
    // 0 stands for "no combo to read back". The bulk imports of products, clients and suppliers
    // leave it so, and their answer is returned alone.
    std::int64_t combo = 0;
    if (command == "create_combo") combo = Json::parse(answer.json).get<std::int64_t>();
    if (command == "update_combo") combo = args["remoteId"].get<std::int64_t>();
    // An import answers with counts and no id, so the new combo is looked up. Provisional ids are
    // negative and count down, which puts a fresh one such as -1000 below the -5 of the fixture.
    // With several new combos MIN would find the last one; the cases that succeed import a single
    // row.
    if (command == "import_combos") {
      combo = int_of("SELECT COALESCE(MIN(remote_id), 0) FROM products_local WHERE type_product = '7'");
    }
    if (combo == 0) return answer.json;
    // Answer and stored combo are joined by one space, so a fragment may run across both, as in
    // "errors":[]} {"remote_id":-1000. Reading back through get_combo shows the defaults as
    // stored, not merely that the record was accepted.
    return answer.json + " " + json::write_text(ok("get_combo", Json{{"remoteId", combo}}));
  }
};

// A key left out and a key set to null are different. Without items the combo gets an empty list,
// but "items":null is refused; an import row without tax_method gets "1", but a null one is
// refused. For code, category and printer null is a proper value.
TEST_F(ComboRecordsTest, KeyedAndPositionalFormsOnThePagesRoad) {
  // The three required keys without braces, so that a case can add more members after them or
  // close the object at once.
  const std::string menu = R"("name":"Menu","tax_method":"1","price":5)";
  struct Case {
    const char* label;
    const char* command;
    // Kept as text because the written form of a number matters to the reader: category_id 3 is
    // read, while 3.0 is refused as no integer although it has no fraction to lose.
    std::string args;
    std::string expect;  // a fragment of what was read, or the whole error
  };
  // For a list that is too short the error gives the position of the first required element that
  // did not arrive, not the list's length. In a combo the tax method is at position 5, counted
  // from 0, so ["Menu"] and a list of five both report 5, while [] lacks the name and reports 0.
  // An empty product row reports 1, as its code may be absent and its name may not. Keyed records
  // report wrong values before absent keys, and wrong values by key: category_id, then price, then
  // tax_method.
  const Case cases[] = {
      {"a combo with only its required keys", "create_combo", R"({"input":{)" + menu + "}}",
       R"("code":null,"category_id":null,"tax_id":null,"tax_percent":0.0,"tax_method":"1","price":5.0,"cost":0.0,)"
       R"("image_url":null,"impresora_logica_id":null,"items":[],"variants":[]})"},
      {"unknown keys are skipped", "create_combo", R"({"input":{)" + menu + R"(,"Name":"x","extra":[1]}})",
       R"("name":"Menu","code":null)"},
      {"a name of another case is no name", "create_combo", R"({"input":{"Name":"Menu","tax_method":"1","price":5}})",
       "es obligatorio y no llegó"},
      {"a combo without its tax method", "create_combo", R"({"input":{"name":"Menu","price":5}})",
       "es obligatorio y no llegó"},
      {"a null tax method", "create_combo", R"({"input":{"name":"Menu","tax_method":null,"price":5}})",
       "se esperaba un texto y llegó un valor nulo"},
      {"a null price", "create_combo", R"({"input":{"name":"Menu","tax_method":"1","price":null}})",
       "se esperaba un número y llegó un valor nulo"},
      {"present keys before absent ones", "create_combo", R"({"input":{"tax_method":"1","price":"5"}})",
       "se esperaba un número y llegó un texto"},
      {"keys in ascending byte order", "create_combo",
       R"({"input":{"tax_method":1,"price":"5","name":"Menu","category_id":1.5}})",
       "se esperaba un número entero y llegó un número"},
      {"null items", "create_combo", R"({"input":{)" + menu + R"(,"items":null}})",
       "se esperaba una lista y llegó un valor nulo"},
      {"an empty name reads, and the command judges it", "create_combo",
       R"({"input":{"name":"","tax_method":"1","price":5}})", "error: El nombre del combo es requerido"},
      {"a category written with a fraction", "create_combo", R"({"input":{)" + menu + R"(,"category_id":3.0}})",
       "se esperaba un número entero y llegó un número"},
      {"a category written as text", "create_combo", R"({"input":{)" + menu + R"(,"category_id":"3"}})",
       "se esperaba un número entero y llegó un texto"},
      {"a category beyond 64 bits", "create_combo",
       R"({"input":{)" + menu + R"(,"category_id":9223372036854775808}})",
       "se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número"},
      {"items without a unit and a whole quantity", "create_combo",
       R"({"input":{)" + menu + R"(,"items":[{"product_id":12,"quantity":2},)"
                                R"({"product_id":-3,"quantity":1,"unit_id":null},[12,0.5]]}})",
       R"("items":[{"id":1,"product_id":12,"product_name":"Papas","quantity":2.0,"unit_id":null,"base_unit_id":null,)"
       R"("cost":1.0},{"id":2,"product_id":-3,"product_name":"Producto","quantity":1.0,"unit_id":null,)"},
      {"a quantity written as text", "create_combo",
       R"({"input":{)" + menu + R"(,"items":[{"product_id":12,"quantity":"2"}]}})",
       "se esperaba un número y llegó un texto"},
      {"an item id with a fraction", "create_combo",
       R"({"input":{)" + menu + R"(,"items":[{"product_id":3.0,"quantity":1}]}})",
       "se esperaba un número entero y llegó un número"},
      {"an item id as text", "create_combo", R"({"input":{)" + menu + R"(,"items":[{"product_id":"12","quantity":1}]}})",
       "se esperaba un número entero y llegó un texto"},
      {"an item that is no object", "create_combo", R"({"input":{)" + menu + R"(,"items":[5]}})",
       "se esperaba un objeto y llegó un número"},
      {"a null item", "create_combo", R"({"input":{)" + menu + R"(,"items":[null]}})",
       "se esperaba un objeto y llegó un valor nulo"},
      {"a variant without its extra price", "create_combo",
       R"({"input":{)" + menu + R"(,"variants":[{"product_id":12,"quantity":1}]}})",
       "es obligatorio y no llegó"},
      {"a boolean price", "create_combo", R"({"input":{"name":"Menu","tax_method":"1","price":true}})",
       "se esperaba un número y llegó un valor lógico"},
      {"the positional form with its defaults left off", "create_combo", R"({"input":["Menu",null,null,null,0,"1",5]})",
       R"("name":"Menu","code":null,"category_id":null,"tax_id":null,"tax_percent":0.0,"tax_method":"1","price":5.0)"},
      {"the positional form in full", "create_combo",
       R"({"input":["Menu","M",3,4,15,"2",11.5,"i.png",2,[[12,2,7]],[[12,1,0.5]]]})",
       R"("code":"M","category_id":3,"tax_id":4,"tax_percent":15.0,"tax_method":"2","price":11.5,"cost":2.0,)"
       R"("image_url":"i.png","impresora_logica_id":2,"items":[{"id":)"},
      {"one element", "create_combo", R"({"input":["Menu"]})",
       "se esperaba una lista de 11 elementos y llegó una de 5"},
      {"five elements", "create_combo", R"({"input":["Menu",null,null,null,0]})",
       "se esperaba una lista de 11 elementos y llegó una de 5"},
      {"no elements", "create_combo", R"({"input":[]})",
       "se esperaba una lista de 11 elementos y llegó una de 0"},
      {"twelve elements", "create_combo", R"({"input":["Menu",null,null,null,0,"1",5,null,null,[],[],1]})",
       "la lista trae 12 elementos, más de los esperados"},
      {"a short item", "create_combo", R"({"input":{)" + menu + R"(,"items":[[12]]}})",
       "se esperaba una lista de 3 elementos y llegó una de 1"},
      {"a short variant", "create_combo", R"({"input":{)" + menu + R"(,"variants":[[12,1]]}})",
       "se esperaba una lista de 4 elementos y llegó una de 2"},
      {"no input", "create_combo", "{}",
       "error: Dato inválido en «input» del comando create_combo: es obligatorio y no llegó"},
      {"an update reads the same record", "update_combo",
       R"({"remoteId":-5,"input":{"name":"Nuevo","tax_method":"1","price":2,"impresora_logica_id":null}})",
       R"("name":"Nuevo","code":null)"},
      {"an update without its tax method", "update_combo", R"({"remoteId":-5,"input":{"name":"Nuevo","price":2}})",
       "error: Dato inválido en «input.tax_method» del comando update_combo: es obligatorio y no llegó"},
      {"an import row with only its required keys", "import_combos",
       R"({"combos":[{"code":"M","name":"Menu","price":5}]})",
       R"({"created":1,"updated":0,"errors":[]} {"remote_id":-1000,"name":"Menu","code":"M","category_id":null,)"
       R"("tax_id":1,"tax_percent":0.0,"tax_method":"1","price":5.0,"cost":0.0,"image_url":null,)"
       R"("impresora_logica_id":null,"items":[],"variants":[]})"},
      {"an import row by position", "import_combos", R"({"combos":[["M","Menu",5]]})",
       R"("code":"M","category_id":null,"tax_id":1,"tax_percent":0.0,"tax_method":"1")"},
      {"an import row of two elements", "import_combos", R"({"combos":[["M","Menu"]]})",
       "se esperaba una lista de 8 elementos y llegó una de 2"},
      {"an import row with a null tax method", "import_combos",
       R"({"combos":[{"code":"M","name":"Menu","price":5,"tax_method":null}]})",
       "se esperaba un texto y llegó un valor nulo"},
      {"import items and variants in both forms", "import_combos",
       R"({"combos":[{"code":"M","name":"Menu","price":5,"items":[{"product_code":"P1","quantity":0.5,)"
       R"("unit_name":null},["P1",2,""]],"variants":[{"product_code":"P1","quantity":1,"extra_price":0},["P1",2,1]]}]})",
       R"({"created":1,"updated":0,"errors":[]})"},
      {"an import variant without its extra price", "import_combos",
       R"({"combos":[{"code":"M","name":"Menu","price":5,"variants":[{"product_code":"P1","quantity":1}]}]})",
       "es obligatorio y no llegó"},
      {"an import item without its quantity", "import_combos",
       R"({"combos":[{"code":"M","name":"Menu","price":5,"items":[["P1"]]}]})",
       "se esperaba una lista de 3 elementos y llegó una de 1"},
      {"the third row without its code", "import_combos",
       R"({"combos":[{"code":"A","name":"Uno","price":1},["B","Dos",2],{"name":"Tres","price":3}]})",
       "es obligatorio y no llegó"},
      {"rows as an object", "import_combos", R"({"combos":{"code":"A","name":"Uno","price":1}})",
       "se esperaba una lista y llegó un objeto"},
      {"a product row as an empty array", "bulk_import_products", R"({"items":[[]]})",
       "error: Dato inválido en «items[0]» del comando bulk_import_products: se esperaba una lista de 15 elementos y llegó una de 1"},
      {"a product row of its name alone", "bulk_import_products", R"({"items":[{"name":"Pan"},[null,"Leche"]]})",
       R"({"created":2,"skipped":0,)"},
      {"a price slot of one number", "bulk_import_products", R"({"items":[[null,"Queso",0,null,null,null,null,null,)"
                                                             R"(null,[[3]]]]})",
       R"({"created":1,"skipped":0,)"},
      {"a price slot without its price", "bulk_import_products", R"({"items":[{"name":"Pan","prices":[[]]}]})",
       "error: Dato inválido en «items[0].prices[0]» del comando bulk_import_products: se esperaba una lista de 7 elementos y llegó una de 0"},
      {"client rows as an object", "bulk_import_clients", R"({"items":{"name":"Ana"}})",
       "error: Dato inválido en «items» del comando bulk_import_clients: se esperaba una lista y llegó un objeto"},
      {"a client row of its name alone", "bulk_import_clients", R"({"items":[["Ana"]]})", R"({"created":1,)"},
      {"a supplier row of its name alone", "bulk_import_suppliers", R"({"items":[["Distribuidora"]]})",
       R"({"created":1,)"},
      {"a supplier row as an empty array", "bulk_import_suppliers", R"({"items":[[]]})",
       "error: Dato inválido en «items[0]» del comando bulk_import_suppliers: se esperaba una lista de 7 elementos y llegó una de 0"},
  };
  // The order of the cases matters in one place: the case that expects item ids 1 and 2 is the
  // first that stores any items. A case with items put before it could shift those ids, which is
  // why the later full positional case ends its fragment at "id": without a number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The bound keeps the editable combo -5 and takes away what the case before created. A
    // leftover combo would also be found by the MIN lookup of the import cases.
    exec("DELETE FROM products_local WHERE type_product = '7' AND remote_id < -5");
    exec("DELETE FROM combo_items_local WHERE combo_product_id < -5");
    exec("DELETE FROM combo_variants_local WHERE combo_product_id < -5");
    // Without the counter the next new combo gets -1000 again, the id the first import case
    // expects. If it were kept, that id would depend on how many cases had created something
    // before.
    exec("DELETE FROM app_meta WHERE key = 'next_local_product_id'");
    const std::string got = read_back(c.command, Json::parse(c.args));
    // Expected texts that start with "error: " must match whole, including the path to the bad
    // value such as items[0].prices[0]. The others are fragments and may be the tail of an error
    // or a piece of the stored combo.
    if (c.expect.starts_with("error: ")) {
      EXPECT_EQ(got, c.expect);
    } else {
      // The text that was read is printed on failure, since a failed search alone would tell
      // nothing about what came back.
      EXPECT_NE(got.find(c.expect), std::string::npos) << got;
    }
  }
}

}  // namespace
}  // namespace mq
