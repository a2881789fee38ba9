/*
 * Keeps store credit as a ledger in advance_transactions_local: a balance is summed from its rows,
 * deposits adding and other kinds subtracting. Spending compares the balance with the amount in
 * whole cents, then appends a consumption row; returning credit appends a deposit row and leaves
 * the earlier ones as they are. The two ensure functions turn an optional id into a trimmed one,
 * or a refusal to show the user. No function here opens a transaction: the balance read and the
 * insert it allows run one after the other on the caller's connection.
 */
#include <cmath>

#include <fmt/format.h>

#include "commands/cash/advances/advances.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::advances {

// Found by the row reader through the record's own namespace.
constexpr auto json_record(const HeldCredit*) { return json::record_of<HeldCredit>("HeldCredit"); }

namespace {

// Holds the three columns that ensure_client_may_use_store_credit selects, under the same names;
// change the SELECT and this record together.
struct ClientCreditColumns {
  std::string dni;
  std::string dni_kind;
  std::string name;
};
constexpr auto json_record(const ClientCreditColumns*) {
  return json::record_of<ClientCreditColumns>("ClientCreditColumns");
}

// The three ways the final consumer is written on a client row.
bool is_final_consumer_client(const std::string& dni, const std::string& dni_kind, const std::string& name) {
  if (dni == "9999999999999" || dni_kind == "07") return true;
  // Only A to Z are folded, which is enough for a plain ASCII phrase. The phrase may stand
  // anywhere in the name, so "CONSUMIDOR FINAL 2" matches too.
  std::string lower = name;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower.find("consumidor final") != std::string::npos;
}

// One movement of the ledger against its reference, with no payment method
// and no box: no cash moves with it.
Result<void> record_movement(db::Conn& c, std::string_view kind, const CreditUse& use, std::string_view context) {
  // The reference kind and id are what lets a later search find this row again and undo it. ?10 is
  // used twice, so date and created_at are the same value.
  TRY(db::execute(c, context,
                  "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                  "amount, payment_method_id, reference_kind, reference_local_id, box_id, user_id, date, notes, "
                  "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, NULL, ?9, ?10, NULL, ?10)",
                  sync_outbox::new_local_id(), use.empresa_id, use.entity_type, use.entity_local_id, kind,
                  use.amount, use.reference_kind, use.reference_local_id, use.user_id, use.date));
  return {};
}

}  // namespace

Result<void> advance_args_lan(std::string_view entity_type) {
  if (entity_type == "client" || entity_type == "supplier") return {};
  return Error{"Tipo de entidad inválido: " + std::string(entity_type)};
}

// A balance that cannot be read is an error: guessing 0 would refuse a
// paying client, guessing more would hand out credit.
Result<double> advance_balance(db::Conn& c, std::string_view entity_type, std::string_view entity_local_id) {
  // Each row is turned into cents before the sum, so no binary fractions build up. A deposit of
  // 50.00 and a consumption of 12.30 give 5000 - 1230 = 3770, answered as 37.70. COALESCE makes a
  // holder without rows 0.
  const auto cents = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo saldo a favor",
      "SELECT COALESCE(SUM(CASE WHEN kind = 'deposit' THEN money_cents(amount) ELSE -money_cents(amount) END), 0) "
      "FROM advance_transactions_local WHERE entity_type = ?1 AND entity_local_id = ?2",
      entity_type, entity_local_id));
  return money::from_cents(cents.value_or(0));
}

