/*
 * Checks two small helpers, one that fills in a logo file name and one that fetches a member from
 * a JSON value. Both set a missing value apart from a present but empty one: nullopt gives
 * "logo.png" while an empty text stays empty, and a null member is found while an absent one is
 * not.
 */
#include "commands/company/company/company_config.hpp"

#include <gtest/gtest.h>

namespace mq {
namespace {

using nlohmann::ordered_json;

TEST(CompanyConfig, LogoFileNameDefaultsOnlyWhenMissing) {
  EXPECT_EQ(logo_file_name_or_default(std::nullopt), "logo.png");
  EXPECT_EQ(logo_file_name_or_default(std::string()), "");
  EXPECT_EQ(logo_file_name_or_default("empresa.jpg"), "empresa.jpg");
  EXPECT_EQ(logo_file_name_or_default(" "), " ");
}

TEST(CompanyConfig, SecuencialFacturaIsFoundEvenWhenNull) {
  const auto with_number = ordered_json::parse(R"({"ruc":"1790012345001","secuencial_factura":42})");
  const auto with_text = ordered_json::parse(R"({"secuencial_factura":"000000042"})");
  const auto with_null = ordered_json::parse(R"({"secuencial_factura":null})");
  // Neither a shorter name nor another letter case may match.
  const auto without = ordered_json::parse(R"({"secuencial":"1","Secuencial_Factura":"2"})");

  ASSERT_TRUE(lookup_secuencial_factura(with_number).has_value());
  EXPECT_EQ(*lookup_secuencial_factura(with_number), 42);
  EXPECT_EQ(*lookup_secuencial_factura(with_text), "000000042");

  const auto found_null = lookup_secuencial_factura(with_null);
  ASSERT_TRUE(found_null.has_value());
  EXPECT_TRUE(found_null->is_null());

  EXPECT_FALSE(lookup_secuencial_factura(without).has_value());
  EXPECT_FALSE(lookup_secuencial_factura(ordered_json::object()).has_value());
}

TEST(CompanyConfig, SecuencialFacturaOfANonObjectIsNone) {
  // An array holding the name and a bare text equal to it must not pass for a member.
  for (const char* text : {"null", "[1,2]", R"(["secuencial_factura"])", R"("secuencial_factura")", "7"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(lookup_secuencial_factura(ordered_json::parse(text)).has_value());
  }
}

}  // namespace
}  // namespace mq
