// Suppliers, purchases, payables and the purchase import. Other units read
// the purchase tables directly (receipts, box sums, expenses); they call
// the registration and the supplier look-up of imported rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }
namespace mq::db { class Conn; }

namespace mq::purchases {

// A supplier named by an imported row: name and dni already trimmed (an
// empty dni is none); dni_kind and phone are stored only on a new supplier.
struct SupplierToFind {
  std::string_view name;
  std::string_view dni;
  std::optional<std::string_view> dni_kind;
  std::optional<std::string_view> phone;
};

// The live supplier of the company with that identification, else with that
// name (ASCII letters without case), else a new local one stamped `now`. A
// failed insert is worded with `insert_context`; a failed look-up is an
// error too, so that it never makes a second supplier. The caller holds the
// lock.
Result<std::string> find_or_create_supplier(db::Conn& c, std::int64_t empresa_id, const SupplierToFind& supplier,
                                            std::string_view now, std::string_view insert_context);

// ---- what a purchase has been paid: the one rule of `purchases_local`'s
// payment state and the one writer of its paid amount ----

// In cents: "unpaid" while nothing is paid, "partial" while any cent is
// open, else "paid" (an overpayment too).
std::string_view purchase_payment_status(money::Money paid, money::Money total);

// Sets the purchase's paid amount (0.00 at least) and its state by the rule
// from its stored grand total, and `updated_at` = now, on the caller's
// connection inside its transaction. Answers the state. "Compra no
// encontrada" without the purchase; a failed read or write is prefixed with
// `context`.
Result<std::string> set_purchase_paid_amount(db::Conn& c, std::string_view purchase_local_id, money::Money paid,
                                             std::string_view now, std::string_view context);

void register_purchases(command::CommandTable& t);
// Hands the access decision to the receipts that print purchases.
void register_purchases_startup(startup::StartupSteps& steps);

// Whether the acting user may see this purchase: every command that reads or
// prints a purchase by id asks this first. "No tienes permiso para ver
// compras." without `Purchases_view`; the page without a session finds no
// company's purchase, as before.
Result<void> require_purchase_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

}  // namespace mq::purchases
