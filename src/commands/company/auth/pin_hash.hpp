// The two stored forms of a desktop user's PIN: a bcrypt hash to verify it
// and a SHA-256 lookup key to keep PINs unique among active users. Both are
// taken of the PIN with its surrounding white space trimmed.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq {

// bcrypt "$2b$" at cost 12 with a fresh random salt.
Result<std::string> hash_pin(std::string_view pin);

// Test hook: new hashes at `cost` (4 to 12), for tests that write PINs many
// times over; 0 restores cost 12.
void for_test_set_pin_hash_cost(unsigned long cost);

// True when the PIN matches the stored hash. A stored value that is not a
// bcrypt hash never matches (crypt would otherwise fall back to other
// schemes, DES among them), nor one whose cost is above 12, the program's
// own, which is refused unchecked.
bool verify_pin(std::string_view pin, std::string_view stored_hash);

// Lower-case hexadecimal SHA-256 of the trimmed PIN.
std::string pin_lookup(std::string_view pin);

}  // namespace mq
