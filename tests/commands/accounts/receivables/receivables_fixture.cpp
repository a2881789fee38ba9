/*
 * Puts sales and clients into the tables by plain INSERT, without running a command, so a test
 * picks its own balances, states and dates. Optional texts go through one helper that tells a
 * missing value from an empty one.
 */
#include "commands/accounts/receivables/receivables_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

namespace {

// A null pointer becomes the bare word NULL, while "" is stored as an empty text. The value is
// quoted as it stands, so it must hold no single quote.
std::string receivable_sql_text(const char* value) { return value ? fmt::format("'{}'", value) : "NULL"; }

}  // namespace

// created_at also fills updated_at; the user is kUser and the warehouse 2 for each sale.
void ReceivablesFixture::add_owing_sale(const OwingSaleRow& row) {
  exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, "
                   "grand_total, paid_amount, retention_amount, payment_statut, remote_ref, date, created_at, "
                   "updated_at) VALUES ('{}', {}, {}, 2, {}, {}, {}, {}, {}, '{}', {}, '{}', '{}', '{}')",
                   row.id, row.empresa_id, kUser, row.client_id, receivable_sql_text(row.client_local_id), row.total,
                   row.paid, row.retention, row.state, receivable_sql_text(row.remote_ref), row.date, row.created_at,
                   row.created_at));
}

// A remote_id of 0 or less is stored as NULL.
void ReceivablesFixture::add_client(const char* local_id, std::int64_t remote_id, const char* name, const char* dni,
                                    const char* phone, std::int64_t empresa_id, const char* dni_kind) {
  exec(fmt::format("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, phone, "
                   "updated_at) VALUES ('{}', {}, {}, '{}', {}, {}, {}, 'x')",
                   local_id, remote_id > 0 ? std::to_string(remote_id) : "NULL", empresa_id, name,
                   receivable_sql_text(dni), receivable_sql_text(dni_kind), receivable_sql_text(phone)));
}

std::string ReceivablesFixture::payment_dump() {
  return dump({"sales", "payment_sales", "advance_transactions_local", "sync_events"});
}

}  // namespace mq::testing
