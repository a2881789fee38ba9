// The combo commands run by a paired terminal: the page's answers and
// written rows on copies of one file, the company taken from the terminal's
// session (none without one, whoever is signed in on the page), arguments
// that do not read, and provisional ids that two terminals never share.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Seeds two companies' products and combos, then runs the combo commands through lan() and, where
// the page has a matching answer, through on_page(). Both helpers return plain text, so answers
// and refusals are compared as strings. Tests that expect a refusal take combo_dump() before and
// after to show that no row changed. The seeded ids carry meaning across the tests: 30 is a cloud
// combo, -40 belongs to company 2, and m_local_combo is the one created on this desktop. The last
// test calls lan() from several threads to exercise the shared id counter.
class LanComboStepsTest : public ComboFixture {
 protected:
  void SetUp() override {
    ComboFixture::SetUp();
    // A fatal failure in the base SetUp does not stop this function by itself, and the rows below
    // need the fixture's database.
    if (HasFatalFailure()) return;
    // A server with a desktop user, so a request without a session acts as nobody.
    add_pin_user(kUser, "admin", "111111");
    add_product(1, "Papas", "P1", 1.5);
    add_product(2, "Cola", "P2", 0.5);
    // The closing 2 puts this product in company 2, where the import of the company test looks up
    // P3 for its recipe.
    add_product(3, "Hielo", "P3", 0.25, "1", "NULL", "NULL", 2);
    // Goes through the command and not a plain insert, so this combo gets a provisional id and can
    // be edited, unlike combo 30.
    create(combo_with_recipe("Menú del día", "MD-1"));
    add_combo_row(30, "Combo de la nube", "7", "NUBE");
    add_combo_row(-40, "Combo ajeno", "7", "AJ-1", 2);
    exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) "
         "VALUES (30, 2, 2, 'x'), (-40, 3, 1, 'x')");
    exec("INSERT INTO combo_variant_groups_local (id, combo_product_id, nombre, orden, minimo, maximo, incluidas, "
         "imprimir_con_anterior, base_product_id, updated_at) VALUES (11, 30, 'Bebida', 1, 1, 2, 1, 1, 2, 't')");
    exec("INSERT INTO combo_group_options_local (id, group_id, combo_product_id, product_id, quantity, unit_id, "
         "precio_exceso) VALUES (20, 11, 30, 2, 1, NULL, 0.5)");
    // The command chose the id, so it is read back through the code that combo_with_recipe gave
    // it.
    m_local_combo = int_of("SELECT MAX(remote_id) FROM products_local WHERE code = 'MD-1'");
  }

  // Yields two recipe lines (one of product 1, two of product 2) and one variant. The thread test
  // multiplies these numbers to know how many rows to expect, so a change here must be carried
  // over there.
  static Json combo_with_recipe(const char* name, const char* code) {
    Json input = combo_input(name, 6.9, "2");
    input["code"] = code;
    input["tax_percent"] = 15;
    input["items"] = Json::array({Json{{"product_id", 1}, {"quantity", 1}}, Json{{"product_id", 2}, {"quantity", 2}}});
    input["variants"] = Json::array({Json{{"product_id", 2}, {"quantity", 1}, {"extra_price", 0.75}}});
    return input;
  }
  // As the terminal's session of user 7 in `company`, who may make and change
  // combos; company 0 is a request without a session (nobody) on a server
  // with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t company = kCompany) {
    // Company 0 also sets the user to 0, while the device and the three permissions stay the same.
    // A refusal without a session therefore cannot come from a missing right.
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = "term-a",
                                 .permissions = {"products_add", "products_edit", "products_delete"},
                                 .user_id = company == 0 ? 0 : kUser,
                                 .empresa_id = company});
  }
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
  // Includes sync_events and app_meta besides the combo tables, so a refused command that queued
  // an event or changed a stored setting would show up too.
  std::string combo_dump() {
    return dump({"products_local", "combo_items_local", "combo_variants_local", "sync_events", "app_meta"});
  }

  std::int64_t m_local_combo = 0;
};

