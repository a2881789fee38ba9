/*
 * Adds a one-argument SQL function to a connection, which hands the text's bytes to the digest and
 * returns its hex; a failed registration becomes an error.
 */
#include "db/hash_functions.hpp"

#include <sqlite3.h>

#include <string_view>

#include "core/crypto/sha256.hpp"

namespace mq::db {

namespace {

void sha256_hex_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Must come before sqlite3_value_bytes: this call may convert the value to UTF-8 text, and the
  // length has to be that of the converted text.
  const auto* bytes = sqlite3_value_text(argv[0]);
  const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  const std::string digest = crypto::sha256_hex(text);
  // SQLITE_TRANSIENT makes SQLite copy the digits, as digest dies on return.
  sqlite3_result_text(ctx, digest.data(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
}

}  // namespace

Result<void> register_hash_functions(Conn& c) {
  const int rc = sqlite3_create_function_v2(c.raw(), "sha256_hex", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            &sha256_hex_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db_error(c, "Error registrando la función de hash");
  return success();
}

}  // namespace mq::db
