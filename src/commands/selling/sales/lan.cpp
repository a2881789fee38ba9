// The sales steps a paired terminal runs on this desktop: the same
// operations as the page's commands, for the terminal's session user, with
// arguments read from the request and answers as JSON values.
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "datetime/company_time.hpp"

namespace mq::sales {
namespace {

// The terminals see the sales of the server's company, whoever is signed in
// on its page; 0 (no sales) without a company row. A failed read is an
// error, not an empty list.
Result<std::int64_t> lan_sales_company(db::Conn& c) {
  const auto company = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la empresa local", "SELECT remote_id FROM companies LIMIT 1"));
  return company.value_or(0);
}

}  // namespace

Result<json::Json> lan_delete_sales(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  if (!TRY(has_permission(call.ctx, g.conn(), "Sales_delete"))) return Error{"No tienes permiso para eliminar ventas."};
  const auto ids = TRY(command::lan_read_arg<std::vector<std::string>>(call, "localIds"));
  return json::Json(TRY(cancel_sale_local(call.ctx, g, ids)));
}

Result<json::Json> lan_add_sale_payment(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  auto sale = command::lan_text_arg(call, "sale_local_id");
  if (!sale) sale = command::lan_text_arg(call, "saleLocalId");
  if (!sale) return Error{"sale_local_id requerido"};
  auto method = command::lan_whole_arg(call, "payment_method_id");
  if (!method) method = command::lan_whole_arg(call, "paymentMethodId");
  if (!method) return Error{"payment_method_id requerido"};
  // The amounts as the page reads them: a value that is no amount, or none
  // at all, is refused naming its key, never taken as 0.
  const money::Money amount = TRY(command::lan_required_arg<money::Money>(call, "amount"));
  const money::Money change = TRY(command::lan_required_arg<money::Money>(call, "change"));
  const auto notes = command::lan_text_arg(call, "notes");
  const std::string payment = TRY(add_sale_payment_guarded(call.ctx, g, *sale, *method, amount, change, notes));
  json::Json answer = json::Json::object();
  answer["payment_local_id"] = payment;
  answer["success"] = true;
  return answer;
}

Result<json::Json> lan_create_sale_task(db::Database& db, const RequestCtx& ctx, const CreateSaleRequest& request) {
  auto g = db.lock();
  return json::encode(TRY(create_sale_on_conn(ctx, g, request)));
}

// The acting user and the terminal come from the server, never from the
// request: whatever the terminal sent for them, in either form of the
// request, is replaced once it is decoded.
Result<json::Json> lan_create_sale(const command::LanCall& call) {
  json::Json value = command::lan_request_value(call);
  if (value.is_null()) value = json::Json::object();
  auto decoded = json::decode<CreateSaleRequest>(value);
  if (!decoded.ok()) {
    const bool wrapped = call.args.is_object() && call.args.contains("request");
    return command::lan_refusal(call, wrapped ? "request" : "", decoded.error());
  }
  auto request = std::move(decoded).value();
  request.acting_user_id = command::lan_acting_user(call);
  request.terminal_device_id = std::string(call.terminal_device_id);
  auto* db = TRY(command::lan_database(call));
  return lan_create_sale_task(*db, call.ctx, request);
}

Result<json::Json> lan_get_sales(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto g = TRY(db->read());
  db::Conn& c = g.conn();
  TRY(datetime::refresh_timezone_cache(c));
  const std::int64_t empresa = TRY(lan_sales_company(c));
  const bool may_see_all = TRY(has_permission(call.ctx, c, "record_view"));
  // The page sizes are 32-bit: the low bits of what was sent, as the
  // terminals have always been answered.
  const auto low_bits = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
  SalesPageRequest request{low_bits(command::lan_whole_arg(call, "page").value_or(1)),
                           low_bits(command::lan_whole_arg(call, "perPage").value_or(20)),
                           command::lan_text_arg(call, "search").value_or(""),
                           command::lan_text_arg(call, "sortBy").value_or("date"),
                           command::lan_text_arg(call, "sortOrder").value_or("desc"),
                           command::lan_text_arg(call, "dateFrom"),
                           command::lan_text_arg(call, "dateTo"),
                           command::lan_text_arg(call, "paymentStatus"),
                           command::lan_text_arg(call, "receiptType"),
                           command::lan_text_arg(call, "userFilter")};
  return json::encode(TRY(query_sales_page(c, empresa, current_user_id(call.ctx, c), may_see_all, request)));
}

// The page's operation for the terminal's session: the session's company,
// and each payment's correction as the session's user may make it.
Result<json::Json> lan_get_sale_detail(const command::LanCall& call) {
  const auto local_id = command::lan_text_arg(call, "localId");
  if (!local_id) return Error{"localId requerido"};
  auto* db = TRY(command::lan_database(call));
  auto* corrections = call.shell.states.find<SalePaymentCorrections>();
  if (corrections == nullptr) return Error{"El programa no terminó de iniciar: get_sale_detail no está disponible."};
  return json::encode(TRY(get_sale_detail(call.ctx, *db, *corrections, *local_id)));
}

}  // namespace mq::sales