TEST_F(LanComboStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  // Gives the printer filter something to find: the case that searches "nube" within printer 4
  // matches combo 30. It has to run before the copies are made from this file.
  exec("UPDATE products_local SET impresora_logica_id = 4 WHERE remote_id = 30");
  const Json local = m_local_combo;
  // MD-1 is the code of the seeded local combo, the second row's code is blank, and the third
  // row's recipe names a product code that was never seeded.
  const Json two_rows = Json::array(
      {Json{{"code", "MD-1"}, {"name", "Menú renovado"}, {"price", 7},
            {"items", Json::array({Json{{"product_code", "P2"}, {"quantity", 3}}})}},
       Json{{"code", " "}, {"name", "Sin código"}, {"price", 1}},
       Json{{"code", "NUEVO"}, {"name", "Nuevo"}, {"price", 2}, {"tax_percent", 15},
            {"items", Json::array({Json{{"product_code", "NADA"}, {"quantity", 1}}})}}});
  // The last field tells whether the case is expected to write. Expected answers are not spelled
  // out, since the page's answer is the reference.
  const LanCompareCase cases[] = {
      {"the first page", "list_combos", Json::object(), false},
      {"pages of one, the second", "list_combos", {{"perPage", 0}, {"page", 2}}, false},
      {"searched within one printer", "list_combos", {{"search", "nube"}, {"impresoraId", 4}}, false},
      {"this desktop's combo with its recipe", "get_combo", {{"remoteId", local}}, false},
      {"a combo from the cloud", "get_combo", {{"remoteId", 30}}, false},
      {"another company's combo", "get_combo", {{"remoteId", -40}}, false},
      {"a combo with tax included", "create_combo", {{"input", combo_with_recipe("Desayuno", "DS-1")}}, true},
      {"a combo without a name", "create_combo", {{"input", combo_input("  ")}}, false},
      {"this desktop's combo replaced", "update_combo",
       {{"remoteId", local}, {"input", combo_with_recipe("Menú nuevo", "MD-2")}}, true},
      {"a cloud combo is not changed", "update_combo", {{"remoteId", 30}, {"input", combo_input("Otro")}}, false},
      {"this desktop's combo deleted", "delete_combo", {{"remoteId", local}}, true},
      {"a cloud combo is not deleted", "delete_combo", {{"remoteId", 30}}, false},
      {"one updated, one without a code, one skipped", "import_combos", {{"combos", two_rows}}, true},
      {"nothing to import", "import_combos", {{"combos", Json::array()}}, false},
      {"the variants of a combo", "fetch_combo_variants", {{"comboId", local}}, false},
      {"the variants of a product that is no combo", "fetch_combo_variants", {{"comboId", 1}}, false},
      {"the choice groups of a cloud combo", "fetch_combo_variant_groups", {{"comboId", 30}}, false},
  };
  // Later cases still use the local combo that the delete case removes and the update case renames
  // to MD-2, so they depend on starting from the same file again.
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"products_local", "combo_items_local", "combo_variants_local", "sync_events",
                                  "app_meta"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both calls are passed as lambdas so that the helper can run each one against the copy it has
    // prepared.
    on_copy.expect_same_roads([&] { return lan(c.cmd, c.args); }, [&] { return on_page(c.cmd, c.args); }, c.writes);
  }
  // The terminal may also send the keys by position; the page has no such form.
  EXPECT_EQ(lan("list_combos", Json::array({"menú", 1, 10, nullptr})),
            lan("list_combos", {{"search", "menú"}, {"page", 1}, {"perPage", 10}}));
  // By position the id comes first and the input second. Combo 30 came from the cloud, so a
  // correctly read list ends in the not-found answer and not in a decoding error.
  EXPECT_EQ(lan("update_combo", Json::array({30, combo_input("Otro")})), "error: Combo no encontrado");
}

