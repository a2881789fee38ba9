// SHA-256 as an SQL function, for the data repairs that keep only the digest
// of a stored secret: sha256_hex(x) is the 64 lower-case hexadecimal digits
// of the digest of x's text (crypto/sha256.hpp), NULL for NULL.
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

Result<void> register_hash_functions(Conn& c);

}  // namespace mq::db
