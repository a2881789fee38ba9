// The two output forms of the answer records agree: the value form (LAN
// answers) is the record form with its keys sorted at every depth, as
// Python's json module sorts them. Request records are answered back too
// (a stored return, a held cart), so they are taken from their full array.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/bootstrap/records.hpp"
#include "commands/cash_register/records.hpp"
#include "commands/clients/records.hpp"
#include "commands/held_orders/records.hpp"
#include "commands/lan_records/conformance_table.hpp"
#include "commands/quotations/records.hpp"
#include "commands/returns/records.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

// Writes each record in both output forms and checks that the value form equals the record form
// after Python has sorted its keys. Records come either from a default-constructed value or, for
// request records, from a conformance row decoded into the type. Both ways end in an AnswerForms
// pair, which the test's table makes lazily, one entry at a time. An empty record form marks a
// record that could not be built, and the value form then carries the reason.
struct AnswerForms {
  std::string value_form;
  std::string record_form;
};

// The value form goes through a Json value before it is written, while the record form is written
// straight from the record, so the two paths can disagree.
template <class T>
AnswerForms answer_forms_of(const T& value) {
  return {json::write_value(json::encode(value)), json::encode_text(value)};
}

// Decodes the largest array the row offers, so the record is filled from data. An unknown name or
// a failed decode comes back as text in the first member with the second left empty, which the
// test reports.
template <class T>
AnswerForms answer_forms_from_row(const char* name) {
  const ConformanceRecord* row = conformance_row_named(name);
  if (row == nullptr) return {"<no row>", ""};
  auto decoded = json::decode<T>(json::Json::parse(conformance_array_text(*row, row->largest_array())));
  if (!decoded.ok()) return {decoded.error().message, ""};
  return answer_forms_of(decoded.value());
}

TEST(AnswerRecordForms, ValueFormIsTheRecordFormWithSortedKeys) {
  const TempDir scratch;
  // Functions and not ready pairs, so each record is built inside the loop, under the trace that
  // names it.
  const std::vector<std::pair<const char*, std::function<AnswerForms()>>> records = {
      {"ReturnableSaleRow", [] { return answer_forms_of(returns::ReturnableSaleRow{}); }},
      {"ReturnableSaleLine", [] { return answer_forms_of(returns::ReturnableSaleLine{}); }},
      {"SaleForReturn", [] { return answer_forms_of(returns::SaleForReturn{}); }},
      {"SaleReturnPaymentRow", [] { return answer_forms_of(returns::SaleReturnPaymentRow{}); }},
      {"CashRegisterState", [] { return answer_forms_of(cash_register::CashRegisterState{}); }},
      {"CashRegisterSummary", [] { return answer_forms_of(cash_register::CashRegisterSummary{}); }},
      {"BoxesPage",
       [] {
         cash_register::BoxesPage page;
         // One default row is added so that the keys of the nested record are compared as well,
         // not just those of the page.
         page.boxes.emplace_back();
         return answer_forms_of(page);
       }},
      {"BoxReport", [] { return answer_forms_of(cash_register::BoxReport{}); }},
      {"ClientsPage",
       [] {
         clients::ClientsPage page;
         page.clients.emplace_back();
         return answer_forms_of(page);
       }},
      {"ClientDetail", [] { return answer_forms_of(clients::ClientDetail{}); }},
      {"PosLocalSettings", [] { return answer_forms_of(bootstrap::PosLocalSettings{}); }},
      {"SaleReturnItem", [] { return answer_forms_from_row<returns::SaleReturnItem>("SaleReturnItem"); }},
      {"CreateQuotationRequest",
       [] { return answer_forms_from_row<quotations::CreateQuotationRequest>("CreateQuotationRequest"); }},
      {"HoldOrderRequest", [] { return answer_forms_from_row<held_orders::HoldOrderRequest>("HoldOrderRequest"); }},
  };
  for (const auto& [name, make] : records) {
    SCOPED_TRACE(name);
    const AnswerForms forms = make();
    // Stops the whole test at a record that could not be built and prints the reason kept in
    // value_form.
    ASSERT_FALSE(forms.record_form.empty()) << forms.value_form;
    // The texts must match exactly, nested objects included: a record form of
    // {"b":1,"a":{"d":2,"c":3}} calls for the value form {"a":{"c":3,"d":2},"b":1}.
    EXPECT_EQ(forms.value_form, python_sorted_compact(scratch / "answer.json", forms.record_form));
  }
}

}  // namespace
}  // namespace mq::testing
