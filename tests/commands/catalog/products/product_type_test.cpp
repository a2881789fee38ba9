/*
 * Runs tables of sample texts through is_combo_product_type, is_service_product_type and
 * is_stock_product_type. The first test asks the combo and service predicates about each sample,
 * so a text that belongs to one is also shown not to belong to the other. The second asks the
 * stock predicate alone. Nothing is shared between the tests, and no database or session is
 * needed.
 */
#include "commands/catalog/products/product_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

struct TypeCase {
  const char* label;
  std::string type;
  bool combo;
  bool service;
};

TEST(ProductType, CombosAndServices) {
  const TypeCase cases[] = {
      {"combo code", "7", true, false},
      {"combo code in blanks", " 7 ", true, false},
      {"combo code then tab", "7\t", true, false},
      {"combo code with leading zero", "07", false, false},
      {"combo code as decimal", "7.0", false, false},
      {"combo code doubled", "77", false, false},
      {"Combo", "Combo", true, false},
      {"COMBO", "COMBO", true, false},
      {"comboProducto in blanks", "  comboProducto ", true, false},
      {"comboproducto", "comboproducto", true, false},
      {"plural", "combos", false, false},
      {"two words", "combo producto", false, false},
      {"combo in no-break spaces", "\xC2\xA0" "combo" "\xC2\xA0", true, false},
      {"combo code in ideographic spaces", "\xE3\x80\x80" "7" "\xE3\x80\x80", true, false},
      {"service code", "6", false, true},
      {"service code in blanks", "\n6\r", false, true},
      {"Servicio", "Servicio", false, true},
      {"SERVICE", "SERVICE", false, true},
      {"service", "service", false, true},
      {"Servicios", "Servicios", false, false},
      {"servicio with full stop", "servicio.", false, false},
      {"dotted capital I", "SERV\xC4\xB0" "CIO", false, false},  // U+0130
      {"dotless small i", "serv\xC4\xB1" "cio", false, false},   // U+0131
      {"service in no-break spaces", "\xC2\xA0servicio\xC2\xA0", false, true},
      {"empty", "", false, false},
      {"only white space", " \t\xC2\xA0 ", false, false},
      {"other code", "1", false, false},
      {"zero width space around", "\xE2\x80\x8B" "7", false, false},  // not White_Space
  };
  for (const auto& c : cases) {
    // Samples made of blanks look alike in a failure message, so the label tells which row failed.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_combo_product_type(c.type), c.combo);
    EXPECT_EQ(is_service_product_type(c.type), c.service);
  }
}

TEST(ProductType, StockTypes) {
  // A text the predicate does not know is stock: "12", "piezas" and the empty text are. "Product
  // Billing" is not, but with two blanks between the words it is an unknown text, hence stock.
  const struct {
    const char* type;
    bool stock;
  } cases[] = {
      {"", true},         {"1", true},      {"producto", true}, {" Pieza ", false}, {"PART", false},
      {"parte", false},   {"8", false},     {"10", false},      {"11", false},      {"custom", false},
      {"productBilling", false},            {"Product Billing", false},             {"product  billing", true},
      {"6", false},       {"combo", false}, {"12", true},       {"piezas", true},
  };
  // The quotes show the blanks around a type when a row fails.
  for (const auto& c : cases) EXPECT_EQ(is_stock_product_type(c.type), c.stock) << "'" << c.type << "'";
}

}  // namespace
}  // namespace mq
