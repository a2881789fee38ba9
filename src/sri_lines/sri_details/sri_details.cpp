// The detail lines of a document as the SRI reads them, with the IVA of each
// line settled so that the lines add up to the document's total to the cent.
#include "sri_lines/sri_details/sri_details.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "sri_lines/top_down/top_down.hpp"

namespace mq::sri_lines {

namespace {

constexpr std::array<double, 7> kSriCodedRates = {0, 5, 8, 12, 13, 14, 15};

bool is_supported_sri_rate(double rate) {
  if (!std::isfinite(rate)) return false;
  const auto cents = money::to_cents(rate);
  for (double supported : kSriCodedRates) {
    if (cents == money::to_cents(supported)) return true;
  }
  return false;
}

// The rate as the refusal names it: shortest decimal, never an exponent,
// no decimal part when whole.
std::string refused_rate_text(double rate) {
  if (std::isnan(rate)) return "NaN";
  if (std::isinf(rate)) return rate < 0 ? "-inf" : "inf";
  std::string shortest = fmt::format("{}", rate);
  const auto e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  const int exponent = std::stoi(shortest.substr(e + 1));
  std::string mantissa = shortest.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the point in the mantissa
  for (char ch : mantissa) {
    if (ch == '.') continue;
    digits += ch;
  }
  const auto dot = mantissa.find('.');
  point = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot) + exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::int64_t whole_sri_rate(double rate) { return static_cast<std::int64_t>(std::round(rate)); }

// Quantities and unit prices sent to the SRI: six decimals, halves away from
// zero. Amounts go by the money rule.
double round_sri_micros(double amount) { return std::round(amount * 1000000.0) / 1000000.0; }

}  // namespace

std::string_view sri_rate_code(double rate) {
  switch (whole_sri_rate(rate)) {
    case 5: return "5";
    case 8: return "8";
    case 12: return "2";
    case 13: return "10";
    case 14: return "3";
    case 15: return "4";
    default: return "0";
  }
}

Result<void> add_sri_detail(SriDetails& details, const SriDetailLine& line) {
  const auto base_cents = money::to_cents(line.base);
  const auto discount_cents = money::to_cents(line.discount);
  const auto tax_cents = money::to_cents(line.tax);
  const auto before_discount_cents = money::sum_cents({line.base, line.discount});
  if (!base_cents || !discount_cents || !tax_cents || !before_discount_cents) {
    return Error{"Importe del detalle fuera de rango."};
  }
  const std::int64_t rate_key = whole_sri_rate(line.rate);
  const auto known = details.tax_groups.find(rate_key);
  SriTaxGroup group = known == details.tax_groups.end() ? SriTaxGroup{} : known->second;
  SriDetails sums;
  if (__builtin_add_overflow(group.base_cents, *base_cents, &group.base_cents) ||
      __builtin_add_overflow(group.tax_cents, *tax_cents, &group.tax_cents) ||
      __builtin_add_overflow(details.base_cents, *base_cents, &sums.base_cents) ||
      __builtin_add_overflow(details.discount_cents, *discount_cents, &sums.discount_cents)) {
    return Error{"Importe del detalle fuera de rango."};
  }
  const double quantity = round_sri_micros(line.quantity);
  const double base = money::from_cents(*base_cents);
  const double discount = money::from_cents(*discount_cents);
  const double before_discount = money::from_cents(*before_discount_cents);
  const double unit_price = round_sri_micros(quantity > 0 ? before_discount / quantity : before_discount);
  const double tax = money::from_cents(*tax_cents);
  const std::string code = text::trim_unicode_space(line.code).empty() ? "SIN_CODIGO" : line.code;
  std::string description = line.name;
  if (text::trim_unicode_space(line.name).empty()) description = code == "SIN_CODIGO" ? "Producto" : code;

  json::Json impuesto = json::Json::object();
  impuesto["base_imponible"] = base;
  impuesto["codigo"] = "2";
  impuesto["codigo_porcentaje"] = std::string(sri_rate_code(line.rate));
  impuesto["tarifa"] = line.rate;
  impuesto["valor"] = tax;

  json::Json detalle = json::Json::object();
  detalle["cantidad"] = quantity;
  detalle["codigo_principal"] = code;
  detalle["descripcion"] = description;
  detalle["descuento"] = discount;
  detalle["impuestos"] = json::Json::array({impuesto});
  detalle["precio_total_sin_impuesto"] = base;
  detalle["precio_unitario"] = unit_price;
  details.detalles.push_back(std::move(detalle));
  details.tax_groups[rate_key] = group;
  details.base_cents = sums.base_cents;
  details.discount_cents = sums.discount_cents;
  return success();
}

Result<void> require_sri_rate(double rate) {
  if (is_supported_sri_rate(rate)) return success();
  return Error{fmt::format("La tarifa IVA {}% no tiene un código SRI conocido. Corrige el impuesto antes de enviar.",
                           refused_rate_text(rate))};
}

Result<SriDetails> settle_sale_details(std::span<const SaleDetailRow> rows, double grand_total) {
  for (const auto& row : rows) TRY(require_sri_rate(row.tax_percent));
  std::vector<TaxLine> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) lines.push_back({row.total, row.tax_percent, row.tax_net});
  const std::vector<double> taxes = TRY(compute_top_down_taxes(lines, grand_total));

  SriDetails details;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SaleDetailRow& row = rows[i];
    TRY(add_sri_detail(details, {.code = row.code,
                                 .name = row.name,
                                 .quantity = row.quantity,
                                 .base = row.total,
                                 .discount = std::max(row.discount_net, 0.0),
                                 .rate = row.tax_percent,
                                 .tax = taxes[i]}));
  }
  return details;
}

}  // namespace mq::sri_lines
