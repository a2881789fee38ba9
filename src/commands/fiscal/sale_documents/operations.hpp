// The sale-document unit's operations, for the unit alone: the commands and
// the steps they share.
//
// An invoice is annulled at the SRI directly only up to the 7th of the month
// after its emission (days at UTC-5, whatever the company's zone) and never
// when its buyer is the final consumer; otherwise the page is told to issue a
// credit note. The portal password travels only in the annulment's body, never
// into a log line or an error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/sale_documents/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::a4 {
class A4Engine;
}
namespace mq::command {
struct LanCall;
}
namespace mq::cloud {
struct HttpResponse;
}
namespace mq::platform {
class PrinterPort;
}

namespace mq::sale_documents {

// The base64 of a stored RIDE: the text after its first comma (a data URL's
// payload), else the whole text; trimmed.
std::string ride_base64_payload(std::string_view stored);

// A downloaded SRI document's body as UTF-8 text, from the character set
// its content type declares (UTF-8 when it declares none); refused, with a
// sentence starting "Error leyendo el XML", when it is not in it.
Result<std::string> sri_document_text(const cloud::HttpResponse& answer);

// ---- the A4 document ----

Result<std::string> build_sale_a4_html(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);
// The A4 document rendered into a new file of the private temporary folder;
// the sale is read on a read connection, let go before the PDF renders.
Result<std::filesystem::path> render_sale_a4_pdf_file(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                      std::string_view sale_local_id);
// An authorised invoice answers its RIDE (the weight format's fresh one,
// the stored one, one made and stored now); anything else the A4 document.
// The lock is held only to read; never while the PDF renders.
Result<SaleA4Pdf> render_sale_a4_pdf(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                     std::string sale_local_id);
// The page's form: the PDF's base64 alone.
Result<std::string> render_sale_a4_pdf_base64(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                              std::string sale_local_id);
Result<std::string> save_and_open_sale_a4(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                          std::string sale_local_id);

// The rendered file's bytes, the file removed; a failed read answers the
// prefix and the system's reason.
Result<std::string> take_pdf_file(const std::filesystem::path& path, std::string_view failure_prefix);

// The quotation's A4 document as a PDF opened in the viewer.
Result<std::string> save_and_open_quotation_a4(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                               std::string local_id);

// ---- the annulment ----

// Whether the sale's invoice may still be annulled at the SRI rather than
// by a credit note: the first rule that refuses answers its sentence. Reads
// only; the caller holds the lock.
Result<void> check_annul_allowed(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);
Result<void> check_can_annul(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);

// The cloud's verdict on a 2xx answer: the confirmation text, or why not.
Result<std::string> parse_annul_response(const json::Json& answer);
// The sale "ANULADA" and its SRI revisions still waiting in the outbox
// skipped, both or neither.
Result<void> mark_sale_annulled(db::Guard& guard, std::string_view sale_local_id, std::int64_t empresa_id,
                                std::string_view now);
Result<AnnulSaleInvoiceResult> annul_sale_invoice(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                  std::optional<std::string> email);

// ---- sending ----

Result<std::string> send_sale_email(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                    std::vector<std::string> emails);

Result<std::string> send_sale_whatsapp(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string sale_local_id, std::string number,
                                       std::optional<std::string> message);

// The quotation with its A4 document rendered on the spot.
Result<std::string> send_quotation_whatsapp(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                            std::string local_id, std::string number,
                                            std::optional<std::string> message);

// ---- the authorised XML and the RIDE ----

Result<std::string> download_sale_sri(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                      std::string sale_local_id, std::string kind);
Result<SaleXmlDocument> get_sale_xml_sri(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);
Result<SaleRidePdf> download_sale_pdf_sri_base64(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                 std::string sale_local_id);

// The sale's ticket on the "ticket" role's printer, one copy, the drawer
// pulse first when the drawer is enabled; the printer is sent to after the
// lock is released. The sale's loader may store the sale's reference.
Result<void> print_sale_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                               const std::string& sale_local_id);
Result<std::string> build_sale_ticket_html(const RequestCtx& ctx, db::Database& db, const std::string& sale_local_id);
// The sale ticket for a paired terminal's own printer, laid out for this
// desktop's printer settings: {"bytes_base64"}. Nothing is printed here.
Result<json::Json> lan_render_sale_ticket_escpos(const command::LanCall& call);

}  // namespace mq::sale_documents