TEST_F(LanComboStepsTest, TheCompanyIsTheSessionsWhoeverIsSignedInOnThePage) {
  const std::string before = combo_dump();
  // Without a session nothing of any company is read or written, although
  // the page is signed in.
  const Json local = m_local_combo;
  struct Case {
    const char* cmd;
    Json args;
  };
  // All these arguments are well formed and the ids are company 1's own, which leaves the missing
  // session as the reason for the refusal.
  const Case company_commands[] = {
      {"list_combos", Json::object()},
      {"get_combo", {{"remoteId", local}}},
      {"create_combo", {{"input", combo_input("Menú")}}},
      {"update_combo", {{"remoteId", local}, {"input", combo_input("Menú")}}},
      {"delete_combo", {{"remoteId", local}}},
      {"import_combos", {{"combos", Json::array({Json{{"code", "X1"}, {"name", "X"}, {"price", 1}}})}}},
  };
  for (const auto& c : company_commands) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(lan(c.cmd, c.args, 0), "error: Sin sesion activa");
  }
  EXPECT_EQ(combo_dump(), before);
  // The sale screen's readers go by the combo alone, as on the page.
  for (const char* cmd : {"fetch_combo_variants", "fetch_combo_variant_groups"}) {
    SCOPED_TRACE(cmd);
    // Combo 30 carries the choice group and the local combo carries the variant, so between the
    // two ids each reader has seeded data to return.
    EXPECT_EQ(lan(cmd, {{"comboId", 30}}, 0), on_page(cmd, {{"comboId", 30}}));
    EXPECT_EQ(lan(cmd, {{"comboId", local}}, 0), on_page(cmd, {{"comboId", local}}));
  }

  // With nobody signed in on the page, a terminal's session still finds its
  // company's combos, and only those.
  const std::string listed_on_page = on_page("list_combos", Json::object());
  // The page's list has to be taken before this, because afterwards the page answers with an error
  // and there would be nothing to compare the terminal's list with.
  sign_out();
  EXPECT_EQ(on_page("list_combos", Json::object()), "error: Sin sesion activa");
  EXPECT_EQ(lan("list_combos", Json::object()), listed_on_page);
  // Company 2 owns the single combo -40, so a total above 1 would mean that company 1's rows
  // leaked in.
  const Json other = Json::parse(lan("list_combos", Json::object(), 2));
  EXPECT_EQ(other["total"], 1);
  EXPECT_EQ(other["combos"][0]["code"], "AJ-1");
  // The combo exists, but for company 1; company 2 gets the same words as for an id that does not
  // exist.
  EXPECT_EQ(lan("delete_combo", {{"remoteId", local}}, 2), "error: Combo no encontrado");
  // The recipe names products 1 and 2, which are company 1's. The combo is still created, and the
  // cost of 0.0 below shows that their costs were not read across companies.
  const Json made = Json::parse(lan("create_combo", {{"input", combo_with_recipe("Cena", "CN-1")}}, 2));
  EXPECT_EQ(text_of("SELECT empresa_id || ' ' || cost FROM products_local WHERE remote_id = " + made.dump()),
            "2 0.0");  // company 1's products cost the company-2 recipe nothing
  // AJ-1 is already the code of combo -40, so the import counts one update and no creation; the
  // row keeps its id and company and takes the new name.
  const Json imported = Json::parse(lan("import_combos", {{"combos", Json::array({Json{
                                                              {"code", "AJ-1"}, {"name", "Ajeno otra vez"},
                                                              {"price", 3}, {"items", Json::array({Json{
                                                                  {"product_code", "P3"}, {"quantity", 2}}})}}})}},
                                        2));
  EXPECT_EQ(imported.dump(), R"({"created":0,"errors":[],"updated":1})");
  EXPECT_EQ(text_of("SELECT name || ' ' || empresa_id FROM products_local WHERE remote_id = -40"),
            "Ajeno otra vez 2");
}

