// The kinds of result a LAN answer carries, in the framework's value form
// beside the command path's record form: one conversion for every kind.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/products/records.hpp"
#include "commands/restaurant/restaurant/records.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

struct ResultKindForms {
  std::string lan;   // the value form of the answer's `data`
  std::string page;  // the command path's text
};

// Takes one value down both roads: `encode` builds a JSON value that `write_value` then prints,
// while `encode_text` yields the text directly. Being a template, it lets one table cover records,
// optionals, lists, plain text and whole documents.
template <class T>
ResultKindForms result_kind_forms(const T& value) {
  return {json::write_value(json::encode(value)), json::encode_text(value)};
}

TEST(LanResultKinds, EachKindKeepsItsFormOnTheLan) {
  struct Case {
    const char* label;
    // The callable hides the differing value types behind one signature, and it delays the
    // conversion until the loop, where the case's label is already in the trace.
    std::function<ResultKindForms()> forms;
    const char* lan;
    const char* page;
  };
  // The two expected texts differ only where an object's keys are not already in alphabetical
  // order. For credit terms the LAN form puts `installment_period` before `installments`, because
  // '_' sorts before 's', while the page form keeps `installments` first. An absent optional is
  // `null`, whereas an empty list is `[]`.
  const Case cases[] = {
      {"empty list", [] { return result_kind_forms(std::vector<products::CatalogEntry>{}); }, "[]", "[]"},
      {"list of items", [] { return result_kind_forms(std::vector<products::CatalogEntry>{{3, "Bebidas"}}); },
       R"([{"id":3,"name":"Bebidas"}])", R"([{"id":3,"name":"Bebidas"}])"},
      {"absent optional record", [] { return result_kind_forms(std::optional<products::CatalogEntry>{}); }, "null",
       "null"},
      {"absent credit terms", [] { return result_kind_forms(std::optional<restaurant::CreditTerms>{}); }, "null",
       "null"},
      {"credit terms", [] { return result_kind_forms(restaurant::CreditTerms{"cuotas", std::nullopt, 3, "mensual"}); },
       R"({"credit_type":"cuotas","due_date":null,"installment_period":"mensual","installments":3})",
       R"({"credit_type":"cuotas","due_date":null,"installments":3,"installment_period":"mensual"})"},
      {"HTML text", [] { return result_kind_forms(std::string("<p class=\"total\">Señor\n$ 1,00</p>")); },
       R"("<p class=\"total\">Señor\n$ 1,00</p>")", R"("<p class=\"total\">Señor\n$ 1,00</p>")"},
      {"absent text", [] { return result_kind_forms(std::optional<std::string>{}); }, "null", "null"},
      {"list of texts", [] { return result_kind_forms(std::vector<std::string>{"a", ""}); }, R"(["a",""])",
       R"(["a",""])"},
      {"JSON document",
       [] {
         // Sorting reaches every depth: z, a, m becomes a, m, z, and the inner b, a becomes a, b,
         // while array elements stay in place. Both forms write -0 as 0.
         return result_kind_forms(json::Json::parse(R"({"z":[1,{"b":2.5,"a":null}],"a":"x","m":{"y":true,"c":-0}})"));
       },
       R"({"a":"x","m":{"c":0,"y":true},"z":[1,{"a":null,"b":2.5}]})",
       R"({"z":[1,{"b":2.5,"a":null}],"a":"x","m":{"y":true,"c":0}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ResultKindForms forms = c.forms();
    EXPECT_EQ(forms.lan, c.lan);
    EXPECT_EQ(forms.page, c.page);
  }
}

}  // namespace
}  // namespace mq::testing
