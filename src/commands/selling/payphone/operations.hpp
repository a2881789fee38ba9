// The Payphone commands, for the unit's binding table, and the two requests
// every cloud command sends through. The cloud commands hold the database
// lock only while they read the address and the token; the LAN server
// offers none of these commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/selling/payphone/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}  // namespace mq::db

namespace mq::payphone {

// Where a Payphone request goes and with what token.
struct PayphoneCloud {
  std::string base_url;  // as stored; trailing "/" removed when the URL is built
  std::string token;     // exactly as stored
};

// The steps before every Payphone request: give the cloud its chance to
// issue a token, then read the address and the token on a read connection.
// Error: "No se encontró sesión activa con la nube." when no token is kept.
Result<PayphoneCloud> payphone_cloud_for(db::Database& db);

// The cloud's JSON value of any kind, or the Spanish sentence of what went
// wrong: no answer, a status outside 2xx, a 2xx answer that is not JSON. One
// attempt; a refused token is not renewed.
Result<json::Json> payphone_cloud_get(const PayphoneCloud& cloud, std::string_view path);
Result<json::Json> payphone_cloud_post(const PayphoneCloud& cloud, std::string_view path, const json::Json& body);

// Configuration and onboarding.
Result<json::Json> payphone_get_config(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_get_catalogs(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_get_onboarding(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_check_company(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_verify_activation(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_disable(const RequestCtx& ctx, db::Database& db);
Result<json::Json> payphone_preregister(const RequestCtx& ctx, db::Database& db, json::Json payload);

// Charges. Nothing is kept locally; recording the payment is the page's.
Result<json::Json> payphone_create_sale_charge(const RequestCtx& ctx, db::Database& db, money::Money amount,
                                               std::string phone_number, std::optional<std::string> reference,
                                               std::optional<std::string> client_transaction_id);
Result<json::Json> payphone_create_link_charge(const RequestCtx& ctx, db::Database& db, money::Money amount,
                                               std::optional<std::string> reference,
                                               std::optional<std::string> client_transaction_id,
                                               std::optional<std::string> notes);
Result<json::Json> payphone_get_charge_status(const RequestCtx& ctx, db::Database& db,
                                              std::string client_transaction_id);

// The local payment method and gateway bank row, switched with the
// company's Payphone account.
Result<PayphoneArtifactsResult> payphone_sync_local_artifacts(const RequestCtx& ctx, db::Database& db,
                                                              bool is_active);

}  // namespace mq::payphone
