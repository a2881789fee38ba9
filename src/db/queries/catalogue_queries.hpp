// Reads of the catalogue, the payment methods and the cloud ids of local
// rows. No row is the no-rows error (kind NotFound); counts always answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// Live products of the signed-in session's company.
Result<std::int64_t> count_session_products(Conn& c);
// Live products of the company that the cloud knows (positive ids).
Result<std::int64_t> count_synced_products(Conn& c, std::int64_t empresa_id);

struct ProductSyncState {
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> sync_status;
  std::optional<std::string> deleted_at;
};
Result<ProductSyncState> product_sync_state_by_remote(Conn& c, std::int64_t product_id);

// The method's kind ('cash', 'transfer' …), empty when unset.
Result<std::string> purchase_method_tipo_pago(Conn& c, std::int64_t method_id);
Result<std::int32_t> payment_method_is_active(Conn& c, std::int64_t method_id);
// 0 for an empty catalogue.
Result<std::int64_t> max_payment_method_id(Conn& c);

// The cloud id recorded for a locally made category, brand or additional RUC.
Result<std::int64_t> mapped_category_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id);
Result<std::int64_t> mapped_brand_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id);
Result<std::int64_t> mapped_rucadicional_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id);

// The client's own positive cloud id, else its positive mapped id; zero or
// negative ids are never answered.
Result<std::int64_t> client_remote_id(Conn& c, std::string_view local_id, std::int64_t empresa_id);

}  // namespace mq::db
