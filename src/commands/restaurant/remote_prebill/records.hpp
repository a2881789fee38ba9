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

// The pre-bill's fields, for the pre-bill and for the receipt that carries
// them at its own level.
template <class R>
constexpr auto prebill_fields(std::string_view name, auto... more) {
  using json::field;
  return json::record_fields<R>(
      name, field("sale_id", &R::sale_id), field("ref", &R::ref, json::Presence::OptionalDefaulted),
      field("table", &R::table), field("customer", &R::customer), field("items", &R::items),
      field("subtotal", &R::subtotal), field("tax", &R::tax), field("discount", &R::discount),
      field("shipping", &R::shipping), field("total", &R::total), field("paid_amount", &R::paid_amount),
      field("due", &R::due), more...);
}
constexpr auto json_record(const PrebillTicket*) { return prebill_fields<PrebillTicket>("PrebillTicket"); }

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
// Keyed only: the receipt has no positional form.
constexpr auto json_record(const ReceiptTicket*) {
  using json::field;
  using R = ReceiptTicket;
  return prebill_fields<R>("ReceiptTicket", field("payments", &R::payments, json::Presence::Defaulted),
                           field("change", &R::change), field("doc_number", &R::doc_number),
                           field("access_key", &R::access_key), field("customer_id_number", &R::customer_id_number))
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
  using json::field;
  using R = RemoteTicketRequest<Ticket>;
  return json::record_fields<R>(
      "RemoteTicketRequest", field("empresa_id", &R::empresa_id), field("warehouse_id", &R::warehouse_id),
      field("sale_id", &R::sale_id), field("event_id", &R::event_id), field("device_id", &R::device_id),
      field("printer_id", &R::printer_id), field("area_id", &R::area_id),
      field("impresora_logica_id", &R::impresora_logica_id), field("tipo", &R::tipo),
      field("documentType", &R::documentType), field("ticket_data", &R::ticket_data));
}

using RemotePrebillRequest = RemoteTicketRequest<PrebillTicket>;
using RemoteReceiptRequest = RemoteTicketRequest<ReceiptTicket>;

}  // namespace mq::remote_prebill
