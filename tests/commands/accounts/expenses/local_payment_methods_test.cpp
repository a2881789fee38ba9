// The session company's payment methods: a retired delivery-platform method
// left out, every other one listed with its flags as stored or as usual.
#include <gtest/gtest.h>

#include <string>

#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

// Fills the payment methods table with rows that differ in one trait each, then compares the list
// command's whole answer with an exact JSON text. That one comparison pins the filter, the sort
// order, the key order and how odd flags are read. The same rows are then listed for a second
// company and with nobody signed in.
class LocalPaymentMethodsTest : public ShopFixture {
 protected:
  // Apart from the name, the text arguments are SQL literals, so a caller writes the inner quotes
  // itself and can pass NULL or text in a flag column.
  void store_method(std::int64_t id, std::int64_t empresa_id, const char* name, const char* tipo_pago,
                    const char* is_active, const char* is_payphone = "0", const char* code = "'01'") {
    exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
         "billing_method_code, is_payphone, requires_bank_account, is_active, updated_at) VALUES (" +
         std::to_string(id) + ", " + std::to_string(empresa_id) + ", '" + name + "', " + tipo_pago + ", 'SRI', " +
         code + ", " + is_payphone + ", 0, " + is_active + ", 'x')");
  }
};

TEST_F(LocalPaymentMethodsTest, ListsTheSessionCompanysMethodsButARetiredPlatform) {
  sign_in();
  // The table is emptied first so that the exact answer holds these rows alone.
  exec("DELETE FROM payment_methods_local WHERE 1");
  store_method(1, 1, "Efectivo", "'efectivo'", "1");
  // The one row of company 1 left out: its type still counts as a platform with outer spaces and a
  // capital.
  store_method(2, 1, "Rappi", "' Plataforma '", "0");
  store_method(3, 1, "Uber", "'plataforma'", "1");
  // A longer word is another type, so this inactive method stays.
  store_method(4, 1, "Plataformas", "'plataformas'", "0");
  store_method(5, 1, "cheque", "NULL", "0", "1", "NULL");
  // Text in the flag columns falls back: is_active reads as true and is_payphone as false.
  store_method(6, 1, "Tarjeta", "'tarjeta'", "'sí'", "'no'");
  store_method(7, 2, "Otra", "'efectivo'", "1");
  // Names sort by their bytes, so "cheque" comes after "Uber".
  const std::string expected =
      R"([{"id":1,"name":"Efectivo","tipo_pago":"efectivo","billing_method":"SRI","billing_method_code":"01",)"
      R"("is_payphone":false,"requires_bank_account":false,"is_active":true},)"
      R"({"id":4,"name":"Plataformas","tipo_pago":"plataformas","billing_method":"SRI","billing_method_code":"01",)"
      R"("is_payphone":false,"requires_bank_account":false,"is_active":false},)"
      R"({"id":6,"name":"Tarjeta","tipo_pago":"tarjeta","billing_method":"SRI","billing_method_code":"01",)"
      R"("is_payphone":false,"requires_bank_account":false,"is_active":true},)"
      R"({"id":3,"name":"Uber","tipo_pago":"plataforma","billing_method":"SRI","billing_method_code":"01",)"
      R"("is_payphone":false,"requires_bank_account":false,"is_active":true},)"
      R"({"id":5,"name":"cheque","tipo_pago":null,"billing_method":"SRI","billing_method_code":null,)"
      R"("is_payphone":true,"requires_bank_account":false,"is_active":false}])";
  EXPECT_EQ(ok("get_local_payment_methods").dump(), expected);
  sign_in(2);
  EXPECT_EQ(ok("get_local_payment_methods").size(), 1u);
  sign_out();
  // Without a session the answer is an empty list, not a refusal.
  EXPECT_EQ(ok("get_local_payment_methods").dump(), "[]");
}

}  // namespace
}  // namespace mq::testing
