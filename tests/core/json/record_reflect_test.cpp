// Tables stated once: a record whose fields are keyed by its members' own
// names reads and writes exactly as the same record spelled out field by
// field, and a derived row's table composes its base's table or members.
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"

namespace mq::json {
namespace {

struct ReflectedTag {
  std::string code;
  std::optional<std::int64_t> weight;
};
constexpr auto json_record(const ReflectedTag*) { return record_of<ReflectedTag>("Tag"); }

// One shape declared twice: Shape<0> spelled out, Shape<1> reflected.
template <int Form>
struct Shape {
  std::string local_id;
  money::Money amount;
  double quantity = 0;
  std::optional<std::string> note;
  std::optional<std::string> ref;
  std::vector<ReflectedTag> tags;
  std::optional<ReflectedTag> main_tag;
  bool delete_ = false;
  std::optional<std::int64_t> user_id;
};
constexpr auto json_record(const Shape<0>*) {
  using R = Shape<0>;
  return record_fields<R>("Shape", field("local_id", &R::local_id).alias("localId"), field("amount", &R::amount),
                          field("quantity", &R::quantity).or_default(1.0), field("note", &R::note),
                          field("ref_", &R::ref).left_out_when_absent(),
                          field("tags", &R::tags, Presence::Defaulted).left_out_when_empty(),
                          field("main_tag", &R::main_tag), field("delete", &R::delete_),
                          field("user_id", &R::user_id, Presence::OptionalDefaulted));
}
constexpr auto json_record(const Shape<1>*) {
  using R = Shape<1>;
  return record_of<R>("Shape", member<&R::local_id>().alias("localId"), member<&R::quantity>().or_default(1.0),
                      member<&R::ref>().keyed("ref_").left_out_when_absent(),
                      member<&R::tags>(Presence::Defaulted).left_out_when_empty(), member<&R::delete_>().keyed("delete"),
                      member<&R::user_id>(Presence::OptionalDefaulted));
}

template <class Table>
std::vector<std::string> keys_of(const Table& table) {
  std::vector<std::string> keys;
  detail::for_each_field(table, [&](auto, const auto& f) { keys.emplace_back(f.key); });
  return keys;
}

template <class T>
std::vector<std::string> keys_of_record() {
  return keys_of(json_record(static_cast<const T*>(nullptr)));
}

// What each road makes of a text: the record form written back, or the error.
template <class T>
std::string read_by_value(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed.ok()) return "parse: " + parsed.error().message;
  auto decoded = decode<T>(*parsed);
  return decoded.ok() ? encode_text(*decoded) : "error: " + decoded.error().message;
}
template <class T>
std::string read_from_text(std::string_view text) {
  auto decoded = decode_text<T>(text);
  return decoded.ok() ? write_value(encode(*decoded)) : "error: " + decoded.error().message;
}

TEST(ReflectedRecord, KeysAreTheMembersNamesInDeclarationOrder) {
  EXPECT_EQ(keys_of_record<ReflectedTag>(), (std::vector<std::string>{"code", "weight"}));
  // Stated keys stand at their member's place; the others keep the member's
  // name, trailing underscore included.
  EXPECT_EQ(keys_of_record<Shape<1>>(), (std::vector<std::string>{"local_id", "amount", "quantity", "note", "ref_",
                                                                  "tags", "main_tag", "delete", "user_id"}));
  EXPECT_EQ(keys_of_record<Shape<1>>(), keys_of_record<Shape<0>>());
  EXPECT_EQ(kMemberName<&Shape<1>::delete_>, "delete_");
}

TEST(ReflectedRecord, ReadsAndWritesAsTheSpelledOutTable) {
  const std::string_view texts[] = {
      R"({"local_id":"a","amount":2.675,"quantity":3,"note":"n","ref_":"r","tags":[{"code":"x","weight":2}],)"
      R"("main_tag":{"code":"m","weight":null},"delete":true,"user_id":7})",
      // The alias, the defaults, an absent optional, a key that is skipped.
      R"({"localId":"b","amount":0,"note":null,"main_tag":null,"delete":false,"other":[1]})",
      R"({"local_id":"a","localId":"b","amount":1,"note":null,"main_tag":null,"delete":false})",
      // Presence rules: a missing required key, a null where none is taken.
      R"({"local_id":"c","amount":1,"main_tag":null,"delete":false})",
      R"({"local_id":"c","amount":1,"quantity":null,"note":null,"main_tag":null,"delete":false})",
      R"({"local_id":"c","amount":"1","note":null,"main_tag":null,"delete":false})",
      R"({"local_id":"c","amount":1,"note":null,"main_tag":{"weight":1},"delete":false})",
      // The array form, whole, short by the defaulted tail, too short, too long.
      R"(["d",1.5,2,null,"r",[["t",null]],["m",4],true,9])",
      R"(["d",1.5,2,null,null,[],null,false])",
      R"(["d",1.5,2,null])",
      R"(["d",1.5,2,null,null,[],null,false,1,2])",
      R"([])",
      R"("text")",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_by_value<Shape<1>>(text), read_by_value<Shape<0>>(text));
    EXPECT_EQ(read_from_text<Shape<1>>(text), read_from_text<Shape<0>>(text));
  }
  // The record form keeps the declared order and leaves out what is declared so.
  EXPECT_EQ(read_by_value<Shape<1>>(texts[1]),
            R"({"local_id":"b","amount":0.0,"quantity":1.0,"note":null,"main_tag":null,"delete":false,"user_id":null})");
}

