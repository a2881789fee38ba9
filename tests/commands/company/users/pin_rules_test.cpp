// The rules other units share with the user commands, called directly.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/company/users/operations.hpp"
#include "commands/company/users/users.hpp"
#include "commands/company/users/users_fixture.hpp"

namespace mq {
namespace {

// The length is counted after trimming, which also takes the ideographic space U+3000 and the
// no-break space. The digits themselves must be ASCII: four full-width or Arabic-Indic digits are
// refused, and so is a sign.
TEST(PinFormat, FourToSixAsciiDigitsAfterTrimming) {
  struct Case { const char* pin; bool ok; };
  const Case cases[] = {
      {"1234", true},       {" 1234 ", true},    {"\u30001234\u00A0", true}, {"123456", true},
      {"0000", true},       {"123", false},      {"1234567", false},         {"12a4", false},
      {"12 34", false},     {"", false},         {"-1234", false},           {"\uFF11\uFF12\uFF13\uFF14", false},
      {"١٢٣٤", false},  // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    const auto r = verify_pin_format(c.pin);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r.ok()) {
      EXPECT_EQ(r.error().message, "El PIN debe tener entre 4 y 6 dígitos numéricos.");
    }
  }
}

// Calls the shared rules on a locked connection, with no command and no session in between, so no
// permission check takes part.
class PinRulesTest : public testing::UsersFixture {};

TEST_F(PinRulesTest, LookupInUseCountsOnlyOtherActiveUsers) {
  add_user({.id = 1001, .name = "A", .pin = "1111"});
  add_user({.id = 1002, .name = "B", .pin = "2222", .is_active = 0});
  add_user({.id = 1003, .name = "C", .pin = "3333", .is_active = 2});
  auto guard = database().lock();
  auto& c = guard.conn();
  // The last argument is the id to leave out of the search, and nullopt leaves out nobody. User
  // 1001 holds 1111: the PIN is in use in general, free for 1001 itself, and in use when 1002
  // asks.
  EXPECT_TRUE(*pin_lookup_in_use(c, pin_lookup("1111"), std::nullopt));
  EXPECT_FALSE(*pin_lookup_in_use(c, pin_lookup("1111"), 1001));
  EXPECT_TRUE(*pin_lookup_in_use(c, pin_lookup("1111"), 1002));
  EXPECT_FALSE(*pin_lookup_in_use(c, pin_lookup("2222"), std::nullopt));
  // User 1003 stores is_active as 2. Only a stored 1 counts as active, so the PIN 3333 is free.
  EXPECT_FALSE(*pin_lookup_in_use(c, pin_lookup("3333"), std::nullopt));
}

// A count that cannot be read decides nothing: neither "free" nor "no
// administrator left".
TEST_F(PinRulesTest, UnreadableCountsAreErrors) {
  // With the table gone under its own name both queries fail, which gives an error to check in
  // each rule without touching the rows.
  exec("ALTER TABLE desktop_users RENAME TO desktop_users_aparte");
  {
    // The guard ends with this block, before exec() is used again to put the name back.
    auto guard = database().lock();
    auto& c = guard.conn();
    const auto in_use = pin_lookup_in_use(c, pin_lookup("1111"), std::nullopt);
    ASSERT_FALSE(in_use.ok());
    EXPECT_EQ(in_use.error().message, "Error: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
    const auto admins = count_active_admins(c);
    ASSERT_FALSE(admins.ok());
    EXPECT_EQ(admins.error().message, "Error: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  }
  exec("ALTER TABLE desktop_users_aparte RENAME TO desktop_users");
}

// Of the five users A and B count. C is inactive, D stores 2 instead of 1, and the role of E is
// "Admin", which is not "admin".
TEST_F(PinRulesTest, ActiveAdministratorsAreStoredOnesExactly) {
  add_user({.id = 1001, .name = "A"});
  add_user({.id = 1002, .name = "B", .pin = "2"});
  add_user({.id = 1003, .name = "C", .pin = "3", .is_active = 0});
  add_user({.id = 1004, .name = "D", .pin = "4", .is_active = 2});
  add_user({.id = 1005, .name = "E", .role = "Admin", .pin = "5"});
  auto guard = database().lock();
  EXPECT_EQ(*count_active_admins(guard.conn()), 2);
}

TEST_F(PinRulesTest, TaxIsFoundByRateWithinOneHundredth) {
  // In place of the seeded rates.
  exec("DELETE FROM taxes_local WHERE 1");
  // Two rows share the rate 12, and the one with the higher id is inserted first, so the case for
  // 12 shows that the lowest id wins and not the first row.
  exec("INSERT INTO taxes_local (remote_id, name, rate, updated_at) VALUES "
       "(4, 'IVA 15', 15, 'x'), (3, 'IVA 12 b', 12, 'x'), (2, 'IVA 12', 12, 'x'), (9, 'IVA 0', 0, 'x')");
  auto guard = database().lock();
  auto& c = guard.conn();
  struct Case { double rate; std::optional<std::int64_t> id; const char* error; };
  // 15.004 and 14.995 lie within 0.01 of 15 and find id 4, while 15.02 is 0.02 away and finds
  // nothing. A rate of 0 is an ordinary rate with its own row, not a missing value. The message
  // prints the rate without padding: 14, 12.5, 15.02.
  const Case cases[] = {
      {15.004, 4, ""},
      {14.995, 4, ""},
      {12, 2, ""},
      {0, 9, ""},
      {14, std::nullopt,
       "No existe una tarifa de IVA del 14% en el catalogo local (tarifas disponibles: 0/5/8/15)."},
      {12.5, std::nullopt,
       "No existe una tarifa de IVA del 12.5% en el catalogo local (tarifas disponibles: 0/5/8/15)."},
      {15.02, std::nullopt,
       "No existe una tarifa de IVA del 15.02% en el catalogo local (tarifas disponibles: 0/5/8/15)."},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.rate);
    const auto r = find_tax_id_by_rate(c, t.rate);
    // Cases without an id expect the error text, so `error` stays empty where an id is given.
    if (t.id) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, *t.id);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, t.error);
    }
  }
}

}  // namespace
}  // namespace mq
