// A record with every kind of field, through both decoding forms and both
// output forms.
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"

namespace mq::json {
namespace {

// Checks that one field table per struct drives both reading and writing of a nested order. Each
// json_record overload is chosen by its unnamed pointer parameter, which carries a type and no
// data. The order of the fields in a table is both their position in the array form and the key
// order of write_text. The tests build text, pass it through parse and decode, and compare the
// record with sample_order, or encode that record and compare the text. A second pair of records
// covers keys that encoding drops.
struct Customer {
  std::string local_id;
  std::string name;
  bool operator==(const Customer&) const = default;
};
constexpr auto json_record(const Customer*) {
  return record_fields<Customer>("Customer", field("local_id", &Customer::local_id).alias("localId"),
                                 field("name", &Customer::name));
}

struct OrderLine {
  std::string sku;
  double quantity = 0;
  std::optional<std::int64_t> warehouse_id;
  bool operator==(const OrderLine&) const = default;
};
constexpr auto json_record(const OrderLine*) {
  // The table's default wins over the member initializer: an absent quantity reads as 1.0, not 0.
  // A warehouse_id with no value is still written, as null.
  return record_fields<OrderLine>("OrderLine", field("sku", &OrderLine::sku),
                                  field("quantity", &OrderLine::quantity).or_default(1.0),
                                  field("warehouse_id", &OrderLine::warehouse_id, Presence::Optional));
}

struct Order {
  std::string local_id;
  Customer customer;
  std::vector<OrderLine> lines;
  std::optional<std::string> note;
  std::int32_t copies = 0;
  std::uint8_t priority = 0;
  std::uint32_t sequence = 0;
  std::vector<std::pair<std::string, double>> totals;
  // Keeps its keys in the order they were read, and equality depends on that order.
  Json extra;
  bool paid = false;
  bool operator==(const Order&) const = default;
};
// Moving a field here changes the array form. Elements count from 0, so copies is element 4 and
// priority element 5.
constexpr auto json_record(const Order*) {
  return record_fields<Order>(
      "Order", field("local_id", &Order::local_id).alias("localId"), field("customer", &Order::customer),
      field("lines", &Order::lines), field("note", &Order::note, Presence::Optional),
      field("copies", &Order::copies).or_default(1), field("priority", &Order::priority),
      field("sequence", &Order::sequence), field("totals", &Order::totals), field("extra", &Order::extra),
      field("paid", &Order::paid, Presence::Defaulted));
}

// GoogleTest finds this overload by argument type, so a failed comparison prints both orders as
// JSON instead of raw bytes.
void PrintTo(const Order& o, std::ostream* os) { *os << write_text(encode(o)); }

Order sample_order() {
  Order o;
  o.local_id = "ord-1";
  o.customer = {"cli-9", "Ana \"la\" Pérez"};
  o.lines = {{"A-1", 2.0, 3}, {"B-2", 0.5, std::nullopt}};
  o.note = std::nullopt;
  o.copies = -2;
  // This and sequence hold the largest values of their types, so a reader that went through a
  // narrower or signed type would change them.
  o.priority = 255;
  o.sequence = 4294967295u;
  o.totals = {{"net", 10.0}, {"tax", 1.5e-7}};
  // The key z stands before a on purpose: write_text keeps that order and write_value sorts it, so
  // the two outputs differ inside extra as well.
  o.extra = Json::parse(R"({"z":1,"a":[true,null]})");
  o.paid = true;
  return o;
}

// Uses EXPECT because the ASSERT macros need a function that returns void.
Order decoded_order(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  auto order = decode<Order>(*parsed);
  EXPECT_TRUE(order.ok()) << order.error().message;
  return std::move(order).value();
}

TEST(JsonRecord, DecodesTheObjectForm) {
  const Order o = decoded_order(R"({
      "paid": true, "localId": "ord-1", "ignored": {"deep": [1, 2]},
      "customer": {"name": "Ana \"la\" P\u00e9rez", "localId": "cli-9"},
      "lines": [{"sku": "A-1", "quantity": 2, "warehouse_id": 3}, {"sku": "B-2", "quantity": 0.5}],
      "copies": -2, "priority": 255, "sequence": 4294967295,
      "totals": [["net", 10], ["tax", 1.5e-7]], "extra": {"z": 1, "a": [true, null]}})");
  EXPECT_EQ(o, sample_order());
}

TEST(JsonRecord, DecodesTheArrayFormWithDefaults) {
  Order o = decoded_order(R"(["ord-1", ["cli-9", "Ana \"la\" P\u00e9rez"], [["A-1", 2.0, 3], ["B-2", 0.5, null]],
      null, -2, 255, 4294967295, [["net", 10.0], ["tax", 1.5e-7]], {"z": 1, "a": [true, null]}, true])");
  EXPECT_EQ(o, sample_order());

  // Left off the end: paid takes false; an absent quantity key takes 1.0.
  o = decoded_order(R"(["o", {"local_id": "c", "name": "n"}, [{"sku": "s", "warehouse_id": null}],
      "nota", 1, 0, 0, [], null])");
  EXPECT_FALSE(o.paid);
  EXPECT_TRUE(o.extra.is_null());
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].quantity, 1.0);
  EXPECT_EQ(o.note, "nota");

  // copies may be left off, priority may not: the length named is 5, not 4.
  auto short_array = decode<Order>(Json::parse(R"(["o", ["c", "n"], [], null])"));
  // Elements 0 to 3 are given and element 4 has a default, so the first one that cannot be filled
  // is element 5, which gives the length in the message.
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message, "invalid length 5, expected struct Order with 10 elements");
}

