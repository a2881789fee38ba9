// The `payment.created` outbox row of a payment taken after its sale: the
// later payment of the sale screen and the receivable collections write the
// same event.
#include "commands/selling/sales/sales.hpp"
#include "core/db/conn.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::sales {
namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kPaymentCreated = "payment.created";

template <class T>
json::Json optional_json(const std::optional<T>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// Its keys are covered by the event's hash: add members, never rename one.
json::Json payment_created_payload(const LaterPayment& p) {
  json::Json payment = json::Json::object();
  payment["bank_account_id"] = optional_json(p.bank_account_id);
  payment["box_local_id"] = optional_json(p.box_local_id);
  payment["box_remote_id"] = optional_json(p.box_remote_id);
  payment["change_amount"] = p.change;
  payment["date"] = p.date;
  payment["local_id"] = p.payment_local_id;
  payment["montant"] = p.amount;
  payment["nota_pago"] = optional_json(p.nota_pago);
  payment["notes"] = optional_json(p.notes);
  payment["payment_group"] = optional_json(p.payment_group);
  payment["payment_method_id"] = p.payment_method_id;
  payment["payphone_client_transaction_id"] = optional_json(p.payphone_client_transaction_id);
  payment["sale_local_id"] = p.sale_local_id;
  payment["sale_remote_id"] = optional_json(p.sale_remote_id);
  payment["user_id"] = p.user_id;
  json::Json payload = json::Json::object();
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", p.device_id}};
  payload["payment"] = std::move(payment);
  return payload;
}

}  // namespace

Result<void> write_payment_created_event(db::Conn& c, const LaterPayment& payment) {
  sync_outbox::OutboxEvent event;
  event.empresa_id = payment.empresa_id;
  event.type = kPaymentCreated;
  event.local_entity_id = payment.payment_local_id;
  event.occurred_at = payment.occurred_at;
  event.device_id = payment.device_id;
  auto stored = sync_outbox::write_outbox_event(c, event, payment_created_payload(payment));
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return success();
}

}  // namespace mq::sales
