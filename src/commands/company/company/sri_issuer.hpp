// Writing the SRI portal password onto the company's own issuer row
// ('sridata' in issuers_local), creating the row when there is none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::company::detail {

struct IssuerSeed {
  std::int64_t remote_id = 1;
  std::string ruc;
  std::string legal_name = "PRINCIPAL";
  std::string comercial_name;
  std::string address;
};

// Inserts the company's issuer (default, active, 'synced', production,
// locally edited) with the protected password. A row with that remote_id
// under another issuer type becomes the company's issuer and keeps its other
// columns. Answers the engine's error.
Result<void> insert_sri_issuer_with_password(db::Conn& c, const IssuerSeed& seed, std::string_view protected_password,
                                             std::string_view now);

}  // namespace mq::company::detail
