// The kitchen tickets of an order: the lines the page sends with their
// areas, and the lines of one area as the order printing groups them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/printing/printer/records.hpp"
#include "core/json/record.hpp"

namespace mq::order_comandas {

// One product line the page sends to the kitchen. The array form holds the
// area first.
struct ComandaLine {
  std::optional<std::int64_t> logical_printer_id;  // none: no area
  printer::ComandaProducto producto;
};
constexpr auto json_record(const ComandaLine*) { return json::record_of<ComandaLine>("ComandaLine"); }

// The lines of one area (none: the lines without area), printed as one
// comanda.
struct ComandaAreaGroup {
  std::optional<std::int64_t> logical_printer_id;
  std::vector<printer::ComandaProducto> productos;
};

}  // namespace mq::order_comandas
