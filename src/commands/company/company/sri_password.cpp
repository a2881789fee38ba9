// The company's password for the SRI online portal, kept protected on its
// own issuer row.
#include "commands/company/company/company.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/settings_permission.hpp"
#include "commands/company/company/sri_issuer.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "platform/secrets.hpp"

namespace mq::company {
namespace detail {

// One statement covers both cases. On a conflict, excluded stands for the values the insert would
// have written, so the password and time are taken from there, while the RUC, names, address and
// the default and active flags of the existing row stay. The conflict target needs a unique
// constraint on remote_id.
Result<void> insert_sri_issuer_with_password(db::Conn& c, const IssuerSeed& seed, std::string_view protected_password,
                                             std::string_view now) {
  auto insert = TRY(c.prepare(
      "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, "
      "invoice_environment, dir_matriz, is_default, sync_state, is_active, sri_password, locally_edited, "
      "updated_at) VALUES (?1, 'sridata', ?2, ?3, ?4, NULL, 2, ?5, 1, 'synced', 1, ?6, 1, ?7) "
      "ON CONFLICT(remote_id) DO UPDATE SET issuer_type = 'sridata', sri_password = excluded.sri_password, "
      "locally_edited = 1, updated_at = excluded.updated_at"));
  insert.bind(1, seed.remote_id)
      .bind(2, seed.ruc)
      .bind(3, seed.legal_name)
      .bind(4, seed.comercial_name)
      .bind(5, seed.address)
      .bind(6, protected_password)
      .bind(7, now);
  return insert.run();
}


// The pointer is never read: its type alone selects this overload, and argument-dependent lookup
// finds it because it sits in the namespace of IssuerSeed.
constexpr auto json_record(const IssuerSeed*) { return json::record_of<IssuerSeed>("IssuerSeed"); }

}  // namespace detail

namespace {

constexpr std::string_view kIssuerSeedContext = "Error leyendo la empresa";

// The first company row as the seed of a missing issuer; the defaults stand
// when there is none.
Result<detail::IssuerSeed> seed_from_company(db::Conn& c) {
  detail::IssuerSeed seed;
  // The aliases equal the field names of IssuerSeed, "comercial_name" included, so a renamed field
  // needs its alias renamed too. COALESCE replaces NULL only: with no commercial name the legal
  // name serves for both, but an empty text stays empty.
  auto stmt = c.prepare(
      "SELECT COALESCE(remote_id, 1) AS remote_id, COALESCE(ruc, '') AS ruc, "
      "COALESCE(legal_name, 'PRINCIPAL') AS legal_name, COALESCE(address, '') AS address, "
      "COALESCE(commercial_name, legal_name, 'PRINCIPAL') AS comercial_name FROM companies LIMIT 1");
  if (!stmt.ok()) return db::db_error(kIssuerSeedContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kIssuerSeedContext, row.error());
  if (*row) {
    auto stored = db::read_current_record<detail::IssuerSeed, db::ColumnKinds::Converted>(*stmt);
    if (!stored.ok()) return db::db_error(kIssuerSeedContext, stored.error());
    return std::move(stored).value();
  }
  // The struct gives comercial_name no default of its own, so without a company row both names
  // become "PRINCIPAL", with remote_id 1 and an empty RUC and address.
  seed.comercial_name = seed.legal_name;
  return seed;
}

}  // namespace

// Updates the password where an issuer row exists and creates the row otherwise. Everything that
// can refuse the value, the permission or the protection comes before the first write, so a
// refusal changes nothing.
Result<void> save_sri_clave(const RequestCtx& ctx, db::Database& db, std::string value) {
  // Measured on the text as received, so surrounding blanks count toward the bound although they
  // are not stored.
  TRY(text::check_text_bounds({{"La clave del SRI", value, text::kSecretBound}}));
  const std::string password(text::trim_unicode_space(value));
  if (password.empty()) return Error{"La clave no puede estar vacía."};
  const std::string now = time::now_rfc3339();
  // Held until the function returns, so the permission check, the update that finds no row and the
  // insert that follows all run under one lock.
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(detail::require_setting_system(ctx, c));
  const std::string protected_password = TRY(platform::protect_secret(password));

  const int changed = TRY(db::execute(c, "Error guardando la clave del SRI",
                                      "UPDATE issuers_local SET sri_password = ?1, updated_at = ?2 WHERE issuer_type = 'sridata'",
                                      protected_password, now));
  // Zero changed rows means there is no 'sridata' row yet, and only then is a seed read from the
  // company.
  if (changed > 0) return success();

  const detail::IssuerSeed seed = TRY(seed_from_company(c));
  // The seed's remote_id may already belong to a row of another issuer type; the statement's
  // conflict branch then converts that row instead of failing.
  if (auto inserted = detail::insert_sri_issuer_with_password(c, seed, protected_password, now);
      !inserted.ok()) {
    return db::db_error("No se pudo registrar el emisor para guardar la clave del SRI", inserted.error());
  }
  return success();
}

// Reports whether a usable password is stored, without handing it out. Only a failure to get the
// read guard is an error; a query that fails reads as not configured.
Result<bool> get_sri_clave_configured(db::Database& db) {
  auto guard = TRY(db.read());
  auto stmt = guard.conn().prepare("SELECT sri_password FROM issuers_local WHERE issuer_type = 'sridata' LIMIT 1");
  if (!stmt.ok()) return false;
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->is_null(0)) return false;
  // A stored value counts only if it can be unprotected and is more than blanks, so a row with an
  // unreadable secret answers false.
  auto password = platform::unprotect_secret(stmt->text(0));
  return password && !text::trim_unicode_space(*password).empty();
}

}  // namespace mq::company
