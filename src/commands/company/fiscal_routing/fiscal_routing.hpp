// Which issuer and series a sale's electronic invoice is emitted under: the
// company's emission mode ("ruc_selector" or "warehouse"), the fiscal route of
// each warehouse, and the default series of each issuer. What other units may
// call: the sale creation stamps resolve_sale_fiscal_route on every new sale,
// the emissions ask resolve_emission_point, the sequence commands read the
// issuers' default series and the routed ones.
//
// Every operation only reads, inside whatever transaction the caller holds
// (the caller holds the database lock). A database failure is an error with
// its Spanish context; values that cannot be read fall back as each says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::fiscal_routing {

// Stored in fiscal_emission_settings_local and stamped on sales: never rename.
inline constexpr std::string_view kModeRucSelector = "ruc_selector";
inline constexpr std::string_view kModeWarehouse = "warehouse";

// The route stamped on a new sale, in the order of the sales columns that
// receive it.
struct SaleFiscalRoute {
  std::optional<std::int64_t> rucadicional_id;
  std::string invoice_emission_mode;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
};

// The series of a document at its emission: two three-digit codes and the
// establishment address (possibly empty).
struct EmissionPoint {
  std::string establecimiento;
  std::string pto_emision;
  std::string dir_establecimiento;
};

// One series used by the active warehouse routes; codes are three digits.
struct RoutedSeries {
  std::optional<std::int64_t> rucadicional_id;
  std::string establecimiento_code;
  std::string pto_emision_code;
};

struct EmissionCodes {
  std::string establecimiento;
  std::string pto_emision;
};

// The company's mode; "ruc_selector" without a settings row or with a value
// that cannot be read.
Result<std::string> invoice_emission_mode(db::Conn& c, std::int64_t empresa_id);

// A trimmed code of 1 to 3 ASCII digits, left-padded with zeros to three
// ("1" gives "001"); anything else fails with the
// INVOICE_WAREHOUSE_CONFIGURATION_INVALID sentence.
Result<std::string> normalize_fiscal_code(std::string_view code);

// The text unchanged when something other than white space is left after
// trimming; otherwise nullopt.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);

// The issuer's default establishment and emission point codes: its own keys,
// then the company-wide "fe_establecimiento"/"fe_pto_emision", then "001".
// Each valid one normalised, an invalid one kept as stored.
Result<EmissionCodes> issuer_emission_codes(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The route of a new sale of the warehouse. In "ruc_selector" mode the issuer
// chosen on the sale and its default series (an invalid default code is
// stamped absent); in "warehouse" mode the warehouse's active route, whatever
// issuer the sale names.
Result<SaleFiscalRoute> resolve_sale_fiscal_route(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                                  std::optional<std::int64_t> rucadicional_id);

// The series of a document being emitted: the codes and address recorded for
// it win (an empty recorded code is a code, and fails the normalising); only
// absent ones are looked up in the issuer's settings.
Result<EmissionPoint> resolve_emission_point(db::Conn& c, std::optional<std::int64_t> rucadicional_id,
                                             const std::optional<std::string>& establecimiento,
                                             const std::optional<std::string>& pto_emision,
                                             const std::optional<std::string>& dir_establecimiento);

// The distinct series of the company's active routes, in the order the
// database yields the routes; a route that cannot be read or whose codes are
// invalid is left out.
Result<std::vector<RoutedSeries>> list_routed_series(db::Conn& c, std::int64_t empresa_id);

void register_fiscal_routing(command::CommandTable& t);

}  // namespace mq::fiscal_routing
