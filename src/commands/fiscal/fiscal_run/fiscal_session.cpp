// The session and profile a fiscal operation is bound to.
#include "cloud/base_url.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"

namespace mq::fiscal_run {

namespace {

// The session of `document` (its table and local_id) as it stands now.
Result<FiscalSession> capture_fiscal_session(const RequestCtx& ctx, db::Conn& c, FiscalDocumentKey document) {
  FiscalSession s;
  // Only the table and local_id of the passed key survive; the database path and company are
  // overwritten below with current values, so a switch of either shows up when two captures are
  // compared.
  s.document = std::move(document);
  s.identity.logged_in_at =
      TRY(db::query_value<std::string>(
          c, "Error leyendo la sesión", "SELECT logged_in_at FROM auth_session WHERE id = 1"));
  auto device = TRY(db::query_value<std::string>(
      c, "Error leyendo el identificador del equipo", "SELECT value FROM app_meta WHERE key = 'device_id'"));
  // A missing device_id row fails the capture, whereas a missing auth_session row above is not
  // turned into an error here.
  if (!device) return db::no_rows_error();
  s.identity.device_id = std::move(*device);
  s.document.database_path = c.file_name();
  s.document.empresa_id = TRY(read_current_empresa_id(ctx, c));
  s.identity.user_id = TRY(read_current_user_id(ctx, c));
  s.identity.terminal_device_id = current_terminal_device_id(ctx);
  s.identity.cloud_base_url = TRY(cloud::resolve_cloud_base_url(c));
  return s;
}

}  // namespace

Result<FiscalSession> open_fiscal_operation(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                            std::string_view local_id) {
  const std::string_view document_table = fiscal_receipts::fiscal_table_sql(table);
  // One lock spans the document check and the capture, so both see the same state. It is released
  // on return, because the operation that follows takes the lock itself.
  auto g = db.lock();
  // Only failure matters here: the loaded context is dropped, and an error ends the call before
  // any session exists.
  TRY(fiscal_receipts::load_fiscal_context(ctx, g.conn(), document_table, local_id));
  FiscalDocumentKey document;
  document.document_table = std::string(document_table);
  document.local_id = std::string(local_id);
  return capture_fiscal_session(ctx, g.conn(), std::move(document));
}

Result<void> verify_fiscal_session(const RequestCtx& ctx, db::Database& db, const FiscalSession& session) {
  auto g = db.lock();
  // Recaptures from the session's own document key, so table and local_id match by construction
  // and only the surroundings can differ.
  const FiscalSession now = TRY(capture_fiscal_session(ctx, g.conn(), session.document));
  if (now != session) return Error{std::string(kFiscalSessionChanged)};
  return success();
}

}  // namespace mq::fiscal_run
