// Reading the cloud's master-data records straight from text, as the fetch
// reads its answer: what each record's declaration adds (presence, lenient
// values, strict fields, aliases, array forms, the first missing key), each
// with its exact message and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/company/bootstrap/operations.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using json::Json;

// One text read as a record: a JSON object of the members the read record
// must hold (its other members are not looked at), or the exact error.
struct RecordReadCase {
  const char* label;
  std::string text;
  // The first character decides the kind of case: text starting with '{' lists members to match,
  // and anything else, the empty string included, is compared with the whole error message.
  std::string expected;
};

// Decodes each text as T and, on success, encodes the record back to JSON before comparing.
// Expectations therefore use the names and values the encoder writes, not those of the input: an
// expense category read from "id" is checked under "remote_id".
template <class T>
void expect_record_reads(const std::vector<RecordReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    auto read = json::decode_text<T>(c.text);
    // The empty test comes first because front() on an empty string is undefined behaviour.
    if (c.expected.empty() || c.expected.front() != '{') {
      // The streamed value is evaluated just when the assertion fails, which is when the read
      // succeeded and holds a value. A failed ASSERT returns from this helper alone: the remaining
      // cases of this call are skipped, but the calling test goes on to its next record type.
      ASSERT_FALSE(read.ok()) << json::encode_text(read.value());
      EXPECT_EQ(read.error().message, c.expected);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Json encoded = json::encode(read.value());
    const Json expected = Json::parse(c.expected);
    // Walking the expected members instead of the encoded ones is what lets a case name only the
    // keys it cares about.
    for (const auto& [key, value] : expected.items()) {
      // A null in the expectation demands that the key be written with null; a record that left
      // the key out fails here.
      ASSERT_TRUE(encoded.contains(key)) << key;
      EXPECT_EQ(encoded.at(key), value) << key;
    }
  }
}

// The columns follow three rules. A bad value is reported at its last character: in {"id":"abc"
// the closing quote is column 11. An absent field is reported at the closing brace, the first
// moment its absence is certain. A repeated field is reported at the colon after the second key,
// before its value is read.
TEST(BootstrapRecordsTest, UserCompanyAndPayphone) {
  // A required id is lenient about form but not about content: " 42 " is trimmed, 42.9 is cut to
  // 42 and true becomes 1, while letters and null are errors. Keys match by exact case, so "Id"
  // does not fill id. In the array form user_type is last and may be left off, so four elements
  // pass, yet the length message still counts all five.
  expect_record_reads<bootstrap::UserInfo>({
      {"id as text, user_type absent", R"({"id":" 42 ","name":"A","email":"a@b.ec","timezone":"UTC"})",
       R"({"id":42,"user_type":null})"},
      {"id 42.9 and true", R"({"id":42.9,"name":"A","email":"e","timezone":"t"})", R"({"id":42})"},
      {"id true", R"({"id":true,"name":"A","email":"e","timezone":"t"})", R"({"id":1})"},
      {"id of letters", R"({"id":"abc","name":"A","email":"e","timezone":"t"})",
       R"(no se pudo interpretar "abc" como entero at line 1 column 11)"},
      {"id null", R"({"id":null,"name":"A"})", "no se pudo interpretar null como entero at line 1 column 10"},
      {"no timezone", R"({"id":1,"name":"A","email":"e","user_type":"x"})",
       "missing field `timezone` at line 1 column 47"},
      {"capital Id only", R"({"Id":1,"name":"A","email":"e","timezone":"t"})", "missing field `id` at line 1 column 46"},
      {"array of four", R"([5,"A","e","t"])", R"({"id":5,"user_type":null})"},
      {"array of three", R"([5,"A","e"])", "invalid length 3, expected struct UserInfo with 5 elements at line 1 column 11"},
  });
  // Being allowed to be null differs from being allowed to be absent: global_permissions accepts
  // null, but its key must be there, while ruc, logo_url and address become null when left out.
  // type_company must be a real sequence, so null is refused. A repeated key is an error even when
  // both values are null.
  expect_record_reads<bootstrap::CompanyInfo>({
      {"only the required keys", R"({"id":"9","type_company":[],"global_permissions":null})",
       R"({"id":9,"ruc":null,"logo_url":null,"address":null,"type_company":[],"global_permissions":null})"},
      {"type_company null", R"({"id":9,"type_company":null,"global_permissions":{}})",
       "invalid type: null, expected a sequence at line 1 column 27"},
      {"no global_permissions", R"({"id":9,"type_company":[]})", "missing field `global_permissions` at line 1 column 26"},
      {"ruc twice", R"({"id":9,"ruc":null,"ruc":null,"type_company":[],"global_permissions":1})",
       "duplicate field `ruc` at line 1 column 25"},
  });
  // Switches accept any of several forms: "Sí" and 2 are true, null is false. "Sí" matches but
  // "SÍ" does not, so the capital S is tolerated and the accented capital is not. Unrecognised
  // words read as false, not as an error, but an absent key is still one.
  expect_record_reads<bootstrap::PayphoneInfo>({
      {"Sí, 2", R"({"feature_enabled":"Sí","is_ready":2})", R"({"feature_enabled":true,"is_ready":true})"},
      {"capital accent, null", R"({"feature_enabled":"SÍ","is_ready":null})",
       R"({"feature_enabled":false,"is_ready":false})"},
      {"is_ready absent", R"({"feature_enabled":1})", "missing field `is_ready` at line 1 column 21"},
  });
}

