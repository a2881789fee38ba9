/*
 * Checks the two values derived from a PIN: a salted bcrypt hash for verifying it, and an unsalted
 * SHA-256 hex string that is the same each time, so it can serve for lookup. Both ignore blanks
 * around the PIN.
 */
#include "commands/company/auth/pin_hash.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pin_hash_cost.hpp"

namespace mq {
namespace {

TEST(PinHash, HashVerifiesTheTrimmedPinOnly) {
  // Must be in place before hash_pin runs, since the prefix checked below includes the cost, 12.
  const testing::ProgramPinHashCost program_cost;
  auto hash = hash_pin(" 1234\t");
  ASSERT_TRUE(hash.ok());
  const std::string& h = hash.value();
  EXPECT_EQ(h.rfind("$2b$12$", 0), 0u) << h;
  struct Case { const char* pin; bool matches; };
  const Case cases[] = {{"1234", true}, {"  1234 ", true}, {"12345", false}, {"4321", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    EXPECT_EQ(verify_pin(c.pin, h), c.matches);
  }
  EXPECT_NE(hash_pin("1234").value(), h) << "every hash has its own salt";
}

TEST(PinHash, StoredValuesThatAreNotBcryptNeverMatch) {
  // crypt("1234", "ab"): a DES hash, which crypt would happily compare.
  const std::string des_of_1234 = "abWMpd9uBwR.g";
  // The plain "1234" shows that a stored value equal to the PIN itself is not accepted.
  const char* stored[] = {"", "1234", "$1$salt$hash",
                          "$2b$12$short", "$2x$12$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  for (const char* s : stored) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(verify_pin("1234", s));
  }
  EXPECT_FALSE(verify_pin("1234", des_of_1234));
}

TEST(PinHash, LookupIsTheSha256HexOfTheTrimmedPin) {
  // sha256("1234") as printed by sha256sum.
  const std::string expected = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
  EXPECT_EQ(pin_lookup("1234"), expected);
  EXPECT_EQ(pin_lookup("\u00A01234 "), expected);
  EXPECT_NE(pin_lookup("12345"), expected);
}

}  // namespace
}  // namespace mq
