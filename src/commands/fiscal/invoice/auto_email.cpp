// The buyer's e-mail of an authorised invoice, sent once without being asked.
// It never fails towards its caller: a mail that did not go out leaves
// `email_auto_sent` at 0, so the queue offers the sale again.
//
// `email_auto_sent`: 0 due, 1 sent, 2 claimed by a send under way. The claim
// is taken by one conditional update before anything is sent, so two
// senders never both mail the buyer. A send that fails gives the claim back;
// a claim left by a process that ended in the middle stays, because the
// mail may already have gone out: the sale is not mailed automatically again
// (the page's send still can).
#include <string>

#include "commands/fiscal/invoice/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "db/weight_format.hpp"

namespace mq::invoice {

namespace {

struct AutoEmailSale {
  std::int64_t email_auto_sent = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
};
constexpr auto json_record(const AutoEmailSale*) { return json::record_of<AutoEmailSale>("AutoEmailSale"); }

// The buyer's address while the automatic e-mail is still due; none when it
// was sent, the sale is gone or does not fit, or the buyer has no address.
// A failed read is an error, for the caller to log: the mail stays due.
Result<std::optional<std::string>> auto_email_address(db::Conn& c, std::string_view local_id) {
  constexpr std::string_view kContext = "Error leyendo la venta del correo automático";
  auto st = c.prepare("SELECT email_auto_sent, client_id, client_local_id FROM sales "
                      "WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::optional<std::string>{};
  const auto sale = db::read_current_record<AutoEmailSale, db::ColumnKinds::Converted>(*st);
  if (!sale.ok() || sale->email_auto_sent != 0) return std::optional<std::string>{};
  const auto contact = TRY(load_invoice_client_contact(c, sale->client_id, sale->client_local_id));
  if (!contact.email || text::trim_unicode_space(*contact.email).empty()) return std::optional<std::string>{};
  return contact.email;
}

constexpr std::int64_t kAutoEmailClaimed = 2;

// Takes the sale's automatic e-mail for this send; false when another sender
// has it or it was sent meanwhile.
Result<bool> claim_auto_email(db::Conn& c, std::string_view local_id) {
  const int claimed = TRY(db::execute(c, "Error reservando el correo automático",
                                      "UPDATE sales SET email_auto_sent = ?2 "
                                      "WHERE local_id = ?1 AND deleted_at IS NULL AND email_auto_sent = 0",
                                      local_id, kAutoEmailClaimed));
  return claimed == 1;
}

// Ends this send's claim: 1 once the mail went out, 0 to offer it again.
Result<int> settle_auto_email(db::Database& db, std::string_view local_id, std::int64_t outcome) {
  auto g = db.lock();
  return db::execute(g.conn(), "Error marcando el correo automático",
                     "UPDATE sales SET email_auto_sent = ?2 WHERE local_id = ?1 AND email_auto_sent = ?3", local_id,
                     outcome, kAutoEmailClaimed);
}

void send_automatic_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                  const ride::RidePdfRenderer* ride_renderer) {
  std::optional<std::string> address;
  {
    auto g = db.lock();
    // Only the queue renders the weight format's RIDE; the stored one would
    // be the wrong layout.
    if (ride_renderer == nullptr && db::is_weight_format_enabled(ctx, g.conn())) {
      log::info(kInvoiceLogTarget, "maybe_auto_send_invoice_email: venta {} → correo diferido a la cola (formato peso)",
                local_id);
      return;
    }
    auto read = auto_email_address(g.conn(), local_id);
    if (!read.ok()) {
      log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: venta {}: {}", local_id, read.error().message);
      return;
    }
    address = std::move(read).value();
    if (!address) return;
    auto claimed = claim_auto_email(g.conn(), local_id);
    if (!claimed.ok()) {
      log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: {}", claimed.error().message);
      return;
    }
    if (!*claimed) return;
  }
  auto sent = send_invoice_email_with_intent(ctx, db, local_id, {*address}, InvoiceEmailIntent::Automatic,
                                             ride_renderer);
  if (!sent.ok()) {
    auto released = settle_auto_email(db, local_id, 0);
    if (!released.ok()) log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: {}", released.error().message);
    log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: venta {} no se pudo enviar ({}), se reintentará",
              local_id, sent.error().message);
    return;
  }
  // The mail went out; a failed mark leaves the claim, so it is not sent again.
  auto marked = settle_auto_email(db, local_id, 1);
  if (!marked.ok()) log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: {}", marked.error().message);
  log::info(kInvoiceLogTarget, "maybe_auto_send_invoice_email: venta {}{}", local_id,
            sent->delivery_delegated ? " → envío gestionado por servidor" : " → correo aceptado");
}

}  // namespace

void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id) {
  send_automatic_invoice_email(ctx, db, local_id, nullptr);
}

void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   const ride::RidePdfRenderer& ride_renderer) {
  send_automatic_invoice_email(ctx, db, local_id, &ride_renderer);
}

}  // namespace mq::invoice
