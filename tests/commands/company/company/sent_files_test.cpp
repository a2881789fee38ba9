// The size bounds of the files the page sends as text, at their edges: the
// bytes are counted from the text, so a text that does not decode is bounded
// as well as one that does.
#include <gtest/gtest.h>

#include "commands/company/company/company.hpp"
#include "core/text/base64.hpp"

namespace mq::testing {
namespace {

std::string base64_of(std::size_t bytes) { return text::base64_encode(std::string(bytes, 'x')); }

TEST(SentFiles, LogoAndSignatureAreBoundedByTheBytesTheyCarry) {
  const std::string logo_too_large = "El logo no puede pesar más de 10 MB.";
  const std::string signature_too_large = "El archivo de la firma no puede pesar más de 4 MB.";
  struct Case {
    const char* label;
    std::string text;
    bool logo;  // else the signature
    std::string refusal;  // empty: taken
  };
  const std::size_t logo_max = company::kMaxLogoFileBytes;
  const std::size_t p12_max = company::kMaxSignatureFileBytes;
  const Case cases[] = {
      {"logo at its bound", "data:image/png;base64," + base64_of(logo_max), true, ""},
      {"logo above it", "data:image/png;base64," + base64_of(logo_max + 1), true, logo_too_large},
      {"bare logo above it", base64_of(logo_max + 1), true, logo_too_large},
      {"logo that does not decode", std::string(logo_max / 3 * 4 + 8, '!'), true, logo_too_large},
      {"signature at its bound", "data:application/x-pkcs12;base64," + base64_of(p12_max), false, ""},
      {"bare signature at its bound", base64_of(p12_max), false, ""},
      {"signature above it", "data:application/x-pkcs12;base64," + base64_of(p12_max + 1), false,
       signature_too_large},
      {"signature of spaces", std::string(p12_max * 2, ' '), false, signature_too_large},
      {"header longer than a type", "data:" + std::string(400, 'a') + ",eA==", false,
       "El archivo de la firma no es válido."},
      {"header without a comma", "data:" + std::string(1 << 20, 'a'), true, "El logo no es válido."},
      {"short text without a comma", "data:image/png", true, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto checked = c.logo ? company::check_logo_file(c.text) : company::check_signature_file(c.text);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace mq::testing
