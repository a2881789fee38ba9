// The promotion rules through the command road: the checks in their order
// with their sentences, what is stored, and that a refused or failed write
// leaves the promotions and their targets as they were.
#include <gtest/gtest.h>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs the promotion commands by name against a shop database and checks both their answers and
// the rows they leave. Inputs start from one valid percent rule that each case changes in a few
// fields, so a refusal can be traced to the changed field. Where a command must write nothing, a
// text dump of the promotions and their targets is taken first and compared afterwards. Set-up
// signs in and grants the promotions permission; the last test breaks that session on purpose.
class PromotionRulesTest : public ShopFixture {
 protected:
  // A fatal failure in the base set-up returns only from that function, so it is checked here
  // before signing in on a half-built shop.
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"promotions_manage"});
  }
  // The changes replace whole top-level keys: a case that passes targets replaces the list rather
  // than adding to it, and a null percent stays in the input as a null.
  static Json percent_rule(const Json& changes = Json::object()) {
    Json input = {{"name", "Bebidas"},
                  {"kind", "percent"},
                  {"scope", "product"},
                  {"percent", 20},
                  {"targets", Json::array({Json{{"target_type", "product"}, {"target_id", 5}}})}};
    input.update(changes);
    return input;
  }
  // Moves the clock the commands stamp their rows with, so a later write can be told from the
  // creation by its time.
  static void move_clock_to(const char* rfc3339) { time::for_test_set_now(time::parse_rfc3339(rfc3339)); }
  // Both tables go into one text, so a single comparison notices a promotion left without its
  // targets as well as the reverse.
  std::string promotions_dump() { return dump({"promotions_local", "promotion_targets_local"}); }
  std::string create(const Json& input) { return ok("create_promotion", {{"input", input}}).get<std::string>(); }
};

