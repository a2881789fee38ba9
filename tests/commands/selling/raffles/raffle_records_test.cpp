// The raffle records in their two written forms (declared order for the
// page, byte order for a LAN terminal) and the reading of RaffleInput.
#include <gtest/gtest.h>

#include <limits>

#include "commands/selling/raffles/records.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"

namespace mq::raffles {
namespace {

// Pins the JSON that raffle records are written as and the JSON that RaffleInput is read from. The
// helper joins the two forms of one value with a line break, so one comparison covers both the
// declared member order and the byte order of keys. The reading test goes the other way: it
// decodes a text and compares either the record written back or the error message.
template <class T>
std::string raffle_record_forms(const T& value) {
  return json::encode_text(value) + "\n" + json::write_value(json::encode(value));
}

TEST(RaffleRecordsTest, BothFormsWriteEveryMember) {
  // The infinite sale amount is deliberate: JSON has no number for it, so both forms must write
  // null, just as they do for the empty optionals around it.
  RaffleTicket ticket{"t1", "r1", 7, "NAV-000007", std::nullopt, "Ana", std::nullopt,
                      std::numeric_limits<double>::infinity(), "2025-03-01T14:05:09+00:00", std::nullopt,
                      std::nullopt};
  IssuedRaffleTickets issued{"r1", "Navidad", true, {ticket}};
  const std::string ticket_record =
      R"({"local_id":"t1","raffle_local_id":"r1","ticket_number":7,"ticket_code":"NAV-000007",)"
      R"("sale_local_id":null,"client_name":"Ana","client_phone":null,"sale_amount":null,)"
      R"("issued_at":"2025-03-01T14:05:09+00:00","voided_at":null,"void_reason":null})";
  const std::string ticket_value =
      R"({"client_name":"Ana","client_phone":null,"issued_at":"2025-03-01T14:05:09+00:00","local_id":"t1",)"
      R"("raffle_local_id":"r1","sale_amount":null,"sale_local_id":null,"ticket_code":"NAV-000007",)"
      R"("ticket_number":7,"void_reason":null,"voided_at":null})";
  // The ticket sits inside the issued record, so key order is checked at both levels. In the
  // second form auto_print moves to the front, and the nested ticket's keys are sorted too.
  EXPECT_EQ(raffle_record_forms(issued),
            R"({"raffle_local_id":"r1","raffle_name":"Navidad","auto_print":true,"tickets":[)" + ticket_record +
                "]}\n" + R"({"auto_print":true,"raffle_local_id":"r1","raffle_name":"Navidad","tickets":[)" +
                ticket_value + "]}");
  // Members left unset here show the record's own defaults: empty optionals are written as null,
  // next_number as 1, the counts as 0 and both switches as false. The amount 10 is a double and is
  // written 10.0.
  Raffle raffle;
  raffle.local_id = "r1";
  raffle.name = "N";
  raffle.award_mode = "per_amount";
  raffle.amount_per_ticket = 10;
  raffle.ticket_layout = "manual";
  raffle.created_at = "c";
  EXPECT_EQ(json::encode_text(raffle),
            R"({"local_id":"r1","name":"N","award_mode":"per_amount","amount_per_ticket":10.0,)"
            R"("min_sale_amount":null,"max_tickets_per_sale":null,"prizes":null,"draw_date":null,"legal_text":null,)"
            R"("starts_on":null,"ends_on":null,"number_prefix":null,"next_number":1,"ticket_layout":"manual",)"
            R"("auto_print":false,"is_active":false,"tickets_issued":0,"tickets_voided":0,"created_at":"c"})");
  EXPECT_EQ(raffle_record_forms(EscposBytes{"AAE="}), "{\"bytes_base64\":\"AAE=\"}\n{\"bytes_base64\":\"AAE=\"}");
}

TEST(RaffleRecordsTest, InputReadsWithItsDefaultsAndRefusesTheRest) {
  struct Case {
    const char* label;
    const char* text;
    std::string expect;  // the record form, or the error's start
  };
  // Only name and award_mode are required, and an unknown key such as extra is ignored. An absent
  // ticket_layout becomes manual, but an explicit null for it is refused. Mode m is accepted here
  // because reading checks types; the raffle rules judge the value later.
  const Case cases[] = {
      {"the two required keys",
       R"({"name":"A","award_mode":"min_sale","extra":1})",
       R"({"name":"A","award_mode":"min_sale","amount_per_ticket":null,"min_sale_amount":null,)"
       R"("max_tickets_per_sale":null,"prizes":null,"draw_date":null,"legal_text":null,"starts_on":null,)"
       R"("ends_on":null,"number_prefix":null,"ticket_layout":"manual","auto_print":true,"is_active":true})"},
      {"a whole cap written as a number", R"({"name":"A","award_mode":"m","max_tickets_per_sale":2})",
       R"("max_tickets_per_sale":2,)"},
      {"a key twice", R"({"name":"A","name":"B","award_mode":"m"})", "duplicate field `name`"},
      {"a fractional cap", R"({"name":"A","award_mode":"m","max_tickets_per_sale":2.5})", "invalid type: floating point `2.5`"},
      {"no mode", R"({"name":"A"})", "missing field `award_mode`"},
      {"layout null", R"({"name":"A","award_mode":"m","ticket_layout":null})", "invalid type: null"},
      {"switch as a word", R"({"name":"A","award_mode":"m","auto_print":"true"})", "invalid type: string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = json::decode_text<RaffleInput>(c.text);
    const std::string got = read.ok() ? json::encode_text(*read) : read.error().message;
    // A substring match lets the cap case name a single member while the first case spells out the
    // whole record.
    EXPECT_NE(got.find(c.expect), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace mq::raffles
