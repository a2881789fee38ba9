// The `sale.created` outbox row: the stored header, its lines with their
// resolved costs and its payments with the box they were taken in.
#include "commands/selling/sales/sale_creation.hpp"
#include "core/db/conn.hpp"
#include "core/json/encode.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::sales {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kSaleCreated = "sale.created";

json::Json sale_created_payload(const SaleWrite& w, const SaleEvent& event, const SaleItem& stored_sale,
                                const std::vector<SaleDetailItem>& details, const std::vector<PaymentItem>& payments,
                                const cash_register::OpenBoxIds& box) {
  json::Json lines = json::Json::array();
  for (const SaleDetailItem& d : details) {
    json::Json line = json::encode(d);
    // The cloud reads the line's discount as an amount, whatever was entered.
    line["discount"] = d.discount_net.amount();
    lines.push_back(std::move(line));
  }
  json::Json paid = json::Json::array();
  for (const PaymentItem& p : payments) {
    json::Json payment = json::encode(p);
    payment.erase("change");
    payment["change_amount"] = p.change.amount();
    payment["user_id"] = w.acting_user;
    payment["box_local_id"] = box.local_id ? json::Json(*box.local_id) : json::Json(nullptr);
    payment["box_remote_id"] = box.remote_id ? json::Json(*box.remote_id) : json::Json(nullptr);
    paid.push_back(std::move(payment));
  }
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = w.acting_user;
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", event.device_id}};
  payload["details"] = std::move(lines);
  payload["payments"] = std::move(paid);
  payload["sale"] = json::encode(stored_sale);
  return payload;
}

}  // namespace

Result<void> write_sale_created_event(db::Conn& c, const SaleWrite& w, const SaleEvent& event,
                                      const SaleItem& stored_sale, const std::vector<SaleDetailItem>& details,
                                      const std::vector<PaymentItem>& payments,
                                      const cash_register::OpenBoxIds& box) {
  auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = w.empresa_id, .type = kSaleCreated,
                               .local_entity_id = w.sale_local_id, .occurred_at = w.now,
                               .event_id = event.event_id, .device_id = event.device_id},
      sale_created_payload(w, event, stored_sale, details, payments, box));
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return {};
}

}  // namespace mq::sales
