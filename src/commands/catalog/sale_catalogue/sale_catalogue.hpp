// The catalogue as the sale screen shows it: the paged product search, one
// product by id or by its exact code, the code match with its counts, the
// product card, and which cart products can no longer be sold.
#pragma once

#include "commands/catalog/sale_catalogue/records.hpp"

namespace mq::command {
class CommandTable;
}

namespace mq::sale_catalogue {

void register_sale_catalogue(command::CommandTable& t);

}  // namespace mq::sale_catalogue
