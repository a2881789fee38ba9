// A step a test may put in place of the real one. The call names the real
// function, so a reader follows the program's road; the test's replacement
// runs instead only when a test has set it.
#pragma once

#include <functional>
#include <utility>

namespace mq::test_door {

template <class Sig, class Real>
std::function<Sig> or_real(const std::function<Sig>& replacement, Real&& real) {
  if (replacement) return replacement;
  return std::function<Sig>(std::forward<Real>(real));
}

}  // namespace mq::test_door
