// The issuer keys, the settings lookups behind the routes and the emission
// configuration commands: the unit's own, for its files and binding table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::fiscal_routing {

// The pair that names one issuer's settings keys: ("rucadicional", its id),
// or ("sridata", the remote id of the active company issuer, 0 without one).
struct IssuerKey {
  std::string type;
  std::int64_t id = 0;
};

// "warehouse" when the text, trimmed, is exactly "warehouse"; "ruc_selector"
// for anything else, absent included.
std::string parse_emission_mode(const std::optional<std::string>& text);

// Succeeds when an active issuers_local row has this type and id; otherwise,
// a failed read included, the INVOICE_EMITTER_NOT_ALLOWED sentence.
Result<void> ensure_issuer_allowed(db::Conn& c, std::string_view issuer_type, std::int64_t issuer_id);

// The company issuer is the first active 'sridata' row by rowid, so two such
// rows never give two answers between calls.
Result<IssuerKey> resolve_issuer_key(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The app_meta text of the key; the fallback when the key is absent or its
// value is not text. A stored empty text is a value.
Result<std::string> get_meta_value_or(db::Conn& c, std::string_view key, std::string fallback);

// The codes issuer_emission_codes finds, each as stored.
Result<EmissionCodes> stored_emission_codes(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The settings screen's commands: the mode with every warehouse of the
// company and its active route; and the save, which checks a whole new
// configuration and replaces the stored one in one transaction.
Result<FiscalEmissionConfiguration> get_fiscal_emission_configuration(db::Database& db);
Result<void> save_fiscal_emission_configuration(const RequestCtx& ctx, db::Database& db,
                                                FiscalEmissionConfigurationInput config);

}  // namespace mq::fiscal_routing
