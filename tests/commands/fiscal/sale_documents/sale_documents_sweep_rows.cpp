// The fault sweep's rows of sale_documents: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/sale_documents/sale_documents_sweep_fixture.hpp"
#include "commands/selling/quotations/quotations_sweep_fixture.hpp"
#include "commands/selling/returns/returns_sweep_fixture.hpp"

// Each row holds a command name, its arguments and a set-up. The set-ups capture the sweep itself,
// because they store rows and script replies on it. Ids in the arguments must match those the
// set-up stores.
MQ_FAULT_SWEEP_ROWS(sale_documents) {
  return {
    // A sale without its number takes one when its ticket is made.
    {"build_sale_ticket_html", {{"saleLocalId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"print_sale_ticket", {{"saleLocalId", "v2"}},
     [this] {
       ReturnsSweep::returned_sales(*this);
       SaleDocumentsSweep::printer(*this);
     }},
    {"annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", "compras@andes.ec"}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       // The annulment needs both the authorised invoice and the issuer whose portal password this
       // stores.
       SaleDocumentsSweep::issuer(*this);
       fake_cloud().script("POST", "/desktop-sync/v1/comprobante-annulment/execute",
                           testing::FakeReply::json(200, {{"success", true}, {"message", "Anulada"}}));
     }},
    // The RIDE the cloud holds is kept here for the next time.
    {"download_sale_pdf_sri_base64", {{"saleLocalId", "inv-1"}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       SaleDocumentsSweep::engine(*this);
       // 8801 is the remote id that invoice() gives inv-1; the cloud is asked by that id and not
       // by the local one, so the two must change together.
       fake_cloud().script("GET", "/Download_Invoice_SRI/8801",
                           testing::FakeReply::text(200, "%PDF-1.4 nube", "application/pdf"));
     }},
  };
}

// The commands of sale_documents that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(sale_documents) {
  // The same three parts as above. A command whose success leaves something stored belongs in the
  // list above instead.
  return {
    {"print_quotation_ticket", {{"localId", "q-1"}},
     [this] {
       // The quotation is made by running its own command, so the set-up fails visibly if that is
       // refused. It has to carry the local id "q-1" that the row asks for.
       ok("create_quotation", QuotationsSweep::quotation());
       SaleDocumentsSweep::printer(*this);
     }},
    {"print_sale_return_ticket", {{"localId", "r1"}},
     [this] {
       // One set-up serves both kinds of row: it stores the return r1 used here and the sale v2
       // used by the A4 rows.
       ReturnsSweep::returned_sales(*this);
       SaleDocumentsSweep::printer(*this);
     }},
    {"check_can_annul", {{"saleLocalId", "inv-1"}}, [this] { SaleDocumentsSweep::invoice(*this); }},
    {"render_sale_a4_pdf_base64", {{"saleLocalId", "v2"}},
     [this] {
       ReturnsSweep::returned_sales(*this);
       SaleDocumentsSweep::engine(*this);
     }},
    {"save_and_open_sale_a4", {{"saleLocalId", "v2"}},
     [this] {
       ReturnsSweep::returned_sales(*this);
       SaleDocumentsSweep::engine(*this);
     }},
    {"save_and_open_quotation_a4", {{"localId", "q-1"}},
     [this] {
       ok("create_quotation", QuotationsSweep::quotation());
       SaleDocumentsSweep::engine(*this);
     }},
    {"send_sale_email", {{"saleLocalId", "inv-1"}, {"emails", {"a@b.ec"}}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       // The e-mail service sits outside the "/desktop-sync/v1" prefix that the WhatsApp path
       // carries. A reply scripted under the wrong prefix would not be found.
       fake_cloud().script("POST", "/sales/send/email",
                           testing::FakeReply::json(200, {{"success", true}, {"message", "Enviado"}}));
     }},
    {"send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "0991234567"}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       SaleDocumentsSweep::engine(*this);
       // A plain text body is enough: with status 200, an answer that is not JSON still counts as
       // sent.
       fake_cloud().script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::text(200, "ok"));
     }},
    {"send_quotation_whatsapp", {{"localId", "q-1"}, {"number", "0991234567"}},
     [this] {
       ok("create_quotation", QuotationsSweep::quotation());
       SaleDocumentsSweep::engine(*this);
       fake_cloud().script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::text(200, "ok"));
     }},
    {"get_sale_xml_sri", {{"saleLocalId", "inv-1"}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       fake_cloud().script("GET", "/Download_Invoice_XML_SRI/8801",
                           testing::FakeReply::text(200, "<factura/>", "application/xml"));
     }},
    {"download_sale_sri", {{"saleLocalId", "inv-1"}, {"kind", "xml"}},
     [this] {
       SaleDocumentsSweep::invoice(*this);
       // With kind "xml" this command fetches from the same cloud path as get_sale_xml_sri, so
       // both rows script the same reply.
       fake_cloud().script("GET", "/Download_Invoice_XML_SRI/8801",
                           testing::FakeReply::text(200, "<factura/>", "application/xml"));
     }},
  };
}
