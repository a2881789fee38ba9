// The four commands: one debt in one transaction, or a list with one
// savepoint per row inside one transaction, so a row whose debt cannot be
// written leaves no new client or supplier behind and the import goes on.
#include <fmt/format.h>

#include "commands/accounts/pending_accounts/operations.hpp"
#include "commands/catalog/imports/imports.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pending_accounts {

namespace {

template <class Request>
struct PendingKind {
  std::string_view permission;
  std::string_view create_refusal;
  std::string_view import_refusal;
  std::string_view empty_name;  // the row message's ending
  std::string_view duplicate_sql;
  std::string_view save_context;  // a row whose savepoint cannot be kept
  Result<std::string> (*insert)(db::Conn&, const PendingTarget&, const Request&);
};

const PendingKind<ManualReceivableRequest> kReceivable{
    "payment_sales_view",
    "No tienes permiso para crear cuentas por cobrar.",
    "No tienes permiso para importar cuentas por cobrar.",
    ": cliente vacío.",
    "SELECT COUNT(*) FROM sales WHERE empresa_id = ?1 AND remote_ref = ?2 AND deleted_at IS NULL",
    "Error guardando la cuenta por cobrar",
    insert_pending_receivable};

const PendingKind<ManualPayableRequest> kPayable{
    "payment_purchases_view",
    "No tienes permiso para crear cuentas por pagar.",
    "No tienes permiso para importar cuentas por pagar.",
    ": proveedor vacío.",
    "SELECT COUNT(*) FROM purchases_local WHERE empresa_id = ?1 AND invoice_number = ?2 AND deleted_at IS NULL",
    "Error guardando la cuenta por pagar",
    insert_pending_payable};

// Permission, session, user, warehouse and the one time of the command.
Result<PendingTarget> pending_target(const RequestCtx& ctx, db::Conn& c, std::string_view permission,
                                     std::string_view refusal) {
  if (!TRY(has_permission(ctx, c, permission))) return Error{std::string(refusal)};
  PendingTarget t;
  t.empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (t.empresa_id == 0) return Error{"Sin sesión activa"};
  t.user_id = TRY(manual_account_user_id(c));
  t.warehouse_id = TRY(imports::resolve_import_warehouse(ctx, c));
  t.now = time::now_rfc3339();
  return t;
}

// The refusal of a pending account's text longer than its use allows; with
// `row_number`, of that row of an import.
template <class Request>
Result<void> pending_text_bounds(const Request& r, std::size_t row_number = 0) {
  using text::bounded_view;
  const std::initializer_list<text::BoundedText> texts = {
      {"El nombre", r.name, text::kNameBound},
      {"El identificador", bounded_view(r.party_local_id), text::kIdBound},
      {"La identificación", bounded_view(r.dni), text::kIdentityBound},
      {"El tipo de identificación", bounded_view(r.dni_kind), text::kIdentityBound},
      {"El teléfono", bounded_view(r.phone), text::kPhoneBound},
      {"El documento", bounded_view(r.document), text::kCodeBound},
      {"La fecha", bounded_view(r.date), text::kLabelBound},
      {"La fecha de vencimiento", bounded_view(r.due_date), text::kLabelBound},
      {"La nota", bounded_view(r.notes), text::kNoteBound}};
  return row_number == 0 ? text::check_text_bounds(texts) : text::check_row_text_bounds(row_number, texts);
}

template <class Request>
Result<std::string> create_one(const RequestCtx& ctx, db::Database& db, const PendingKind<Request>& kind,
                               const Request& request) {
  TRY(pending_text_bounds(request));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const PendingTarget t = TRY(pending_target(ctx, c, kind.permission, kind.create_refusal));
  auto tx = TRY(g.savepoint("pending_account"));
  std::string local_id = TRY(kind.insert(c, t, request));
  TRY(tx.commit("Error guardando la cuenta pendiente"));
  return local_id;
}

// Why the row is refused before anything is written, as the ending of its
// message; none when it may be written. A duplicate check that cannot be
// read refuses the row rather than risk a second copy of the document.
template <class Request>
std::optional<std::string> row_refusal(db::Conn& c, const PendingTarget& t, const PendingKind<Request>& kind,
                                       const Request& r) {
  if (text::trim_unicode_space(r.name).empty()) return std::string(kind.empty_name);
  if (r.amount.cents <= 0) return std::string(": monto inválido.");
  const std::string_view document = r.document ? text::trim_unicode_space(*r.document) : std::string_view{};
  if (document.empty()) return std::nullopt;
  const auto seen = db::query_value<std::int64_t>(c, "Error buscando el documento", kind.duplicate_sql,
                                                  t.empresa_id, document);
  if (!seen.ok()) return fmt::format(": {}.", seen.error().message);
  if (seen->value_or(0) > 0) return fmt::format(": documento '{}' ya existe (omitido).", document);
  return std::nullopt;
}

template <class Request>
Result<imports::BulkImportResult> import_all(const RequestCtx& ctx, db::Database& db, const PendingKind<Request>& kind,
                                             const std::vector<Request>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) TRY(pending_text_bounds(items[i], i + 1));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const PendingTarget t = TRY(pending_target(ctx, c, kind.permission, kind.import_refusal));
  imports::BulkImportResult result;
  auto all = TRY(g.savepoint("import_pending_accounts"));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto n = i + 1;
    if (auto refusal = row_refusal(c, t, kind, items[i])) {
      ++result.skipped;
      result.errors.push_back(fmt::format("Fila {}{}", n, *refusal));
      continue;
    }
    auto row_tx = TRY(g.savepoint("import_pending_row"));
    auto written = kind.insert(c, t, items[i]);
    Result<void> stored = written.ok() ? row_tx.commit(kind.save_context) : Result<void>{written.error()};
    if (stored.ok()) {
      ++result.created;
      continue;
    }
    // A failure that ended the whole transaction took the rows before with
    // it: then nothing was imported.
    if (!c.in_transaction()) return std::move(stored).error();
    ++result.skipped;
    result.errors.push_back(with_final_period(fmt::format("Fila {}: {}", n, stored.error().message)));
  }
  TRY(all.commit("Error guardando la importación de cuentas pendientes"));
  return result;
}

}  // namespace

Result<std::string> create_manual_receivable(const RequestCtx& ctx, db::Database& db, ManualReceivableRequest request) {
  return create_one(ctx, db, kReceivable, request);
}

Result<imports::BulkImportResult> bulk_import_receivables(const RequestCtx& ctx, db::Database& db,
                                                          std::vector<ManualReceivableRequest> items) {
  return import_all(ctx, db, kReceivable, items);
}

Result<std::string> create_manual_payable(const RequestCtx& ctx, db::Database& db, ManualPayableRequest request) {
  return create_one(ctx, db, kPayable, request);
}

Result<imports::BulkImportResult> bulk_import_payables(const RequestCtx& ctx, db::Database& db,
                                                       std::vector<ManualPayableRequest> items) {
  return import_all(ctx, db, kPayable, items);
}

}  // namespace mq::pending_accounts
