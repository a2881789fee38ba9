// The return steps a paired terminal runs on this desktop: the return and
// its later refunds, by the same operations as the page's commands, for the
// terminal's session user.
#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/return_payments.hpp"
#include "core/command/lan_args.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::returns {

Result<json::Json> lan_create_sale_return(const command::LanCall& call) {
  const auto request = TRY(command::lan_read_arg<CreateSaleReturnRequest>(call, "request"));
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  return json::encode(TRY(create_sale_return_core(call.ctx, g, request, command::lan_acting_user(call))));
}

Result<json::Json> lan_add_sale_return_payment(const command::LanCall& call) {
  const auto request = TRY(command::lan_read_arg<AddSaleReturnPaymentRequest>(call, "request"));
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  return json::encode(TRY(record_sale_return_payment(call.ctx, g, request, command::lan_acting_user(call))));
}

Result<json::Json> lan_delete_sale_return_payment(const command::LanCall& call) {
  const std::string payment = command::lan_text_arg(call, "paymentLocalId").value_or("");
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  TRY(remove_sale_return_payment(call.ctx, g, payment));
  json::Json answer = json::Json::object();
  answer["success"] = true;
  return answer;
}

}  // namespace mq::returns
