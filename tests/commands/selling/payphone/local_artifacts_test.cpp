// The company's Payphone switch on the local catalogues: which payment
// methods it moves, the gateway's bank row made once, and a failing write
// leaving both tables as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/company/company/company_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

constexpr const char* kPayphoneMethodRow =
    "SELECT remote_id, empresa_id, name, tipo_pago, billing_method, billing_method_code, is_payphone, "
    "requires_bank_account, is_active, updated_at, deleted_at FROM payment_methods_local WHERE remote_id = ";
constexpr const char* kGatewayBankRows =
    "SELECT remote_id, empresa_id, nombre, titular, nombre_banco, tipo, no_cuenta, saldo, is_active, created_at, "
    "updated_at, deleted_at FROM banks_local WHERE no_cuenta = 'PAYPHONE_AUTO' ORDER BY remote_id";

class PayphoneArtifactsTest : public CompanyFixture {
 protected:
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    CompanyFixture::TearDown();
  }
  // Fixes the clock at the given hour of one day; answers the text stored.
  static std::string at_hour(int hour) {
    const auto t = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{hour};
    time::for_test_set_now(t);
    return time::to_rfc3339(t);
  }
  void add_method(int remote_id, int empresa_id, const std::string& name, const char* code, int is_payphone = 0,
                  const char* deleted_at = nullptr) {
    exec("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
         "billing_method_code, is_payphone, is_active, updated_at, deleted_at) VALUES (" +
         std::to_string(remote_id) + ", " + std::to_string(empresa_id) + ", '" + name + "', 'tarjeta', 'x', '" +
         code + "', " + std::to_string(is_payphone) + ", 1, 'antes', " +
         (deleted_at ? "'" + std::string(deleted_at) + "'" : "NULL") + ")");
  }
  void add_gateway_bank(int remote_id, int empresa_id, const char* deleted_at) {
    exec("INSERT INTO banks_local (remote_id, empresa_id, nombre, no_cuenta, is_active, updated_at, deleted_at) "
         "VALUES (" + std::to_string(remote_id) + ", " + std::to_string(empresa_id) +
         ", 'Payphone', 'PAYPHONE_AUTO', 1, 'antes', " + (deleted_at ? "'" + std::string(deleted_at) + "'" : "NULL") +
         ")");
  }
  // Switches, and checks the answer, which only echoes the switch.
  void switch_payphone(bool on) {
    EXPECT_EQ(ok("payphone_sync_local_artifacts", {{"isActive", on}}).dump(),
              json::Json({{"is_active", on}, {"method_synced", true}, {"success", true}}).dump());
  }
  // The rows the switch writes, as the two selects above read them.
  static std::string made_method(int remote_id, int empresa_id, const std::string& at) {
    return std::to_string(remote_id) + "|" + std::to_string(empresa_id) +
           "|Payphone|tarjeta|OTROS CON UTILIZACION DEL SISTEMA FINANCIERO|20|1|0|1|" + at + "|NULL";
  }
  static std::string made_bank(int remote_id, int empresa_id, const std::string& at) {
    return std::to_string(remote_id) + "|" + std::to_string(empresa_id) +
           "|Payphone|Empresa|Payphone|PASARELA|PAYPHONE_AUTO|0.0|1|" + at + "|" + at + "|NULL";
  }
  std::vector<std::string> catalogues() { return table_dump(database(), {"payment_methods_local", "banks_local"}); }
  std::string method(int remote_id) { return rows(kPayphoneMethodRow + std::to_string(remote_id)).at(0); }
  // Flag, active and time of the methods the switch moves.
  std::string switched(int remote_id) {
    return value("SELECT is_payphone || '|' || is_active || '|' || updated_at FROM payment_methods_local "
                 "WHERE remote_id = " + std::to_string(remote_id));
  }
};