TEST(BootstrapRecordsTest, ClientOpenBoxAndFiscalRoute) {
  // The credit switch is the eighth element of the array form, with the optional local_id after
  // it. Eight elements are therefore enough and seven are not, although the message speaks of
  // nine. An empty email stays an empty string and is not turned into null.
  expect_record_reads<bootstrap::ClientInfo>({
      {"the three required keys", R"({"id":"15","name":"C","is_credit_available":null})",
       R"({"id":15,"email":null,"local_id":null,"is_credit_available":false})"},
      {"credit Sí and empty email", R"({"id":1,"name":"C","email":"","is_credit_available":"Sí"})",
       R"({"email":"","is_credit_available":true})"},
      {"credit SÍ", R"({"id":1,"name":"C","is_credit_available":"SÍ"})", R"({"is_credit_available":false})"},
      {"no credit key", R"({"id":1,"name":"C"})", "missing field `is_credit_available` at line 1 column 19"},
      {"dni twice", R"({"id":1,"name":"C","dni":"1","dni":"1","is_credit_available":0})",
       "duplicate field `dni` at line 1 column 35"},
      {"eight elements", R"([1,"C",null,null,null,null,null,2])", R"({"is_credit_available":true,"local_id":null})"},
      {"seven elements", R"([1,"C",null,null,null,null,null])",
       "invalid length 7, expected struct ClientInfo with 9 elements at line 1 column 32"},
  });
  // Optional numbers never reject the record here: "150.50" reads as 150.5, while "150,50" and an
  // empty id become null. The strict opened_at behaves differently: absent gives an empty string,
  // but an explicit null is an error.
  expect_record_reads<bootstrap::OpenBoxInfo>({
      {"only id", R"({"id":3})", R"({"id":3,"opened_at":"","opening_amount":null,"cash_management_id":null})"},
      {"lenient amounts", R"({"id":3,"opening_amount":"150.50","cash_management_id":"7"})",
       R"({"opening_amount":150.5,"cash_management_id":7})"},
      {"comma decimals, empty id", R"({"id":3,"opening_amount":"150,50","cash_management_id":""})",
       R"({"opening_amount":null,"cash_management_id":null})"},
      {"opened_at null", R"({"id":3,"opened_at":null})", "invalid type: null, expected a string at line 1 column 24"},
  });
  // Every member has a fallback, so both {} and [] make a complete record. An id of "12a" becomes
  // null; its leading digits are not salvaged as 12. The text members stay strict and refuse a
  // number.
  expect_record_reads<bootstrap::FiscalRoutingInfo>({
      {"empty object", "{}", R"({"emisor_type":"","emisor_id":null,"dir_establecimiento":null})"},
      {"empty array", "[]", R"({"emisor_type":"","pto_emision":null})"},
      {"id with a letter", R"({"emisor_id":"12a"})", R"({"emisor_id":null})"},
      {"emisor_ruc a number", R"({"emisor_ruc":99})", "invalid type: integer `99`, expected a string at line 1 column 16"},
  });
}

