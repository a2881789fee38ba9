// The print jobs as the page hands them over. Only presence and JSON types
// are read here; the bounds a ticket must keep are the commands' checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::remote_prebill {

struct PrebillItem {
  std::string name;
  double quantity = 0;
  double price = 0;
  double total = 0;
};
constexpr auto json_record(const PrebillItem*) { return json::record_of<PrebillItem>("PrebillItem"); }

struct PrebillTicket {
  std::int64_t sale_id = 0;
  std::optional<std::string> ref;
  std::optional<std::string> table;
  std::optional<std::string> customer;
  std::vector<PrebillItem> items;
  double subtotal = 0;
  double tax = 0;
  double discount = 0;
  double shipping = 0;
  double total = 0;
  double paid_amount = 0;
  double due = 0;
};

constexpr auto json_record(const PrebillTicket*) {
  using R = PrebillTicket;
  return json::record_of<R>("PrebillTicket", json::member<&R::ref>(json::Presence::OptionalDefaulted));
}

struct ReceiptPayment {
  std::string method;
  double amount = 0;
};
constexpr auto json_record(const ReceiptPayment*) { return json::record_of<ReceiptPayment>("ReceiptPayment"); }

struct ReceiptTicket : PrebillTicket {
  std::vector<ReceiptPayment> payments;
  std::optional<double> change;
  std::optional<std::string> doc_number;
  std::optional<std::string> access_key;
  std::optional<std::string> customer_id_number;
};
// The pre-bill's fields at the receipt's own level. Keyed only: the receipt
// has no positional form.
constexpr auto json_record(const ReceiptTicket*) {
  using R = ReceiptTicket;
  return json::record_extending<R, PrebillTicket>("ReceiptTicket", json::member<&R::payments>(json::Presence::Defaulted),
                                                  json::member<&R::change>(), json::member<&R::doc_number>(),
                                                  json::member<&R::access_key>(), json::member<&R::customer_id_number>())
      .without_array_form();
}

// One job: where it is meant to print, and the ticket.
template <class Ticket>
struct RemoteTicketRequest {
  std::int64_t empresa_id = 0;
  std::int64_t warehouse_id = 0;  // the warehouse's cloud id
  std::int64_t sale_id = 0;
  std::string event_id;
  std::string device_id;
  std::string printer_id;  // the printer's name
  std::optional<std::int64_t> area_id;
  std::optional<std::int64_t> impresora_logica_id;
  std::string tipo;
  std::string documentType;
  Ticket ticket_data;
};
template <class Ticket>
constexpr auto json_record(const RemoteTicketRequest<Ticket>*) {
  return json::record_of<RemoteTicketRequest<Ticket>>("RemoteTicketRequest");
}

using RemotePrebillRequest = RemoteTicketRequest<PrebillTicket>;
using RemoteReceiptRequest = RemoteTicketRequest<ReceiptTicket>;

}  // namespace mq::remote_prebill
