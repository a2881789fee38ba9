// The two small window questions the product window pull asks: whether two
// bounds differ, and the cursor a saved checkpoint resumes from.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/sync/pull_sync/operations.hpp"
#include "core/json/encode.hpp"

namespace mq::pull_sync {
namespace {

// Checks two helpers with plain values and no database: one compares two optional window bounds as
// instants, the other turns a saved checkpoint back into a cursor if context and company still
// match.
TEST(WindowBounds, BoundsDifferUnlessBothAreAbsentOrTheSameInstant) {
  const std::optional<std::string> none;
  // 10:00 at -05:00 is 15:00 UTC, so the first pair of dates does not differ. Text that cannot be
  // read as an instant differs even from itself, as "ayer" does, and so does a bare date.
  const struct {
    std::optional<std::string> a;
    std::optional<std::string> b;
    bool differ;
  } cases[] = {
      {none, none, false},
      {"2026-01-05T10:00:00-05:00", "2026-01-05T15:00:00Z", false},
      {"2026-01-05T15:00:00.000+00:00", "2026-01-05T15:00:00Z", false},
      {"2026-01-05T15:00:00Z", "2026-01-05T15:00:01Z", true},
      {"2026-01-05T15:00:00Z", none, true},
      {none, "2026-01-05T15:00:00Z", true},
      {"ayer", "ayer", true},
      {"2026-01-05T15:00:00Z", "2026-01-05", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_bounds_differ(c.a, c.b), c.differ) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
  }
}

TEST(WindowBounds, ACheckpointResumesOnlyInItsOwnContext) {
  const std::string context(64, 'c');
  // The cursor carries context and company 7 itself, apart from the context held beside it in
  // Pending.
  const std::string cursor = json::encode_text(
      Cursor{2, "product-delta", 7, context, std::nullopt, "2026-01-05T15:00:00+00:00", 120});
  const auto resumed = resume_pending_cursor(context, 7, Pending{context, cursor});
  ASSERT_TRUE(resumed.ok()) << resumed.error().message;
  EXPECT_EQ(resumed->after_id, 120);
  EXPECT_EQ(resume_pending_cursor(std::string(64, 'C'), 7, Pending{context, cursor}).error().message,
            "Cambió el contexto de continuación.")
      << "the context is compared byte for byte";
  // The context matches here, so it is the company inside the cursor, 7 against 8, that refuses
  // it.
  const auto other_company = resume_pending_cursor(context, 8, Pending{context, cursor});
  EXPECT_EQ(other_company.error().message, "Cursor de productos incompatible o de otra empresa.");
}

}  // namespace
}  // namespace mq::pull_sync
