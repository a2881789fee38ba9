#include "error_log/error_event.hpp"

#include <gtest/gtest.h>

#include "core/time/rfc3339.hpp"

namespace mq::error_log {
namespace {

log::Record record(log::Level level, std::string_view target, std::string_view line) {
  return log::Record{level, target, {}, line};
}

TEST(ErrorEvent, MessageIsTheTextAfterTheFirstMarkerRedactedAndCut) {
  std::string long_text;
  while (long_text.size() < 5000) long_text += "ab ";
  const std::string enies = [] {
    std::string s;
    for (int i = 0; i < 4100; ++i) s += "ñ";
    return s;
  }();
  struct Case {
    const char* label;
    log::Level level;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"formatted line", log::Level::Warn, "[2025-03-01][17:05:09][app_lib::sales][WARN] Venta 17 rechazada",
       "Venta 17 rechazada"},
      {"own marker kept after the first", log::Level::Error,
       "[2025-03-01][17:05:09][app_lib::sales][ERROR] a [app_lib::sales][ERROR] b",
       "a [app_lib::sales][ERROR] b"},
      {"no marker", log::Level::Error, "texto suelto", "texto suelto"},
      {"marker of the other level", log::Level::Error, "[app_lib::sales][WARN] x",
       "[app_lib::sales][WARN] x"},
      {"redacted", log::Level::Error, "[app_lib::sales][ERROR] Authorization: Bearer abcdefghij0123456789",
       "Authorization: ***"},
      {"4000 characters", log::Level::Error, "[app_lib::sales][ERROR] " + long_text, long_text.substr(0, 4000)},
      {"4000 characters, not bytes", log::Level::Error, "[app_lib::sales][ERROR] " + enies,
       enies.substr(0, 8000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ErrorLogEvent e = make_error_event(record(c.level, "app_lib::sales", c.line), time::now());
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(ErrorEvent, FieldsOfTheRow) {
  const auto at = *time::parse_rfc3339("2025-03-01T17:05:09.5Z");
  const std::string long_target(130, 't');
  struct Case {
    log::Level level;
    std::string target;
    const char* level_word;
    const char* source;
    std::string scope;
  };
  const Case cases[] = {
      {log::Level::Error, "app_lib::commands::sales", "error", "native", "app_lib::commands::sales"},
      {log::Level::Warn, "frontend", "warn", "frontend", "frontend"},
      {log::Level::Error, "app_lib::panic_guard", "error", "panic", "app_lib::panic_guard"},
      {log::Level::Warn, "frontend::x", "warn", "native", "frontend::x"},
      {log::Level::Error, long_target, "error", "native", long_target.substr(0, 120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const ErrorLogEvent e = make_error_event(record(c.level, c.target, "x"), at);
    EXPECT_EQ(e.level, c.level_word);
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.scope, c.scope);
    EXPECT_EQ(e.occurred_at, "2025-03-01T17:05:09.500+00:00");
    EXPECT_EQ(e.occurred_local.size(), 19u);
    EXPECT_EQ(e.context_json, std::nullopt);
    EXPECT_EQ(e.fingerprint.size(), 12u);
  }
}

TEST(ErrorEvent, NormalizedTextForTheFingerprint) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {"Venta 001-002-000123 rechazada", "venta # rechazada"},
      {"ID-5", "id-#"},
      {"12.5", "#.#"},
      {"-5 y 7-", "-# y #"},
      {"ÁRBOL Ñandú", "Árbol Ñandú"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_for_fingerprint(c.text), c.normalized);
  }
  EXPECT_EQ(normalize_for_fingerprint(std::string(500, 'x')).size(), 400u);
}

TEST(ErrorEvent, SameProblemSameFingerprint) {
  const std::string base = error_fingerprint("error", "app_lib::sales", "Venta 17 rechazada");
  EXPECT_EQ(base, error_fingerprint("error", "app_lib::sales", "Venta 18 rechazada"));
  EXPECT_EQ(error_fingerprint("error", "app_lib::sales", "Error X"),
            error_fingerprint("error", "app_lib::sales", "error x"));
  EXPECT_NE(base, error_fingerprint("error", "app_lib::cash", "Venta 17 rechazada"));
  EXPECT_NE(base, error_fingerprint("warn", "app_lib::sales", "Venta 17 rechazada"));
  // sha256sum of "error|app_lib::sales|venta # rechazada", first 12 digits.
  EXPECT_EQ(base, "8a9357694c35");
}

}  // namespace
}  // namespace mq::error_log
