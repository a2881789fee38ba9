// The pending-account commands, for the unit's binding table, and the
// rules its files share. Each command locks the database for its whole run;
// the LAN server does not offer them.
//
// A receivable's client is found by its local id, dni or name (deleted ones
// too), else created; the paid part is clamped to the debt. One debt is one
// transaction and an imported list one savepoint per row, so a failing debt
// leaves no new client or supplier behind. Nothing else is written: no payment
// rows, stock, box or outbox event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/accounts/pending_accounts/records.hpp"
#include "commands/catalog/imports/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::pending_accounts {

// What every row of one command is written with: one time for all of them.
struct PendingTarget {
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  std::string now;
};

// The signed-in user of the session row, stored on the account; 0 without
// one. A failed read is an error.
Result<std::int64_t> manual_account_user_id(db::Conn& c);
// The given kind when not blank (trimmed), else by the dni's byte length:
// 0 "07", 10 "05", 13 "04", any other "06".
std::string default_dni_kind(std::size_t dni_length, const std::optional<std::string>& dni_kind);

// The sale (and its client when none is found) or the purchase (and its
// supplier); answers the new local_id. The caller holds the lock and the
// savepoint that makes the row and its new client or supplier one write.
Result<std::string> insert_pending_receivable(db::Conn& c, const PendingTarget& t, const ManualReceivableRequest& r);
Result<std::string> insert_pending_payable(db::Conn& c, const PendingTarget& t, const ManualPayableRequest& r);

Result<std::string> create_manual_receivable(const RequestCtx& ctx, db::Database& db, ManualReceivableRequest request);
Result<imports::BulkImportResult> bulk_import_receivables(const RequestCtx& ctx, db::Database& db,
                                                          std::vector<ManualReceivableRequest> items);
Result<std::string> create_manual_payable(const RequestCtx& ctx, db::Database& db, ManualPayableRequest request);
Result<imports::BulkImportResult> bulk_import_payables(const RequestCtx& ctx, db::Database& db,
                                                       std::vector<ManualPayableRequest> items);

}  // namespace mq::pending_accounts
