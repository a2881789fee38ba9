// The `sale.created` outbox row: the stored header, its lines with their
// resolved costs and its payments with the box they were taken in.
#include "commands/selling/sales/sale_creation.hpp"
#include "core/db/conn.hpp"
#include "core/json/encode_value.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::sales {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kSaleCreated = "sale.created";

}  // namespace

// Written straight in the value form, keys in ascending byte order (the top
// level's are laid out so), as if from a JSON value: the stored hash is over
// these bytes.
std::string sale_created_payload_text(const SaleWrite& w, const SaleEvent& event, const SaleItem& stored_sale,
                                      const std::vector<SaleDetailItem>& details,
                                      const std::vector<PaymentItem>& payments,
                                      const cash_register::OpenBoxIds& box) {
  std::string out;
  out.reserve(1024 + 1536 * details.size() + 512 * payments.size());
  out += R"({"actor_user_id":)";
  json::append_value_encoded(out, w.acting_user);
  out += R"(,"desktop_context":{"app_version":)";
  json::append_string(out, kRunningVersion);
  out += R"(,"device_id":)";
  json::append_string(out, event.device_id);
  out += R"(},"details":[)";
  bool first = true;
  for (const SaleDetailItem& d : details) {
    if (!first) out += ',';
    first = false;
    // The cloud reads the line's discount as an amount, whatever was entered.
    json::append_value_record(out, d, {}, json::set_member("discount", d.discount_net.amount()));
  }
  out += R"(],"payments":[)";
  first = true;
  for (const PaymentItem& p : payments) {
    if (!first) out += ',';
    first = false;
    json::append_value_record(out, p, {"change"}, json::set_member("change_amount", p.change.amount()),
                              json::set_member("user_id", w.acting_user), json::set_member("box_local_id", box.local_id),
                              json::set_member("box_remote_id", box.remote_id));
  }
  out += R"(],"sale":)";
  json::append_value_encoded(out, stored_sale);
  out += '}';
  return out;
}

Result<void> write_sale_created_event(db::Conn& c, const SaleWrite& w, const SaleEvent& event,
                                      const SaleItem& stored_sale, const std::vector<SaleDetailItem>& details,
                                      const std::vector<PaymentItem>& payments,
                                      const cash_register::OpenBoxIds& box) {
  auto stored = sync_outbox::write_outbox_event_text(
      c,
      sync_outbox::OutboxEvent{.empresa_id = w.empresa_id, .type = kSaleCreated,
                               .local_entity_id = w.sale_local_id, .occurred_at = w.now,
                               .event_id = event.event_id, .device_id = event.device_id},
      sale_created_payload_text(w, event, stored_sale, details, payments, box));
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return {};
}

}  // namespace mq::sales
