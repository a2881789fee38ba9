// The buyer's e-mail of an authorised invoice, sent once without being asked.
// It never fails towards its caller: a mail that did not go out leaves
// `email_auto_sent` at 0, so the queue offers the sale again.
#include <string>

#include "commands/invoice/invoice.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "db/weight_format.hpp"

namespace mq::invoice {

namespace {

// The buyer's address while the automatic e-mail is still due; none when it
// was sent, the sale is gone or unreadable, or the buyer has no address.
std::optional<std::string> auto_email_address(db::Conn& c, std::string_view local_id) {
  auto st = c.prepare("SELECT email_auto_sent, client_id, client_local_id FROM sales "
                      "WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!st.ok()) return std::nullopt;
  st->bind(1, local_id);
  auto row = st->step();
  if (!row.ok() || !*row || st->int64(0) != 0) return std::nullopt;
  const auto contact = load_invoice_client_contact(c, st->int64(1), st->opt_text(2));
  if (!contact.email || text::trim_unicode_space(*contact.email).empty()) return std::nullopt;
  return contact.email;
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
    address = auto_email_address(g.conn(), local_id);
  }
  if (!address) return;
  auto sent = send_invoice_email_with_intent(ctx, db, local_id, {*address}, InvoiceEmailIntent::Automatic,
                                             ride_renderer);
  if (!sent.ok()) {
    log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: venta {} no se pudo enviar ({}), se reintentará",
              local_id, sent.error().message);
    return;
  }
  {
    auto g = db.lock();
    auto marked = db::execute(g.conn(), "Error marcando el correo automático",
                              "UPDATE sales SET email_auto_sent = 1 WHERE local_id = ?1", local_id);
    // The mail went out; an unmarked sale is only offered once more.
    if (!marked.ok()) log::warn(kInvoiceLogTarget, "maybe_auto_send_invoice_email: {}", marked.error().message);
  }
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
