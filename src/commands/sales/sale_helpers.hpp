// Small pieces other units take from the sale code: the wordings that wrap a
// lower error for the push, the answers' application and the document
// downloads; the fixed refusals of a missing value; readers of single JSON
// fields and optional texts; the fiscal columns of a sale or return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sales/sale_rows.hpp"
#include "core/db/conn.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::sales {

// Each answers its wording followed by the lower error's text.
Error fiscal_review_identity_error(const Error& cause);
Error local_ack_error(const Error& cause);
Error sync_rejection_save_error(const Error& cause);
Error payment_sale_confirm_error(const Error& cause);
Error unreadable_event_error(const Error& cause);
Error plain_error(const Error& cause);
Error event_query_error(const Error& cause);
Error http_client_build_error(const Error& cause);

// The value when present, else the fixed refusal that keeps the work pending.
Result<std::string> require_event_device_id(const std::optional<std::string>& device_id);
Result<std::string> require_cloud_session_for_download(const std::optional<std::string>& access_token);
// The RIDE download's answer for a sale it cannot read, whatever the cause.
Error sale_not_found_for_pdf();

// The member as a 64-bit integer; none when the value is not an object or the
// member is missing, not an integer or beyond the signed range.
std::optional<std::int64_t> payload_local_category_id(const json::Json& payload);
std::optional<std::int64_t> payload_local_brand_id(const json::Json& payload);

// The text trimmed at both ends; a blank text stays an empty text.
std::optional<std::string> trimmed_text_opt(const std::optional<std::string>& text);
// The reason unchanged when it holds more than white space, else none.
std::optional<std::string> annulment_reason_text(const std::optional<std::string>& reason);

// How many rows are `sale.created` events, the type compared exactly.
std::size_t count_sale_created_events(const std::vector<OutboxRow>& rows);

// The fiscal state of a sale or return as the push reads it; NULL texts are
// empty. The caller's statement selects the eight columns in this order for
// ?1 local id and ?2 company; none when no row matches.
struct FiscalSnapshot {
  std::string sri_state;
  std::string doc_name;
  std::optional<std::int64_t> sri_secuencial;
  std::string numero_autorizacion;
  std::string fecha_autorizacion;
  std::string infofactura;
  std::string clave_acceso;
  std::string receipt_type;
};
Result<std::optional<FiscalSnapshot>> read_fiscal_snapshot(db::Conn& c, std::string_view sql,
                                                           std::string_view local_id, std::int64_t empresa_id);

}  // namespace mq::sales
