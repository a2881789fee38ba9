// Store credit ("saldo a favor") of clients and suppliers: a ledger of
// movements in advance_transactions_local whose balance is always computed,
// never stored. What other units call when money is paid out of store
// credit. Every function runs on the caller's connection, under its lock and
// inside its transaction; each writes one row at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::advances {

// The entity-type check of every store-credit command: exactly "client" or
// "supplier", case-sensitive and untrimmed; else "Tipo de entidad inválido: "
// and the text as given.
Result<void> advance_args_lan(std::string_view entity_type);

// Deposits minus every other movement of the holder (the id as given, not
// trimmed), rounded to cents; 0 without movements. A balance that cannot be
// read is an error ("Error leyendo saldo a favor: …").
Result<double> advance_balance(db::Conn& c, std::string_view entity_type, std::string_view entity_local_id);

// The client's trimmed local id when it may pay with store credit: given,
// found (any company, deleted or not) and not the final consumer.
Result<std::string> ensure_client_may_use_store_credit(db::Conn& c, const std::optional<std::string>& client_local_id);

// The supplier's trimmed local id when it may pay with store credit: given
// and a live supplier row (any company).
Result<std::string> ensure_supplier_exists(db::Conn& c, const std::optional<std::string>& supplier_local_id);

// What a consumption is recorded against.
struct CreditUse {
  std::string_view entity_type;
  std::string_view entity_local_id;
  double amount = 0;
  std::string_view reference_kind;
  std::string_view reference_local_id;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string_view date;
};

// Records a consumption, as its cents, when the balance covers it to the
// cent, so no store credit ever goes below 0.00; an amount that rounds to
// 0.00 or less writes nothing.
Result<void> consume_advance_balance(db::Conn& c, const CreditUse& use);

// Puts money back into the holder's store credit (a refund, a deleted sale):
// one deposit against the reference, with no payment method and no box, as
// no cash moves. An amount of 0 or less writes nothing. Errors: "Error
// devolviendo saldo a favor: …".
Result<void> give_back_advance_balance(db::Conn& c, const CreditUse& use);

// What the movements of some references still hold of each holder's store
// credit (clients or suppliers, by `entity_type`), in cents: their
// consumptions less their deposits, per holder, in the holders' order.
// `references` is a condition on the ledger's columns in which ?1 is
// `reference_id`. Errors: "Error leyendo saldo a favor: …".
struct HeldCredit {
  std::string entity_local_id;
  std::int64_t cents = 0;
};
Result<std::vector<HeldCredit>> credit_held(db::Conn& c, std::string_view entity_type, std::string_view references,
                                            std::string_view reference_id);

// Gives back what the movements of `references` (as credit_held, with ?1 the
// use's reference id) still hold, one deposit per holder against the use's
// reference: a document removed returns every credit it and its payments
// took. The use's holder and amount are not read.
Result<void> give_back_held_credit(db::Conn& c, const CreditUse& use, std::string_view references);

void register_advances(command::CommandTable& t);

}  // namespace mq::advances
