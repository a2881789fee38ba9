// The quotation screens: list, detail. Other units reach them through the
// commands, and the printed documents through the loader.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::transactions {

struct QuotationDetail;

void register_transactions(command::CommandTable& t);

// One live quotation with its client, creator and lines, of any company, on
// the caller's connection. Errors: "Cotización no encontrada", and "Error
// preparando detalle: …", "Error consultando detalle: …" with the database's
// text.
Result<QuotationDetail> load_quotation_with_details(db::Conn& c, std::string_view local_id);

}  // namespace mq::transactions