TEST_F(PayphoneArtifactsTest, TheSwitchMovesTheCompanysPayphoneMethodsAndNoOthers) {
  sign_in(41, 9, {});
  add_method(20, 9, "PAYPHONE Tarjeta", "19");
  add_method(22, 9, "Pasarela web", "19", 1);  // flagged by the cloud
  add_method(24, 9, "cobros payphone", "19");
  add_method(21, 9, "Transferencia Pichincha", "20");
  add_method(23, 9, "payphone viejo", "20", 0, "2025-01-01T00:00:00+00:00");
  add_method(30, 7, "Payphone", "20");
  add_gateway_bank(5, 9, "2025-01-01T00:00:00+00:00");  // deleted: does not count
  const std::vector<std::string> untouched = {method(21), method(23), method(30), method(2), method(4)};
  const std::string methods_before = value("SELECT COUNT(*) FROM payment_methods_local");

  const std::string on = at_hour(10);
  switch_payphone(true);
  EXPECT_EQ(switched(20), "1|1|" + on);
  EXPECT_EQ(switched(22), "1|1|" + on);
  EXPECT_EQ(switched(24), "1|1|" + on);
  const std::vector<std::string> banks = {
      "5|9|Payphone|NULL|NULL|NULL|PAYPHONE_AUTO|NULL|1|NULL|antes|2025-01-01T00:00:00+00:00", made_bank(6, 9, on)};
  EXPECT_EQ(rows(kGatewayBankRows), banks);

  const std::string off = at_hour(11);
  switch_payphone(false);
  EXPECT_EQ(switched(20), "0|0|" + off);
  EXPECT_EQ(switched(22), "0|0|" + off);
  EXPECT_EQ(switched(24), "0|0|" + off);
  EXPECT_EQ(rows(kGatewayBankRows), banks);

  // Found again by its name: reactivated, no second method.
  const std::string again = at_hour(12);
  switch_payphone(true);
  EXPECT_EQ(switched(20), "1|1|" + again);
  EXPECT_EQ(switched(22), "0|0|" + off);
  EXPECT_EQ(value("SELECT COUNT(*) FROM payment_methods_local"), methods_before);
  EXPECT_EQ(rows(kGatewayBankRows), banks);
  // Neither another company's rows, a deleted one nor a transfer that shares
  // the payment-form code moved.
  EXPECT_EQ((std::vector<std::string>{method(21), method(23), method(30), method(2), method(4)}), untouched);
}

TEST_F(PayphoneArtifactsTest, AFirstSwitchingOnCreatesOneMethodAndOneBankRow) {
  // No session row: the company is 1, whose seeded transfer and cheque
  // methods carry the code "20".
  add_method(40, 7, "Efectivo sucursal", "01");
  add_method(-3, 1, "Creado aquí", "01");
  const std::vector<std::string> before = catalogues();
  switch_payphone(false);
  EXPECT_EQ(catalogues(), before);

  const std::string first = at_hour(8);
  switch_payphone(true);
  // Above every company's ids, not below the lowest.
  EXPECT_EQ(method(41), made_method(41, 1, first));
  const std::vector<std::string> bank = {made_bank(1, 1, first)};
  EXPECT_EQ(rows(kGatewayBankRows), bank);

  const std::string second = at_hour(9);
  switch_payphone(true);
  EXPECT_EQ(method(41), made_method(41, 1, second));
  EXPECT_EQ(rows(kGatewayBankRows), bank);
  // Everything that was there stays as it was, and the cloud hears nothing.
  const std::vector<std::string> after = catalogues();
  EXPECT_EQ(after.size(), before.size() + 2);
  for (const std::string& row : before) EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row;
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_events"), "0");
}

TEST_F(PayphoneArtifactsTest, AnotherCompanysGatewayRowStopsANewOne) {
  sign_in(41, 9, {});
  add_gateway_bank(8, 7, nullptr);
  switch_payphone(true);
  EXPECT_EQ(value("SELECT COUNT(*) FROM payment_methods_local WHERE empresa_id = 9 AND name = 'Payphone'"), "1");
  EXPECT_EQ(rows(kGatewayBankRows).size(), 1u);
}

TEST_F(PayphoneArtifactsTest, AFailingWriteLeavesBothTablesAsTheyWere) {
  struct FailureCase {
    const char* label;
    const char* trigger;
    std::int64_t company;
    const char* error_start;
  };
  const FailureCase cases[] = {
      // Method 20 is updated before 22 fails: it goes back too.
      {"second update", "BEFORE UPDATE ON payment_methods_local WHEN NEW.remote_id = 22", 9,
       "Error sincronizando método Payphone: "},
      {"method insert", "BEFORE INSERT ON payment_methods_local", 5, "Error registrando método de pago Payphone: "},
      {"bank insert", "BEFORE INSERT ON banks_local", 9, "Error registrando la cuenta de Payphone: "},
  };
  add_method(20, 9, "Payphone", "19");
  add_method(22, 9, "Payphone 2", "19");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sign_in(41, c.company, {});
    exec(std::string("CREATE TRIGGER payphone_fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    const std::vector<std::string> before = catalogues();
    const std::string error = refused("payphone_sync_local_artifacts", {{"isActive", true}});
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_NE(error.find("bloqueado"), std::string::npos) << error;
    EXPECT_EQ(catalogues(), before);
    exec("DROP TRIGGER payphone_fails");
  }
}

}  // namespace
}  // namespace mq::testing