// A list row and a detail row that share their head: the detail derives
// from the row, places two fields inside the row's order, leaves one out
// and ends with one of its own.
struct ReturnRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> ref;
  std::string statut;
  bool restock = true;
};
constexpr auto json_record(const ReturnRow*) { return record_of<ReturnRow>("ReturnRow"); }

struct ReturnDetail : ReturnRow {
  std::string doc;
  std::vector<ReflectedTag> lines;
  std::vector<std::string> payments;
};
constexpr auto json_record(const ReturnDetail*) {
  using R = ReturnDetail;
  return record_extending<R, ReturnRow>("ReturnDetail", after<&R::date>(member<&R::doc>()),
                                        leaving_out<&R::ref>(), member<&R::payments>().left_out_when_empty(),
                                        after<&R::statut>(member<&R::lines>()));
}

TEST(ReflectedRecord, ADerivedRowComposesItsBasesTable) {
  EXPECT_EQ(keys_of_record<ReturnDetail>(),
            (std::vector<std::string>{"local_id", "date", "doc", "statut", "lines", "restock", "payments"}));

  const ReturnDetail d{{"r1", "2026-01-02", "kept apart", "completed", true}, "DV-1", {{"x", 1}}, {}};
  EXPECT_EQ(encode_text(d),
            R"({"local_id":"r1","date":"2026-01-02","doc":"DV-1","statut":"completed",)"
            R"("lines":[{"code":"x","weight":1}],"restock":true})");
  EXPECT_EQ(read_by_value<ReturnDetail>(R"(["r1","d","DV","s",[],false,["p"]])"),
            R"({"local_id":"r1","date":"d","doc":"DV","statut":"s","lines":[],"restock":false,"payments":["p"]})");
  // The left-out key is unknown to the detail, so skipped; the base still has it.
  EXPECT_EQ(read_by_value<ReturnDetail>(R"({"local_id":"r","date":"d","ref":"x","doc":"D","statut":"s",)"
                                        R"("lines":[],"restock":true,"payments":[]})"),
            R"({"local_id":"r","date":"d","doc":"D","statut":"s","lines":[],"restock":true})");
  EXPECT_EQ(read_by_value<ReturnRow>(R"({"local_id":"r","date":"d","ref":"x","statut":"s","restock":true})"),
            R"({"local_id":"r","date":"d","ref":"x","statut":"s","restock":true})");
}


// A row read from SQL over a JSON record with rules of its own: the row takes
// the base's members as plain fields (not the base's lenient id), renames one
// in place, moves one behind its own fields, leaves one out, and places one of
// its own first.
struct BoxInfo {
  std::int64_t id = 0;
  std::string opened_at, label;
  std::optional<double> opening, counted;
};
constexpr auto json_record(const BoxInfo*) { return record_of<BoxInfo>("BoxInfo", member<&BoxInfo::id>().as_lenient()); }

