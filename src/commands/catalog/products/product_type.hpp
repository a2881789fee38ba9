// Which product types count as combos and as services. The type arrives as
// free text (a code or a word) from the catalogue, imports and terminals.
#pragma once

#include <string_view>

namespace mq {

// True for "7", "combo" or "comboproducto" after trimming Unicode white space;
// only ASCII letters are compared without case.
bool is_combo_product_type(std::string_view type_product);

// True for "6", "servicio" or "service" under the same rules.
bool is_service_product_type(std::string_view type_product);

// False for services, combos and the parts and custom kinds ("8", "10",
// "11", "part", "pieza", "parte", "custom", "productbilling", "product
// billing"); true for every other type, the empty one included.
bool is_stock_product_type(std::string_view type_product);

}  // namespace mq
