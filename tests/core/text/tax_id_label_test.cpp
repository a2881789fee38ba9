/*
 * Checks tax_id_label against a table: blanks around the id are ignored, but one inside it counts
 * against it. The Arabic-Indic row is five digits of two bytes each, ten bytes in all, so counting
 * bytes without looking at them would label it C.I.
 */
#include "core/text/tax_id_label.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(TaxIdLabel, TenDigitsAreACedulaEverythingElseARuc) {
  const struct {
    std::string id;
    std::string_view label;
  } cases[] = {
      {"0912345678", "C.I."},
      {"  0912345678\t", "C.I."},
      {"0912345678001", "RUC"},
      {"091234567", "RUC"},
      {"09123456789", "RUC"},
      {"09123A5678", "RUC"},
      {"0912 45678", "RUC"},
      {"", "RUC"},
      {"\xd9\xa0\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", "RUC"},  // Arabic-Indic digits are not ASCII digits
  };
  for (const auto& c : cases) EXPECT_EQ(tax_id_label(c.id), c.label) << "[" << c.id << "]";
}

}  // namespace
}  // namespace mq::text
