// Quotations: the creation other roads run (the LAN server for a terminal)
// and the billing a sale records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::quotations {

struct CreateQuotationRequest;
struct QuotationItem;

void register_quotations(command::CommandTable& t);

// Whether the acting user may see this quotation: every command that reads,
// prints or acts on a quotation by id asks this first. Another user's is
// "Cotización no encontrada" without `record_view`, as the list leaves it
// out; an unknown id passes, for the command to answer as unknown.
Result<void> require_quotation_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

// Stores the quotation with its number, lines and "quotation.created" event,
// all or nothing, on the caller's connection (its lock held; nested in the
// caller's transaction when one is open), for the request's company and
// acting user: a terminal's session, else this desktop's sign-in; nobody's
// request is refused. Answers the header with its number. Errors: "Sin
// sesion activa", and "Error guardando next_quotation_ref en app_meta: …",
// "Error creando cotizacion: …", "Error creando detalle cotizacion: …",
// "Error creando evento sync: …" with the database's text.
Result<QuotationItem> create_quotation_core(const RequestCtx& ctx, db::Conn& c, const CreateQuotationRequest& request);

// Marks a live quotation billed by the sale (none: by no known sale), on the
// caller's connection and inside its transaction; answers whether a live
// quotation of that id was found. A quotation a live sale other than this
// one bills is refused: "Esta cotización ya está facturada en la venta {name}."
// A failure answers `error_context`, ": " and the database's text.
Result<bool> mark_quotation_billed(db::Conn& c, std::string_view quotation_local_id,
                                   std::optional<std::string_view> sale_local_id, std::string_view now,
                                   std::string_view error_context);

// A cancelled sale gives back the quotation it billed: pending again, with no
// sale. A quotation another sale bills is left as it is.
Result<void> release_quotation_of_sale(db::Conn& c, std::string_view quotation_local_id,
                                       std::string_view sale_local_id, std::string_view now);

}  // namespace mq::quotations
