// The steps a pulled sale is written with, below its header: its payments
// and its lines. Each runs on the caller's connection inside its transaction
// and undoes nothing: a failed sale is rolled back by the page. Unit-private.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::pull_sales_page {

// ---- Payments ----

// Ties each pulled payment that names its origin to the local payment that
// was pushed: the local row takes the cloud id and a mapping. An origin
// that contradicts the local outbox holds the sale back; a database failure
// fails it.
SingleSaleOutcome adopt_pulled_payment_origins(db::Conn& c, const json::Json& payments, std::string_view sale_local_id,
                                               std::int64_t empresa_id, std::string_view time_text);

// Deletes the sale's local payments the cloud can never learn of: not sent,
// no cloud id and no creation event.
Result<void> delete_orphan_local_payments(db::Conn& c, std::string_view sale_local_id);

// Whether the pulled sale may already hold a payment event of this desktop
// whose answer never came (lost, a cut connection, a kill): a payment of the
// sale without a cloud id whose "payment.created" went out and is not
// finished, while a pulled payment names no origin and no id a local row
// carries (never judged by amount); or a correction of one of the sale's
// payments that went out (tried or reserved) and is not finished; or a return
// of the sale with a refund that went out and is not finished. Taken now, the
// cloud's copy would count that payment, change or refund a second time; the
// caller holds the sale back until the push settles. So it does while a
// correction waits on one of the sale's own payments (sent inside it) that no
// pulled payment names by id. False when no local sale has the remote id.
Result<bool> may_hold_unsettled_own_payment(db::Conn& c, const json::Json& sale, std::int64_t empresa_id,
                                            std::int64_t remote_id);

// One pulled payment: matched by cloud id, else by the local id the shop
// sent, and updated; or inserted (never matched by amount).
// A payment with a local correction waiting keeps its values and takes only
// the cloud id.
Result<void> apply_pulled_payments(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id,
                                   const json::Json& payment, std::string_view time_text);

// Soft-deletes the sale's payments the cloud lists as deleted, except those
// with a local correction waiting; ids that are no positive integer are
// skipped.
Result<void> apply_cloud_payment_deletions(db::Conn& c, const json::Json& deleted_ids, std::int64_t empresa_id,
                                           std::string_view sale_local_id, std::string_view time_text);

// ---- Lines ----

// Replaces the sale's lines with the pulled ones when `details` is a list
// that is not empty, keeping each line's cost and returns through
// `previous` (the sale's lines before the replacement).
Result<void> replace_pulled_sale_lines(db::Conn& c, const json::Json& details, std::string_view sale_local_id,
                                       std::int64_t empresa_id, std::string_view time_text,
                                       std::vector<sale_line_cost::StoredLineCost>& previous);

}  // namespace mq::pull_sales_page
