// The quotation and return screens: lists, details. Other units reach them
// through the commands, and the printed documents through the loaders.
#pragma once

#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::command { class CommandTable; }

namespace mq::quotation_return_screens {

struct QuotationDetail;
struct SaleReturnDetail;

void register_quotation_return_screens(command::CommandTable& t);

// The quotation's A4 document, read under the lock it takes; the loader's
// errors are answered unchanged.
Result<std::string> build_quotation_a4_html(const RequestCtx& ctx, db::Database& db, std::string local_id);

// One live quotation with its client, creator and lines, of any company, on
// the caller's connection. Errors: "Cotización no encontrada", and "Error
// preparando detalle: …", "Error consultando detalle: …" with the database's
// text.
Result<QuotationDetail> load_quotation_with_details(db::Conn& c, std::string_view local_id);

// One return of the request's company with its client, creator, refund
// method, lines and refund payments (none when they cannot be read), whoever
// made it. Errors: "Devolución no encontrada", and "Error preparando detalle:
// …", "Error consultando detalle: …" with the database's text.
Result<SaleReturnDetail> load_sale_return_with_details(const RequestCtx& ctx, db::Conn& c,
                                                       std::string_view local_id);

}  // namespace mq::quotation_return_screens
