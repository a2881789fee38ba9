// Libraries opened at their first use: a missing one is told in Spanish and
// named with its package; a present one hands out its functions.
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cloud/curl_library.hpp"
#include "platform/linux/cups_library.hpp"

namespace mq {
namespace {

TEST(LazyLibrary, AMissingLibraryIsToldWithItsPackageAndHandsOutNothing) {
  platform::LazyLibrary absent("libmerquelia-ausente.so.1", "pruebas", "merquelia-pruebas");
  EXPECT_EQ(absent.function("zlibVersion"), nullptr);
  const std::string text = absent.missing_text();
  EXPECT_EQ(text.rfind("No se pudo cargar la biblioteca libmerquelia-ausente.so.1 (pruebas): ", 0), 0u) << text;
  // The loader's own reason sits between the two.
  EXPECT_NE(text.find("libmerquelia-ausente.so.1: "), std::string::npos) << text;
  const std::string tail = ". Instala el paquete merquelia-pruebas.";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Asked again, the same answer: the library is looked for once.
  EXPECT_EQ(absent.missing_text(), text);
}

TEST(LazyLibrary, APresentLibraryHandsOutItsFunctionsOnly) {
  platform::LazyLibrary zlib("libz.so.1", "pruebas", "zlib1g");
  const auto version = zlib.function_as<const char*()>("zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(zlib.function("merquelia_no_existe"), nullptr);
  EXPECT_EQ(zlib.missing_text(), "");
}

// The names the program opens are those the packages of scripts/deps install.
TEST(LazyLibrary, TheHttpsAndPrintingLibrariesAreFound) {
  EXPECT_EQ(cloud::curl_library_missing(), "");
  EXPECT_EQ(platform::cups_library_missing(), "");
}

}  // namespace
}  // namespace mq
