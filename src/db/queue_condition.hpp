// The condition of a pending invoice or credit note in the invoice queue's
// count, as far as the document's own columns tell it, without the attempt
// and stop markers kept in app_meta: 0 unsent, 1 review, 2 confirming. The
// indexes of pending documents hold this expression (indexes.sql,
// "{{queue_condition}}"), so a count that compares it reads those indexes
// alone. It reads the same columns of `sales` and `sale_returns_local`. An
// index made keeps the text it was made with: a changed expression needs
// indexes of new names.
#pragma once

#include <string_view>

namespace mq::db {

// IS, not =: a missing value must make a test false, not unknown. The TRIM
// set is every White_Space character, ASCII and wide, as the fiscal
// evidence checks trim an access key before deciding it is blank.
inline constexpr std::string_view kQueueConditionSql =
    "CASE WHEN NOT (CAST(sri_transmit_uncertain AS INTEGER) IS 1 OR sri_last_attempt_at IS NOT NULL) THEN 0 "
    "WHEN CAST(COALESCE(sri_attempts, 0) AS INTEGER) > 9 THEN 1 "
    "WHEN sri_transmit_uncertain IS NOT NULL THEN CASE WHEN CAST(sri_transmit_uncertain AS INTEGER) = 0 THEN 0 "
    "WHEN sri_secuencial IS NULL THEN 1 ELSE 2 END "
    "WHEN CAST(sri_secuencial_reserved AS INTEGER) IS 1 OR sri_secuencial IS NULL "
    "OR TRIM(COALESCE(clave_acceso, ''), char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, "
    "8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) <> '' THEN 0 "
    "ELSE 2 END";

}  // namespace mq::db
