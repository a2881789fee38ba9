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
  using json::field;
  using R = RaffleInput;
  constexpr auto kTrailing = json::Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "RaffleInput", field("name", &R::name), field("award_mode", &R::award_mode),
      field("amount_per_ticket", &R::amount_per_ticket, kTrailing),
      field("min_sale_amount", &R::min_sale_amount, kTrailing),
      field("max_tickets_per_sale", &R::max_tickets_per_sale, kTrailing), field("prizes", &R::prizes, kTrailing),
      field("draw_date", &R::draw_date, kTrailing), field("legal_text", &R::legal_text, kTrailing),
      field("starts_on", &R::starts_on, kTrailing), field("ends_on", &R::ends_on, kTrailing),
      field("number_prefix", &R::number_prefix, kTrailing),
      field("ticket_layout", &R::ticket_layout).or_default("manual"),
      field("auto_print", &R::auto_print).or_default(true), field("is_active", &R::is_active).or_default(true));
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
constexpr auto json_record(const Raffle*) {
  using json::field;
  using R = Raffle;
  return json::record_fields<R>(
      "Raffle", field("local_id", &R::local_id), field("name", &R::name), field("award_mode", &R::award_mode),
      field("amount_per_ticket", &R::amount_per_ticket), field("min_sale_amount", &R::min_sale_amount),
      field("max_tickets_per_sale", &R::max_tickets_per_sale), field("prizes", &R::prizes),
      field("draw_date", &R::draw_date), field("legal_text", &R::legal_text), field("starts_on", &R::starts_on),
      field("ends_on", &R::ends_on), field("number_prefix", &R::number_prefix), field("next_number", &R::next_number),
      field("ticket_layout", &R::ticket_layout), field("auto_print", &R::auto_print),
      field("is_active", &R::is_active), field("tickets_issued", &R::tickets_issued),
      field("tickets_voided", &R::tickets_voided), field("created_at", &R::created_at));
}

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
constexpr auto json_record(const RaffleTicket*) {
  using json::field;
  using R = RaffleTicket;
  return json::record_fields<R>(
      "RaffleTicket", field("local_id", &R::local_id), field("raffle_local_id", &R::raffle_local_id),
      field("ticket_number", &R::ticket_number), field("ticket_code", &R::ticket_code),
      field("sale_local_id", &R::sale_local_id), field("client_name", &R::client_name),
      field("client_phone", &R::client_phone), field("sale_amount", &R::sale_amount),
      field("issued_at", &R::issued_at), field("voided_at", &R::voided_at), field("void_reason", &R::void_reason));
}

// The tickets one sale earned in the raffle active today.
struct IssuedRaffleTickets {
  std::string raffle_local_id;
  std::string raffle_name;
  bool auto_print = false;
  std::vector<RaffleTicket> tickets;  // ascending by number
};
constexpr auto json_record(const IssuedRaffleTickets*) {
  using json::field;
  using R = IssuedRaffleTickets;
  return json::record_fields<R>("IssuedRaffleTickets", field("raffle_local_id", &R::raffle_local_id),
                                field("raffle_name", &R::raffle_name), field("auto_print", &R::auto_print),
                                field("tickets", &R::tickets));
}

struct EscposBytes {
  std::string bytes_base64;  // standard alphabet, padded
};
constexpr auto json_record(const EscposBytes*) {
  using json::field;
  using R = EscposBytes;
  return json::record_fields<R>("EscposBytes", field("bytes_base64", &R::bytes_base64));
}

}  // namespace mq::raffles
