// One pending receivable or payable: its client or supplier found or
// created, then the sale or purchase without lines. No stock, box, payment
// row, journal entry or outbox event: the rows stay "local".
#include <algorithm>

#include "cloud/device_id.hpp"
#include "commands/accounts/pending_accounts/operations.hpp"
#include "commands/accounts/pending_accounts/pending_accounts.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::pending_accounts {

namespace {

// An absent value and one made only of spaces both come back as the empty string, so callers test
// for "not given" with empty() alone.
std::string trimmed(const std::optional<std::string>& value) {
  return value ? std::string(text::trim_unicode_space(*value)) : std::string();
}

// Optional columns go through here so that a blank field is stored as NULL and not as an empty
// string.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
  std::string text = trimmed(value);
  if (text.empty()) return std::nullopt;
  return text;
}

// The amount and what is already paid of it, in cents: the paid part within
// 0 and the amount.
struct DebtFigures {
  money::Money amount;
  money::Money paid;
};
// Both arguments are plain doubles with the paid part first, so a swapped call would still
// compile. The paid part is pulled into range, not refused: 120.00 paid on 100.00 becomes 100.00,
// and -5.00 becomes 0. The callers refuse an amount of 0 or less beforehand, which keeps the
// clamp's upper bound from falling under its lower one, where std::clamp is undefined.
Result<DebtFigures> debt_figures(double paid, double amount) {
  const auto owed = money::money_of(amount);
  const auto given = money::money_of(paid);
  if (!owed || !given) return Error{"Los importes de la cuenta no son válidos."};
  return DebtFigures{*owed, money::Money{std::clamp<std::int64_t>(given->cents, 0, owed->cents)}};
}

// The debt's date as given, else the command's time.
std::string debt_date(const std::optional<std::string>& date, const std::string& now) {
  // A given date is kept as text, trimmed but not parsed or checked for its format.
  std::string given = trimmed(date);
  return given.empty() ? now : given;
}

struct ClientRef {
  // The row's remote_id, or 0 while it has none. The local_id is what ties the sale to its client
  // in that case.
  std::int64_t client_id = 0;
  std::string local_id;
};

// The company's client with that dni (not blank), else with that name in
// ASCII letters without case, deleted ones too; none when neither matches.
Result<std::optional<ClientRef>> stored_client(db::Conn& c, std::int64_t empresa_id, const std::string& dni,
                                               const std::string& name) {
  // Runs one lookup and keeps at most one row. The SQL passed in must take the company as ?1 and
  // the searched value as ?2, and select the cloud id before the local_id, since the columns are
  // read by position.
  const auto first_match = [&](std::string_view sql, const std::string& value) -> Result<std::optional<ClientRef>> {
    auto st = c.prepare(sql);
    if (!st.ok()) return db::db_error("Error leyendo cliente", st.error());
    st->bind(1, empresa_id);
    st->bind(2, value);
    const auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo cliente", row.error());
    if (!*row) return std::optional<ClientRef>{};
    return std::optional<ClientRef>{ClientRef{st->int64(0), st->text(1)}};
  };
  // A blank dni must skip this lookup, or it would match a client stored with an empty dni and
  // charge the debt to a stranger.
  if (!dni.empty()) {
    auto by_dni = TRY(first_match(
        "SELECT COALESCE(remote_id, 0), local_id FROM clients_local WHERE empresa_id = ?1 AND dni = ?2 LIMIT 1", dni));
    // The dni wins over the name: when both match different clients, the one with the dni is
    // taken. A dni that matches nobody still falls through to the name.
    if (by_dni) return by_dni;
  }
  return first_match(
      "SELECT COALESCE(remote_id, 0), local_id FROM clients_local WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) "
      "LIMIT 1",
      name);
}

// Settles the client in three steps: the id sent by the page, then a stored client by dni or name,
// then a new row. Only the last one writes.
Result<ClientRef> receivable_client(db::Conn& c, const PendingTarget& t, const ManualReceivableRequest& r,
                                    const std::string& name) {
  const std::string given = trimmed(r.party_local_id);
  if (!given.empty()) {
    // Named by the page: used as sent, with its cloud id when it has a row.
    const auto remote = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo cliente", "SELECT COALESCE(remote_id, 0) FROM clients_local WHERE local_id = ?1", given));
    // An id without a row here is no error: the sale keeps that id with 0 as the cloud id.
    return ClientRef{remote.value_or(0), given};
  }
  const std::string dni = trimmed(r.dni);
  if (auto found = TRY(stored_client(c, t.empresa_id, dni, name))) return *found;
  ClientRef created{0, sync_outbox::new_local_id()};
  // The kind is worked out from the trimmed dni, the same text that is stored, so spaces around it
  // cannot change its length. The phone goes in as sent.
  TRY(db::execute(c, "Error creando cliente",
                  "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, code, email, phone, dni, dni_kind, "
                  "adresse, is_credit_available, sync_status, updated_at) "
                  "VALUES (?1, NULL, ?2, ?3, NULL, NULL, ?4, ?5, ?6, NULL, 1, 'local', ?7)",
                  created.local_id, t.empresa_id, name, r.phone, trimmed_or_null(r.dni),
                  default_dni_kind(dni.size(), r.dni_kind), t.now));
  return created;
}

}  // namespace

