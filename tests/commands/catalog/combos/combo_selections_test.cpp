// The choices of a combo line: their kitchen components, the cook's note
// without the printed choices, the column's reading and writing, and the
// kitchen component's own record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "commands/catalog/combos/combos.hpp"
#include "core/json/writer.hpp"
#include "support/record_roads.hpp"

namespace mq {
namespace {

using json::Json;

// The choices are written as JSON text and split into their elements. Elements need not be
// objects: the cases also pass a bare 7 to see how it is treated.
std::vector<Json> selection_list(const char* text) {
  std::vector<Json> out;
  for (auto& element : Json::parse(text)) out.push_back(element);
  return out;
}

// name/group/quantity, then $ charged, + with included units, ^ printed with
// the previous one; components joined with "; ".
std::string components_of(const char* choices) {
  std::string out;
  for (const combos::ComandaExtra& e : combos::expand_combo_selections(selection_list(choices))) {
    if (!out.empty()) out += "; ";
    // A choice without a group prints "none", a group without a name prints nothing between the
    // slashes, as in Papas//2.0. The two must stay apart, since they are grouped by different
    // rules. The quantity goes through JSON and so keeps its ".0".
    out += e.nombre + "/" + (e.grupo ? *e.grupo : "none") + "/" + json::Json(e.cantidad).dump();
    if (e.cobrado) out += "$";
    if (e.con_incluidos) out += "+";
    if (e.imprimir_con_anterior) out += "^";
    // These two switches must be off in all components made from choices. They are checked here
    // because the compact text has no sign for them.
    EXPECT_FALSE(e.opcion || e.agregado) << e.nombre;
  }
  return out;
}

TEST(ComboSelections, ExpandIntoKitchenComponents) {
  struct Case {
    const char* label;
    const char* choices;
    std::string components;
  };
  // Groups are runs of neighbours: A, B, A gives three groups. Names are compared trimmed, so "
  // Postre " and "Postre" are one group, and the included mark of Flan also reaches Helado. Id 5
  // and id "5" are two groups. Within a group free components come before charged ones. Ungrouped
  // choices go last, and a list with no group at all gives nothing. A missing or mistyped quantity
  // counts as 1, a fraction is cut, and a negative number counts as 0.
  const Case cases[] = {
      {"one included, two charged",
       R"([{"group_name":"Bebida","product_name":"Cola","quantity":3,"included_quantity":1,"monto_cobrado":1.5}])",
       "Bebida: Cola/Bebida/1.0+; Bebida: Cola/Bebida/2.0$+"},
      {"nothing charged", R"([{"group_id":1,"product_name":"Papas","quantity":2}])", "Papas//2.0"},
      {"all included units charged",
       R"([{"group_id":1,"product_name":"Papas","quantity":2,"included_quantity":2,"monto_cobrado":3}])",
       "Papas//2.0$+"},
      {"no units", R"([{"group_id":1,"product_name":"Papas","quantity":0}])", "Papas//0.0"},
      {"a negative quantity counts none", R"([{"group_id":1,"product_name":"Papas","quantity":-2,"monto_cobrado":1}])",
       "Papas//0.0"},
      {"a fraction is cut", R"([{"group_id":1,"product_name":"Papas","quantity":2.7}])", "Papas//2.0"},
      {"free ones of a group before its charged ones",
       R"([{"group_name":"G","product_name":"X","quantity":1,"monto_cobrado":1},{"group_name":"G","product_name":"Y"}])",
       "G: Y/G/1.0; G: X/G/1.0$"},
      {"a group met again is a group of its own",
       R"([{"group_name":"A","product_name":"1","monto_cobrado":1},{"group_name":"B","product_name":"2"},)"
       R"({"group_name":"A","product_name":"3"}])",
       "A: 1/A/1.0$; B: 2/B/1.0; A: 3/A/1.0"},
      {"names are keyed trimmed and labelled as written",
       R"([{"group_name":" Postre ","product_name":"Flan","included_quantity":1},)"
       R"({"group_name":"Postre","product_name":"Helado","imprimir_con_anterior":true}])",
       " Postre : Flan/ Postre /1.0+; Postre: Helado/Postre/1.0+^"},
      {"ids are keyed by their JSON text",
       R"([{"group_id":5,"product_name":"A"},{"group_id":"5","product_name":"B"},{"group_id":"5","product_name":"C",)"
       R"("con_incluidos":true}])",
       "A//1.0; B//1.0+; C//1.0+"},
      {"ungrouped ones come last", R"([{"product_name":"Pan","quantity":2.9},{"group_id":1,"product_name":"Sopa"},)"
                                   R"(7,{"product_name":"Agua"}])",
       "Sopa//1.0; Pan/none/2.0; /none/1.0; Agua/none/1.0"},
      {"mistyped members take their defaults",
       R"([{"group_name":"G","product_name":9,"quantity":"3","monto_cobrado":"2","con_incluidos":"true",)"
       R"("imprimir_con_anterior":1}])",
       "G: /G/1.0"},
      {"a blank name falls back to the id",
       R"([{"group_name":"  ","group_id":null,"product_name":"A"},{"group_name":" ","product_name":"B"}])",
       "  : A/  /1.0;  : B/ /1.0"},
      {"ungrouped only gives nothing", R"([{"product_name":"Pan"},{"product_name":"Agua","group_id":null}])", ""},
      {"no choices", "[]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(components_of(c.choices), c.components);
  }
}

TEST(ComboSelections, NoteWithoutThePrintedChoices) {
  // Cola has no quantity and is labelled "1x", so the labels of this list read "2x Papas, 1x
  // Cola". The cases below depend on that exact text.
  const char* papas_cola =
      R"([{"group_name":"G","product_name":"Papas","quantity":2},{"group_name":"G","product_name":"Cola"}])";
  struct Case {
    const char* label;
    const char* choices;
    std::optional<std::string> note;
    std::optional<std::string> result;
  };
  // The labels are cut from the front by plain text, not by word: "1x Colas" leaves "s". The
  // separator goes only together with the labels. Here a fraction is kept, "1.5x Pollo", unlike in
  // the kitchen components, where it is cut. With one grouped choice present the ungrouped ones
  // are labelled too; with none, the note stays as it is.
  const Case cases[] = {
      {"labels and separator cut", papas_cola, "2x Papas, 1x Cola · sin sal", "sin sal"},
      {"labels alone leave nothing", papas_cola, "2x Papas, 1x Cola", std::nullopt},
      {"a note of its own stays", papas_cola, "sin sal", "sin sal"},
      {"no note stays none", papas_cola, std::nullopt, std::nullopt},
      {"only the front is cut", papas_cola, "2x Papas, 1x Colas", "s"},
      {"a separator without labels stays", papas_cola, " · 2x Papas, 1x Cola", " · 2x Papas, 1x Cola"},
      {"fractions and ungrouped choices are labelled too",
       R"([{"group_id":3,"product_name":"Pollo","quantity":1.5},{"product_name":"Pan","quantity":2}])",
       "1.5x Pollo, 2x Pan · bien cocido", "bien cocido"},
      {"ungrouped choices print nothing, so nothing is cut", R"([{"product_name":"Pan"}])", "1x Pan · x", "1x Pan · x"},
      {"an empty note is none", R"([{"group_id":3,"product_name":"Pan"}])", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(combos::join_combo_selection_labels(c.note, selection_list(c.choices)), c.result);
  }
}

// Three keys are sent whatever was stored, with null for a missing one. The amount is added when
// the choice has it and also belongs to a group, by a name that is not empty or an id that is not
// null. A stored null amount is then sent as null, and one that was never stored is left out.
TEST(ComboSelections, VariantSelectionsForTheCloud) {
  struct Case {
    const char* stored;
    const char* sent;
  };
  // The last two cases are not objects. They must still give one element each, with the three keys
  // null, so the sent list keeps its length.
  for (const Case& c : {
           Case{R"({"product_id":7,"quantity":1,"monto_cobrado":2})",
                R"({"combo_product_variant_id":null,"product_id":7,"quantity":1})"},
           Case{R"({"product_id":7,"quantity":1,"monto_cobrado":2,"group_name":""})",
                R"({"combo_product_variant_id":null,"product_id":7,"quantity":1})"},
           Case{R"({"product_id":7,"quantity":1,"monto_cobrado":2,"group_name":"Extra"})",
                R"({"combo_product_variant_id":null,"monto_cobrado":2,"product_id":7,"quantity":1})"},
           Case{R"({"combo_product_variant_id":3,"product_id":7,"quantity":1,"monto_cobrado":null,"group_id":4})",
                R"({"combo_product_variant_id":3,"monto_cobrado":null,"product_id":7,"quantity":1})"},
           Case{R"({"product_id":7,"quantity":1,"group_id":4})",
                R"({"combo_product_variant_id":null,"product_id":7,"quantity":1})"},
           Case{R"({"product_id":7,"group_id":null,"monto_cobrado":1})",
                R"({"combo_product_variant_id":null,"product_id":7,"quantity":null})"},
           Case{"5", R"({"combo_product_variant_id":null,"product_id":null,"quantity":null})"},
           Case{R"("texto")", R"({"combo_product_variant_id":null,"product_id":null,"quantity":null})"},
       }) {
    const auto sent = combos::combo_selections_to_json({Json::parse(c.stored)});
    ASSERT_EQ(sent.size(), 1u);
    // The expected keys are in alphabetical order, with monto_cobrado between the variant and the
    // product, whatever order the stored choice had.
    EXPECT_EQ(json::write_value(sent[0]), c.sent) << c.stored;
  }
  EXPECT_TRUE(combos::combo_selections_to_json({}).empty());
}

TEST(ComboSelections, TheColumnMustHoldAnArray) {
  // SQL NULL means no selections and is read as such. The JSON text null in the loop below is
  // another matter: it is a value of the wrong kind and an error, and so is an empty text.
  EXPECT_EQ(combos::parse_combo_selections(std::nullopt).value(), std::nullopt);
  const auto list = combos::parse_combo_selections(R"([{"b":1,"a":2},"x"])");
  ASSERT_TRUE(list.ok() && *list);
  EXPECT_EQ((*list)->size(), 2u);
  // b comes before a as written: reading the column must not sort the keys.
  EXPECT_EQ((**list)[0].dump(), R"({"b":1,"a":2})");
  for (const char* text : {"{}", "null", "3", "[1,", ""}) {
    SCOPED_TRACE(text);
    const auto read = combos::parse_combo_selections(text);
    ASSERT_FALSE(read.ok());
    // Only the start of the message is fixed, because the rest depends on what is wrong with the
    // text.
    EXPECT_TRUE(read.error().message.starts_with("Invalid column value for combo_selections_json: "))
        << read.error().message;
  }
}

TEST(ComboSelections, ComandaExtraRecord) {
  const auto roads = testing::roads_of<combos::ComandaExtra>();
  // The name is the one required member and stands third in the positional form. So [] and
  // [true,2] both report length 2, and [true,2,"P"] is enough. A missing switch is false, but a
  // null one is refused; a missing quantity is 1.0.
  const testing::RecordRoadCase cases[] = {
      {"name alone", roads, R"({"nombre":"Producto"})",
       R"({"opcion":false,"cantidad":1.0,"nombre":"Producto","grupo":null,"cobrado":false,"con_incluidos":false,)"
       R"("imprimir_con_anterior":false,"agregado":false})"},
      {"without a name", roads, "{}", "error: missing field `nombre`"},
      {"a null switch", roads, R"({"nombre":"P","opcion":null})", "error: invalid type: null, expected a boolean"},
      {"a fraction", roads, R"({"nombre":"P","cantidad":2.5,"grupo":"G"})", R"("cantidad":2.5,"nombre":"P","grupo":"G")"},
      {"a quantity as text", roads, R"({"nombre":"P","cantidad":"2"})",
       "error: invalid type: string \"2\", expected f64"},
      {"a short array", roads, "[true,2]", "error: invalid length 2, expected struct ComandaExtra with 8 elements"},
      {"an empty array", roads, "[]", "error: invalid length 2, expected struct ComandaExtra with 8 elements"},
      {"three elements", roads, R"([true,2,"P"])", R"({"opcion":true,"cantidad":2.0,"nombre":"P","grupo":null,)"},
  };
  for (const auto& c : cases) testing::expect_on_both_roads(c);
}

class ComboSelectionsStoreTest : public testing::ComboFixture {};

TEST_F(ComboSelectionsStoreTest, StoredCompactWithTheKeysAsGiven) {
  // The line names a sale s1 that is not inserted, which enforced foreign keys could reject.
  // Switching them back on does not check rows already stored, so the line stays usable.
  exec("PRAGMA foreign_keys = OFF");
  exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
       "total_price, created_at, updated_at) VALUES ('l1', 's1', 1, 30, 1, 5, 5, 5, 'x', 'x')");
  exec("PRAGMA foreign_keys = ON");
  const std::vector<Json> choices = selection_list(R"([{"z":1,"group_name":"G","quantity":2.0},{"a":[true,null]}])");
  {
    // The block releases the database lock before the fixture's own query runs below.
    auto g = database().lock();
    ASSERT_TRUE(combos::store_combo_selections(g.conn(), "l1", choices).ok());
  }
  EXPECT_EQ(text_of("SELECT combo_selections_json FROM sale_details WHERE local_id = 'l1'"),
            R"([{"z":1,"group_name":"G","quantity":2.0},{"a":[true,null]}])");
  // The trigger aborts any update of the table. Its text must come back behind the command's own
  // sentence, and the column must still hold the earlier choices even though an empty list was to
  // be stored.
  exec("CREATE TRIGGER refuse_selections BEFORE UPDATE ON sale_details BEGIN SELECT RAISE(ABORT, 'rechazado'); END");
  {
    auto g = database().lock();
    const auto stored = combos::store_combo_selections(g.conn(), "l1", {});
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message, "Error guardando las selecciones del combo: rechazado");
  }
  EXPECT_EQ(text_of("SELECT combo_selections_json FROM sale_details WHERE local_id = 'l1'"),
            R"([{"z":1,"group_name":"G","quantity":2.0},{"a":[true,null]}])");
}

}  // namespace
}  // namespace mq
