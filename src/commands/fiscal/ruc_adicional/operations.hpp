// Issuers: the company itself ('sridata') and its additional RUCs
// ('rucadicional') in issuers_local. The unit's operations: the issuer list,
// the default issuer, the row readers and series settings, and the
// additional-RUC commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/ruc_adicional/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::ruc_adicional {

// The active issuers, defaults first, then by legal name. A row that cannot
// be read as an IssuerInfo (a nullable column of the wrong type) is left out.
Result<std::vector<IssuerInfo>> list_issuers(db::Database& db);

// Makes the issuer named by `key` ("{issuer type}:{id}") the only default
// and records the key in `fe_default_issuer`. An additional RUC must exist
// and be active; any other type is taken as given, so a key that names no
// row leaves the company without a default. Needs `setting_system`.
Result<void> set_default_issuer(const RequestCtx& ctx, db::Database& db, std::string key);

// The issuer with this remote id and type, active or not. A missing row is
// "RUC adicional no encontrado." (an additional RUC) or "Emisor no
// encontrado." (NotFound); a row list_issuers would leave out is its read
// error.
Result<IssuerInfo> load_issuer_info(db::Conn& c, std::int64_t remote_id, std::string_view issuer_type);

// Stores the additional RUC's series settings from its form: each code when
// present and not blank (as received, untrimmed), the address whenever
// present. Absent or blank codes leave the stored keys as they are. All or
// nothing, in a savepoint of its own.
Result<void> save_ruc_emission_point(db::Guard& g, std::int64_t remote_id,
                                     const std::optional<std::string>& codigo_establecimiento,
                                     const std::optional<std::string>& codigo_pto_emision,
                                     const std::optional<std::string>& dir_matriz, std::string_view now);

// The active additional RUCs waiting for their upload; rows that cannot be
// read are left out.
Result<std::vector<PendingRucRow>> read_pending_ruc_rows(db::Conn& c);

Result<RucState> read_ruc_state(db::Conn& c, std::int64_t remote_id);

// Creating, updating and deleting need `setting_system` ("No tienes permiso
// para modificar la configuración de la empresa." before anything is written
// or sent).
// Stores a new additional RUC: uploaded when there is a cloud token, else
// (or when the upload fails) kept pending under a provisional negative id
// with its files and pass phrase; in standalone mode never uploaded.
Result<IssuerInfo> create_ruc_adicional(const RequestCtx& ctx, db::Database& db, RucFormArgs args);
// Rewrites an existing RUC's form (uploaded first when it is in the cloud).
Result<IssuerInfo> update_ruc_adicional(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                        RucFormArgs args);
// Deactivates a RUC that is not the default issuer.
Result<void> delete_ruc_adicional(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);
// Uploads the pending RUCs one at a time; answers how many made it.
Result<std::int64_t> retry_pending_ruc_uploads(const RequestCtx& ctx, db::Database& db);

}  // namespace mq::ruc_adicional
