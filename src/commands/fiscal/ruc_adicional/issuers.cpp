// Reading issuers as IssuerInfo.
#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "platform/secrets.hpp"

namespace mq::ruc_adicional {

namespace {

// The IssuerInfo columns, in the order read_issuer_info reads them.
constexpr std::string_view kIssuerInfoSelect =
    "SELECT remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, invoice_environment, dir_matriz, "
    "is_default, sync_state, is_active, sri_password, mandatory_accounting FROM issuers_local ";

std::string issuer_info_query(std::string_view condition) { return std::string(kIssuerInfoSelect).append(condition); }

std::string text_or_empty(const db::Stmt& s, int col) {
  return s.column_type(col) == db::ColType::Text ? s.text(col) : std::string();
}

// The password is stored protected: a protected blank is not blank, and a
// value that cannot be read back counts as not configured.
bool password_configured(const std::optional<std::string>& stored) {
  if (!stored) return false;
  const auto password = platform::unprotect_secret(*stored);
  return password && !text::trim_unicode_space(*password).empty();
}

Result<IssuerInfo> read_issuer_info(const db::Stmt& s) {
  IssuerInfo info;
  info.remote_id = TRY(db::read_int(s, 0));
  info.type = text_or_empty(s, 1);
  info.ruc = text_or_empty(s, 2);
  info.legal_name = text_or_empty(s, 3);
  info.comercial_name = TRY(db::read_opt_text(s, 4));
  info.tipo_sri = TRY(db::read_opt_text(s, 5));
  info.invoice_environment = TRY(db::read_opt_int(s, 6));
  info.dir_matriz = TRY(db::read_opt_text(s, 7));
  info.is_default = s.column_type(8) == db::ColType::Integer && s.int64(8) != 0;
  if (s.column_type(9) == db::ColType::Text) info.sync_state = s.text(9);
  info.is_active = !(s.column_type(10) == db::ColType::Integer && s.int64(10) == 0);
  info.sri_clave_configured = password_configured(TRY(db::read_opt_text(s, 11)));
  info.mandatory_accounting = TRY(db::read_opt_text(s, 12));
  return info;
}

}  // namespace

Result<std::vector<IssuerInfo>> list_issuers(db::Database& db) {
  constexpr std::string_view kContext = "No se pudieron leer los emisores";
  auto guard = db.lock();
  auto stmt = guard.conn().prepare(issuer_info_query("WHERE is_active = 1 ORDER BY is_default DESC, legal_name ASC"));
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto issuers = db::readable_rows(*stmt, read_issuer_info);
  if (!issuers.ok()) return db::db_error(kContext, issuers.error());
  return issuers;
}

Result<IssuerInfo> load_issuer_info(db::Conn& c, std::int64_t remote_id, std::string_view issuer_type) {
  auto stmt = TRY(db::query_row(c, issuer_info_query("WHERE remote_id = ?1 AND issuer_type = ?2"), remote_id, issuer_type));
  return read_issuer_info(stmt);
}

}  // namespace mq::ruc_adicional
