// An outbox of company 1 on device "dev-here" holding dismissed sale events:
// those the recovery must put back and those it must leave as they are.
#pragma once

#include <string>

namespace mq::testing {

// Events e1 to e4 are the ones put back; e5 to e15 stay as they are.
inline std::string stranded_sales_seed() {
  // The session and the device id are replaced, not added to, so the seed also works on a database
  // that already has them. The sales are named for what sets them apart: 'synced-sale' has a
  // remote_id, 'deleted-sale' a deletion date and 'company-2-sale' another company, while
  // 'back-sale' has none of these and is the one whose events return to the queue, with those of
  // its payment and its return.
  std::string sql =
      "DELETE FROM auth_session;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', '2026-01-01T00:00:00+00:00', 'Ana', 'a@b');"
      "INSERT INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-here', 'x') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
      "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
      "updated_at, deleted_at) VALUES "
      "('back-sale', NULL, 1, 7, 1, 1, 'd', 'c', 'u', NULL),"
      "('synced-sale', 55, 1, 7, 1, 1, 'd', 'c', 'u', NULL),"
      "('deleted-sale', NULL, 1, 7, 1, 1, 'd', 'c', 'u', '2026-01-02'),"
      "('other-device-sale', NULL, 1, 7, 1, 1, 'd', 'c', 'u', NULL),"
      "('upper-case-sale', NULL, 1, 7, 1, 1, 'd', 'c', 'u', NULL),"
      "('failed-sale', NULL, 1, 7, 1, 1, 'd', 'c', 'u', NULL),"
      "('company-2-sale', NULL, 2, 7, 1, 1, 'd', 'c', 'u', NULL);"
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
      "created_at, updated_at) VALUES "
      "('back-pay', 'back-sale', 1, 'd', 1, 5, 'c', 'u'),"
      "('synced-pay', 'synced-sale', 1, 'd', 1, 5, 'c', 'u'),"
      "('other-device-pay', 'other-device-sale', 1, 'd', 1, 5, 'c', 'u');"
      "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
      "date, created_at, updated_at) VALUES ('back-return', 1, 7, 1, 'back-sale', 1, 'd', 'c', 'u');";
  // The error field holds a short code, not the text that is stored: "M" and "UPPER" are replaced
  // in the loop below, and other values become 'Timeout'.
  struct Event { const char* id; long company; const char* device; const char* entity; const char* type;
                 const char* status; const char* error; };
  // This is a complete SQL literal: the outer quotes are part of the string and the inner ones are
  // doubled, so SQLite stores 'is_default' and 'field list' with single quotes.
  const std::string marker = std::string("'") + "SQLSTATE[42S22]: Column not found: 1054 Unknown column ''is_default'' in ''field list''" + "'";
  // Apart from the cases noted in the list, e8 and e9 belong to a sale that already has its remote
  // id, e10 to a deleted sale and e11 to another device. e12 was made here, but its sale's
  // creation event was not. e13 carries the error in another letter case, e14 is failed and not
  // dismissed, and e15 belongs to a company other than the session's.
  const Event events[] = {
      {"e1", 1, "dev-here", "back-sale", "sale.created", "dismissed", "M"},
      {"e2", 1, "dev-here", "back-pay", "payment.created", "dismissed", "M"},
      {"e3", 1, "dev-here", "back-sale", "sale.sri_updated", "dismissed", "M"},
      {"e4", 1, "dev-here", "back-return", "sale_return.created", "dismissed", "M"},
      // Another failure, even for the requeued sale.
      {"e5", 1, "dev-here", "back-sale", "sale.cancelled", "dismissed", "Timeout"},
      // Another event type of the same entity.
      {"e6", 1, "dev-here", "back-sale", "client.created", "dismissed", "M"},
      // Another device's payment event of the requeued sale.
      {"e7", 1, "dev-there", "back-pay", "payment.updated", "dismissed", "M"},
      {"e8", 1, "dev-here", "synced-sale", "sale.created", "dismissed", "M"},
      {"e9", 1, "dev-here", "synced-pay", "payment.created", "dismissed", "M"},
      {"e10", 1, "dev-here", "deleted-sale", "sale.created", "dismissed", "M"},
      {"e11", 1, "dev-there", "other-device-sale", "sale.created", "dismissed", "M"},
      {"e12", 1, "dev-here", "other-device-pay", "payment.created", "dismissed", "M"},
      {"e13", 1, "dev-here", "upper-case-sale", "sale.created", "dismissed", "UPPER"},
      {"e14", 1, "dev-here", "failed-sale", "sale.created", "failed", "M"},
      {"e15", 2, "dev-here", "company-2-sale", "sale.created", "dismissed", "M"},
  };
  // Nine attempts, a retry date and the update time 'old' are set on all rows, so that both a
  // reset and an untouched row can be told from the stored values.
  sql += "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
         "payload_hash, payload_json, status, attempts, next_retry_at, error_message, created_at, updated_at) VALUES ";
  bool first = true;
  for (const auto& e : events) {
    // The codes are compared as strings; comparing the char pointers themselves would not compare
    // their text.
    const std::string error = std::string(e.error) == "M"       ? marker
                              : std::string(e.error) == "UPPER" ? "'Unknown Column ''IS_DEFAULT'''"
                                                                : "'Timeout'";
    // The error goes in without quotes because it already has its own. The other values are quoted
    // but not escaped, so an id or type added to the list must not contain a quote.
    sql += std::string(first ? "" : ",") + "('" + e.id + "', " + std::to_string(e.company) + ", '" + e.device +
           "', '" + e.entity + "', '" + e.type + "', 'o', 'h', '{}', '" + e.status + "', 9, '2026-01-05', " + error +
           ", 'c', 'old')";
    first = false;
  }
  return sql + ";";
}

// The outbox as the tests compare it.
inline constexpr const char* kOutboxRows =
    "SELECT event_id, status, attempts, next_retry_at, error_message, updated_at FROM sync_events "
    "WHERE event_id LIKE 'e%' ORDER BY rowid";

}  // namespace mq::testing
