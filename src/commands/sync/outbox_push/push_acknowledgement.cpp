// What an accepted event teaches its local record: the cloud's id, the
// synced state, provisional catalogue ids replaced, the remote mapping.
// Runs inside the event's confirmation, before the event is marked applied.
#include <string>

#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "sync_outbox/accounting_receipt.hpp"
#include "sync_outbox/outbox_queries.hpp"
#include "sync_outbox/push_answer.hpp"
#include "sync_outbox/push_errors.hpp"

namespace mq::outbox_push {
namespace {

constexpr std::string_view kAckLogTarget = "sync";

// A member that is missing or not a string gives none, while an empty string comes back as an
// empty string; callers that must not store an empty text test for it themselves.
std::optional<std::string> remote_text(const json::Json& remote, const char* key) {
  if (!remote.is_object()) return std::nullopt;
  const auto it = remote.find(key);
  if (it == remote.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A record update that must change exactly one row.
template <class... A>
Result<void> update_one(db::Conn& c, std::string_view sql, const A&... args) {
  // A WHERE clause that also checks remote_id makes a row tied to another cloud id count as zero
  // changes, so it fails just like a missing row. SQLite counts a row rewritten with its own
  // values as changed, so a repeated acknowledgement still counts one.
  const int changed = TRY(db::execute(c, "No se pudo aplicar el ACK local", sql, args...));
  return sync_outbox::require_local_entity(changed);
}

// OR REPLACE lets a mapping that collides with an existing one on a unique key take its place, so
// acknowledging the same entity again does not fail here.
Result<void> write_mapping(db::Conn& c, std::string_view local_id, std::int64_t remote_id, std::string_view entity,
                           std::int64_t empresa_id, std::string_view now) {
  TRY(db::execute(c, "No se pudo aplicar el ACK local",
                  "INSERT OR REPLACE INTO remote_mappings(local_id, remote_id, entity_type, empresa_id, "
                  "synced_at) VALUES(?1, ?2, ?3, ?4, ?5)",
                  local_id, remote_id, entity, empresa_id, now));
  return success();
}

// Whether another local sale holds the sale id the answer gives: then it is
// left out, with a warning, and the rest of the answer still applies.
Result<bool> id_held_elsewhere(db::Conn& c, const sync_outbox::OutboxRow& event, std::int64_t sale_id,
                               std::string_view sale_local_id) {
  const auto holder = TRY(sale_holding_remote_id(c, event.empresa_id, sale_id, sale_local_id));
  if (!holder) return false;
  // A clash is logged and answered with true rather than an error, because an error would roll
  // back the whole confirmation of the event.
  log::warn(kAckLogTarget, "ACK {} ({}): el ID remoto de venta {} ya es de la venta local {}; no se asigna a {}.",
            event.event_id, event.type, sale_id, *holder, sale_local_id);
  return true;
}

// Takes the sale's ref, fiscal state and document name from the facts gathered beforehand, not
// from the raw answer, so a state withheld there is not written here either.
Result<void> acknowledge_sale(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                              std::int64_t remote_id, const AckFacts& facts) {
  if (facts.remote_ref) TRY(sales::advance_next_sale_ref(c, *facts.remote_ref, now));
  // A blank text is bound as NULL, and COALESCE then keeps the stored column: an answer whose
  // "Ref" is two spaces leaves remote_ref as it was. The same holds for doc_name.
  const std::optional<std::string> ref = text::is_blank_text(facts.remote_ref) ? std::nullopt : facts.remote_ref;
  const std::optional<std::string> doc = text::is_blank_text(facts.remote_doc_name) ? std::nullopt : facts.remote_doc_name;
  // The state has a statement of its own because it is absent both when the cloud sends none and
  // when a newer fiscal revision is waiting; in either case the local sri_state must stay.
  if (facts.remote_sri_state && !facts.remote_sri_state->empty()) {
    TRY(update_one(c,
                   "UPDATE sales SET sync_status = 'synced', synced_at = ?1, remote_id = ?2, remote_ref = "
                   "COALESCE(?3, remote_ref), sri_state = ?4, doc_name = COALESCE(?5, doc_name) WHERE local_id = ?6",
                   now, remote_id, ref, *facts.remote_sri_state, doc, event.local_entity_id));
  } else {
    TRY(update_one(c,
                   "UPDATE sales SET sync_status = 'synced', synced_at = ?1, remote_id = ?2, remote_ref = "
                   "COALESCE(?3, remote_ref), doc_name = COALESCE(?4, doc_name) WHERE local_id = ?5",
                   now, remote_id, ref, doc, event.local_entity_id));
  }
  // The sale's own payments that travel inside it, not as events of their own.
  TRY(db::execute(
      c, "No se pudo aplicar el ACK local",
      "UPDATE payment_sales SET sync_status = 'synced', updated_at = ?1 WHERE sale_local_id = ?2 AND sync_status = "
      "'local' AND remote_id IS NULL AND NOT EXISTS (SELECT 1 FROM sync_events se WHERE se.type='payment.created' AND "
      "se.local_entity_id=payment_sales.local_id AND se.empresa_id=payment_sales.empresa_id)",
      now, event.local_entity_id));
  // The count of payments is not checked: a sale whose payments all have events of their own, or
  // that has none, changes no row here and is still acknowledged.
  return success();
}

// Both updates accept a client without a cloud id or with this same one. A client already tied to
// another id matches no row, and the acknowledgement fails instead of moving it.
Result<void> acknowledge_client(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                std::int64_t remote_id) {
  // A later revision still waiting keeps the client pending until it is sent.
  const bool revision_waits =
      TRY(pull_rebase::client_edit_waits(c, event.empresa_id, event.local_entity_id, event.event_id));
  const std::string status = revision_waits ? "pending" : "synced";
  if (event.type == "client.created") {
    TRY(update_one(c,
                   "UPDATE clients_local SET sync_status = ?4, remote_id = ?1, updated_at = ?2 WHERE local_id = ?3 "
                   "AND empresa_id = ?5 AND (remote_id IS NULL OR remote_id = ?1)",
                   remote_id, now, event.local_entity_id, status, event.empresa_id));
    return write_mapping(c, event.local_entity_id, remote_id, "client", event.empresa_id, now);
  }
  // An update stores the id as well, so a client whose row had none learns it here, but the
  // mapping is written for a creation alone.
  return update_one(c,
                    "UPDATE clients_local SET sync_status = ?3, updated_at = ?1, remote_id = ?4 WHERE local_id = ?2 "
                    "AND empresa_id = ?5 AND (remote_id IS NULL OR remote_id = ?4)",
                    now, event.local_entity_id, status, remote_id, event.empresa_id);
}

// Acknowledges the payment first and then, if the answer names a sale, ties that payment's sale to
// the cloud's sale id. An error in the second part undoes the first through the event's
// transaction.
Result<void> acknowledge_payment(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                 const json::Json& remote, std::int64_t remote_id) {
  // The answer's own payment_id wins over the event's remote id: with payment_id 41 and remote_id
  // 40, both the row and the mapping get 41.
  const std::int64_t payment_id = sync_outbox::json_int64_member(remote, "payment_id").value_or(remote_id);
  TRY(update_one(c, "UPDATE payment_sales SET remote_id = ?1, sync_status = 'synced' WHERE local_id = ?2",
                 payment_id, event.local_entity_id));
  TRY(write_mapping(c, event.local_entity_id, payment_id, "payment", event.empresa_id, now));
  const auto sale_id = sync_outbox::json_int64_member(remote, "sale_id");
  // Without a sale_id there is nothing to tie, and the payment alone is acknowledged.
  if (!sale_id) return success();
  // Cloud ids start at 1 here, so a zero or negative sale id is refused before it can reach the
  // sales table.
  if (*sale_id < 1) return Error{"ACK de pago con venta remota inválida."};
  const auto sale_local_id = TRY(db::query_value<std::string>(
      c, "No se pudo confirmar la venta del abono", "SELECT sale_local_id FROM payment_sales WHERE local_id = ?1",
      event.local_entity_id));
  // When another sale holds the id, the payment stays acknowledged and just the link to its sale
  // is left out.
  if (sale_local_id && TRY(id_held_elsewhere(c, event, *sale_id, *sale_local_id))) return success();
  // The sale is reached through the payment and takes the id if it has none or already has this
  // one. A sale that holds 90 when the answer says 91 changes no row, which fails the
  // acknowledgement.
  const int changed = TRY(db::execute(c, "No se pudo confirmar la venta del abono",
                                      "UPDATE sales SET remote_id = ?1 WHERE empresa_id = ?3 AND (remote_id IS NULL OR "
                                      "remote_id = ?1) AND local_id = (SELECT sale_local_id FROM payment_sales WHERE "
                                      "local_id = ?2 AND empresa_id = ?3)",
                                      *sale_id, event.local_entity_id, event.empresa_id));
  return sync_outbox::require_local_entity(changed);
}

// A category or brand created here carries a provisional negative id until
// the cloud gives its own; every product moves to the cloud's id with it.
Result<void> acknowledge_catalogue(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                   std::int64_t remote_id) {
  // With provisional id -7 and cloud id 52, the category's remote_id goes from -7 to 52, then
  // every product's category_id does the same, and the mapping "-7" to 52 is kept. Brands follow
  // the same path through their own table and column.
  const bool category = event.type == "category.created";
  auto payload = json::parse(event.payload_json);
  // A payload that cannot be parsed, or that names no local id, leaves nothing to replace: the
  // event is accepted without a mapping.
  if (!payload.ok()) return success();
  const auto provisional = category ? sync_outbox::payload_local_category_id(*payload)
                                    : sync_outbox::payload_local_brand_id(*payload);
  if (!provisional) return success();
  const std::string_view table_sql = category ? "UPDATE categories SET remote_id = ?1 WHERE remote_id = ?2"
                                              : "UPDATE brands SET remote_id = ?1 WHERE remote_id = ?2";
  // "+... < 0" lets the products be found through the index of provisional
  // ids (indexes.sql) instead of a walk of the catalogue; an id that is not
  // provisional, which nothing here writes, is looked for the long way.
  const bool provisional_id = *provisional < 0;
  const std::string_view products_sql =
      category ? (provisional_id ? "UPDATE products_local SET category_id = ?1 WHERE category_id = ?2 AND +category_id < 0"
                                 : "UPDATE products_local SET category_id = ?1 WHERE category_id = ?2")
               : (provisional_id ? "UPDATE products_local SET brand_id = ?1 WHERE brand_id = ?2 AND +brand_id < 0"
                                 : "UPDATE products_local SET brand_id = ?1 WHERE brand_id = ?2");
  // Both statements take the cloud id as ?1 and the old id as ?2, so one loop can run them. Their
  // row counts are not checked, since a category without products, or one already moved, rightly
  // matches nothing.
  for (std::string_view sql : {table_sql, products_sql}) {
    TRY(db::execute(c, "No se pudo aplicar el ACK local", sql, remote_id, *provisional));
  }
  // The mapping's key is the provisional id as text, not the event's local_entity_id as for the
  // other types, so the old number can still be resolved after the rows have moved on.
  return write_mapping(c, std::to_string(*provisional), remote_id, category ? "category" : "brand", event.empresa_id,
                       now);
}

// Picks the local writes by event type. Each branch returns, so one event runs through one branch,
// and an error from it reaches the confirmation and rolls the event back.
Result<void> acknowledge_by_type(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                 const json::Json& result, std::int64_t remote_id, const AckFacts& facts) {
  const std::string& type = event.type;
  if (type == "sale.created") return acknowledge_sale(c, event, now, remote_id, facts);
  if (type == "sale.sri_updated" || type == "sale_return.sri_updated") {
    // The clash test is made for sales alone; a return goes straight to the update. A sale whose
    // id is taken keeps its row unchanged and the fiscal revision still counts as accepted.
    if (type == "sale.sri_updated" && TRY(id_held_elsewhere(c, event, remote_id, event.local_entity_id))) {
      return success();
    }
    // The table name is one of two literals and the values are bound. The remote_id condition lets
    // a revision fill in a missing id or confirm the same one, but not replace a different one.
    const std::string sql = std::string("UPDATE ") + (type == "sale.sri_updated" ? "sales" : "sale_returns_local") +
                            " SET remote_id=?1 WHERE local_id=?2 AND empresa_id=?3 AND (remote_id IS NULL OR "
                            "remote_id=?1)";
    const int changed = TRY(db::execute(c, "No se pudo confirmar identidad de la revisión fiscal", sql, remote_id,
                                        event.local_entity_id, event.empresa_id));
    return sync_outbox::require_local_entity(changed);
  }
  if (type == "client.created" || type == "client.updated") return acknowledge_client(c, event, now, remote_id);
  if (type == "payment.created") {
    // Stands in for an answer without "remote"; being static, it can be passed by reference on
    // every call.
    static const json::Json kNoRemote;
    const auto it = result.find("remote");
    return acknowledge_payment(c, event, now, it != result.end() ? *it : kNoRemote, remote_id);
  }
  // These two write no cloud id or sync state from here; they hand over to payment_corrections
  // with the company and the payment's local id.
  if (type == "payment.updated" || type == "payment.deleted") {
    return payment_corrections::clear_payment_correction_restore(c, event.empresa_id, event.local_entity_id);
  }
  if (type == "expense.created") {
    // An answer without a ref uses the other statement, so the expense's local ref is not
    // overwritten with an empty one.
    if (facts.remote_ref && !facts.remote_ref->empty()) {
      TRY(update_one(c,
                     "UPDATE expenses_local SET sync_status = 'synced', remote_id = ?1, ref = ?2, updated_at = ?3 "
                     "WHERE local_id = ?4",
                     remote_id, *facts.remote_ref, now, event.local_entity_id));
    } else {
      TRY(update_one(c,
                     "UPDATE expenses_local SET sync_status = 'synced', remote_id = ?1, updated_at = ?2 WHERE "
                     "local_id = ?3",
                     remote_id, now, event.local_entity_id));
    }
    return write_mapping(c, event.local_entity_id, remote_id, "expense", event.empresa_id, now);
  }
  // The row has to exist for a deletion too: an expense whose row is already gone changes nothing,
  // and the acknowledgement fails.
  if (type == "expense.updated" || type == "expense.deleted") {
    return update_one(c, "UPDATE expenses_local SET sync_status = 'synced', updated_at = ?1 WHERE local_id = ?2", now,
                      event.local_entity_id);
  }
  if (type == "movement.created") {
    TRY(update_one(c, "UPDATE box_cash_movements SET sync_status = 'synced', remote_id = ?1 WHERE local_id = ?2",
                   remote_id, event.local_entity_id));
    return write_mapping(c, event.local_entity_id, remote_id, "movement", event.empresa_id, now);
  }
  // The quotation's id is kept in its own row and no mapping is written, unlike expenses and
  // movements.
  if (type == "quotation.created") {
    return update_one(c,
                      "UPDATE quotations SET sync_status = 'synced', synced_at = ?1, remote_id = ?2 WHERE local_id = ?3",
                      now, remote_id, event.local_entity_id);
  }
  if (type == "category.created" || type == "brand.created") return acknowledge_catalogue(c, event, now, remote_id);
  if (type == "box.opened" || type == "box.closed") {
    return cash_cycle::confirm_box_sync(c, event.empresa_id, event.local_entity_id, remote_id, now);
  }
  // A type without a branch is accepted with no write to its local record.
  return success();
}

}  // namespace

Result<std::optional<std::string>> sale_holding_remote_id(db::Conn& c, std::int64_t empresa_id,
                                                          std::int64_t remote_id, std::string_view local_id) {
  // Leaving out local_id lets a sale that already holds the id be acknowledged again without
  // clashing with itself. INDEXED BY is binding in SQLite: if idx_sales_empresa_remote is dropped
  // or renamed, this query fails instead of choosing another plan, so the index and this text must
  // change together.
  return db::query_value<std::string>(
      c, "No se pudo aplicar el ACK local",
      // Named: the unsynced sales' empty ids make the index look unselective.
      "SELECT local_id FROM sales INDEXED BY idx_sales_empresa_remote WHERE empresa_id = ?1 AND remote_id = ?2 "
      "AND local_id <> ?3 LIMIT 1",
      empresa_id, remote_id, local_id);
}

Result<std::optional<std::string>> payment_holding_remote_id(db::Conn& c, std::int64_t empresa_id,
                                                             std::int64_t remote_id, std::string_view local_id) {
  // Depends on idx_payment_sales_remote by name in the same way: without that index the query is
  // an error, not a slower search.
  return db::query_value<std::string>(
      c, "No se pudo aplicar el ACK local",
      // Named: the unsynced payments' empty ids make the index look unselective.
      "SELECT local_id FROM payment_sales INDEXED BY idx_payment_sales_remote WHERE empresa_id = ?1 "
      "AND remote_id = ?2 AND local_id <> ?3 LIMIT 1",
      empresa_id, remote_id, local_id);
}

// Looks for another holder first and reads the client's own id when there is none, so a clash
// fills one of the two members, not both. If the client holds 12 and the answer says 30, own_other
// is 12; if another client holds 30, holder names that client and own_other stays empty.
Result<std::optional<ClientIdClash>> client_id_clash(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                                     std::string_view local_id) {
  const auto holder = TRY(db::query_value<std::string>(
      c, "No se pudo aplicar el ACK local",
      "SELECT local_id FROM clients_local WHERE empresa_id = ?1 AND remote_id = ?2 AND local_id <> ?3 LIMIT 1",
      empresa_id, remote_id, std::string(local_id)));
  if (holder) return std::optional<ClientIdClash>{ClientIdClash{*holder, std::nullopt}};
  const auto own = TRY(db::query_value<std::int64_t>(
      c, "No se pudo aplicar el ACK local",
      "SELECT remote_id FROM clients_local WHERE empresa_id = ?1 AND local_id = ?2 AND remote_id IS NOT NULL",
      empresa_id, std::string(local_id)));
  // No id yet, or the same id, is no clash, so a first and a repeated acknowledgement both pass.
  if (own && *own != remote_id) return std::optional<ClientIdClash>{ClientIdClash{{}, *own}};
  return std::optional<ClientIdClash>{};
}

// Works in a fixed order: the sale's accounting receipt is saved, the facts are read from the
// answer, and the local record is written last, because the sale and expense branches use those
// facts.
Result<AckFacts> acknowledge_pushed_entity(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                           const json::Json& result, std::int64_t remote_id) {
  // The optional keeps an answer without "accounting" apart from one where it is null.
  std::optional<json::Json> accounting_value;
  if (result.is_object()) {
    if (const auto it = result.find("accounting"); it != result.end()) accounting_value = *it;
  }
  if (event.type == "sale.created") {
    // The receipt gets the value before any decoding, so one that does not fit
    // AccountingSyncResponse is still handed over as it arrived.
    TRY(sync_outbox::save_accounting_receipt(c, event.empresa_id, event.device_id, event.event_id, remote_id,
                                             accounting_value));
  }
  AckFacts facts;
  if (result.is_object()) {
    if (const auto warnings = result.find("warnings"); warnings != result.end() && warnings->is_array()) {
      for (const auto& item : *warnings) {
        // Entries that are not strings are skipped, and they are missing from the warning counts
        // logged below too.
        if (item.is_string()) facts.warnings.push_back(item.get<std::string>());
      }
    }
  }
  if (accounting_value && !accounting_value->is_null()) {
    auto read = json::decode<sync_outbox::AccountingSyncResponse>(*accounting_value);
    if (read.ok()) {
      facts.accounting = std::move(read).value();
    } else {
      // An accounting part that cannot be decoded costs the outcome that part and a log line, not
      // the acknowledgement: the sale was accepted and must still learn its id.
      log::warn(kAckLogTarget,
                "ACCOUNTING_RESPONSE_INVALID event_id={} local_sale_id={} empresa_id={} remote_sale_id={} error={}",
                event.event_id, event.local_entity_id, event.empresa_id, remote_id,
                redact::redact_text(read.error().message));
    }
  }
  if (facts.accounting) {
    const std::string line = sync_outbox::accounting_diagnostics_line(
        event.event_id, event.local_entity_id, event.empresa_id, remote_id, *facts.accounting, facts.warnings.size());
    if (facts.accounting->status == "pending") {
      log::warn(kAckLogTarget, line);
    } else {
      log::info(kAckLogTarget, line);
    }
  } else {
    // Reached by any event without decoded accounting, whatever its type, so a part that failed to
    // decode logs this line after its own warning.
    log::info(kAckLogTarget,
              "ACCOUNTING_RESULT event_id={} local_sale_id={} empresa_id={} remote_sale_id={} "
              "accounting_status=legacy_absent warnings={}",
              event.event_id, event.local_entity_id, event.empresa_id, remote_id, facts.warnings.size());
  }
  static const json::Json kNoRemote;
  // Both results of the lambda are lvalues, so the reference points into the answer or at the
  // static value and nothing is copied.
  const json::Json& remote = [&]() -> const json::Json& {
    if (!result.is_object()) return kNoRemote;
    const auto it = result.find("remote");
    return it != result.end() ? *it : kNoRemote;
  }();
  facts.remote_ref = remote_text(remote, "Ref");
  // The answer to a fiscal revision supplies its id but no state: sri_state and doc_name stay none
  // for these two types.
  bool read_fiscal = event.type != "sale.sri_updated" && event.type != "sale_return.sri_updated";
  if (event.type == "sale.created" || event.type == "sale_return.created") {
    const std::string revision = event.type == "sale.created" ? "sale.sri_updated" : "sale_return.sri_updated";
    // A newer fiscal revision still waiting will carry the state; this older
    // answer must not overwrite it.
    if (TRY(sync_outbox::fiscal_update_pending(c, event.empresa_id, event.local_entity_id, revision))) {
      read_fiscal = false;
    }
  }
  // When this is skipped both facts stay none, so acknowledge_sale takes the statement without
  // sri_state and COALESCE keeps the stored doc_name; the outcome carries neither value.
  if (read_fiscal) {
    facts.remote_sri_state = remote_text(remote, "SRI_state");
    facts.remote_doc_name = remote_text(remote, "doc_name");
  }
  // An error here also discards the facts and, through the event's transaction, the accounting
  // receipt saved above.
  TRY(acknowledge_by_type(c, event, now, result, remote_id, facts));
  return facts;
}

}  // namespace mq::outbox_push