TEST(BootstrapRecordsTest, SettingsAndPosSettings) {
  // The seven required members without braces or a trailing comma, so cases append with a leading
  // comma. Its length feeds a fixed column below: 1 for the brace, 141 for this text, 1 comma, 20
  // for the quoted key, 1 colon and 4 for null make 168. Any edit here moves that number.
  const std::string required =
      R"("currency":"USD","decimal_number":2,"show_all_products":0,"default_receipt_type":"00","control_caja":0,)"
      R"("print_format":"80mm","copy_numbers":1)";
  // Absent and null differ for expiry_notification_days: 30 when the key is left out, 0 when it is
  // null. The word "si" also depends on the target: the integer switch show_all_products reads it
  // as 0, whereas the boolean desktop_offline_mode takes "sí" as true. In the array form the last
  // required member, copy_numbers, is twelfth, so eleven elements fail and twelve pass with
  // defaults for the rest.
  expect_record_reads<bootstrap::SettingsInfo>({
      {"only the required keys", "{" + required + "}",
       R"({"expiry_notification_days":30,"nivel_control_caja":"basico","cash_cycle_mode":"","lotes_enabled":0,)"
       R"("desktop_offline_mode":false,"include_tax_in_cost":null,"sales_channels":null,"price_configuration":null})"},
      {"lenient values", "{" + required +
                             R"(,"expiry_notification_days":null,"include_tax_in_cost":"yes","desktop_offline_mode":"sí",)"
                             R"("auto_sale_price_margin_percent":"25.5","sales_channels":[1]})",
       R"({"expiry_notification_days":0,"include_tax_in_cost":null,"desktop_offline_mode":true,)"
       R"("auto_sale_price_margin_percent":25.5,"sales_channels":[1]})"},
      {"switch words", R"({"currency":"USD","decimal_number":"2","show_all_products":"si","default_receipt_type":"00",)"
                       R"("control_caja":true,"print_format":"80mm","copy_numbers":null})",
       R"({"decimal_number":2,"show_all_products":0,"control_caja":1,"copy_numbers":0})"},
      {"nivel_control_caja null", "{" + required + R"(,"nivel_control_caja":null})",
       "invalid type: null, expected a string at line 1 column 168"},
      {"currency a number", R"({"currency":840})", "invalid type: integer `840`, expected a string at line 1 column 15"},
      {"decimal_number missing", R"({"currency":"USD","Currency":1})", "missing field `decimal_number` at line 1 column 31"},
      {"array of eleven", R"([null,null,"USD",2,0,"00",null,null,null,0,"80mm"])",
       "invalid length 11, expected struct SettingsInfo with 23 elements at line 1 column 50"},
      {"array of twelve", R"([null,null,"USD",2,0,"00",null,null,null,0,"80mm",1])",
       R"({"copy_numbers":1,"expiry_notification_days":30,"nivel_control_caja":"basico"})"},
  });
  // Ten of the eleven required switches, ending in a comma so that mostrar_metodos_pago or further
  // members can follow. The case without that key cuts the comma off to keep the JSON valid: 208
  // characters less 1, plus two braces, gives column 209.
  const std::string switches =
      R"("sale_weight":0,"cambio_simple":0,"show_note":0,"show_command_normal":0,"impresion_directa":0,)"
      R"("separate_product_lines":0,"mostrar_logo":0,"mostrar_nombre_comercial":0,"mostrar_ruc":0,)"
      R"("mostrar_numero_venta":0,)";
  // Integer switches keep the low 32 bits of a large number: 4294967297 is 2^32 + 1 and reads as
  // 1, and 2147483648 is 2^31 and wraps to -2147483648. Fractions are cut, so 1.9 gives 1, and the
  // word "yes" gives 0. The eleven required switches come first in the array form, which is why
  // ten elements fail and eleven succeed.
  expect_record_reads<bootstrap::PosSettingsInfo>({
      {"only the required switches", "{" + switches + R"("mostrar_metodos_pago":0})",
       R"({"show_customer":0,"show_phone":0,"pharmacy_mode":0,"note_customer":"","default_sale_note":null})"},
      {"lenient switches", "{" + switches + R"("mostrar_metodos_pago":true,"show_customer":" 1 ","show_email":1.9,)"
                                            R"("show_seller":4294967297,"show_savings":2147483648,"show_message":"yes"})",
       R"({"mostrar_metodos_pago":1,"show_customer":1,"show_email":1,"show_seller":1,"show_savings":-2147483648,)"
       R"("show_message":0})"},
      {"no mostrar_metodos_pago", "{" + switches.substr(0, switches.size() - 1) + "}",
       "missing field `mostrar_metodos_pago` at line 1 column 209"},
      {"note_customer null", R"({"note_customer":null})", "invalid type: null, expected a string at line 1 column 21"},
      {"show_phone twice", R"({"show_phone":1,"show_phone":1})", "duplicate field `show_phone` at line 1 column 29"},
      {"ten elements", "[0,0,0,0,0,0,0,0,0,0]",
       "invalid length 10, expected struct PosSettingsInfo with 23 elements at line 1 column 21"},
      {"eleven elements", "[0,0,0,0,0,0,0,0,0,0,1]", R"({"mostrar_metodos_pago":1,"default_sale_note":null})"},
  });
}

