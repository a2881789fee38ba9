/*
 * Reads the settings behind the sequence commands and writes their counters to app_meta. The
 * switch goes through the same read as the other settings, so an absent value means off.
 */
#include "commands/fiscal/fe_sequences/sequence_settings.hpp"

#include "core/db/query.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq::fe_sequences::detail {

Result<bool> fe_enabled(db::Conn& c) {
  const auto value = TRY(sequence_setting(c, "fe_enabled"));
  return value && (*value == "true" || *value == "1");
}

Result<std::optional<std::string>> sequence_setting(db::Conn& c, std::string_view key) {
  return db::read_meta_text(c, "Error leyendo configuración de secuenciales", key);
}

Result<void> write_counter(db::Conn& c, std::string_view key, std::int64_t next, std::string_view now) {
  // The cast matters because the setting read yields nothing for a value that is not text. Nothing
  // here compares with the old value, so a counter can also be lowered.
  TRY(db::execute(c, "Error guardando secuencial",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, CAST(?2 AS TEXT), ?3)", key,
                  next, now));
  return success();
}

}  // namespace mq::fe_sequences::detail
