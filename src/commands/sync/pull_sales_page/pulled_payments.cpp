// The cloud's list of a pulled sale's payments brought into payment_sales:
// a payment pushed from here is recognised by its origin and keeps its local
// row, one whose correction still waits in the outbox is not overwritten,
// and an origin that contradicts the outbox holds the sale back.
#include <string>
#include <vector>

#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sales_page/pulled_sale_steps.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/member_read.hpp"
#include "core/json/record.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_transport.hpp"

namespace mq::pull_sales_page {
namespace {

// Measured with size(), so in bytes: a text of exactly 128 bytes passes and one of 129 holds the
// sale.
constexpr std::size_t kPaymentOriginTextLimit = 128;

// Held means the data disagree or are incomplete; Failed, below, means the database could not
// answer. The kinds must stay apart, because the recovery of held-back sales postpones a held sale
// and goes on, but stops at a failed one.
SingleSaleOutcome payment_held(std::string text) { return {pull_sync::PulledSaleKind::Held, std::move(text), {}}; }
SingleSaleOutcome payment_failed(std::string_view context, const Error& cause) {
  return {pull_sync::PulledSaleKind::Failed, db::db_error(context, cause).message, {}};
}
// A failure whose text carries its context already.
SingleSaleOutcome payment_failed(const Error& cause) { return {pull_sync::PulledSaleKind::Failed, cause.message, {}}; }

// What the outbox recorded when the payment was created here, to be compared with the origin the
// cloud sends back. The members bear the names of the columns that read_payment_creation selects,
// so change both together.
struct PaymentCreation {
  std::string local_entity_id;
  std::string device_id;
  std::string payload_hash;
};
constexpr auto json_record(const PaymentCreation*) { return json::record_of<PaymentCreation>("PaymentCreation"); }

// An empty result means this company has no "payment.created" event with that id, which the caller
// takes for a payment made on another device. A database error travels separately, so a failed
// read never passes for a foreign payment.
Result<std::optional<PaymentCreation>> read_payment_creation(db::Conn& c, const std::string& event_id,
                                                             std::int64_t empresa_id) {
  auto st = c.prepare(
      "SELECT local_entity_id,device_id,payload_hash FROM sync_events WHERE event_id=?1 AND empresa_id=?2 AND "
      "type='payment.created'");
  if (!st.ok()) return st.error();
  st->bind(1, event_id);
  st->bind(2, empresa_id);
  const auto row = TRY(st->step());
  if (!row) return std::optional<PaymentCreation>{};
  return std::optional<PaymentCreation>{TRY((db::read_current_record<PaymentCreation, db::ColumnKinds::Converted>(*st)))};
}

// One payment that names its origin; Ready when it did not start here or
// was tied to its local row.
SingleSaleOutcome adopt_payment_origin(db::Conn& c, const json::Json& payment, std::string_view sale_local_id,
                                       std::int64_t empresa_id, std::string_view now) {
  // Dereferenced without a test: the caller must have checked that "sync_origin" is present, as
  // adopt_pulled_payment_origins does.
  const json::Json& origin = *json::member_of(payment, "sync_origin");
  // The cloud itself reports that it cannot tell the identities apart, so the sale is held before
  // any origin field is read or any row is touched.
  if (json::member_is_true(origin, "conflict")) {
    return payment_held("El ledger tiene identidades ambiguas del pago; requiere conciliación.");
  }
  std::string fields[4];
  const char* names[4] = {"event_id", "local_entity_id", "device_id", "payload_hash"};
  // All four texts are required. The first one missing, empty or too long ends the check and is
  // named in the message: a payment without "device_id" is held with "Identidad del pago inválida:
  // device_id."
  for (int i = 0; i < 4; ++i) {
    const auto text = json::member_text(origin, names[i]);
    if (!text || text->empty() || text->size() > kPaymentOriginTextLimit) {
      return payment_held(std::string("Identidad del pago inválida: ") + names[i] + ".");
    }
    fields[i] = *text;
  }
  // The bindings follow the order of `names` above. Reordering one list without the other would
  // compare, say, a hash with a device id.
  const auto& [event_id, origin_entity, origin_device, origin_hash] = fields;
  const auto remote_id = json::member_int64(payment, "remote_id");
  if (!remote_id || *remote_id < 1) return payment_held("Pago sin ID remoto.");

  const auto creation = read_payment_creation(c, event_id, empresa_id);
  // A failed read stops here, before the empty result below can be taken as "not ours" and let the
  // payment through untied.
  if (!creation.ok()) return payment_failed("Origen del pago", creation.error());
  // Made on another device: nothing of ours to tie.
  if (!creation.value()) return {};
  const PaymentCreation& local = *creation.value();
  // The cloud may send the local id as it is stored here or in the form canonical_uuid_text gives
  // it; either counts as the same payment. Only the local side is converted, the origin's text is
  // compared as it came.
  const bool same_entity = origin_entity == local.local_entity_id ||
                           origin_entity == sync_outbox::canonical_uuid_text(local.local_entity_id);
  // Compares the event as recorded here with the hash the cloud returned. The answer has two
  // parts: `kind` tells whether the check could be made, and `value` whether the origin agrees;
  // the latter is judged below together with the entity and the device.
  const auto frozen =
      pull_sync::read_frozen_operation_origin(c, empresa_id, event_id, local.local_entity_id, local.device_id,
                                              "payment.created", local.payload_hash, origin_hash);
  // Whatever kind other than Ready comes back is passed on as Failed, even a Held one, with its
  // message unchanged.
  if (frozen.kind != pull_sync::PulledSaleKind::Ready) return {pull_sync::PulledSaleKind::Failed, frozen.message, {}};
  // Blanks around a stored device id are a storage accident; its letters are
  // its identity.
  if (!same_entity || text::trim_unicode_space(local.device_id) != origin_device || !frozen.value) {
    return payment_held("El origen del pago no coincide con el evento local; requiere revisión.");
  }

  // The search includes the sale and the company, so a payment row that hangs from another sale
  // counts as missing and holds this one back.
  auto st = c.prepare("SELECT remote_id FROM payment_sales WHERE local_id=?1 AND sale_local_id=?2 AND empresa_id=?3");
  if (!st.ok()) return payment_failed("Pago local de origen", st.error());
  st->bind(1, local.local_entity_id);
  st->bind(2, sale_local_id);
  st->bind(3, empresa_id);
  const auto row = st->step();
  if (!row.ok()) return payment_failed("Pago local de origen", row.error());
  if (!*row) return payment_held("El abono tiene evento pero falta su fila local; requiere recuperación.");
  // A null cloud id is a payment not tied yet. The same id is a repeated pull and goes on: a row
  // with 40 accepts 40 again, while a pulled 41 holds the sale.
  const auto stored_remote = st->opt_int64(0);
  if (stored_remote && *stored_remote != *remote_id) {
    return payment_held("El abono ya está vinculado a otro pago remoto.");
  }

  // Looks through the whole company, not just this sale, for another row that already carries this
  // cloud id. It has to run before the update below, which would otherwise leave two local rows
  // with the same cloud id.
  const auto twin = db::query_value<std::int64_t>(
      c, "Duplicados del pago",
      "SELECT EXISTS(SELECT 1 FROM payment_sales WHERE empresa_id=?1 AND remote_id=?2 AND local_id<>?3)",
      empresa_id, *remote_id, local.local_entity_id);
  if (!twin.ok()) return payment_failed(twin.error());
  if (twin.value().value_or(0) != 0) {
    return payment_held("Hay dos identidades locales del mismo pago remoto; requiere conciliación.");
  }
  // Ties the row without touching its amount, method or dates: only the cloud id, the sync status
  // and the update time change here.
  const auto adopted =
      db::execute(c, "Adopción del abono",
                  "UPDATE payment_sales SET remote_id=?1,sync_status='synced',updated_at=?2 WHERE local_id=?3 AND "
                  "sale_local_id=?4 AND empresa_id=?5",
                  *remote_id, now, local.local_entity_id, sale_local_id, empresa_id);
  if (!adopted.ok()) return payment_failed(adopted.error());
  // Anything but exactly one changed row holds the sale. The update has already run by then, so
  // the caller must roll back on this outcome, as on the held ones after it.
  if (adopted.value() != 1) {
    return payment_held("No se encontró una única entidad local para confirmar el evento; se conserva pendiente.");
  }

  // remote_mappings keeps the same tie a second time. A mapping that already exists has to agree
  // with the pulled payment, because the insert below would silently leave a different one in
  // place.
  auto mapping =
      c.prepare("SELECT remote_id,empresa_id FROM remote_mappings WHERE local_id=?1 AND entity_type='payment'");
  if (!mapping.ok()) return payment_failed("Mapping del abono", mapping.error());
  mapping->bind(1, local.local_entity_id);
  const auto mapped = mapping->step();
  if (!mapped.ok()) return payment_failed("Mapping del abono", mapped.error());
  // Both columns are read as optionals, so a null in either differs from the expected value and
  // holds the sale. No mapping at all is fine: it is added next.
  if (*mapped && (mapping->opt_int64(0) != remote_id || mapping->opt_int64(1) != empresa_id)) {
    return payment_held("Mapping del abono inconsistente; requiere conciliación.");
  }
  // On a repeated pull the mapping is already there and was just found equal, so DO NOTHING keeps
  // it with its first synced_at.
  const auto recorded =
      db::execute(c, "Mapping de identidad del abono",
                  "INSERT INTO remote_mappings (local_id,remote_id,entity_type,empresa_id,synced_at) VALUES "
                  "(?1,?2,'payment',?3,?4) ON CONFLICT(local_id,entity_type) DO NOTHING",
                  local.local_entity_id, *remote_id, empresa_id, now);
  if (!recorded.ok()) return payment_failed(recorded.error());
  return {};
}

// The pulled sale's local copy, by its cloud id or the id a pull gives it.
#define MQ_PULLED_SALE_PAYMENTS                                                                                    \
  "FROM sales s JOIN payment_sales ps ON ps.sale_local_id = s.local_id AND ps.empresa_id = s.empresa_id JOIN "     \
  "sync_events se ON se.local_entity_id = ps.local_id AND se.empresa_id = ps.empresa_id WHERE s.empresa_id = ?1 " \
  "AND (s.remote_id = ?2 OR s.local_id = ?3) AND "

// A pulled payment that names no origin and that no payment of the sale
// carries (by its cloud id or the local id it names), while a payment created
// here for the sale went out and is not settled: the pulled one may be that
// payment, its answer lost. Which one is never guessed by amount.
Result<bool> may_be_unsettled_own_payment(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                          const std::string& fallback_id, const json::Json& payment) {
  // A payment that names its origin is identified by its event, so there is nothing to suspect.
  if (json::member_of(payment, "sync_origin")) return false;
  // A missing id becomes 0 and a missing local id an empty text, so the query always gets five
  // values to bind.
  const std::int64_t remote_id = json::member_int64(payment, "remote_id").value_or(0);
  const std::string sent = json::member_text(payment, "local_id").value_or("");
  // Two conditions meet here: a payment of the sale was sent, has no cloud id and its event is not
  // finished, and no row of the sale already accounts for the pulled one. Example: p1 was sent and
  // has no cloud id, and the cloud lists payment 55 without a local id. That gives true, but false
  // if another row of the sale already carries 55.
  return db::query_exists(
      c, "Pagos propios sin confirmar",
      "SELECT 1 " MQ_PULLED_SALE_PAYMENTS
      "se.type = 'payment.created' AND se.status NOT IN ('applied','failed_permanent','dismissed','skipped') AND "
      "se.sent_at_least_once = 1 AND ps.remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM payment_sales k WHERE "
      "k.sale_local_id = s.local_id AND k.empresa_id = s.empresa_id AND (k.remote_id = ?4 OR k.local_id = ?5))",
      empresa_id, sale_remote_id, fallback_id, remote_id, sent);
}

// The local payment a pulled one continues: by cloud id, else by the local
// id the shop sent with it. Never by amount: a payment of the same amount
// may be another till's.
Result<std::optional<std::string>> match_pulled_payment(db::Conn& c, std::int64_t empresa_id,
                                                        std::string_view sale_local_id, std::int64_t remote_id,
                                                        const json::Json& payment) {
  // The cloud id is tried first and decides alone: when a row of this sale has it, the local id
  // sent with the payment is not looked at.
  auto by_id = TRY(db::query_value<std::string>(
      c, "Identidad de pago",
      "SELECT local_id FROM payment_sales WHERE remote_id = ?1 AND empresa_id = ?2 AND sale_local_id = ?3", remote_id,
      empresa_id, sale_local_id));
  if (by_id) return by_id;
  const auto sent = json::member_text(payment, "local_id");
  if (!sent || sent->empty()) return std::optional<std::string>();
  // Only a row without a cloud id may be taken by its local id. If p1 is tied to 40 and payment 41
  // also names p1, nothing matches and apply_pulled_payments inserts 41 as a row of its own,
  // leaving p1 as it was.
  return db::query_value<std::string>(
      c, "Identidad local de pago",
      "SELECT local_id FROM payment_sales WHERE local_id = ?1 AND sale_local_id = ?2 AND empresa_id = ?3 AND "
      "remote_id IS NULL",
      *sent, sale_local_id, empresa_id);
}

}  // namespace

// Works through the payments in order and stops at the first that is not Ready. The ones before it
// are already tied by then, so the result must not be ignored: the caller has to roll back. An
// empty list is Ready.
SingleSaleOutcome adopt_pulled_payment_origins(db::Conn& c, const json::Json& payments, std::string_view sale_local_id,
                                               std::int64_t empresa_id, std::string_view time_text) {
  for (const auto& payment : payments) {
    // Payments without an origin are left for apply_pulled_payments to match by id.
    if (!json::member_of(payment, "sync_origin")) continue;
    auto adopted = adopt_payment_origin(c, payment, sale_local_id, empresa_id, time_text);
    if (adopted.kind != pull_sync::PulledSaleKind::Ready) return adopted;
  }
  return {};
}

// An event in whatever status protects its payment, a finished or rejected one included, since the
// query does not look at the status. The event must also belong to the payment's company.
Result<void> delete_orphan_local_payments(db::Conn& c, std::string_view sale_local_id) {
  TRY(db::execute(c, "Escritura de venta",
                  "DELETE FROM payment_sales WHERE sale_local_id = ?1 AND sync_status = 'local' AND remote_id IS NULL "
                  "AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type = 'payment.created' AND "
                  "se.local_entity_id = payment_sales.local_id AND se.empresa_id = payment_sales.empresa_id)",
                  sale_local_id));
  return {};
}

// The checks run from the sale as a whole down to its single payments, and the first yes ends
// them. A database error is returned as such and never read as "no", which would let the cloud's
// copy in.
Result<bool> may_hold_unsettled_own_payment(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                            std::int64_t remote_id) {
  // A sale first seen through a pull has this local id: cloud sale 712 is "remote-sale-712". The
  // text has to match the one used when such a sale is written, or the checks below miss it.
  const std::string fallback_id = "remote-sale-" + std::to_string(remote_id);
  // A correction that went out may have changed the cloud's copy already.
  if (TRY(pull_rebase::payment_correction_unsettled(c, empresa_id, remote_id, fallback_id))) return true;
  // So may a return that went out with a refund: the cloud's paid amount may
  // have taken it already.
  if (TRY(db::query_exists(c, "Devoluciones propias sin confirmar",
                           "SELECT 1 FROM sales s JOIN sale_returns_local r ON r.sale_local_id = s.local_id AND "
                           "r.empresa_id = s.empresa_id JOIN sync_events se ON se.local_entity_id = r.local_id AND "
                           "se.empresa_id = r.empresa_id WHERE s.empresa_id = ?1 AND (s.remote_id = ?2 OR s.local_id "
                           "= ?3) AND se.type = 'sale_return.created' AND se.status NOT IN "
                           "('applied','failed_permanent','dismissed','skipped') AND se.sent_at_least_once = 1 AND "
                           "EXISTS (SELECT 1 FROM payment_sale_returns_local p WHERE p.sale_return_local_id = "
                           "r.local_id AND p.deleted_at IS NULL)",
                           empresa_id, remote_id, fallback_id))) {
    return true;
  }
  // Or a refund added or removed after the return went out.
  if (TRY(pull_rebase::refund_revision_unsettled(c, empresa_id, remote_id, fallback_id))) return true;
  // Without a list of payments only the checks above can hold the sale, which is why they come
  // first.
  const json::Json* payments = json::member_of(sale, "payments");
  if (!payments || !payments->is_array()) return false;
  // The local ids are gathered from the whole list before the next check, because a waiting
  // correction counts as untied only when none of the payments names its row.
  std::vector<std::string> named;
  for (const auto& payment : *payments) {
    if (auto sent = json::member_text(payment, "local_id")) named.push_back(std::move(*sent));
  }
  if (TRY(pull_rebase::untied_correction_waits(c, empresa_id, remote_id, fallback_id, named))) return true;
  for (const auto& payment : *payments) {
    if (TRY(may_be_unsettled_own_payment(c, empresa_id, remote_id, fallback_id, payment))) return true;
  }
  return false;
}

// Matches first, then takes one of three ways: tie only, when a local correction waits; insert,
// when nothing matched; or update the matched row with the cloud's values.
Result<void> apply_pulled_payments(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id,
                                   const json::Json& payment, std::string_view time_text) {
  // A missing number becomes 0 instead of an error. Sales that passed check_pulled_sale_shape have
  // a positive remote_id in each payment, but `montant` is not checked there.
  const std::int64_t remote_id = json::member_int64(payment, "remote_id").value_or(0);
  const double montant = json::member_number(payment, "montant").value_or(0);
  const auto matched = TRY(match_pulled_payment(c, empresa_id, sale_local_id, remote_id, payment));
  if (matched) {
    // The correction made here stands; the payment is tied to its cloud id
    // all the same, so the next pull finds it by id.
    if (TRY(pull_rebase::payment_correction_waits(c, empresa_id, *matched))) {
      // The update fills an empty cloud id and never replaces one. Amount, status and update time
      // stay as the correction left them.
      if (remote_id > 0) {
        TRY(db::execute(c, "Escritura de venta",
                        "UPDATE payment_sales SET remote_id = ?1 WHERE local_id = ?2 AND remote_id IS NULL",
                        remote_id, *matched));
      }
      return {};
    }
  }
  // Each missing time borrows from the one before it: date from the time of the pull, created_at
  // from date, updated_at from created_at. A payment that brings only a date therefore uses it for
  // all three.
  const auto date_text = json::member_text(payment, "date");
  const std::string date = date_text.value_or(std::string(time_text));
  const std::string created_at = json::member_text(payment, "created_at").value_or(date);
  const std::string updated_at = json::member_text(payment, "updated_at").value_or(created_at);
  // A payment without a box keeps this empty, which the insert stores as null and the update
  // treats as nothing to fill in.
  std::optional<std::string> box_id;
  if (const auto box_remote = json::member_int64(payment, "box_id")) {
    box_id = TRY(db::query_value<std::string>(
        c, "Caja de pago", "SELECT local_id FROM boxes_local WHERE remote_id = ?1 AND empresa_id = ?2", *box_remote,
        empresa_id));
    // The box is not known here yet, so the payment refers to it by a derived id: cloud box 7
    // becomes "remote-box-7".
    if (!box_id) box_id = "remote-box-" + std::to_string(*box_remote);
  }
  // User and method fall back to 0, while a missing bank account stays null.
  const auto user_id = json::member_int64(payment, "user_id").value_or(0);
  const auto method_id = json::member_int64(payment, "payment_method_id").value_or(0);
  const auto bank_account_id = json::member_int64(payment, "bank_account_id");
  const double change_amount = json::member_number(payment, "change_amount").value_or(0);
  const auto notes = json::member_text(payment, "notes");
  const auto nota_pago = json::member_text(payment, "nota_pago");
  const auto payment_group = json::member_text(payment, "payment_group");
  if (!matched) {
    // The local id is derived from the cloud id, so payment 55 becomes "remote-pay-55". The update
    // below recognises rows that came from a pull by this prefix and refreshes created_at only for
    // them; changing the prefix here alone would break that.
    TRY(db::execute(c, "Escritura de venta",
                    "INSERT INTO payment_sales (local_id, sale_local_id, remote_id, empresa_id, user_id, date, "
                    "payment_method_id, bank_account_id, montant, change_amount, notes, nota_pago, payment_group, "
                    "box_id, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                    "?11, ?12, ?13, ?14, 'synced', ?15, ?16)",
                    "remote-pay-" + std::to_string(remote_id), sale_local_id, remote_id, empresa_id, user_id, date,
                    method_id, bank_account_id, montant, change_amount, notes, nota_pago, payment_group, box_id,
                    created_at, updated_at));
    return {};
  }
  // A payment that started here keeps its creation time; every matched one
  // keeps a box it already has, its user, its sale and its deletion.
  TRY(db::execute(c, "Escritura de venta",
                  "UPDATE payment_sales SET remote_id = ?1, date = ?2, payment_method_id = ?3, bank_account_id = ?4, "
                  "montant = ?5, change_amount = ?6, notes = ?7, nota_pago = ?8, payment_group = ?9, "
                  "sync_status = 'synced', updated_at = ?10, created_at = CASE WHEN local_id LIKE 'remote-pay-%' "
                  "THEN ?11 ELSE created_at END, box_id = COALESCE(box_id, ?12) WHERE local_id = ?13",
                  remote_id, date, method_id, bank_account_id, montant, change_amount, notes, nota_pago, payment_group,
                  updated_at, created_at, box_id, *matched));
  return {};
}

