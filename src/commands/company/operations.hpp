// The unit's command operations, for its binding table and its tests' road.
// Each is named like its command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/company/company.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::company {

// -- electronic signature --
// `get_local_signature` is in company.hpp (the LAN dispatcher answers it too).
Result<std::string> read_signature_file(db::Database& db, std::optional<std::string> issuer_type);
Result<std::optional<std::string>> set_signature_passphrase(const RequestCtx& ctx, db::Database& db,
                                                            std::string value,
                                                            std::optional<std::string> issuer_type);
bool get_signature_passphrase_configured(db::Database& db, std::optional<std::string> issuer_type);

struct SignatureOwner {
  bool owner_readable = false;
};
constexpr auto json_record(const SignatureOwner*) {
  return json::record_fields<SignatureOwner>("SignatureOwner",
                                             json::field("owner_readable", &SignatureOwner::owner_readable));
}
Result<SignatureOwner> check_signature_owner(db::Database& db, std::string firma, std::string password);

// -- SRI portal password --
Result<void> save_sri_clave(const RequestCtx& ctx, db::Database& db, std::string value);
bool get_sri_clave_configured(db::Database& db);

// -- invoice environment and company information --
Result<std::int64_t> update_sridata_environment(const RequestCtx& ctx, db::Database& db, std::int64_t environment);
Result<json::Json> get_company_info(db::Database& db);
bool is_setup_pending(db::Database& db);

// -- logo --
Result<bool> upload_company_logo_manual(const RequestCtx& ctx, db::Database& db, std::string logo,
                                        std::string logo_name);
Result<bool> sync_company_logo(db::Database& db);

// -- company settings and first set-up --
Result<CompanySetupAnswer> company_setup(const RequestCtx& ctx, db::Database& db, json::Json payload,
                                         std::optional<std::string> logo, std::optional<std::string> logo_name,
                                         std::optional<std::string> firma, std::optional<std::string> firma_name);

}  // namespace mq::company
