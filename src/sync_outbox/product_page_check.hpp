// The check every product of a pulled product page passes before the page
// is stored or counted: its complete projection of prices and stock.
#pragma once

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::sync_outbox {

// Passes a product whose "Unit_price" is a number, whose "prices" are
// objects with a distinct positive integer "id", a number "price" and a
// "pvp" absent, null or a number, and whose "warehouses" are objects with a
// distinct positive integer "warehouse_id" and a "qte" that is a number or a
// text holding a whole finite decimal number. The first break answers "La
// proyección de precios y existencias completos es inválida."
Result<void> validate_product_page(const json::Json& product);

}  // namespace mq::sync_outbox
