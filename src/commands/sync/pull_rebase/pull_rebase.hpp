// The one owner of the pull's rebase: after a pull writes the cloud's record,
// what the shop did that the cloud has not acknowledged goes back over it.
// Figures come back as the cloud's figure with the unacknowledged local
// deltas, matched by the ids this desktop sent; edits and deletions made here
// stand while the cloud's record is the version they were made over, and a
// record the cloud changed since wins whole, logged. Every pull section asks
// here rather than keeping its own rule. Each function runs on the caller's
// connection inside its transaction and only reads unless it says so.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_rebase {

// Local changes of one figure the cloud's copy cannot hold yet: how many,
// and what they move the figure by (cents or quantity units).
struct FigureDelta {
  std::int64_t count = 0;
  std::int64_t cents = 0;
};

// What the refunds of the sale's returns took off its paid amount that the
// cloud has not acknowledged: a refund of a return whose creation waits or
// was never written, and a refund added (taken off) or removed (given back)
// after it, whose revision of the return waits.
Result<FigureDelta> unacknowledged_refunds(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id);

// The paid amount a pulled sale is stored with. While nothing of the sale
// waits for the cloud, the cloud's figure (limited to the total) and its
// state; else the cloud's figure with the local deltas laid over it: payments
// made here whose creation waits, corrections and deletions on their way (by
// the change each makes), less refunds not acknowledged. No state then: the
// sales unit's rule sets it. A figure over the total is logged and limited.
struct CloudPaid {
  std::int64_t paid_cents = 0;
  std::int64_t total_cents = 0;
  std::string state;
  // The cloud's copies of the sale's payments in this pull, as a JSON
  // object of cents by cloud id (0 for one it deleted): a correction waiting
  // here moves the cloud's figure from its copy, not from what it was made over.
  std::string payment_cents = "{}";
};
struct RebasedPaid {
  std::int64_t paid_cents = 0;
  std::optional<std::string> cloud_state;
};
Result<RebasedPaid> rebased_paid(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id,
                                 std::int64_t remote_id, const CloudPaid& cloud);

// Whether a correction or deletion of the payment waits for the cloud: the
// change made here stands over the cloud's copy.
Result<bool> payment_correction_waits(db::Conn& c, std::int64_t empresa_id, std::string_view payment_local_id);

// Whether a correction of one of the sale's payments went out and is not
// settled: the cloud's copy may hold it already, and the sale waits.
Result<bool> payment_correction_unsettled(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                          std::string_view fallback_local_id);

// Whether one of the sale's own payments, sent inside it (no event of its
// own) and named by none of the local ids the pulled payments carry
// (`named_ids`), has a correction waiting: the cloud holds it under an id
// this desktop cannot tell, so the sale waits for the correction's answer
// rather than guess which of the cloud's it is by amount.
Result<bool> untied_correction_waits(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                     std::string_view fallback_local_id, const std::vector<std::string>& named_ids);

// Writes: once the cloud's list of a sale's payments is written, deletes the
// sale's own payments that travelled inside it (sent with the sale, no event
// of their own) which no pulled payment named by id: the cloud's list holds
// them under ids this desktop cannot tell. One with a correction waiting
// stays, as above.
Result<void> drop_untied_own_payments(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id);

// Whether an edit of the client (a `client.updated` other than
// `except_event_id`) still waits for the cloud: the local version stands
// over the cloud's copy, and an acknowledgement leaves the client pending.
// "No se pudo verificar la revisión pendiente del cliente: " + the engine's text.
Result<bool> client_edit_waits(db::Conn& c, std::int64_t empresa_id, std::string_view local_id,
                               std::string_view except_event_id = {});

// Whether a revision of one of the sale's returns naming a refund went out
// and is not settled: the cloud's paid amount may hold it already, and the
// sale waits for the answer.
Result<bool> refund_revision_unsettled(db::Conn& c, std::int64_t empresa_id, std::int64_t sale_remote_id,
                                       std::string_view fallback_local_id);

// What the shop's changes of each product's stock in each warehouse moved
// while the cloud has not acknowledged the events that carry them (open, or
// refused and kept for review), from the stock's ledger, by product and
// warehouse. A pull reads it once and lays it over every figure it writes:
// the quantity the shop holds is the cloud's with these still moved. A
// place one of whose events went out and is still open is unsettled: the
// cloud may hold that change already, and the re-send under the same id
// (the push's) tells.
struct StockDelta {
  double moved = 0;
  bool unsettled = false;
};
using StockDeltas = std::map<std::pair<std::int64_t, std::int64_t>, StockDelta>;
Result<StockDeltas> unacknowledged_stock(db::Conn& c, std::int64_t empresa_id);
// The figure to lay; none for an unsettled place, whose local figure is
// kept (with a log line) rather than one made up from a change the cloud may
// have counted.
std::optional<double> rebased_stock(const StockDeltas& deltas, std::int64_t product_id, std::int64_t warehouse_id,
                                    double cloud_quantity);

// A change made here to a pulled record that the cloud keeps no book of
// (a product's taxes set in bulk, a deletion), held by the version mark of
// the record it was made over. Stands: the cloud's record is still that
// version, and the local row is kept. Replaced: the cloud changed it since;
// the caller writes the cloud's record, and the log line names what it
// replaced (`replaced`, the local values) and with what (`by`).
enum class HeldChange { None, Stands, Replaced };
HeldChange held_change(const std::optional<std::string>& made_over, std::string_view cloud_version,
                       std::string_view what, std::int64_t remote_id, std::string_view replaced,
                       std::string_view by);

}  // namespace mq::pull_rebase