TEST_F(LanComboStepsTest, ArgumentsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  const std::string before = combo_dump();
  struct Case {
    const char* cmd;
    Json args;
    std::string starts;
  };
  // Edge values worth keeping: 12.0 is refused although it is whole, because it arrives as a
  // floating number; 9223372036854775807 + 1 is one past the largest signed 64-bit value; and a
  // list by position needs all 4 elements, even when the last would be null. For nested input the
  // message gives the full path, as in combos[0].price.
  const Case cases[] = {
      {"get_combo", {{"remoteId", "12"}}, "Dato inválido en «remoteId» del comando get_combo: se esperaba un número entero y llegó un texto"},
      {"get_combo", {{"remoteId", 12.0}}, "Dato inválido en «remoteId» del comando get_combo: se esperaba un número entero y llegó un número"},
      {"get_combo", Json::object(), "Dato inválido en «remoteId» del comando get_combo: es obligatorio y no llegó"},
      {"list_combos", nullptr, "Dato inválido en los argumentos del comando list_combos: se esperaba un objeto y llegó un valor nulo"},
      {"list_combos", {{"perPage", "5"}}, "Dato inválido en «perPage» del comando list_combos: se esperaba un número entero y llegó un texto"},
      {"list_combos", Json::array({"", 1, 10}), "Dato inválido en los argumentos del comando list_combos: se esperaba una lista de 4 elementos y llegó una de 3"},
      {"create_combo", Json::object(), "Dato inválido en «input» del comando create_combo: es obligatorio y no llegó"},
      {"create_combo", {{"input", {{"name", "Menú"}, {"price", 5}}}}, "Dato inválido en «input.tax_method» del comando create_combo: es obligatorio y no llegó"},
      {"update_combo", {{"remoteId", -1}}, "Dato inválido en «input» del comando update_combo: es obligatorio y no llegó"},
      {"delete_combo", {{"remoteId", nullptr}}, "Dato inválido en «remoteId» del comando delete_combo: se esperaba un número entero y llegó un valor nulo"},
      {"import_combos", {{"combos", Json::object()}}, "Dato inválido en «combos» del comando import_combos: se esperaba una lista y llegó un objeto"},
      {"import_combos", {{"combos", Json::array({Json{{"code", "A"}, {"name", "B"}}})}},
       "Dato inválido en «combos[0].price» del comando import_combos: es obligatorio y no llegó"},
      {"fetch_combo_variants", {{"comboId", 9223372036854775807ULL + 1}}, "Dato inválido en «comboId» del comando fetch_combo_variants: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número"},
      {"fetch_combo_variant_groups", "30", "Dato inválido en los argumentos del comando fetch_combo_variant_groups: se esperaba un objeto y llegó un texto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    EXPECT_TRUE(refused_starting(lan(c.cmd, c.args), c.starts));
  }
  EXPECT_EQ(combo_dump(), before);
}

TEST_F(LanComboStepsTest, TerminalsCreatingAtOnceNeverShareAnId) {
  // The counter holds the next id to hand out, so the first combo gets -1500 and later ones count
  // downwards.
  set_counter(-1500);
  constexpr int kTerminals = 3, kEach = 5;
  // Sized before the threads start: each thread appends to its own inner vector, and the outer one
  // never moves, so no lock is needed.
  std::vector<std::vector<std::string>> answers(kTerminals);
  std::vector<std::thread> terminals;
  for (int t = 0; t < kTerminals; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    // What is captured by reference outlives them thanks to the join below.
    terminals.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string code = "T" + std::to_string(t) + "-" + std::to_string(i);
        // The code differs per thread and round, from T0-0 to T2-4, so no two creations compete
        // for one code. Answers are stored as text and checked after the join.
        answers[t].push_back(lan("create_combo", {{"input", combo_with_recipe(code.c_str(), code.c_str())}}));
      }
    });
  }
  for (auto& terminal : terminals) terminal.join();
  std::set<std::int64_t> ids;
  for (const auto& of_terminal : answers) {
    for (const std::string& answer : of_terminal) {
      // rfind from position 0 asks whether the answer starts with the error prefix. It must come
      // before stoll, which throws on text that is not a number.
      ASSERT_EQ(answer.rfind("error: ", 0), std::string::npos) << answer;
      ids.insert(std::stoll(answer));
    }
  }
  // The set drops repeated ids, so 15 entries from 3 terminals with 5 creations each prove that
  // none was shared.
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kTerminals * kEach));
  // Fifteen ids counting down from -1500 end at -1500 - 15 + 1 = -1514, and the counter is left at
  // -1515. With 15 distinct ids between those two ends, there are no gaps either.
  EXPECT_EQ(*ids.begin(), -1500 - kTerminals * kEach + 1);
  EXPECT_EQ(*ids.rbegin(), -1500);
  EXPECT_EQ(counter(), std::to_string(-1500 - kTerminals * kEach));
  // Each combo holds its own recipe, never a neighbour's.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM combo_items_local WHERE combo_product_id BETWEEN -1514 AND -1500"),
            2 * kTerminals * kEach);
  // Counts the combos that have exactly one variant, so a variant stored under another combo's id
  // would lower the result below 15. The range -1514 to -1500 is written out in the SQL and must
  // follow any change to the constants above.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM products_local p WHERE p.remote_id BETWEEN -1514 AND -1500 AND "
                   "(SELECT COUNT(*) FROM combo_variants_local v WHERE v.combo_product_id = p.remote_id) = 1"),
            kTerminals * kEach);
}

}  // namespace
}  // namespace mq::testing