TEST(BootstrapRecordsTest, CatalogueRecords) {
  // A wrong type inside a nested record names the nested struct, not WarehouseInfo, and aborts the
  // whole read. Leaving fiscal_routing out gives null, in the object as in the four-element array.
  expect_record_reads<bootstrap::WarehouseInfo>({
      {"is_transactional null", R"({"id":"15","name":"B","is_default":"1","is_transactional":null})",
       R"({"id":15,"is_default":true,"is_transactional":false,"fiscal_routing":null})"},
      {"no is_transactional", R"({"id":1,"name":"B","is_default":true})",
       "missing field `is_transactional` at line 1 column 37"},
      {"routing a string", R"({"id":1,"name":"B","is_default":1,"is_transactional":1,"fiscal_routing":"x"})",
       R"(invalid type: string "x", expected struct FiscalRoutingInfo at line 1 column 75)"},
      {"four elements", R"([1,"B",1,0])", R"({"is_transactional":false,"fiscal_routing":null})"},
  });
  // The required pin_hash and pin_lookup close the array form, after the optional members, so an
  // array must carry null in the optional places and cannot be shortened. orders_context is kept
  // as raw JSON, with members such as "zz" that no declaration names.
  expect_record_reads<bootstrap::DesktopUserInfo>({
      {"optional keys absent", R"({"id":1,"name":"U","pin_hash":"h","pin_lookup":"l"})",
       R"({"email":null,"user_type":null,"orders_context":null})"},
      {"orders_context kept whole", R"({"id":1,"name":"U","orders_context":{"zz":1,"mode":"x"},"pin_hash":"h","pin_lookup":"l"})",
       R"({"orders_context":{"zz":1,"mode":"x"}})"},
      {"pin_hash null", R"({"id":1,"name":"U","pin_hash":null})", "invalid type: null, expected a string at line 1 column 34"},
      {"no pin_lookup", R"({"id":1,"name":"U","pin_hash":"h"})", "missing field `pin_lookup` at line 1 column 34"},
      {"five elements", R"([1,"U",null,null,null])",
       "invalid length 5, expected struct DesktopUserInfo with 7 elements at line 1 column 22"},
      {"seven elements", R"([1,"U",null,"cashier",null,"h","l"])", R"({"user_type":"cashier","pin_lookup":"l"})"},
  });
  // is_active may be null, which reads as false, but its key may not be left out.
  expect_record_reads<payment_methods::PaymentMethodInfo>({
      {"is_active null", R"({"id":1,"name":"E","is_payphone":"si","requires_bank_account":0,"is_active":null})",
       R"({"is_payphone":true,"is_active":false,"tipo_pago":null})"},
      {"no is_active", R"({"id":1,"name":"E","is_payphone":1,"requires_bank_account":0})",
       "missing field `is_active` at line 1 column 61"},
  });
  // Just id and name are required. An unreadable optional id such as "x" becomes null, where the
  // record's own id would be expected to parse.
  expect_record_reads<bootstrap::CashManagementInfo>({
      {"two elements", R"([4,"Caja"])", R"({"id":4,"warehouse_id":null,"account_id":null})"},
      {"lenient ids", R"({"id":4,"name":"C","warehouse_id":"3","account_id":"x"})",
       R"({"warehouse_id":3,"account_id":null})"},
  });
  // "id" and "remote_id" fill one field, so sending both is a duplicate even with equal values,
  // and the message uses the declared name whichever key came second. The array form is stricter
  // here than the object form: description may be absent as a key, but [62,"T"] is refused for
  // having two of three elements.
  expect_record_reads<bootstrap::ExpenseCategoryInfo>({
      {"id alias", R"({"id":62,"name":"T"})", R"({"remote_id":62,"description":null})"},
      {"id and remote_id", R"({"id":62,"remote_id":62,"name":"T"})", "duplicate field `remote_id` at line 1 column 21"},
      {"two elements", R"([62,"T"])", "invalid length 2, expected struct ExpenseCategoryInfo with 3 elements at line 1 column 8"},
  });
  // nombre_banco is not an alias of nombre: it is skipped as an unknown key, and nombre is then
  // reported absent.
  expect_record_reads<bootstrap::BankInfo>({
      {"id 2.0, gateway null", R"({"id":2.0,"nombre":"B","is_gateway":null,"is_active":1})",
       R"({"id":2,"is_gateway":false})"},
      {"id dos", R"({"id":"dos"})", R"(no se pudo interpretar "dos" como entero at line 1 column 11)"},
      {"no nombre", R"({"id":2,"nombre_banco":"X","is_gateway":1,"is_active":1})",
       "missing field `nombre` at line 1 column 56"},
  });
  // Only the id is required, under either name; texts fall back to empty and flags to false. The
  // flags differ in strictness: is_active accepts "si", but sri_clave_configured takes a JSON
  // boolean and refuses even "true" as text. An empty array fails because the id is its first
  // element.
  expect_record_reads<bootstrap::IssuerInfo>({
      {"only id", R"({"id":7})",
       R"({"remote_id":7,"type":"","ruc":"","sync_state":"","tipo_sri":null,"is_default":false,"is_active":false,)"
       R"("sri_clave_configured":false})"},
      {"lenient id and environment", R"({"remote_id":"12","invoice_environment":"2","is_active":"si"})",
       R"({"remote_id":12,"invoice_environment":2,"is_active":true})"},
      {"sri_clave_configured as text", R"({"id":1,"sri_clave_configured":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 37)"},
      {"id and remote_id", R"({"id":1,"remote_id":1})", "duplicate field `remote_id` at line 1 column 20"},
      {"ruc a number", R"({"id":1,"ruc":1})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {"three elements", R"([3,"sridata",""])", R"({"remote_id":3,"type":"sridata","ruc":"","is_active":false})"},
      {"empty array", "[]", "invalid length 0, expected struct IssuerInfo with 13 elements at line 1 column 2"},
  });
}

TEST(BootstrapRecordsTest, CashRegisterAndSequences) {
  // Type errors surface while members are read, absent fields only at the closing brace. That is
  // why a selection of 1 is reported although control_enabled is absent too, and {} reports
  // control_enabled. The selection flag is a strict boolean beside two lenient ones. An absent
  // cash_managements means an empty list, but null is refused.
  expect_record_reads<bootstrap::CashRegisterInfo>({
      {"lenient flags only", R"({"control_enabled":1,"is_open":"no"})",
       R"({"control_enabled":true,"is_open":false,"open_box":null,"requires_cash_management_selection":false,)"
       R"("cash_managements":[]})"},
      {"selection null", R"({"control_enabled":1,"is_open":0,"requires_cash_management_selection":null})",
       "invalid type: null, expected a boolean at line 1 column 74"},
      {"selection 1", R"({"requires_cash_management_selection":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 39"},
      {"managements null", R"({"cash_managements":null})", "invalid type: null, expected a sequence at line 1 column 24"},
      {"open_box twice", R"({"open_box":null,"open_box":{"id":1}})", "duplicate field `open_box` at line 1 column 28"},
      {"no flags", "{}", "missing field `control_enabled` at line 1 column 2"},
      {"three elements", "[1,0,null]", R"({"control_enabled":true,"cash_managements":[]})"},
  });
  // The sequence number is strict, unlike the lenient ids: 125.0 and "125" are both refused
  // although they hold a whole number. 9223372036854775808 is one above the largest i64, so it is
  // reported as an invalid value and not as an invalid type.
  expect_record_reads<bootstrap::PtoEmisionSequences>({
      {"integer", R"({"secuencial_factura":125,"codigo_establecimiento":"001","codigo_pto_emision":"002"})",
       R"({"secuencial_factura":125})"},
      {"125.0", R"({"secuencial_factura":125.0})", "invalid type: floating point `125.0`, expected i64 at line 1 column 27"},
      {"text", R"({"secuencial_factura":"125"})", R"(invalid type: string "125", expected i64 at line 1 column 27)"},
      {"beyond i64", R"({"secuencial_factura":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 41"},
      {"codes missing", R"({"secuencial_factura":1})", "missing field `codigo_establecimiento` at line 1 column 24"},
      {"code a number", R"({"codigo_establecimiento":1})", "invalid type: integer `1`, expected a string at line 1 column 27"},
  });
}

TEST(BootstrapRecordsTest, TheWholeAnswer) {
  Json minimal = fixture_bootstrap_answer();
  // Removing these nine optional keys leaves the eleven required ones, together the twenty fields
  // the length message counts. A new optional field of the answer belongs in this list, or the
  // defaults checked below would not be reached for it.
  for (const char* key : {"sales_channels", "default_warehouse_id", "default_client", "expense_categories", "issuers",
                          "fe_establecimiento", "fe_pto_emision", "pto_emision_sequences", "invoice_emission_mode"}) {
    minimal.erase(key);
  }
  // The value is JSON text, so a string needs its own quotes. The computed error columns rely on
  // the added key being last in the dump, directly before the closing brace; that holds because
  // the keys used with it were erased above.
  const auto with = [&](const char* key, const char* value) {
    Json answer = minimal;
    answer[key] = Json::parse(value);
    return answer.dump();
  };
  // The resulting size is also the expected column, since an absent field is reported at the
  // closing brace and the dump is a single line.
  const auto without = [&](std::vector<const char*> keys) {
    Json answer = minimal;
    for (const char* key : keys) answer.erase(key);
    return answer.dump();
  };
  struct AnswerCase {
    const char* label;
    std::string text;
    std::string expected;
  };
  // Kept as text so that the cases can append to it: after one space, the second value's brace
  // stands at size + 2.
  const std::string all = minimal.dump();
  // Contrasts to keep in mind: default_warehouse_id turns letters or an object into null where a
  // record's own id would fail, sales_channels keeps whatever JSON it is given, and the emission
  // mode falls back to "ruc_selector" only when absent, not when empty. With two keys gone, the
  // one declared first is named. For [] the length is 1 because sales_channels, the first element,
  // may be absent and the failure comes at the second.
  const std::vector<AnswerCase> cases = {
      {"the eleven required keys", all,
       R"({"sales_channels":null,"default_warehouse_id":null,"default_client":null,"expense_categories":[],)"
       R"("issuers":[],"fe_establecimiento":null,"pto_emision_sequences":null,"invoice_emission_mode":"ruc_selector"})"},
      {"warehouse id 7.9", with("default_warehouse_id", "7.9"), R"({"default_warehouse_id":7})"},
      {"warehouse id text", with("default_warehouse_id", R"(" 7 ")"), R"({"default_warehouse_id":7})"},
      {"warehouse id true", with("default_warehouse_id", "true"), R"({"default_warehouse_id":1})"},
      {"warehouse id letters", with("default_warehouse_id", R"("siete")"), R"({"default_warehouse_id":null})"},
      {"warehouse id object", with("default_warehouse_id", "{}"), R"({"default_warehouse_id":null})"},
      {"channels false", with("sales_channels", "false"), R"({"sales_channels":false})"},
      {"channels empty object", with("sales_channels", "{}"), R"({"sales_channels":{}})"},
      {"empty emission mode", with("invoice_emission_mode", R"("")"), R"({"invoice_emission_mode":""})"},
      {"emission mode null", with("invoice_emission_mode", "null"),
       "invalid type: null, expected a string at line 1 column " + std::to_string(with("invoice_emission_mode", "null").size() - 1)},
      {"expense categories null", with("expense_categories", "null"),
       "invalid type: null, expected a sequence at line 1 column " +
           std::to_string(with("expense_categories", "null").size() - 1)},
      {"no payphone", without({"payphone"}),
       "missing field `payphone` at line 1 column " + std::to_string(without({"payphone"}).size())},
      {"no company nor desktop users", without({"company", "desktop_users"}),
       "missing field `company` at line 1 column " + std::to_string(without({"company", "desktop_users"}).size())},
      {"trailing white space", all + " \n", R"({"invoice_emission_mode":"ruc_selector"})"},
      {"a second value", all + " {}", "trailing characters at line 1 column " + std::to_string(all.size() + 2)},
      {"null", "null", "invalid type: null, expected struct BootstrapData at line 1 column 4"},
      {"a string", R"("x")", R"(invalid type: string "x", expected struct BootstrapData at line 1 column 3)"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"empty array", "[]", "invalid length 1, expected struct BootstrapData with 20 elements at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = bootstrap::read_bootstrap_answer(c.text);
    // There is no guard for an empty expectation here, so every case must state one.
    if (c.expected.front() != '{') {
      // This loop runs in the test body itself, so a failed ASSERT ends the whole test, the array
      // form below included.
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message, c.expected);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Json encoded = json::encode(read.value());
    const Json expected = Json::parse(c.expected);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(encoded.at(key), value) << key;
  }

  // The array form: fourteen elements with no default client.
  Json elements = Json::array({nullptr});
  // Position alone tells the reader which field an element is, so these keys must follow the
  // declaration order and not the order of the fixture.
  for (const char* key : {"user", "company", "permissions", "warehouses"}) elements.push_back(minimal[key]);
  // The two nulls hold the optional places between warehouses and settings; without them settings
  // would be read as one of those fields.
  elements.push_back(nullptr);
  elements.push_back(nullptr);
  // These seven bring the total to 1 + 4 + 2 + 7 = 14, ending at the last required field. The six
  // fields after it are left off and take their defaults.
  for (const char* key : {"settings", "pos_settings", "payment_methods", "banks", "payphone", "cash_register",
                          "desktop_users"}) {
    elements.push_back(minimal[key]);
  }
  auto read = bootstrap::read_bootstrap_answer(elements.dump());
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->default_client.has_value());
  // Shows that a field beyond the end of the array gets the same default as an absent key.
  EXPECT_EQ(read->invoice_emission_mode, "ruc_selector");
  // The last element supplied arrived in its own field, so nothing before it shifted. The count is
  // that of the fixture's answer and changes with it.
  EXPECT_EQ(read->desktop_users.size(), 2u);
}

}  // namespace
}  // namespace mq::testing
