/*
 * Fills the command table with the sale-document handlers, in two sets. Rows made with add give a
 * name, a kind, the handler and its argument names, listed in the order of the handler's own
 * trailing parameters. Entries made with add_lan answer a terminal and, except for one, wrap
 * handlers from the first set in lan_record_step, so a change to such a handler can reach both
 * sides. Three rows put a company check in front through first; the LAN entries carry no such
 * step.
 */
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/fiscal/sale_documents/sale_documents.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "platform/printers.hpp"

namespace mq::sale_documents {
namespace {

// An annulment's company before the sale is looked at.
Result<void> annul_company_first(const RequestCtx& ctx, db::Conn& c) {
  // An id of 0 or below counts as no active company, while a failed read leaves through TRY with
  // its own error. check_annul_allowed makes the same test with the same sentence, so a handler
  // reached without this step still refuses.
  if (TRY(read_current_empresa_id(ctx, c)) < 1) return Error{"No hay una empresa activa para procesar la anulación."};
  return success();
}

}  // namespace

void register_sale_documents(command::CommandTable& t) {
  t.add(CMD("build_sale_a4_html",           Read,  build_sale_a4_html,           "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("render_sale_a4_pdf_base64",    Async, render_sale_a4_pdf_base64,    "saleLocalId").names("saleLocalId", "sale").writing_nothing());
  t.add(CMD("save_and_open_sale_a4",        Async, save_and_open_sale_a4,        "saleLocalId").names("saleLocalId", "sale").writing_nothing());
  t.add(CMD("print_sale_ticket",            Sync,  print_sale_ticket,            "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("build_sale_ticket_html",       Sync,  build_sale_ticket_html,       "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("check_can_annul",              Read,  check_can_annul,              "saleLocalId").names("saleLocalId", "sale")
                                                .first(annul_company_first));
  t.add(CMD("annul_sale_invoice",           Async, annul_sale_invoice,           "saleLocalId", "email").names("saleLocalId", "sale")
                                                .first(annul_company_first));
  t.add(CMD("send_sale_email",              Async, send_sale_email,              "saleLocalId", "emails").writing_nothing().names("saleLocalId", "sale")
                                                .first(annul_company_first));
  t.add(CMD("send_sale_whatsapp",           Async, send_sale_whatsapp,           "saleLocalId", "number",
            "message").writing_nothing().names("saleLocalId", "sale"));
  t.add(CMD("save_and_open_quotation_a4",    Async, save_and_open_quotation_a4,    "localId").names("localId", "quotation").writing_nothing());
  t.add(CMD("send_quotation_whatsapp",      Async, send_quotation_whatsapp,      "localId", "number", "message").writing_nothing().names("localId", "quotation"));
  t.add(CMD("download_sale_sri",            Async, download_sale_sri,            "saleLocalId", "kind").names("saleLocalId", "sale").writing_nothing());
  t.add(CMD("get_sale_xml_sri",             Async, get_sale_xml_sri,             "saleLocalId").names("saleLocalId", "sale").writing_nothing());
  t.add(CMD("download_sale_pdf_sri_base64", Async, download_sale_pdf_sri_base64, "saleLocalId").names("saleLocalId", "sale"));

  using command::lan_record_step;
  // Registered for terminals alone and without lan_record_step: the handler takes the LanCall
  // itself, reads saleLocalId from it and answers "saleLocalId requerido" when it is absent.
  // print_sale_ticket has no LAN entry, as it sends to a printer of this desktop.
  t.add_lan({"render_sale_ticket_escpos", &lan_render_sale_ticket_escpos});
  t.add_lan({"build_sale_ticket_html",    &lan_record_step<&build_sale_ticket_html, "saleLocalId">});
  t.add_lan({"build_sale_a4_html",        &lan_record_step<&build_sale_a4_html, "saleLocalId">});
  // A terminal learns whether it got the RIDE; the page's answer is the base64 alone.
  t.add_lan({"render_sale_a4_pdf_base64", &lan_record_step<&render_sale_a4_pdf, "saleLocalId">});
  // No company step is needed in front here, because check_annul_allowed tests the company before
  // it looks at the sale.
  t.add_lan({"check_can_annul",           &lan_record_step<&check_can_annul, "saleLocalId">});
  t.add_lan({"annul_sale_invoice",        &lan_record_step<&annul_sale_invoice, "saleLocalId", "email">});
}

}  // namespace mq::sale_documents
