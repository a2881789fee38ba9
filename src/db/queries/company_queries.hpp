// Reads of the company records and the company's own issuer. No row is the
// no-rows error (kind NotFound).
#pragma once

#include <cstdint>
#include <string>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

struct RucAndName {
  std::string ruc;
  std::string legal_name;
};
// Empty texts for missing values.
Result<RucAndName> company_ruc_and_legal_name(Conn& c, std::int64_t empresa_id);

struct RucNameAddress {
  std::string ruc;
  std::string legal_name;  // "PRINCIPAL" when the company has none
  std::string address;
};
// Of the first company row.
Result<RucNameAddress> company_ruc_name_address(Conn& c);

// The company-wide switches as JSON object text, of the first company row.
Result<std::string> global_permissions_json(Conn& c);
Result<std::string> read_company_logo_url(Conn& c, std::int64_t empresa_id);
Result<bool> company_has_logo(Conn& c, std::int64_t empresa_id);

struct IssuerEnvironment {
  std::int64_t issuer_id = 0;
  std::int64_t environment = 2;  // 1 test, 2 production (also when unset)
};
// Of the company's own issuer ('sridata').
Result<IssuerEnvironment> sri_issuer_environment(Conn& c);

}  // namespace mq::db
