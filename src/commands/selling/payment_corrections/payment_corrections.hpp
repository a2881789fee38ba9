// What other units call of the payment corrections: what may still be
// corrected on each payment a sale shows, the sale balance a correction
// moves, the payment's journal entry and its kept copy, how the outbox push
// treats a correction the cloud answered, and the unit's registration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }
namespace mq::sales { struct SaleDetailPayment; }
namespace mq::startup { class StartupSteps; }

namespace mq::payment_corrections {

// Fills `correction` of every payment: whether it may be edited, deleted or
// only have its notes changed, by the rules of the payment's company. A
// payment that cannot be read again gets every correction allowed, as the
// edit and the delete check the rules once more before they write. Never
// fails.
Result<void> payment_correction_info(const RequestCtx& ctx, db::Conn& c,
                                     std::vector<sales::SaleDetailPayment>& payments);

enum class DeletedSales { Excluded, Included };

struct SalePaidChange {
  double new_paid = 0;
  std::string new_statut;
};

// What a payment's amount moved by, in cents: each amount rounded by the
// money rule first. "La venta del pago no está disponible." when either has
// no cents.
Result<money::Money> payment_amount_change(double before, double after);

// A payment's method and amount, for the store credit it holds; a removed
// payment holds none (montant 0).
struct PaymentHold {
  std::int64_t payment_method_id = 0;
  double montant = 0;
};
struct PaymentHoldChange {
  std::string_view sale_local_id;
  std::string_view payment_local_id;
  PaymentHold before;
  PaymentHold after;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string_view now;
};

// Moves the client's store credit from what the payment held to what it
// holds now (sales::settle_payment_store_credit), after the row was written.
// "La venta del pago no está disponible." when an amount has no cents.
Result<void> move_payment_store_credit(db::Conn& c, const PaymentHoldChange& change);

// Moves the sale's paid amount by `delta` through the sales unit's one writer
// (never below 0, the state by its rule, `updated_at`). "La venta del pago
// no está disponible." without the sale of the company (a deleted one only
// when `deleted` includes it); "No se pudo actualizar el saldo de la venta:
// …" when the write fails. Inside the caller's transaction.
Result<SalePaidChange> recompute_sale_payment_status(db::Conn& c, std::int64_t empresa_id,
                                                     std::string_view sale_local_id, money::Money delta,
                                                     std::string_view now, DeletedSales deleted);

// Removes every 'Pagos' entry of the payment with its lines. "No se pudo
// quitar el asiento del abono: …".
Result<void> delete_payment_journal_entry(db::Conn& c, std::string_view payment_local_id);

// Forgets the copy of the payment's journal entry kept in the company once
// the cloud took the correction; none to forget is success. "No se pudo
// limpiar el respaldo del asiento del abono: …".
Result<void> clear_payment_correction_restore(db::Conn& c, std::int64_t empresa_id,
                                              std::string_view payment_local_id);

// Whether the cloud refused a payment correction ("payment.updated" or
// "payment.deleted") for good with one of its correction codes (exact,
// case-sensitive): the correction is then undone on this desktop.
bool is_payment_correction_rejection(std::string_view event_type, std::string_view code);

// Undoes a correction the cloud refused for good: the payment back to the
// payload's "before" image, the sale's paid amount and state with it, the
// journal entry from its backup, all in one savepoint. A payload whose
// payment no longer shows the correction has nothing to undo and succeeds.
// "Corrección ilegible: " + the reader's text for a payload that is no JSON;
// any other failure answers its text and leaves nothing changed.
Result<void> revert_payment_correction(db::Conn& c, std::int64_t empresa_id, std::string_view payload_json,
                                       std::string_view now);

// The text stored on a refused correction event: "REVERTIDO " + code + ": "
// + message once undone, "REVERSION_FALLIDA " + code + ": " + message when
// the undo failed (the local correction then stays). Never fails.
std::string handle_payment_correction_rejection(db::Conn& c, std::int64_t empresa_id, std::string_view code,
                                                std::string_view message, std::string_view payload_json,
                                                std::string_view now);

// Whether the type is one of the two correction events.
bool is_payment_correction_event(std::string_view event_type);

// Keeps in `app_meta` whether the cloud takes payment corrections, from a
// /pull answer's "sync_capabilities" ("0" for both when it has only a
// "product_page"; nothing when it has neither). "No se pudo guardar la
// capacidad de la nube: …".
Result<void> store_payment_correction_capabilities(db::Conn& c, const json::Json& pull_answer, std::string_view now);

void register_payment_corrections(command::CommandTable& t);
// Hands payment_correction_info to the sale detail.
void register_payment_corrections_startup(startup::StartupSteps& steps);

}  // namespace mq::payment_corrections
