// The fault sweep's rows of sale_documents: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(sale_documents) {
  return {
    // A sale without its number takes one when its ticket is made.
    {"build_sale_ticket_html", {{"saleLocalId", "v2"}}, [this] { returned_sales(); }},
    {"print_sale_ticket", {{"saleLocalId", "v2"}},
     [this] {
       returned_sales();
       sale_documents_printer();
     }},
    {"annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", "compras@andes.ec"}},
     [this] {
       sale_documents_invoice();
       sale_documents_issuer();
       fake_cloud().script("POST", "/desktop-sync/v1/comprobante-annulment/execute",
                           testing::FakeReply::json(200, {{"success", true}, {"message", "Anulada"}}));
     }},
    // The RIDE the cloud holds is kept here for the next time.
    {"download_sale_pdf_sri_base64", {{"saleLocalId", "inv-1"}},
     [this] {
       sale_documents_invoice();
       sale_documents_engine();
       fake_cloud().script("GET", "/Download_Invoice_SRI/8801",
                           testing::FakeReply::text(200, "%PDF-1.4 nube", "application/pdf"));
     }},
  };
}
