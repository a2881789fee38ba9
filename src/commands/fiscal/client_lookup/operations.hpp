// The buyer lookup: a buyer's names from an identity card (10 digits) or a
// RUC (13 digits), asked of up to two outside services and then the cloud,
// one at a time. Nothing is stored.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::client_lookup {

// The company's own taxpayer credentials for the SRI portal.
struct IssuerCredentials {
  std::string ruc;
  std::string password;  // readable text
};

// The stored cloud address when not blank (untrimmed), else the built-in
// one; a failed read is the database error. The caller holds the lock.
Result<std::string> read_lookup_cloud_base(db::Conn& c);

// The first 'sridata' issuer whose RUC and readable portal password are both
// not blank; none when there is none. A failed read is an error.
Result<std::optional<IssuerCredentials>> read_company_issuer_credentials(db::Conn& c);

// The first accepted answer, unchanged; "No se encontraron datos para la
// identificación '…'." when no source gave one.
Result<json::Json> consult_identification(db::Database& db, std::string dni);

}  // namespace mq::client_lookup
