// Reading issuers as IssuerInfo.
#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "platform/secrets.hpp"

namespace mq::ruc_adicional {

namespace {

// The columns of an issuer, read by name. As they always read: a name or
// sync state that is not text is none (empty, "synced"), a default flag that
// is not a number is off, an active flag that is not a number is on.
struct IssuerColumns {
  std::int64_t remote_id = 0;
  std::optional<std::string> issuer_type;
  std::optional<std::string> ruc;
  std::optional<std::string> legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
  bool is_default = false;
  std::optional<std::string> sync_state;
  bool is_active = true;
  std::optional<std::string> sri_password;
  std::optional<std::string> mandatory_accounting;
};
constexpr auto json_record(const IssuerColumns*) {
  using R = IssuerColumns;
  return json::record_of<R>("IssuerColumns", json::member<&R::is_default>().as_lenient(),
                            json::member<&R::is_active>().or_default(true).as_lenient());
}

constexpr std::string_view kIssuerInfoSelect =
    "SELECT remote_id, CASE WHEN typeof(issuer_type) = 'text' THEN issuer_type END AS issuer_type, "
    "CASE WHEN typeof(ruc) = 'text' THEN ruc END AS ruc, "
    "CASE WHEN typeof(legal_name) = 'text' THEN legal_name END AS legal_name, comercial_name, tipo_sri, "
    "invoice_environment, dir_matriz, is_default, "
    "CASE WHEN typeof(sync_state) = 'text' THEN sync_state END AS sync_state, is_active, sri_password, "
    "mandatory_accounting FROM issuers_local ";

std::string issuer_info_query(std::string_view condition) { return std::string(kIssuerInfoSelect).append(condition); }

// The password is stored protected: a protected blank is not blank, and a
// value that cannot be read back counts as not configured.
bool password_configured(const std::optional<std::string>& stored) {
  if (!stored) return false;
  const auto password = platform::unprotect_secret(*stored);
  return password && !text::trim_unicode_space(*password).empty();
}

IssuerInfo issuer_info_of(IssuerColumns row) {
  IssuerInfo info;
  info.remote_id = row.remote_id;
  info.type = row.issuer_type.value_or("");
  info.ruc = row.ruc.value_or("");
  info.legal_name = row.legal_name.value_or("");
  info.comercial_name = std::move(row.comercial_name);
  info.tipo_sri = std::move(row.tipo_sri);
  info.invoice_environment = row.invoice_environment;
  info.dir_matriz = std::move(row.dir_matriz);
  info.is_default = row.is_default;
  info.sync_state = row.sync_state.value_or("synced");
  info.is_active = row.is_active;
  info.sri_clave_configured = password_configured(row.sri_password);
  info.mandatory_accounting = std::move(row.mandatory_accounting);
  return info;
}

}  // namespace

Result<std::vector<IssuerInfo>> list_issuers(db::Database& db) {
  constexpr std::string_view kContext = "No se pudieron leer los emisores";
  auto guard = TRY(db.read());
  auto stmt = guard.conn().prepare(issuer_info_query("WHERE is_active = 1 ORDER BY is_default DESC, legal_name ASC"));
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  // A row that does not fit is left out, as a list of choices always did.
  auto rows = db::read_remaining_fitting_records<IssuerColumns>(*stmt);
  if (!rows.ok()) return db::db_error(kContext, rows.error());
  std::vector<IssuerInfo> issuers;
  for (auto& row : *rows) issuers.push_back(issuer_info_of(std::move(row)));
  return issuers;
}

Result<IssuerInfo> load_issuer_info(db::Conn& c, std::int64_t remote_id, std::string_view issuer_type) {
  auto stmt = db::query_row(c, issuer_info_query("WHERE remote_id = ?1 AND issuer_type = ?2"), remote_id, issuer_type);
  if (!stmt.ok() && stmt.error().kind == ErrorKind::NotFound) {
    return Error{issuer_type == "rucadicional" ? "RUC adicional no encontrado." : "Emisor no encontrado.",
                 ErrorKind::NotFound};
  }
  constexpr std::string_view kContext = "Error leyendo el emisor";
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = db::read_current_record<IssuerColumns>(*stmt);
  if (!row.ok()) return db::db_error(kContext, row.error());
  return issuer_info_of(std::move(row).value());
}

}  // namespace mq::ruc_adicional
