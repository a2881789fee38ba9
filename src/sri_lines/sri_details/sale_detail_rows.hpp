// A sale's lines as its electronic documents carry them, read from the local
// tables. Reads only, on the caller's connection.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sri_lines/sri_details/sri_details.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sri_lines {

// Every line of the sale, in storage order; none for a sale without lines.
// Code and name come from the line, else from its product: the remote id's
// match first, so a product known under both ids never doubles a line (a tax
// document never repeats one). Errors: the engine's own (kind Database, Busy
// or Corrupt) and "No se pudo leer {la cantidad|el total|el IVA|la tarifa|el
// descuento} de un detalle de la venta: no es un número." (kind Other).
Result<std::vector<SaleDetailRow>> read_sale_detail_rows(db::Conn& c, std::string_view sale_local_id);

// A line's number, read as none when the stored value is not one: "No se pudo
// leer {what} de un detalle de {document}: no es un número." (kind Other).
Result<double> detail_line_number(const std::optional<double>& value, std::string_view what,
                                  std::string_view document);

}  // namespace mq::sri_lines