struct BoxRow : BoxInfo {
  std::optional<std::int64_t> remote_id;
  std::string label_text;
  bool closed = false;
};
constexpr auto json_record(const BoxRow*) {
  using R = BoxRow;
  return record_extending_members<R, BoxInfo>(
      "BoxRow", before<&R::id>(member<&R::remote_id>()), member<&R::id>().keyed("local_id"),
      leaving_out<&R::label>(), after<&R::counted>(member<&R::label_text>().keyed("label")),
      after<&R::counted>(member<&R::opened_at>()), member<&R::closed>());
}

// The spelled-out table of the same row, and a plain record that leaves a
// member out and reads one ahead of the others.
constexpr auto spelled_box_row() {
  using R = BoxRow;
  return record_fields<R>("BoxRow", field("remote_id", &R::remote_id), field("local_id", &R::id),
                          field("opening", &R::opening), field("counted", &R::counted), field("label", &R::label_text),
                          field("opened_at", &R::opened_at), field("closed", &R::closed));
}
struct Reading {
  std::string scratch;
  double first = 0, second = 0;
  std::optional<std::string> unit;
};
constexpr auto json_record(const Reading*) {
  using R = Reading;
  return record_of<R>("Reading", leaving_out<&R::scratch>(), before<&R::first>(member<&R::unit>()));
}

TEST(ReflectedRecord, ARowOverItsBasesMembersPlacesRenamesAndLeavesOut) {
  EXPECT_EQ(keys_of_record<BoxRow>(), keys_of(spelled_box_row()));
  EXPECT_EQ(keys_of_record<Reading>(), (std::vector<std::string>{"unit", "first", "second"}));

  // Each key fills its own member, those of the base included.
  auto row = decode_text<BoxRow>(
      R"({"remote_id":9,"local_id":4,"opening":1.5,"counted":null,"label":"Caja 1","opened_at":"t0","closed":true})");
  ASSERT_TRUE(row.ok()) << row.error().message;
  EXPECT_EQ(row->remote_id, 9);
  EXPECT_EQ(row->id, 4);
  EXPECT_EQ(row->opening, 1.5);
  EXPECT_EQ(row->counted, std::nullopt);
  EXPECT_EQ(row->label_text, "Caja 1");
  EXPECT_EQ(row->label, "");
  EXPECT_EQ(row->opened_at, "t0");
  EXPECT_TRUE(row->closed);
  auto reading = decode_text<Reading>(R"(["kg",1.25,2.5])");
  ASSERT_TRUE(reading.ok()) << reading.error().message;
  EXPECT_EQ(reading->unit, "kg");
  EXPECT_EQ(reading->first, 1.25);
  EXPECT_EQ(reading->second, 2.5);
  EXPECT_EQ(reading->scratch, "");

  // The base's lenient id is not the row's: a text id is refused as the
  // spelled-out table refuses it, and both forms read alike.
  const std::string_view texts[] = {
      R"({"remote_id":null,"local_id":"4","opening":null,"counted":null,"label":"","opened_at":"","closed":false})",
      R"({"remote_id":1,"local_id":2,"opening":3,"counted":4,"label":"l","opened_at":"o","closed":false,"id":7})",
      R"([1,2,3,4,"l","o",true])",
      R"([1,2,3,4,"l"])",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    auto reflected = decode_text<BoxRow>(text);
    auto spelled = decode_record_text(text, spelled_box_row());
    ASSERT_EQ(reflected.ok(), spelled.ok());
    if (reflected.ok()) {
      std::string spelled_text;
      detail::append_record(spelled_text, *spelled, spelled_box_row());
      EXPECT_EQ(encode_text(*reflected), spelled_text);
    } else {
      EXPECT_EQ(reflected.error().message, spelled.error().message);
    }
  }
  EXPECT_EQ(read_by_value<BoxInfo>(R"({"id":"4","opened_at":"","label":"","opening":null,"counted":null})"),
            R"({"id":4,"opened_at":"","label":"","opening":null,"counted":null})");
}

}  // namespace
}  // namespace mq::json
