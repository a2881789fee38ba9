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

// Whether an outside service's answer names the buyer: the SRI portal's
// ("encontrado", or a business or personal name), the RUC service's (a
// name in its record, "data" when there is one, and no error) and the
// identity-card service's (a name in its record and no "error" key).
bool sri_buyer_answer_names(const json::Json& answer);
bool ruc_answer_names(const json::Json& answer);
bool cedula_answer_names(const json::Json& answer);
// The answer as it goes back: the keys of every object in ascending order.
json::Json sorted_lookup_answer(const json::Json& answer);

// The first accepted answer, unchanged; "No se encontraron datos para la
// identificación '…'." when no source gave one.
Result<json::Json> consult_identification(db::Database& db, std::string dni);

}  // namespace mq::client_lookup