Result<std::string> ensure_client_may_use_store_credit(db::Conn& c,
                                                       const std::optional<std::string>& client_local_id) {
  // A missing id and one of nothing but spaces both end up empty and get the same refusal. The
  // trimmed id is what the caller gets back.
  const std::string id(client_local_id ? text::trim_unicode_space(*client_local_id) : std::string_view{});
  if (id.empty()) return Error{"Selecciona un cliente para pagar con saldo a favor."};
  auto st = c.prepare("SELECT dni, dni_kind, name FROM clients_local WHERE local_id = ?1");
  if (!st.ok()) return db::db_error("Error leyendo cliente", st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo cliente", row.error());
  if (!*row) return Error{"Cliente no encontrado."};
  const auto client = db::read_current_record<ClientCreditColumns, db::ColumnKinds::Converted>(*st);
  if (!client.ok()) return db::db_error("Error leyendo cliente", client.error());
  if (is_final_consumer_client(client->dni, client->dni_kind, client->name)) {
    return Error{"Consumidor final no puede pagar con saldo a favor."};
  }
  return id;
}

Result<std::string> ensure_supplier_exists(db::Conn& c, const std::optional<std::string>& supplier_local_id) {
  const std::string id(supplier_local_id ? text::trim_unicode_space(*supplier_local_id) : std::string_view{});
  if (id.empty()) return Error{"Selecciona un proveedor para pagar con saldo a favor."};
  const auto live = db::query_value<std::int64_t>(
      c, "Error buscando el proveedor",
      "SELECT COUNT(*) FROM suppliers_local WHERE local_id = ?1 AND deleted_at IS NULL", id);
  // A failed read gets the same answer as a missing or deleted supplier.
  if (!live.ok() || live->value_or(0) == 0) return Error{"Proveedor no encontrado."};
  return id;
}

Result<void> consume_advance_balance(db::Conn& c, const CreditUse& use) {
  // The use counts, and is stored, as its cents.
  const auto wanted = money::to_cents(use.amount);
  // Nothing to spend is a success without a row. An amount that has no cents value passes this
  // line and is refused below.
  if (wanted && *wanted <= 0) return {};
  const double balance = TRY(advance_balance(c, use.entity_type, use.entity_local_id));
  const auto available = money::to_cents(balance);
  // To the cent: the allowance of a sale's balance is no credit the holder has.
  if (!wanted || !available || *wanted > *available) {
    return Error{fmt::format("Saldo a favor insuficiente: disponible {}", money::format_money(balance))};
  }
  // The row stores exactly the cents that were compared with the balance, so a use of the whole
  // credit brings the sum to 0.
  CreditUse rounded = use;
  rounded.amount = money::from_cents(*wanted);
  return record_movement(c, "consumption", rounded, "Error registrando consumo de saldo a favor");
}

Result<void> give_back_advance_balance(db::Conn& c, const CreditUse& use) {
  // Callers may pass a zero or negative amount, as give_back_held_credit does for a holder with
  // nothing left to return; no row is written.
  if (use.amount <= 0) return {};
  return record_movement(c, "deposit", use, "Error devolviendo saldo a favor");
}

Result<std::vector<HeldCredit>> credit_held(db::Conn& c, std::string_view entity_type, std::string_view references,
                                            std::string_view reference_id) {
  // The signs are the reverse of advance_balance: a consumption of 30.00 and a deposit of 10.00
  // under the same reference leave 2000 cents held. The references text becomes part of the SQL
  // and can name the reference id as ?1; ?2 is the entity type.
  auto held = db::read_records<HeldCredit>(
      c,
      fmt::format("SELECT entity_local_id, SUM(CASE WHEN kind = 'deposit' THEN -money_cents(amount) "
                  "ELSE money_cents(amount) END) AS cents FROM advance_transactions_local "
                  "WHERE entity_type = ?2 AND ({}) GROUP BY entity_local_id ORDER BY entity_local_id",
                  references),
      {std::string(reference_id), std::string(entity_type)});
  if (!held.ok()) return db::db_error("Error leyendo saldo a favor", held.error());
  return held;
}

Result<void> give_back_held_credit(db::Conn& c, const CreditUse& use, std::string_view references) {
  // The holder and amount in use are replaced for each row found; its other fields go into the new
  // deposits. When the condition also matches those deposits, a second call finds 0 cents held and
  // adds nothing.
  for (const HeldCredit& credit : TRY(credit_held(c, use.entity_type, references, use.reference_local_id))) {
    CreditUse back = use;
    back.entity_local_id = credit.entity_local_id;
    back.amount = money::from_cents(credit.cents);
    TRY(give_back_advance_balance(c, back));
  }
  return {};
}

}  // namespace mq::advances
