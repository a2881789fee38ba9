// The catalogue evidence record: its stored form and its strict reader.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/json/decode.hpp"
#include "sync_run/evidence.hpp"

namespace mq::sync_run {
namespace {

// Pins the exact stored text, including member order and null for an absent time, because records
// already on disk must stay readable. The same text is then read back.
TEST(CatalogEvidence, StoredFormAndStrictReading) {
  Evidence e{3, "ctx", "dev", "g1", "a", 42, true, std::nullopt, "2026-05-01T10:00:00+00:00"};
  const std::string text = evidence_text(e);
  EXPECT_EQ(text,
            R"({"version":3,"context":"ctx","device":"dev","generation":"g1","anchor":"a","after_id":42,)"
            R"("baseline_done":true,"caught_up_at":null,"reconciled_at":"2026-05-01T10:00:00+00:00"})");
  auto back = read_evidence_text(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->after_id, 42);
  EXPECT_EQ(back->reconciled_at, e.reconciled_at);

  // The two times may be left out and read as nullopt, whereas null is what the writer puts for
  // them. Version 0 is accepted too.
  auto without_times = read_evidence_text(
      R"({"version":0,"context":"c","device":"d","generation":"g","anchor":"a","after_id":1,"baseline_done":false})");
  ASSERT_TRUE(without_times.ok()) << without_times.error().message;
  EXPECT_EQ(without_times->caught_up_at, std::nullopt);

  // One fault per text: an unknown member, a version of 256, which is one more than an unsigned
  // byte holds, a missing context, and after_id given as text instead of a number.
  const char* unreadable[] = {
      R"({"version":0,"context":"c","device":"d","generation":"g","anchor":"a","after_id":1,"baseline_done":false,"extra":1})",
      R"({"version":256,"context":"c","device":"d","generation":"g","anchor":"a","after_id":1,"baseline_done":false})",
      R"({"version":1,"device":"d","generation":"g","anchor":"a","after_id":1,"baseline_done":false})",
      R"({"version":1,"context":"c","device":"d","generation":"g","anchor":"a","after_id":"1","baseline_done":false})",
  };
  for (const char* t : unreadable) {
    EXPECT_FALSE(read_evidence_text(t).ok()) << t;
    // The same from a parsed value.
    EXPECT_FALSE(json::decode<Evidence>(json::Json::parse(t)).ok()) << t;
  }
}

// The warning is remembered between calls, so the capture has to start before the first one.
TEST(CatalogEvidence, InvalidEvidenceIsToldOnce) {
  ::testing::internal::CaptureStderr();
  warn_invalid_catalog_evidence_once();
  warn_invalid_catalog_evidence_once();
  warn_invalid_catalog_evidence_once();
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "[sync-readiness] Evidencia local inválida conservada; no acredita v2, continúa sincronización legada.\n";
  // Comparing the whole output, not searching in it, is what proves that three calls print exactly
  // one line.
  EXPECT_EQ(told, line);
}

}  // namespace
}  // namespace mq::sync_run