// Gives 0 when there is no session row, so a caller has to treat 0 as no user.
Result<std::int64_t> manual_account_user_id(db::Conn& c) {
  const auto user = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el usuario de la sesión", "SELECT user_id FROM auth_session WHERE id = 1"));
  return user.value_or(0);
}

// A kind that was sent wins over the length. Without one, a dni of 13 gives "04", one of 10 gives
// "05", an empty one "07", and another length, such as 9, "06". The length counts bytes, and both
// callers pass that of the trimmed dni.
std::string default_dni_kind(std::size_t dni_length, const std::optional<std::string>& dni_kind) {
  std::string given = trimmed(dni_kind);
  if (!given.empty()) return given;
  switch (dni_length) {
    case 0: return "07";
    case 10: return "05";
    case 13: return "04";
    default: return "06";
  }
}

// Writes the client if needed, the sale and its paid amount as separate statements and opens no
// transaction itself, so keeping them together is up to the caller.
Result<std::string> insert_pending_receivable(db::Conn& c, const PendingTarget& t, const ManualReceivableRequest& r) {
  const std::string name(text::trim_unicode_space(r.name));
  // The name and the amounts are checked before the client is looked up, so a refused debt leaves
  // no new client behind.
  if (name.empty()) return Error{"El nombre del cliente es requerido"};
  if (r.amount.cents <= 0) return Error{"El monto debe ser mayor a 0"};
  const DebtFigures debt = TRY(debt_figures(r.paid.amount(), r.amount.amount()));
  const ClientRef client = TRY(receivable_client(c, t, r, name));
  const std::string local_id = sync_outbox::new_local_id();
  // The whole amount goes into both sub_total and grand_total through ?8, with tax, discount and
  // shipping at 0. The date may lie in the past, while created_at and updated_at take the
  // command's time.
  TRY(db::execute(c, "Error creando cuenta por cobrar",
                  "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, "
                  "receipt_type, sub_total, grand_total, tax_net, tax_rate, discount, shipping, notes, remote_ref, "
                  "due_date, calculation_snapshot_json, sync_status, origin, created_at, updated_at) VALUES (?1, ?2, "
                  "?3, ?4, ?5, ?6, ?7, '00', ?8, ?8, 0, 0, 0, 0, ?9, ?10, ?11, '{}', 'local', ?12, ?13, ?13)",
                  local_id, t.empresa_id, t.user_id, t.warehouse_id, client.client_id, client.local_id,
                  debt_date(r.date, t.now), debt.amount, trimmed_or_null(r.notes), trimmed_or_null(r.document),
                  trimmed_or_null(r.due_date), kPendingAccountOrigin, t.now));
  // The insert names no paid amount, so this has to follow it, once the row exists.
  TRY(sales::set_sale_paid_amount(c, local_id, debt.paid, t.now, "Error creando cuenta por cobrar"));
  return local_id;
}

// Follows the same order as the receivable, but the paid amount and its status go straight into
// the insert.
Result<std::string> insert_pending_payable(db::Conn& c, const PendingTarget& t, const ManualPayableRequest& r) {
  const std::string name(text::trim_unicode_space(r.name));
  if (name.empty()) return Error{"El nombre del proveedor es requerido"};
  if (r.amount.cents <= 0) return Error{"El monto debe ser mayor a 0"};
  const DebtFigures debt = TRY(debt_figures(r.paid.amount(), r.amount.amount()));
  // A supplier id sent by the page is used without a lookup. The name and dni matter only when it
  // is blank, though the name is required in both cases.
  std::string supplier = trimmed(r.party_local_id);
  if (supplier.empty()) {
    const std::string dni = trimmed(r.dni);
    const std::string kind = default_dni_kind(dni.size(), r.dni_kind);
    // The supplier search takes views, so the name, dni, kind and phone they point into must
    // outlive the call below.
    const std::optional<std::string_view> phone =
        r.phone ? std::optional<std::string_view>{*r.phone} : std::optional<std::string_view>{};
    supplier = TRY(purchases::find_or_create_supplier(c, t.empresa_id, purchases::SupplierToFind{name, dni, kind, phone},
                                                      t.now, "Error creando proveedor"));
  }
  const std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, "Error creando cuenta por pagar",
                  "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, ref, "
                  "invoice_number, sub_total, grand_total, tax_net, discount, shipping, paid_amount, payment_statut, "
                  "is_xml, notes, due_date, sync_status, date, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                  "NULL, ?6, ?7, ?7, 0, 0, 0, ?8, ?9, 0, ?10, ?11, 'local', ?12, ?13, ?13)",
                  local_id, t.empresa_id, t.user_id, t.warehouse_id, supplier, trimmed_or_null(r.document), debt.amount,
                  debt.paid, purchases::purchase_payment_status(debt.paid, debt.amount), trimmed_or_null(r.notes),
                  trimmed_or_null(r.due_date), debt_date(r.date, t.now), t.now));
  return local_id;
}

// Spaces decide only whether an id was given. One that has other characters is returned exactly as
// sent, and a blank or absent one gives way to this device's own id.
Result<std::string> resolve_event_device_id(db::Conn& c, const std::optional<std::string>& device_id) {
  if (device_id && !text::trim_unicode_space(*device_id).empty()) return *device_id;
  return cloud::current_device_id(c);
}

}  // namespace mq::pending_accounts
