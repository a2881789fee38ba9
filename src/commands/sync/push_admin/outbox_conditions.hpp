// The outbox conditions the sync screen's counts, list and remedies share.
// Inside the unit only.
#pragma once

#include <string_view>

namespace mq::push_admin {

// An open event the push already tried, refused or annotated.
inline constexpr std::string_view kFailedCondition =
    "status NOT IN ('applied','synced','done','dismissed','skipped') AND (status IN ('failed','failed_permanent') OR attempts > 0 OR "
    "(error_message IS NOT NULL AND TRIM(error_message) != ''))";

// An open event the push gave up on, or that has failed five times.
inline constexpr std::string_view kStuckCondition =
    "status NOT IN ('applied','synced','done','dismissed','skipped') AND (status IN ('failed', 'failed_permanent') OR attempts >= 5)";

// A payment correction the cloud refused and this desktop already undid: it
// is never queued again nor undone twice.
inline constexpr std::string_view kRevertedCorrectionCondition =
    "(type IN ('payment.updated','payment.deleted') AND status = 'failed_permanent' AND "
    "COALESCE(error_message, '') LIKE 'REVERTIDO %')";

// The sale an event of a sale or of one of its payments belongs to, joined
// as `s` to the event `e`.
inline constexpr std::string_view kEventSaleJoin =
    "JOIN sales s ON s.empresa_id=e.empresa_id AND s.local_id=CASE WHEN e.type='sale.created' THEN "
    "e.local_entity_id ELSE (SELECT p.sale_local_id FROM payment_sales p WHERE p.empresa_id=e.empresa_id AND "
    "p.local_id=e.local_entity_id) END";

}  // namespace mq::push_admin
