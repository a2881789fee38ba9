// Walks the conformance table: each request record declared in src/ is
// decoded with cases generated from its row, on both decoding roads; each
// argument record is compared with its command's binding row. A record or
// command not built yet is reported as skipped, so it is checked once it lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/bootstrap/records.hpp"
#include "commands/cash_cycle/records.hpp"
#include "commands/cash_register/records.hpp"
#include "commands/clients/records.hpp"
#include "commands/expenses/records.hpp"
#include "commands/held_orders/records.hpp"
#include "commands/printer/page_receipts.hpp"
#include "commands/printer/records.hpp"
#include "commands/purchases/records.hpp"
#include "commands/quotations/records.hpp"
#include "commands/receivables/records.hpp"
#include "commands/lan_records/conformance_table.hpp"
#include "commands/retentions/records.hpp"
#include "commands/returns/records.hpp"
#include "sync_outbox/records.hpp"
#include "core/json/json.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {

// Googletest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ConformanceRecord and outside the unnamed one below. Output then names a row, for example
// Args of get_suppliers.
void PrintTo(const ConformanceRecord& record, std::ostream* os) {
  *os << record.name << (record.command.empty() ? "" : " of " + record.command);
}

namespace {

// Links the name of a row to the C++ type that implements it. The string must equal the row's name
// exactly, because the walk finds the type by it and the last test looks up the row by it.
const std::map<std::string, RecordRoads>& declared_request_records() {
  static const std::map<std::string, RecordRoads> roads = {
      {"HoldOrderRequest", roads_of<held_orders::HoldOrderRequest>()},
      {"ReceivablePaymentRequest", roads_of<receivables::ReceivablePaymentRequest>()},
      {"BatchPaymentRequest", roads_of<receivables::BatchPaymentRequest>()},
      {"CreateSaleReturnRequest", roads_of<returns::CreateSaleReturnRequest>()},
      {"SaleReturnItem", roads_of<returns::SaleReturnItem>()},
      {"SaleReturnDetailItem", roads_of<returns::SaleReturnDetailItem>()},
      {"AddSaleReturnPaymentRequest", roads_of<returns::AddSaleReturnPaymentRequest>()},
      {"CreateClientRequest", roads_of<clients::CreateClientRequest>()},
      {"QuotationItem", roads_of<quotations::QuotationItem>()},
      {"QuotationDetailItem", roads_of<quotations::QuotationDetailItem>()},
      {"CreateQuotationRequest", roads_of<quotations::CreateQuotationRequest>()},
      {"CreateExpenseRequest", roads_of<expenses::CreateExpenseRequest>()},
      {"UpdateExpenseRequest", roads_of<expenses::UpdateExpenseRequest>()},
      {"DeleteExpenseRequest", roads_of<expenses::DeleteExpenseRequest>()},
      {"OpenBoxRequest", roads_of<cash_register::OpenBoxRequest>()},
      {"CashCount", roads_of<cash_cycle::CashCount>()},
      {"CreateCashMovementRequest", roads_of<cash_register::CreateCashMovementRequest>()},
      {"ReopenBoxRequest", roads_of<cash_register::ReopenBoxRequest>()},
      {"DeleteBoxesRequest", roads_of<cash_register::DeleteBoxesRequest>()},
      {"SaleRetentionLineInput", roads_of<retentions::SaleRetentionLineInput>()},
      {"PrintCashMovementRequest", roads_of<printer::PrintCashMovementRequest>()},
      {"PrintExpenseRequest", roads_of<printer::PrintExpenseRequest>()},
      {"PrintPurchaseRequest", roads_of<printer::PrintPurchaseRequest>()},
      {"PrintCashRegisterRequest", roads_of<printer::PrintCashRegisterRequest>()},
      {"PosLocalSettings", roads_of<bootstrap::PosLocalSettings>()},
      {"SupplierRequest", roads_of<purchases::SupplierRequest>()},
      {"UpdateSupplierRequest", roads_of<purchases::UpdateSupplierRequest>()},
      {"PurchaseDetailInput", roads_of<purchases::PurchaseDetailInput>()},
      {"PurchasePaymentInput", roads_of<purchases::PurchasePaymentInput>()},
      {"PayablePaymentRequest", roads_of<purchases::PayablePaymentRequest>()},
      {"BatchPayablePaymentRequest", roads_of<purchases::BatchPayablePaymentRequest>()},
      {"PurchaseImportRow", roads_of<purchases::PurchaseImportRow>()},
      {"AccountingSyncResponse", roads_of<sync_outbox::AccountingSyncResponse>()},
  };
  return roads;
}

class RequestRecordConformance : public ::testing::TestWithParam<ConformanceRecord> {};

TEST_P(RequestRecordConformance, DeclarationMatchesItsRow) {
  const ConformanceRecord& row = GetParam();
  if (!row.command.empty()) {
    const command::CommandRow* command = conformance_bound_row(row.command);
    // GTEST_SKIP returns from the test body, so command is not null in the lines below.
    if (command == nullptr) GTEST_SKIP() << row.command << " is not built yet";
    // Both lists are compared whole and in order, so an argument that was added, dropped or moved
    // fails the case.
    std::vector<std::string> expected, registered(command->keys.begin(), command->keys.end());
    for (const auto& k : row.keys) expected.emplace_back(k.key);
    EXPECT_EQ(registered, expected);
    return;
  }
  const auto found = declared_request_records().find(row.name);
  // Announcement, for example, has a row but no entry in the map, so its case ends here.
  if (found == declared_request_records().end()) GTEST_SKIP() << row.name << " has no declaration linked here yet";
  const RecordRoads roads = found->second;
  const std::size_t smallest = row.smallest_array(), largest = row.largest_array();

  if (row.keys.empty()) {
    for (const char* accepted : {"{}", "[]"}) {
      expect_on_both_roads({accepted, roads, accepted, "{"});
    }
    expect_on_both_roads({"null", roads, "null", "error: invalid type: null, expected struct " + row.name});
    return;
  }

  // The full array decodes, and its record form holds the keys in the row's
  // order (an optional key may be left out when it holds nothing).
  {
    SCOPED_TRACE("array of every field");
    for (auto road : {roads.by_value, roads.by_text}) {
      const std::string got = road(conformance_array_text(row, largest));
      // A refusal is plain text and not JSON, so the test has to stop here before the parser reads
      // it.
      ASSERT_FALSE(got.starts_with("error: ")) << got;
      const auto decoded = json::Json::parse(got);
      std::size_t next = 0;
      for (const auto& [key, value] : decoded.items()) {
        // next only moves forward through the row. For row keys a, b, c and the output a, c, the
        // loop steps over b, which is allowed only if its kind starts with ?, and then matches c.
        // A key that is unknown or comes too early in the output never matches, next runs to the
        // end, and the assertion below stops the test.
        while (next < row.keys.size() && key != row.keys[next].key) {
          EXPECT_TRUE(row.keys[next].kind[0] == '?') << row.keys[next].key << " left out of " << got;
          ++next;
        }
        ASSERT_LT(next, row.keys.size()) << "key " << key << " out of order or unknown in " << got;
        ++next;
      }
    }
  }

  // The shortest array takes every default.
  {
    SCOPED_TRACE("shortest array");
    for (auto road : {roads.by_value, roads.by_text}) {
      const std::string got = road(conformance_array_text(row, smallest));
      ASSERT_FALSE(got.starts_with("error: ")) << got;
      const auto decoded = json::Json::parse(got);
      // Only the keys behind the shortest array are visited. An earlier Defaulted key, such as
      // formato_peso, still takes up an element and so holds a sample here, not its default.
      for (std::size_t i = smallest; i < largest; ++i) {
        const auto& k = row.keys[i];
        // Every key in this tail needs valid JSON in default_json. In PosLocalSettings,
        // expiry_notification_days must come back as 30, while price_configuration may be left out
        // because its default is null.
        const auto want = json::Json::parse(k.default_json);
        if (!decoded.contains(k.key)) {
          EXPECT_TRUE(want.is_null()) << k.key << " left out, default " << k.default_json;
        } else {
          EXPECT_EQ(decoded[k.key], want) << k.key;
        }
      }
    }
  }

  std::vector<RecordRoadCase> cases;
  const std::string length_text = conformance_count_text(row);
  // Without this check, a record in which all keys are defaulted would compute 0 - 1 on an
  // unsigned number and ask for an enormous array.
  if (smallest > 0) {
    cases.push_back({"one element short", roads, conformance_array_text(row, smallest - 1),
                     "error: invalid length " + std::to_string(smallest - 1) + ", expected " + length_text});
  }
  {
    // The parsed value is measured whole; the text road stops at the first
    // element past the record.
    const std::string too_long = conformance_array_text(row, largest + 1);
    SCOPED_TRACE(too_long);
    // The roads are called one by one here because their messages differ, while a RecordRoadCase
    // holds one expected text for both. A CashCount array of 3 elements gives invalid length 3 by
    // value and trailing characters by text.
    EXPECT_EQ(roads.by_value(too_long),
              "error: invalid length " + std::to_string(largest + 1) + ", expected fewer elements in array");
    EXPECT_EQ(roads.by_text(too_long), "error: trailing characters");
  }
  cases.push_back({"every key", roads, conformance_object_text(row, {}), "{"});

  std::vector<std::string> required;
  for (const auto& k : row.keys) {
    if (k.presence == ConformancePresence::Required) required.emplace_back(k.key);
  }
  if (!required.empty()) {
    // With several required keys absent, the error names the first in row order, so
    // UpdateExpenseRequest reports local_id.
    cases.push_back({"every required key missing", roads, conformance_object_text(row, required),
                     "error: missing field `" + required.front() + "`"});
  }
  for (const auto& k : row.keys) {
    const std::string key = k.key;
    // Null depends on the kind alone. A Defaulted key without ? may be absent and still refuses an
    // explicit null.
    const bool takes_null = k.kind[0] == '?' || std::string(k.kind) == "any";
    if (k.presence == ConformancePresence::Required) {
      cases.push_back({"missing", roads, conformance_object_text(row, {key}), "error: missing field `" + key + "`"});
    } else {
      cases.push_back({"absent", roads, conformance_object_text(row, {key}), "{"});
    }
    // The key is taken out and added again as null, since keeping both would test a duplicate and
    // not a null.
    const std::string with_null = conformance_object_text(row, {key}, "\"" + key + "\":null");
    cases.push_back({"null", roads, with_null,
                     takes_null ? "{" : "error: invalid type: null, expected " + conformance_expected_text(k.kind)});
    if (k.alias != nullptr) {
      const std::string alias_member = "\"" + std::string(k.alias) + "\":" + conformance_sample(k.kind);
      // With an alias, {"localId":"t"} is accepted, but giving local_id and localId together
      // counts as a duplicate, and the error names the key and not the alias.
      cases.push_back({"alias alone", roads, conformance_object_text(row, {key}, alias_member), "{"});
      cases.push_back({"alias with its key", roads, conformance_object_text(row, {}, alias_member),
                       "error: duplicate field `" + key + "`"});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    expect_on_both_roads(c);
  }
}

// Googletest requires these names to be unique and made of letters, digits and underscores.
// Argument rows share one name, so the command is appended, as in Args_of_get_suppliers; a second
// row for the same command would clash.
std::string conformance_case_name(const ::testing::TestParamInfo<ConformanceRecord>& info) {
  return info.param.command.empty() ? info.param.name : info.param.name + "_of_" + info.param.command;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestRecordConformance, ::testing::ValuesIn(conformance_table()),
                         conformance_case_name);

// The cases the generated ones do not reach: lengths inside a record's run
// of defaults, keys of another spelling, and null where a default stands.
TEST(RequestRecordConformanceTable, NotableCases) {
  const ConformanceRecord& settings = *conformance_row_named("PosLocalSettings");
  const ConformanceRecord& report = *conformance_row_named("PrintCashRegisterRequest");
  const ConformanceRecord& movement = *conformance_row_named("CreateCashMovementRequest");
  const auto settings_roads = roads_of<bootstrap::PosLocalSettings>();
  const auto report_roads = roads_of<printer::PrintCashRegisterRequest>();
  // credit_sales is left out here so that the null case below can cut off the closing brace and
  // append the key with null without creating a duplicate.
  const std::string report_object = conformance_object_text(report, {"credit_sales"});
  // The length in an error is the index of the first key that has neither an element nor a
  // default. With 15 settings elements, indexes 15 to 18 take their defaults and decoding stops at
  // index 19, default_receipt_type, so the error says 19. For the empty movement array, index 0 is
  // defaulted and movement_type at index 1 is not, so it says 1. Accepted cases give only the part
  // of the output that matters, such as its tail of defaults.
  const RecordRoadCase cases[] = {
      {"settings of 24 elements", settings_roads, conformance_array_text(settings, 24),
       R"("price_configuration":null,"inventory_methodology":null,"lotes_enabled":0,"expiry_tracking_enabled":0,)"
       R"("lot_tracking_enabled":0,"expiry_notification_days":30,"auto_sale_price_margin_percent":null,)"
       R"("nivel_control_caja":"basico","show_active_ingredient_health_record":0,"default_invoice_payment_code":"01"})"},
      {"settings of 19 elements", settings_roads, conformance_array_text(settings, 19),
       "error: invalid length 19, expected struct PosLocalSettings with 34 elements"},
      {"settings of 15 elements", settings_roads, conformance_array_text(settings, 15),
       "error: invalid length 19, expected struct PosLocalSettings with 34 elements"},
      {"settings in camelCase", settings_roads,
       R"({"mostrarLogo":1,"mostrarNombreComercial":1,"defaultReceiptType":"00"})",
       "error: missing field `mostrar_logo`"},
      {"report of 15 elements", report_roads, conformance_array_text(report, 15),
       R"("credit_sales":0.0,"prior_sales_cash_collections":0.0,"closing_amount":null,"difference":null})"},
      {"report of 17 elements", report_roads, conformance_array_text(report, 17),
       R"("credit_sales":2.5,"prior_sales_cash_collections":2.5,"closing_amount":null,"difference":null})"},
      {"report of 5 elements", report_roads, conformance_array_text(report, 5),
       "error: invalid length 5, expected struct PrintCashRegisterRequest with 19 elements"},
      {"report with null credit sales", report_roads,
       report_object.substr(0, report_object.size() - 1) + R"(,"credit_sales":null})",
       "error: invalid type: null, expected f64"},
      {"movement of no elements", roads_of<cash_register::CreateCashMovementRequest>(), "[]",
       "error: invalid length 1, expected struct CreateCashMovementRequest with 4 elements"},
      {"movement without its account", roads_of<cash_register::CreateCashMovementRequest>(),
       conformance_object_text(movement, {"counterpart_account_id"}), R"({"counterpart_account_id":null,)"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// Every declared request record has its row: a record declared without one
// would never be walked.
TEST(RequestRecordConformanceTable, EveryDeclaredRecordHasARow) {
  // EXPECT_NE lets the loop go on, so one run lists all names that have no row.
  for (const auto& [name, roads] : declared_request_records()) {
    EXPECT_NE(conformance_row_named(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace mq::testing
