// The detail lines of an electronic document as the SRI reads them, with
// their sums per whole-percent rate: what the invoice and the credit note
// send and what the RIDE prints per rate, so the three never disagree. Pure:
// no database, no clock, no logging.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::sri_lines {

// Sums of the lines' cents.
struct SriTaxGroup {
  std::int64_t base_cents = 0;
  std::int64_t tax_cents = 0;
};

// The `detalles` of a request and what its totals are made of, in cents:
// the sums of the amounts the lines send.
struct SriDetails {
  std::vector<json::Json> detalles;
  std::int64_t base_cents = 0;
  std::int64_t discount_cents = 0;
  std::map<std::int64_t, SriTaxGroup> tax_groups;  // by whole-percent rate
};

// One line of a document as the SRI reads it: the amounts before rounding,
// `base` after the discount and before tax.
struct SriDetailLine {
  std::string code;
  std::string name;
  double quantity = 0;
  double base = 0;
  double discount = 0;
  double rate = 0;
  double tax = 0;
};

// One line of a sale as stored: `total` after the discount and before tax,
// `tax_net` the IVA the sale kept for it, `tax_percent` its rate in percent.
struct SaleDetailRow {
  std::string code;
  std::string name;
  double quantity = 0;
  double total = 0;
  double tax_net = 0;
  double tax_percent = 0;
  double discount_net = 0;
};

// The SRI rate code of a rate rounded to a whole percent: 5 "5", 8 "8",
// 12 "2", 13 "10", 14 "3", 15 "4", any other "0".
std::string_view sri_rate_code(double rate);

// Refuses a rate without an SRI code ("La tarifa IVA …% no tiene un código
// SRI conocido. …").
Result<void> require_sri_rate(double rate);

// Adds the line's `detalles` entry (a blank code as "SIN_CODIGO", a blank
// name as the code or "Producto"; quantity and unit price to six decimals,
// halves away from zero) and its share of the totals, its amounts by the
// money rule. An amount without cents, or a sum beyond them, is refused
// ("Importe del detalle fuera de rango.") and nothing is added.
Result<void> add_sri_detail(SriDetails& details, const SriDetailLine& line);

// One detail per sale line, in the rows' order, with its IVA from the
// top-down apportionment against `grand_total`. Refused: a rate without an
// SRI code (checked on every row first), an apportionment that does not fit,
// an amount without cents. No rows give no details when the apportionment
// lets them; the caller decides whether that is an error.
Result<SriDetails> settle_sale_details(std::span<const SaleDetailRow> rows, double grand_total);

}  // namespace mq::sri_lines
