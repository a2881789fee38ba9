// What the sale code hands the withholdings: the tax codes and the
// withholding line objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/selling/sales/operations.hpp"
#include "core/json/writer.hpp"
#include "support/app_fixture.hpp"

namespace mq::sales {
namespace {

class WithholdingLinesTest : public testing::AppFixture {
 protected:
  // Takes the lock for one statement only, so it is for use while the test holds no guard of its
  // own.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
};

TEST_F(WithholdingLinesTest, TaxCodesSortByTypeWithBlanksForNulls) {
  EXPECT_EQ(call("get_tax_codes").json, "[]");
  // The ids go in as 3, 1, 2, 9 and come out as 9, 2, 3, 1. The NULL type counts as blank and
  // sorts before IVA and RENTA, and within IVA code 303 precedes 725.
  exec("INSERT INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) VALUES "
       "(3, '725', 30, 'IVA', 'Retención IVA 30%', 'u'), (1, '312', 1.75, 'RENTA', NULL, 'u'), "
       "(2, '303', 10, 'IVA', 'Honorarios', 'u'), (9, '999', 0, NULL, NULL, 'u')");
  // The whole text is compared, so the order of the keys and the decimal in 10.0 are part of what
  // is checked.
  EXPECT_EQ(call("get_tax_codes").json,
            R"([{"id":9,"code":"999","percentage":0.0,"type":"","name":""},)"
            R"({"id":2,"code":"303","percentage":10.0,"type":"IVA","name":"Honorarios"},)"
            R"({"id":3,"code":"725","percentage":30.0,"type":"IVA","name":"Retención IVA 30%"},)"
            R"({"id":1,"code":"312","percentage":1.75,"type":"RENTA","name":""}])");

  // Without its table the query itself fails, and the command must answer with an error, not with
  // the "[]" of an empty table. It comes last because nothing can read the codes afterwards.
  exec("ALTER TABLE tax_codes_local RENAME TO tax_codes_gone");
  const auto failed = call("get_tax_codes");
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("Error consultando códigos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."), std::string::npos)
      << failed.json;
}

TEST_F(WithholdingLinesTest, WithholdingLinesOfIncomeAndIva) {
  using money::money_of_cents;
  // Amounts are in cents: a base of 100.00 at 2 percent withholds 2.00, and 15.00 at 30 percent
  // withholds 4.50.
  const std::vector<RetentionLineInput> lines = {{312, money_of_cents(10000), 2, money_of_cents(200)},
                                                 {725, money_of_cents(1500), 30, money_of_cents(450)}};
  // Both builders are given the same two lines and return both, so neither picks lines by code.
  // They differ in the key that carries the base, and only the income one adds a zero
  // subTotalBase0.
  EXPECT_EQ(json::write_text(build_income_withholding_lines(lines)),
            R"([{"subTotalDif0":100.0,"subTotalBase0":0,"codigo":312,"retentionPor":2.0,"valueIncome":2.0},)"
            R"({"subTotalDif0":15.0,"subTotalBase0":0,"codigo":725,"retentionPor":30.0,"valueIncome":4.5}])");
  EXPECT_EQ(json::write_text(build_iva_withholding_lines(lines)),
            R"([{"retentionIva15":100.0,"codigo":312,"retentionPor":2.0,"valueIncome":2.0},)"
            R"({"retentionIva15":15.0,"codigo":725,"retentionPor":30.0,"valueIncome":4.5}])");
  // No lines give an empty JSON array, not null.
  EXPECT_EQ(build_income_withholding_lines({}), json::Json::array());
  EXPECT_EQ(build_iva_withholding_lines({}), json::Json::array());
}

TEST_F(WithholdingLinesTest, TaxCodesLeaveOutUnreadableRows) {
  // The X'' literal stores a blob, which SQLite does not convert to text.
  exec("INSERT INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) VALUES "
       "(1, '312', 1.75, 'RENTA', NULL, 'u'), (2, X'373235', 30, 'IVA', 'x', 'u'), "
       "(3, '303', 10, NULL, 'Honorarios', 'u')");
  auto guard = database().lock();
  const auto codes = read_tax_codes(guard.conn()).value();
  ASSERT_EQ(codes.size(), 2u) << "a code stored as bytes does not fit";
  EXPECT_EQ(codes[0].id, 3);
  EXPECT_EQ(codes[0].type, "");
  EXPECT_EQ(codes[1].id, 1);
  EXPECT_EQ(codes[1].name, "");

  // The rename runs on the connection already held, since exec would ask for the lock again.
  ASSERT_TRUE(guard.conn().exec("ALTER TABLE tax_codes_local RENAME TO tax_codes_gone").ok());
  EXPECT_FALSE(read_tax_codes(guard.conn()).ok()) << "a failure is an error, not an empty list";
}

}  // namespace
}  // namespace mq::sales
