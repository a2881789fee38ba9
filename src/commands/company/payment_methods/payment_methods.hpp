// The payment methods: what other units may call. The classification of
// payment kinds the box figures use, the store-credit kind a sale payment
// checks, the delivery-platform kind, the method record the master data
// carries, and the retirement of a method the cloud deleted, which the pull
// applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/company/payment_methods/records.hpp"  // the master data's method list
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }
namespace mq::startup { class StartupSteps; }

namespace mq::payment_methods {

// The reserved store-credit kind: exactly "saldo_favor" in any ASCII case,
// not trimmed.
bool is_store_credit_tipo_pago(std::string_view tipo_pago);

// Whether a method may take a payment, and its kind. No row, or a NULL
// `is_active`, is an inactive method with an empty kind. Errors: "Error
// leyendo método de pago: …".
struct MethodState {
  bool active = false;
  std::string tipo_pago;
};
Result<MethodState> payment_method_state(db::Conn& c, std::int64_t method_id);
// The state of the method money is paid or received with, refusing one that
// does not exist or is inactive: every payment road answers the same
// "Metodo de pago ID {id} no existe o esta inactivo", as the box could count
// such money in no kind.
Result<MethodState> require_active_payment_method(db::Conn& c, std::int64_t method_id);

// The delivery-platform kind, which withdrawals, payment corrections, card
// set-up and expenses treat apart: once trimmed of Unicode white space,
// exactly the 10 bytes "plataforma" with ASCII letters in any case; no other
// letter is folded ("plataformá", a Cyrillic "а" stay other kinds). An
// absent kind is the empty text.
bool is_plataforma_payment(std::optional<std::string_view> tipo_pago);

// The kinds the box figures sort payments, expenses and deposits into.
enum class PaymentKind { Cash, Transfer, Card };
// The one classification of a `tipo_pago`: trimmed of white space, in any
// ASCII case, "efectivo" or "cash" is Cash; "transferencia", "trasferencia"
// or "transfer" Transfer; "tarjeta", "pasarela" or "card" Card; anything else
// no kind. Statements use it as the SQL function payment_kind(tipo_pago),
// which answers 'cash', 'transfer', 'card' or NULL (payment_kind_name).
std::optional<PaymentKind> payment_kind(std::string_view tipo_pago);
std::string_view payment_kind_name(PaymentKind kind);

// Adds payment_kind to the SQL functions every connection gets.
void register_payment_methods_sql_functions(startup::StartupSteps& steps);

// Applies a deletion the cloud reported: a platform method is switched off,
// any other one deleted (nothing to do without a row). Runs on the caller's
// connection, inside its transaction.
Result<void> retire_synced_payment_method(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                          std::string_view updated_at);

void register_payment_methods(command::CommandTable& t);

// The Payphone method set-up's failure: "Error registrando método de pago
// Payphone: " and the database's text.
std::string payphone_register_error(const Error& db_error);

}  // namespace mq::payment_methods
