// The cloud's accounting answer on a pushed sale through both decoding roads,
// with one expectation each: its diagnostics kept whatever their shape.
#include <gtest/gtest.h>

#include "support/record_roads.hpp"
#include "sync_outbox/records.hpp"

namespace mq::testing {
namespace {

// A row holds a label, the decoders, the input text and the expected text. When the record
// decodes, the expectation is the whole record written back or only its closing part, so unchanged
// members need not be repeated. The object case also fixes member order: "b" stays before "a".
TEST(PushAnswerRecords, AccountingAnswerOnBothRoads) {
  const auto accounting = roads_of<sync_outbox::AccountingSyncResponse>();
  // Members left out of the input come back as null, except status, whose absence is an error. In
  // the array form members are taken by position: status, error_id, message, diagnostics.
  const RecordRoadCase cases[] = {
      {"accounting status only", accounting, R"({"status":"ok"})",
       R"({"status":"ok","error_id":null,"message":null,"diagnostics":null})"},
      {"accounting object diagnostics", accounting, R"({"status":"error","diagnostics":{"b":[1,"x"],"a":null}})",
       R"("diagnostics":{"b":[1,"x"],"a":null}})"},
      {"accounting number diagnostics", accounting, R"({"status":"error","error_id":5,"diagnostics":2.5})",
       R"("error_id":5,"message":null,"diagnostics":2.5})"},
      {"accounting array diagnostics", accounting, R"({"status":"error","diagnostics":[1,"x",null]})",
       R"("diagnostics":[1,"x",null]})"},
      {"accounting text diagnostics", accounting, R"({"status":"error","diagnostics":"x"})",
       R"("diagnostics":"x"})"},
      {"accounting null diagnostics", accounting, R"({"status":"ok","diagnostics":null})",
       R"("diagnostics":null})"},
      {"accounting as an array", accounting, R"(["ok",null,null,{"a":1}])",
       R"({"status":"ok","error_id":null,"message":null,"diagnostics":{"a":1}})"},
      {"accounting status as a number", accounting, R"({"status":1})",
       "error: invalid type: integer `1`, expected a string"},
      {"accounting without status", accounting, R"({"diagnostics":"x"})", "error: missing field `status`"},
  };
  // Both roads share one expectation per row, so a road that differed from the other would fail
  // here.
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
