// The promotion unit's operations. Every command reads the company from the
// signed-in session row itself (not the LAN session), holds the connection
// for its whole run and checks no permission: the page offers the screen by
// permission instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/promotions/promotions.hpp"
#include "commands/catalog/promotions/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq {
namespace db {
class Database;
}

namespace promotions {

// empresa_id of session row 1; "Sin sesion activa" without a row or when the
// value is not an integer.
Result<std::int64_t> promotion_company_id(db::Conn& c);

// Nothing, or the sentence of the first failed rule.
Result<void> validate_promotion_input(const PromotionInput& input);

// Each writes the promotion and its targets all or nothing.
Result<std::string> create_promotion(const RequestCtx& ctx, db::Database& db, PromotionInput input);
Result<void> update_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id, PromotionInput input);
Result<void> toggle_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id, bool is_active);
Result<void> delete_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id);

Result<PromotionDetail> get_promotion(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<PromotionPage> list_promotions(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                      std::optional<bool> only_active, std::optional<std::int64_t> page,
                                      std::optional<std::int64_t> per_page);

// Active, not deleted and valid on the company's today; priority first, then
// name in byte order.
Result<std::vector<ActivePromotion>> list_active_promotions(const RequestCtx& ctx, db::Database& db);
// The category of each listed product that has one; an empty list reads
// nothing, not even the session.
Result<std::vector<ProductCategory>> fetch_product_categories(const RequestCtx& ctx, db::Database& db,
                                                              std::vector<std::int64_t> product_ids);

}  // namespace promotions
}  // namespace mq
