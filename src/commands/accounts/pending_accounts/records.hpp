// One pending receivable or payable as the page sends it, alone or as an
// element of an imported list. The two differ only in the keys that name the
// client or the supplier.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::pending_accounts {

enum class DebtSide { Receivable, Payable };

template <DebtSide Side>
struct ManualAccountRequest {
  std::string name;                           // the client's or the supplier's
  std::optional<std::string> party_local_id;  // its local_id, used as sent
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> phone;
  std::optional<std::string> document;  // the sale's remote_ref, the purchase's invoice_number
  std::optional<std::string> date;
  money::Money amount;
  money::Money paid;
  std::optional<std::string> due_date;
  std::optional<std::string> notes;
};
using ManualReceivableRequest = ManualAccountRequest<DebtSide::Receivable>;
using ManualPayableRequest = ManualAccountRequest<DebtSide::Payable>;

template <class R>
constexpr auto manual_account_fields(std::string_view record, std::string_view name_key,
                                     std::string_view local_id_key) {
  using json::field;
  using json::Presence;
  return json::record_fields<R>(
      record, field(name_key, &R::name), field(local_id_key, &R::party_local_id, Presence::OptionalDefaulted),
      field("dni", &R::dni, Presence::OptionalDefaulted), field("dniKind", &R::dni_kind, Presence::OptionalDefaulted),
      field("phone", &R::phone, Presence::OptionalDefaulted),
      field("document", &R::document, Presence::OptionalDefaulted),
      field("date", &R::date, Presence::OptionalDefaulted), field("amount", &R::amount, Presence::Defaulted),
      field("paid", &R::paid, Presence::Defaulted), field("dueDate", &R::due_date, Presence::OptionalDefaulted),
      field("notes", &R::notes, Presence::OptionalDefaulted));
}
constexpr auto json_record(const ManualReceivableRequest*) {
  return manual_account_fields<ManualReceivableRequest>("ManualReceivableRequest", "clientName", "clientLocalId");
}
constexpr auto json_record(const ManualPayableRequest*) {
  return manual_account_fields<ManualPayableRequest>("ManualPayableRequest", "supplierName", "supplierLocalId");
}

}  // namespace mq::pending_accounts
