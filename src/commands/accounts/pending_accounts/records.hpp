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
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      record, json::member<&R::name>().keyed(name_key), json::member<&R::party_local_id>(kLeftOff).keyed(local_id_key),
      json::member<&R::dni>(kLeftOff), json::member<&R::dni_kind>(kLeftOff).keyed("dniKind"),
      json::member<&R::phone>(kLeftOff), json::member<&R::document>(kLeftOff), json::member<&R::date>(kLeftOff),
      json::member<&R::amount>(json::Presence::Defaulted), json::member<&R::paid>(json::Presence::Defaulted),
      json::member<&R::due_date>(kLeftOff).keyed("dueDate"), json::member<&R::notes>(kLeftOff));
}
constexpr auto json_record(const ManualReceivableRequest*) {
  return manual_account_fields<ManualReceivableRequest>("ManualReceivableRequest", "clientName", "clientLocalId");
}
constexpr auto json_record(const ManualPayableRequest*) {
  return manual_account_fields<ManualPayableRequest>("ManualPayableRequest", "supplierName", "supplierLocalId");
}

}  // namespace mq::pending_accounts