Result<void> apply_cloud_payment_deletions(db::Conn& c, const json::Json& deleted_ids, std::int64_t empresa_id,
                                           std::string_view sale_local_id, std::string_view time_text) {
  // A missing list means the cloud reported no deletions, so nothing is removed.
  if (!deleted_ids.is_array()) return {};
  for (const auto& element : deleted_ids) {
    const auto id = json::exact_int64(element);
    if (!id || *id <= 0) continue;
    // Rows already deleted are not found, so a deletion listed again on a later pull does not move
    // their updated_at. An id that belongs to another sale is not found either.
    const auto local = TRY(db::query_value<std::string>(
        c, "Pago eliminado en la nube",
        "SELECT local_id FROM payment_sales WHERE remote_id = ?1 AND empresa_id = ?2 AND sale_local_id = ?3 AND "
        "deleted_at IS NULL",
        *id, empresa_id, sale_local_id));
    // A correction made here stands over the cloud's deletion too.
    if (!local || TRY(pull_rebase::payment_correction_waits(c, empresa_id, *local))) continue;
    // The row stays in the table, marked with the time of this pull.
    TRY(db::execute(c, "Pago eliminado en la nube",
                    "UPDATE payment_sales SET deleted_at = COALESCE(deleted_at, ?1), updated_at = ?1 WHERE "
                    "local_id = ?2",
                    std::string(time_text), *local));
  }
  return {};
}

#undef MQ_PULLED_SALE_PAYMENTS

}  // namespace mq::pull_sales_page
