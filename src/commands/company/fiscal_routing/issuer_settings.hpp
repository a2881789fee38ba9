// An issuer's default series settings in app_meta, read under an issuer key
// the caller already resolved (one resolution serves the codes and the
// address of the same issuer).
#pragma once

#include <string>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"

namespace mq::fiscal_routing::detail {

// The issuer's own key, else the company-wide one, else "001".
Result<EmissionCodes> stored_codes_of(db::Conn& c, const IssuerKey& issuer);
// The issuer's own address, else the company-wide one, else empty.
Result<std::string> stored_address_of(db::Conn& c, const IssuerKey& issuer);

// Both of the above, read together.
struct IssuerSeries {
  EmissionCodes codes;
  std::string address;
};
Result<IssuerSeries> stored_series_of(db::Conn& c, const IssuerKey& issuer);

}  // namespace mq::fiscal_routing::detail
