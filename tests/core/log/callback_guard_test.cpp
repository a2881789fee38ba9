// Exceptions stop at the C boundary: the callback answers its fallback and
// one ERROR line says where and what.
#include "core/log/callback_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mq::log {
namespace {

TEST(CallbackGuard, TurnsAnEscapingExceptionIntoALogLineAndTheFallback) {
  struct Case {
    const char* label;
    void (*body)();
    const char* line;
  };
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("sin memoria"); },
       "[gtk][ERROR] [ventana] prueba: excepción inesperada: sin memoria\n"},
      {"anything else", [] { throw 7; }, "[gtk][ERROR] [ventana] prueba: excepción inesperada\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStdout();
    const int answer = guard_callback("gtk", "[ventana] prueba", -1, [&] {
      c.body();
      return 1;
    });
    bool ran = false;
    guard_callback("gtk", "[ventana] prueba", [&] {
      ran = true;
      c.body();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(ran);
    // One line per guarded call, each ending as expected.
    const std::string line = c.line;
    const auto first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + line.size()), std::string::npos) << out;
  }
  EXPECT_EQ(guard_callback("gtk", "[ventana] prueba", -1, [] { return 5; }), 5);
}

}  // namespace
}  // namespace mq::log
