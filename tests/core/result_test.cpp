/*
 * Small helpers hand a value or an error up through TRY, and the tests check what reaches the
 * caller: a plain int, a move-only pointer, and a function with no value. The first failing step
 * ends the helper, and its message and kind arrive unaltered.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mq {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return Error{"El valor debe ser positivo.", ErrorKind::InvalidArgs};
  return v;
}

Result<int> doubled(int v) {
  int x = TRY(parse_positive(v));
  return x * 2;
}

Result<std::unique_ptr<int>> boxed(int v) {
  int x = TRY(parse_positive(v));
  return std::make_unique<int>(x);
}

Result<void> check_then_fail(int v, int* reached) {
  // As a statement, TRY drops the parsed int yet still returns early on an error, so reached stays
  // 0 for v = 0 and becomes 1 for v = 2.
  TRY(parse_positive(v));
  *reached = 1;
  return Error{"falló después"};
}

TEST(Result, TryPropagatesTheFirstErrorUnchanged) {
  EXPECT_EQ(doubled(4).value(), 8);
  auto bad = doubled(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "El valor debe ser positivo.");
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidArgs);
}

TEST(Result, MoveOnlyValuesPassThroughTry) {
  auto r = boxed(3);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*std::move(r).value(), 3);
}

TEST(Result, VoidFormStopsAtTheFailingStep) {
  int reached = 0;
  auto r = check_then_fail(0, &reached);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(check_then_fail(2, &reached).error().message, "falló después");
  EXPECT_EQ(reached, 1);
}

}  // namespace
}  // namespace mq
