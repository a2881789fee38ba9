// Raffles, their tickets and the documents handed to the page. Keys are
// snake_case; answers keep the declared order and every member, null
// included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::raffles {

// The `input` of create_raffle and update_raffle.
struct RaffleInput {
  std::string name;
  std::string award_mode;  // "per_amount" or "min_sale"
  std::optional<double> amount_per_ticket;
  std::optional<double> min_sale_amount;
  std::optional<std::int64_t> max_tickets_per_sale;  // none: no cap
  std::optional<std::string> prizes;
  std::optional<std::string> draw_date;
  std::optional<std::string> legal_text;
  std::optional<std::string> starts_on;
  std::optional<std::string> ends_on;
  std::optional<std::string> number_prefix;
  std::string ticket_layout;  // "manual" or "auto"
  bool auto_print = true;
  bool is_active = true;
};
// Every element after `award_mode` may be left off the end of the array form.
constexpr auto json_record(const RaffleInput*) {
  using R = RaffleInput;
  constexpr auto kTrailing = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      "RaffleInput", json::member<&R::amount_per_ticket>(kTrailing), json::member<&R::min_sale_amount>(kTrailing),
      json::member<&R::max_tickets_per_sale>(kTrailing), json::member<&R::prizes>(kTrailing),
      json::member<&R::draw_date>(kTrailing), json::member<&R::legal_text>(kTrailing),
      json::member<&R::starts_on>(kTrailing), json::member<&R::ends_on>(kTrailing),
      json::member<&R::number_prefix>(kTrailing), json::member<&R::ticket_layout>().or_default("manual"),
      json::member<&R::auto_print>().or_default(true), json::member<&R::is_active>().or_default(true));
}

struct Raffle {
  std::string local_id;
  std::string name;
  std::string award_mode;
  std::optional<double> amount_per_ticket;
  std::optional<double> min_sale_amount;
  std::optional<std::int64_t> max_tickets_per_sale;
  std::optional<std::string> prizes;
  std::optional<std::string> draw_date;
  std::optional<std::string> legal_text;
  std::optional<std::string> starts_on;
  std::optional<std::string> ends_on;
  std::optional<std::string> number_prefix;
  std::int64_t next_number = 1;
  std::string ticket_layout;
  bool auto_print = false;
  bool is_active = false;
  std::int64_t tickets_issued = 0;  // not voided
  std::int64_t tickets_voided = 0;
  std::string created_at;
};
constexpr auto json_record(const Raffle*) { return json::record_of<Raffle>("Raffle"); }

struct RaffleTicket {
  std::string local_id;
  std::string raffle_local_id;
  std::int64_t ticket_number = 0;
  std::string ticket_code;
  std::optional<std::string> sale_local_id;
  std::optional<std::string> client_name;
  std::optional<std::string> client_phone;
  std::optional<double> sale_amount;
  std::string issued_at;
  std::optional<std::string> voided_at;
  std::optional<std::string> void_reason;
};
constexpr auto json_record(const RaffleTicket*) { return json::record_of<RaffleTicket>("RaffleTicket"); }

// The tickets one sale earned in the raffle active today.
struct IssuedRaffleTickets {
  std::string raffle_local_id;
  std::string raffle_name;
  bool auto_print = false;
  std::vector<RaffleTicket> tickets;  // ascending by number
};
constexpr auto json_record(const IssuedRaffleTickets*) {
  return json::record_of<IssuedRaffleTickets>("IssuedRaffleTickets");
}

struct EscposBytes {
  std::string bytes_base64;  // standard alphabet, padded
};
constexpr auto json_record(const EscposBytes*) { return json::record_of<EscposBytes>("EscposBytes"); }

}  // namespace mq::raffles