// Each refused input goes through create and update alike, which holds both commands to the same
// checks and sentences.
TEST_F(PromotionRulesTest, EachRuleRefusesInItsOrderAndWritesNothing) {
  const Json none = Json::array();
  struct Case {
    const char* label;
    Json changes;
    std::string sentence;  // empty: accepted
  };
  const Case cases[] = {
      {"blank name", {{"name", "   "}, {"kind", "??"}}, "El nombre de la promoción es requerido"},
      {"unknown kind before the scope", {{"kind", "Percent"}, {"scope", "x"}}, "Tipo de promoción desconocido: Percent"},
      {"unknown scope", {{"scope", "brand"}, {"percent", 0}}, "Alcance de promoción desconocido: brand"},
      {"percent 0", {{"percent", 0}}, "El porcentaje debe estar entre 0 y 100"},
      {"percent 100.5", {{"percent", 100.5}}, "El porcentaje debe estar entre 0 y 100"},
      {"percent absent", {{"percent", nullptr}}, "El porcentaje debe estar entre 0 y 100"},
      {"percent 100", {{"percent", 100}}, ""},
      {"qty_tier without its minimum", {{"kind", "qty_tier"}}, "Indica la cantidad mínima para el descuento por volumen"},
      {"qty_tier at 0", {{"kind", "qty_tier"}, {"min_qty", 0}}, "Indica la cantidad mínima para el descuento por volumen"},
      {"qty_tier", {{"kind", "qty_tier"}, {"min_qty", 6}}, ""},
      {"cart_amount without its minimum", {{"kind", "cart_amount"}}, "Indica el monto mínimo de compra"},
      {"cart_amount, product scope, no targets", {{"kind", "cart_amount"}, {"min_amount", 50}, {"targets", none}}, ""},
      {"nxm without pay", {{"kind", "nxm"}, {"buy_qty", 3}}, "Indica cuántas unidades lleva y cuántas paga"},
      {"nxm 2 and 2", {{"kind", "nxm"}, {"buy_qty", 2}, {"pay_qty", 2}}, "En 'lleva N paga M', M debe ser menor que N"},
      {"nxm 3 and 1.5", {{"kind", "nxm"}, {"buy_qty", 3}, {"pay_qty", 1.5}},
       "Las unidades de 'lleva N paga M' deben ser enteras"},
      {"nxm 3 and 2", {{"kind", "nxm"}, {"buy_qty", 3}, {"pay_qty", 2}, {"percent", nullptr}}, ""},
      {"fixed price absent", {{"kind", "fixed_price"}}, "El precio de oferta no puede ser negativo"},
      {"fixed price -1", {{"kind", "fixed_price"}, {"fixed_price", -1}}, "El precio de oferta no puede ser negativo"},
      {"fixed price 0", {{"kind", "fixed_price"}, {"fixed_price", 0}}, ""},
      {"category scope without targets", {{"scope", "category"}, {"targets", none}},
       "Selecciona al menos un producto o categoría"},
      {"all scope without targets", {{"scope", "all"}, {"targets", none}}, ""},
      {"start after end", {{"starts_on", "2024-05-10"}, {"ends_on", "2024-05-01"}},
       "La fecha de inicio no puede ser posterior a la de fin"},
      {"start with an empty end", {{"starts_on", "2024-05-10"}, {"ends_on", ""}}, ""},
      // Byte order of the texts as sent: a blank sorts before a digit.
      {"padded start", {{"starts_on", " 2024-05-10"}, {"ends_on", "2024-05-01"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json input = percent_rule(c.changes);
    // Taken anew for each case, because accepted cases leave their promotion behind for the
    // following ones.
    const std::string before = promotions_dump();
    if (c.sentence.empty()) {
      // 36 characters is the length of a UUID written with hyphens: 32 hex digits and 4 hyphens.
      EXPECT_EQ(create(input).size(), 36u);
    } else {
      EXPECT_EQ(refused("create_promotion", {{"input", input}}), c.sentence);
      // No promotion has the id "x", so getting the rule's sentence instead of "Promoción no
      // encontrada" shows that the input is checked before the row is looked up.
      EXPECT_EQ(refused("update_promotion", {{"localId", "x"}, {"input", input}}), c.sentence);
      EXPECT_EQ(promotions_dump(), before);
    }
  }
}

// Follows one promotion from its input to the stored row, to the detail answer, and then through
// an update that omits most fields.
TEST_F(PromotionRulesTest, StoresTrimmedTextsAndTheNumbersAsSent) {
  seed_product(5, "Cola");
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (9, 1, 'Bebidas', 'x')");
  // Blank texts (spaces, a tab, an empty string) are to become NULL and padded ones to lose their
  // blanks. buy_qty is sent although a percent rule does not need it, and target 404 names a
  // product that does not exist.
  const std::string id = create(percent_rule(
      {{"name", "  Verano  "}, {"buy_qty", 4}, {"starts_on", " 2025-01-01 "}, {"ends_on", "  "}, {"weekdays", ""},
       {"time_from", " 22:00"}, {"time_to", "\t"}, {"priority", 3}, {"is_active", false},
       {"targets", Json::array({Json{{"target_type", "product"}, {"target_id", 5}},
                                Json{{"target_type", "category"}, {"target_id", 9}},
                                Json{{"target_type", "product"}, {"target_id", 404}}})}}));
  // quote() turns NULL into the word NULL; without it, one NULL column would make the whole
  // concatenated text NULL. The 20 and 4 sent as integers come back as 20.0 and 4.0, while
  // priority stays 3.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || name || '|' || percent || '|' || buy_qty || '|' || quote(pay_qty) "
                    "|| '|' || starts_on || '|' || quote(ends_on) || '|' || quote(weekdays) || '|' || time_from || "
                    "'|' || quote(time_to) || '|' || priority || '|' || is_active || '|' || created_at || '|' || "
                    "updated_at FROM promotions_local WHERE local_id = '" + id + "'"),
            std::string("1|Verano|20.0|4.0|NULL|2025-01-01|NULL|NULL|22:00|NULL|3|0|") + kNowText + "|" + kNowText);
  const Json detail = ok("get_promotion", {{"localId", id}});
  EXPECT_EQ(detail["target_count"], 3);
  // The date range is judged apart from the active flag: a start of 2025-01-01 with no end covers
  // the test's clock even though the promotion is switched off.
  EXPECT_EQ(detail["in_date_range"], true);
  EXPECT_EQ(detail["is_active"], false);
  // Compared as dumped text, so the order of the keys and of the targets counts too. The target
  // without a product is still listed, under a placeholder name.
  EXPECT_EQ(detail["targets"].dump(),
            R"([{"target_type":"product","target_id":5,"target_name":"Cola"},)"
            R"({"target_type":"category","target_id":9,"target_name":"Bebidas"},)"
            R"x({"target_type":"product","target_id":404,"target_name":"(eliminado)"}])x");

  // An update replaces the whole rule instead of merging into it: is_active, stored as 0, returns
  // to 1 and the start date becomes NULL because the new input carries neither.
  ASSERT_TRUE(call("update_promotion", {{"localId", id}, {"input", percent_rule({{"name", "Otoño"}})}}).ok);
  EXPECT_EQ(text_of("SELECT name || '|' || is_active || '|' || quote(starts_on) FROM promotions_local"),
            "Otoño|1|NULL");
  // The three earlier targets give way to the single one of the new input.
  EXPECT_EQ(count("promotion_targets_local"), 1);
}

// Breaks the write at three points: a target type that is refused, a target insert that fails, and
// a delete of the old targets that fails.
TEST_F(PromotionRulesTest, AFailedTargetLeavesTheRowsAsTheyWere) {
  const std::string id = create(percent_rule());
  // The bad target comes second, after a valid one, so a command that kept what it had stored up
  // to that point would show in the dump.
  const Json brand = percent_rule({{"targets", Json::array({Json{{"target_type", "product"}, {"target_id", 5}},
                                                            Json{{"target_type", "brand"}, {"target_id", 2}}})}});
  const std::string before = promotions_dump();
  EXPECT_EQ(refused("create_promotion", {{"input", brand}}), "Tipo de objetivo desconocido: brand");
  EXPECT_EQ(refused("update_promotion", {{"localId", id}, {"input", brand}}), "Tipo de objetivo desconocido: brand");
  EXPECT_EQ(promotions_dump(), before);

  // ABORT undoes only the failing statement and leaves earlier writes of the same transaction
  // standing, so an unchanged dump means the command itself rolled them back. The condition lets
  // target 5 through and stops target 6.
  exec("CREATE TRIGGER promo_target_fails BEFORE INSERT ON promotion_targets_local WHEN NEW.target_id = 6 "
       "BEGIN SELECT RAISE(ABORT, 'objetivo roto'); END");
  const Json second = percent_rule({{"targets", Json::array({Json{{"target_type", "product"}, {"target_id", 5}},
                                                             Json{{"target_type", "product"}, {"target_id", 6}}})}});
  EXPECT_EQ(refused("create_promotion", {{"input", second}}), "Error guardando objetivos: objetivo roto");
  EXPECT_EQ(refused("update_promotion", {{"localId", id}, {"input", second}}),
            "Error guardando objetivos: objetivo roto");
  EXPECT_EQ(promotions_dump(), before);

  // An update removes the old targets before it is done, so blocking the delete fails it even
  // though the new input, with target 5 alone, passes the insert trigger.
  exec("CREATE TRIGGER promo_target_kept BEFORE DELETE ON promotion_targets_local "
       "BEGIN SELECT RAISE(ABORT, 'borrado roto'); END");
  EXPECT_EQ(refused("update_promotion", {{"localId", id}, {"input", percent_rule({{"name", "Nuevo"}})}}),
            "Error guardando objetivos: borrado roto");
  EXPECT_EQ(promotions_dump(), before);
}

// Toggles and deletes one promotion, then asks for it again beside one of another company and an
// id that was never stored.
TEST_F(PromotionRulesTest, StateChangesFindOnlyLivePromotionsOfTheCompany) {
  const std::string id = create(percent_rule());
  exec("INSERT INTO promotions_local (local_id, empresa_id, name, kind, scope, created_at, updated_at) "
       "VALUES ('other', 2, 'Ajena', 'percent', 'all', 'x', 'x')");
  ASSERT_TRUE(call("toggle_promotion", {{"localId", id}, {"isActive", false}}).ok);
  EXPECT_EQ(int_of("SELECT is_active FROM promotions_local WHERE local_id = '" + id + "'"), 0);
  // Without this move the deletion would carry the same time as the creation, and the check of
  // updated_at would prove nothing.
  move_clock_to("2025-03-02T00:00:00Z");
  ASSERT_TRUE(call("delete_promotion", {{"localId", id}}).ok);
  // Deleting keeps the row and stamps deleted_at and updated_at with one time. is_active was
  // already 0 from the toggle above.
  EXPECT_EQ(text_of("SELECT is_active || '|' || deleted_at || '|' || updated_at FROM promotions_local WHERE "
                    "local_id = '" + id + "'"),
            "0|2025-03-02T00:00:00+00:00|2025-03-02T00:00:00+00:00");
  // The targets of a deleted promotion stay stored.
  EXPECT_EQ(count("promotion_targets_local"), 1);
  const std::string before = promotions_dump();
  // A deleted id, another company's id and an unknown id all get the same sentence, so the answer
  // does not reveal which case it was.
  for (const char* target : {id.c_str(), "other", "missing"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(refused("toggle_promotion", {{"localId", target}, {"isActive", true}}), "Promoción no encontrada");
    EXPECT_EQ(refused("delete_promotion", {{"localId", target}}), "Promoción no encontrada");
    EXPECT_EQ(refused("update_promotion", {{"localId", target}, {"input", percent_rule()}}),
              "Promoción no encontrada");
    EXPECT_EQ(refused("get_promotion", {{"localId", target}}), "Promoción no encontrada");
  }
  EXPECT_EQ(promotions_dump(), before);
}

TEST_F(PromotionRulesTest, WithoutAReadableSessionNothingRuns) {
  const std::string id = create(percent_rule());
  const std::string before = promotions_dump();
  // The first statement leaves no session row; the second keeps the row but puts a text where the
  // company's number belongs. Both must count as no session.
  for (const char* session : {"DELETE FROM auth_session WHERE 1", "UPDATE auth_session SET empresa_id = 'uno'"}) {
    SCOPED_TRACE(session);
    // Signs in again each round, so the second statement has a session row to spoil after the
    // first one deleted it.
    sign_in();
    exec(session);
    EXPECT_EQ(refused("create_promotion", {{"input", percent_rule()}}), "Sin sesion activa");
    EXPECT_EQ(refused("toggle_promotion", {{"localId", id}, {"isActive", false}}), "Sin sesion activa");
    // Reading commands need the session as much as writing ones.
    EXPECT_EQ(refused("list_promotions"), "Sin sesion activa");
    EXPECT_EQ(refused("list_active_promotions"), "Sin sesion activa");
    EXPECT_EQ(refused("fetch_product_categories", {{"productIds", {1}}}), "Sin sesion activa");
    EXPECT_EQ(promotions_dump(), before);
  }
}

}  // namespace
}  // namespace mq::testing
