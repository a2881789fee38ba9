// Payphone charges requested from the cloud: to the customer's phone, as a
// payment link, and the state of one. The amount goes as the cents it was
// read as (a floating number: 10 is written 10.0), never split.
#include "cloud/url.hpp"
#include "commands/selling/payphone/operations.hpp"

namespace mq::payphone {
namespace {

json::Json text_or_null(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json();
}

}  // namespace

Result<json::Json> payphone_create_sale_charge(const RequestCtx&, db::Database& db, money::Money amount,
                                               std::string phone_number, std::optional<std::string> reference,
                                               std::optional<std::string> client_transaction_id) {
  const PayphoneCloud cloud = TRY(payphone_cloud_for(db));
  json::Json body = json::Json::object();
  body["amount"] = amount.amount();
  body["clientTransactionId"] = text_or_null(client_transaction_id);
  // The number goes as typed; the country apart.
  body["countryCode"] = "593";
  body["phoneNumber"] = std::move(phone_number);
  // Only an absent reference takes the default: an empty one is sent empty.
  body["reference"] = reference ? std::move(*reference) : std::string("Cobro NUBO Desktop");
  return payphone_cloud_post(cloud, "/payphone/charge/sale", body);
}

Result<json::Json> payphone_create_link_charge(const RequestCtx&, db::Database& db, money::Money amount,
                                               std::optional<std::string> reference,
                                               std::optional<std::string> client_transaction_id,
                                               std::optional<std::string> notes) {
  const PayphoneCloud cloud = TRY(payphone_cloud_for(db));
  json::Json body = json::Json::object();
  body["amount"] = amount.amount();
  body["clientTransactionId"] = text_or_null(client_transaction_id);
  body["expireIn"] = 1;
  body["notes"] = text_or_null(notes);
  body["reference"] = reference ? std::move(*reference) : std::string("Cobro NUBO Desktop Link");
  return payphone_cloud_post(cloud, "/payphone/charge/link", body);
}

Result<json::Json> payphone_get_charge_status(const RequestCtx&, db::Database& db,
                                              std::string client_transaction_id) {
  // An empty id would ask for the status list's own path.
  if (client_transaction_id.empty()) return Error{"Falta el identificador de la transacción de Payphone."};
  const PayphoneCloud cloud = TRY(payphone_cloud_for(db));
  // One path segment whatever the page passed: "../config" stays under
  // the status path, with the token.
  return payphone_cloud_get(cloud, "/payphone/charge/status/" + cloud::percent_encode(client_transaction_id));
}

}  // namespace mq::payphone