TEST(JsonRecord, DefaultsApplyWhenKeysAreAbsent) {
  // The customer is an array inside an object: each nested record may use either form, whatever
  // its parent uses.
  const Order o = decoded_order(R"({"local_id":"o","customer":["c","n"],"lines":[],"note":null,
      "priority":1,"sequence":2,"totals":[],"extra":null})");
  EXPECT_EQ(o.copies, 1);
  EXPECT_FALSE(o.paid);
  EXPECT_EQ(o.note, std::nullopt);
}

TEST(JsonRecord, EncodesBothFormsFromOneDeclaration) {
  const Json value = encode(sample_order());
  EXPECT_EQ(write_text(value),
            R"({"local_id":"ord-1","customer":{"local_id":"cli-9","name":"Ana \"la\" Pérez"},)"
            R"("lines":[{"sku":"A-1","quantity":2.0,"warehouse_id":3},{"sku":"B-2","quantity":0.5,"warehouse_id":null}],)"
            R"("note":null,"copies":-2,"priority":255,"sequence":4294967295,)"
            R"("totals":[["net",10.0],["tax",1.5e-7]],"extra":{"z":1,"a":[true,null]},"paid":true})");
  // Sorting reaches nested records and extra, while array elements keep their places.
  EXPECT_EQ(write_value(value),
            R"({"copies":-2,"customer":{"local_id":"cli-9","name":"Ana \"la\" Pérez"},"extra":{"a":[true,null],"z":1},)"
            R"("lines":[{"quantity":2.0,"sku":"A-1","warehouse_id":3},{"quantity":0.5,"sku":"B-2","warehouse_id":null}],)"
            R"("local_id":"ord-1","note":null,"paid":true,"priority":255,"sequence":4294967295,)"
            R"("totals":[["net",10.0],["tax",1.5e-7]]})");

  // The two texts differ only in key order.
  EXPECT_EQ(nlohmann::json::parse(write_text(value)), nlohmann::json::parse(write_value(value)));
}

TEST(JsonRecord, RoundTripsThroughText) {
  Order o = sample_order();
  o.note = "línea\n\"dos\"";
  // The sum is 0.30000000000000004, not 0.3, so a writer that rounds to fewer than 17 digits would
  // fail the comparison. The next two entries are the smallest positive and the largest finite
  // double.
  o.totals.push_back({"odd", 0.1 + 0.2});
  o.totals.push_back({"tiny", 5e-324});
  o.totals.push_back({"huge", 1.7976931348623157e308});
  // -0.0 equals 0.0 under operator==, so only the text comparison at the end can show a sign lost
  // in decoding.
  o.lines.push_back({"C", -0.0, std::numeric_limits<std::int64_t>::min()});
  EXPECT_EQ(decoded_order(write_text(encode(o))), o);
  // The value form reorders the keys inside `extra` too, so compare it as text.
  const std::string value_text = write_value(encode(o));
  EXPECT_EQ(write_value(encode(decoded_order(value_text))), value_text);
}

struct ReportCard {
  std::string title;
  std::optional<std::string> hint;
  bool operator==(const ReportCard&) const = default;
};
// An absent hint loses its key altogether instead of being written as null.
constexpr auto json_record(const ReportCard*) {
  return record_fields<ReportCard>("ReportCard", field("title", &ReportCard::title),
                                   field("hint", &ReportCard::hint).left_out_when_absent());
}

struct ReportDocument {
  std::vector<ReportCard> cards;
  std::vector<std::string> rows;
  std::optional<std::string> note;
};
constexpr auto json_record(const ReportDocument*) {
  return record_fields<ReportDocument>("ReportDocument",
                                       field("cards", &ReportDocument::cards, Presence::Defaulted).left_out_when_empty(),
                                       field("rows", &ReportDocument::rows), field("note", &ReportDocument::note));
}

TEST(JsonRecord, LeftOutKeysAreOnlyTheDeclaredOnes) {
  ReportDocument doc;
  // All three members are empty, yet just cards disappears: rows and note did not ask to be left
  // out.
  EXPECT_EQ(write_text(encode(doc)), R"({"rows":[],"note":null})");
  EXPECT_EQ(write_value(encode(doc)), R"({"note":null,"rows":[]})");

  doc.cards = {{"Ventas", std::nullopt}, {"Caja", "al cierre"}};
  EXPECT_EQ(write_text(encode(doc)),
            R"({"cards":[{"title":"Ventas"},{"title":"Caja","hint":"al cierre"}],"rows":[],"note":null})");
  EXPECT_EQ(write_value(encode(doc)),
            R"({"cards":[{"title":"Ventas"},{"hint":"al cierre","title":"Caja"}],"note":null,"rows":[]})");

  // What was left out reads back as absent.
  auto back = decode<ReportDocument>(Json::parse(write_text(encode(ReportDocument{}))));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_TRUE(back->cards.empty());
}

}  // namespace
}  // namespace mq::json
