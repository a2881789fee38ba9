// The bounds a job must keep before anything is printed; the page is told
// only that the document's data are invalid.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/restaurant/remote_prebill/operations.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "escpos/charset.hpp"

namespace mq::remote_prebill {
namespace {

// Inclusive upper bound for every amount on a ticket, payments and change included.
constexpr double kMaxAmount = 999999999.99;

// Negative zero counts as not negative.
bool amount_ok(double v) { return std::isfinite(v) && v >= 0 && v <= kMaxAmount; }

bool blank(std::string_view text) { return text::trim_unicode_space(text).empty(); }

// Counts code points, not bytes: "é" is one here but two in size(). Item names are bounded in
// bytes instead.
std::size_t char_count(std::string_view text) { return escpos::code_points(text).size(); }

template <class Ticket>
bool request_valid(const RemoteTicketRequest<Ticket>& r, RemoteDocument document) {
  // The job names its own kind, which must agree with the command that received it: a "recibo"
  // sent to the pre-bill command is refused.
  if (r.documentType != (document == RemoteDocument::Prebill ? "precuenta" : "recibo")) return false;
  if (r.tipo != "tickets_venta") return false;
  const Ticket& t = r.ticket_data;
  // The sale id comes twice, on the job and inside the ticket, and both must agree.
  if (r.empresa_id <= 0 || r.warehouse_id <= 0 || r.sale_id <= 0 || r.sale_id != t.sale_id) return false;
  if (blank(r.event_id) || blank(r.device_id) || blank(r.printer_id)) return false;
  if (t.items.empty() || t.items.size() > 1000) return false;
  if (r.area_id && *r.area_id <= 0) return false;
  if (r.impresora_logica_id && *r.impresora_logica_id <= 0) return false;
  // resolve_job takes area_id first and relies on the two never disagreeing.
  if (r.area_id && r.impresora_logica_id && *r.area_id != *r.impresora_logica_id) return false;
  // Runs before the conversions to cents, so these only see finite amounts within the limit.
  for (double v : {t.subtotal, t.tax, t.discount, t.shipping, t.total, t.paid_amount, t.due}) {
    if (!amount_ok(v)) return false;
  }
  // Compared as printed: what is due may miss the total less what was paid
  // by one cent (the page rounds each figure on its own).
  const std::int64_t due = money::to_cents(t.due).value_or(0);
  // An overpaid order owes nothing: total 10.00 and paid 12.00 gives -200, raised to 0.
  const std::int64_t open = std::max<std::int64_t>(
      money::to_cents(t.total).value_or(0) - money::to_cents(t.paid_amount).value_or(0), 0);
  // With total 20.00 and paid 5.00, open is 1500: a due of 15.01 (1501) passes and 15.02 (1502) is
  // refused.
  if (due - open > 1 || open - due > 1) return false;
  return !has_invalid_prebill_item(t.items);
}

}  // namespace

bool has_invalid_prebill_item(const std::vector<PrebillItem>& items) {
  for (const auto& item : items) {
    if (blank(item.name) || item.name.size() > 1000) return true;
    // The finite test is needed for NaN, which would fail both comparisons and slip through. The
    // lower bound is the smallest quantity that six decimals can show.
    if (!std::isfinite(item.quantity) || item.quantity < 0.000001 || item.quantity > 999999) return true;
    if (!amount_ok(item.price) || !amount_ok(item.total)) return true;
  }
  return false;
}

bool receipt_fields_valid(const ReceiptTicket& t) {
  // No payments at all is valid; the receipt then leaves out that block.
  if (t.payments.size() > 50) return false;
  for (const auto& p : t.payments) {
    if (blank(p.method) || char_count(p.method) > 100 || !amount_ok(p.amount)) return false;
  }
  if (t.change && !amount_ok(*t.change)) return false;
  // Outer spaces are not counted, as the layout trims them before printing.
  if (t.doc_number && char_count(text::trim_unicode_space(*t.doc_number)) > 64) return false;
  if (t.customer_id_number && char_count(text::trim_unicode_space(*t.customer_id_number)) > 20) return false;
  if (t.access_key) {
    const std::string_view key = text::trim_unicode_space(*t.access_key);
    // A blank key counts as absent, which the layout also assumes. Otherwise it must be exactly 49
    // ASCII digits, so counting bytes is enough.
    if (!key.empty()) {
      if (key.size() != 49) return false;
      for (char ch : key) {
        if (ch < '0' || ch > '9') return false;
      }
    }
  }
  return true;
}

bool remote_request_valid(const RemoteTicketRequest<PrebillTicket>& request, RemoteDocument document) {
  return request_valid(request, document);
}

bool remote_request_valid(const RemoteTicketRequest<ReceiptTicket>& request, RemoteDocument document) {
  // The shared bounds come first; the receipt's own fields are looked at only when those hold.
  return request_valid(request, document) && receipt_fields_valid(request.ticket_data);
}

}  // namespace mq::remote_prebill
