// A quotation's A4 document as a PDF: opened in the viewer (made by the
// headless browser and read back by pdftotext), and sent by WhatsApp through
// the fake cloud with the rendered file in the body and nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "core/text/base64.hpp"
#include "support/escpos_oracle.hpp"

namespace mq {
namespace {

using json::Json;
using testing::FakeReply;

// Stores quotations straight into the database, runs the two commands that turn one into a PDF,
// and looks at what leaves the program: the file given to the viewer or the request received by
// the fake cloud. The viewer test replaces the scripted engine with a real browser, while the
// WhatsApp test keeps the scripted one, whose fixed bytes can be compared in base64. Cloud
// requests pile up during a test, so the checks read the last one or compare counts.
constexpr const char* kQuotationWhatsappPath = "/desktop-sync/v1/sales/send-whatsapp";

class QuotationSendingTest : public testing::SaleDocumentsFixture {
 protected:
  // ref and deleted go into the SQL as they are, so callers pass a quoted literal or NULL, while
  // local_id is quoted here. The single line is 2 x 6.25 = 12.5, which agrees with the stored
  // totals.
  void store_quotation(const std::string& local_id, const std::string& ref, const std::string& deleted = "NULL") {
    exec("INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, sub_total, "
         "grand_total, created_at, updated_at, deleted_at) VALUES ('" + local_id + "', " + ref +
         ", '2026-05-20T15:00:00+00:00', " + std::to_string(kCompany) + ", 7, 0, 2, 12.5, 12.5, 'c', 'u', " +
         deleted + ");"
         "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, product_name, "
         "quantity, unit_price, total, created_at, updated_at) VALUES ('" + local_id + "-l', '" + local_id + "', " +
         std::to_string(kCompany) + ", 5, 'Martillo de acero', 2, 6.25, 12.5, 'a', 'a')");
  }
};

TEST_F(QuotationSendingTest, SavedPdfIsTheQuotationOnAnA4Page) {
  engine->use_windows(nullptr);  // the headless browser, as the headless program makes it
  // This test needs an installed browser as well as pdfinfo and pdftotext, because the page is
  // really rendered.
  engine->for_test_use_browsers(a4::default_browser_candidates());
  store_quotation("q-pdf", "'COT-00031'");
  EXPECT_EQ(ok("save_and_open_quotation_a4", {{"localId", "q-pdf"}}), "PDF generado y abierto correctamente");
  const auto paths = opened();
  ASSERT_EQ(paths.size(), 1u);
  const std::filesystem::path pdf = paths[0];
  EXPECT_EQ(pdf.parent_path(), temp_folder());
  EXPECT_TRUE(pdf.filename().string().starts_with("merquelia_cotizacion_")) << pdf;
  // Error output is merged in, so a failing tool explains itself in the assertion message.
  const std::string info = testing::run_capture("pdfinfo '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::string text = testing::run_capture("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  // 12.5 must appear with two decimals, and "15 días" is in none of the stored values, so the
  // document itself has to supply it.
  for (const char* shown : {"COTIZACIÓN", "COT-00031", "Martillo de acero", "$12.50", "15 días"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(refused("save_and_open_quotation_a4", {{"localId", "nada"}}), "Cotización no encontrada");
}

TEST_F(QuotationSendingTest, WhatsappCarriesTheRenderedPdfAndLeavesNoFile) {
  store_quotation("q-ref", "'COT-00031'");
  store_quotation("q-bare", "NULL");
  // Any text in deleted_at marks the quotation as deleted; here it is not even a date.
  store_quotation("q-gone", "'COT-1'", "'x'");
  // Two replies for the two cases below. The refusals that follow have no reply scripted, as they
  // must not reach the cloud.
  cloud.script("POST", kQuotationWhatsappPath, FakeReply::json(200, {{"success", true}}).times(2));
  struct Case {
    const char* quotation;
    Json message;
    const char* number;
  };
  // Without a ref, "cotizacion" stands in for the number, both in doc_number and in the file name
  // Cotizacion-cotizacion.pdf. A null message means the argument is left out, and the body must
  // then carry null in message and sms.
  const Case cases[] = {{"q-ref", "Hola\n", "COT-00031"}, {"q-bare", nullptr, "cotizacion"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quotation);
    // The blanks around the number must be gone in both phone and number of the body.
    Json args{{"localId", c.quotation}, {"number", " 0991234567 "}};
    if (!c.message.is_null()) args["message"] = c.message;
    EXPECT_EQ(ok("send_quotation_whatsapp", args), "Cotización enviada por WhatsApp con éxito.");
    // The list still holds the first case's request during the second, hence back() below.
    const auto sent = cloud.requests("POST", kQuotationWhatsappPath);
    ASSERT_FALSE(sent.empty());
    const Json body = sent.back().json();
    EXPECT_EQ(sent.back().header("authorization"), "Bearer a.b.c");
    // Compared as plain objects: the body's own key order does not matter.
    EXPECT_EQ(nlohmann::json::parse(body.dump()), nlohmann::json::parse(Json({{"phone", "0991234567"},
                          {"number", "0991234567"},
                          {"message", c.message},
                          {"sms", c.message},
                          {"pdf_base64", text::base64_encode(std::string_view(kEnginePdf))},
                          {"file_name", std::string("Cotizacion-") + c.number + ".pdf"},
                          {"doc_name", "Cotización"},
                          {"doc_number", c.number},
                          {"grand_total", 12.5},
                          {"date", "2026-05-20T15:00:00+00:00"},
                          {"device_id", kDeviceId}}).dump()));
    // Checked inside the loop, so a file left by the first sending is reported under its own
    // label.
    EXPECT_TRUE(temp_files().empty());
  }
  // Base count for the three refusals below: deleted quotation, blank number and missing token.
  const auto sent_before = cloud.requests("POST", kQuotationWhatsappPath).size();
  EXPECT_EQ(refused("send_quotation_whatsapp", {{"localId", "q-gone"}, {"number", "099"}}), "Cotización no encontrada");
  EXPECT_EQ(refused("send_quotation_whatsapp", {{"localId", "q-ref"}, {"number", "  "}}),
            "Ingrese un número de teléfono.");
  drop_token();
  EXPECT_EQ(refused("send_quotation_whatsapp", {{"localId", "q-ref"}, {"number", "099"}}),
            "No hay conexión con la nube. Esta acción requiere internet.");
  EXPECT_EQ(cloud.requests("POST", kQuotationWhatsappPath).size(), sent_before);
  // The token has to return first, or the next call would stop at the connection check and never
  // get the 422.
  keep_token();
  // The cloud's English text must not reach the user; it is turned into an instruction to link the
  // company's WhatsApp again.
  cloud.script("POST", kQuotationWhatsappPath, FakeReply::json(422, {{"message", "WhatsApp not logged in"}}));
  EXPECT_EQ(refused("send_quotation_whatsapp", {{"localId", "q-ref"}, {"number", "099"}}),
            "El WhatsApp de la empresa no está conectado. Vincúlalo (escanea el QR) en la configuración de WhatsApp de "
            "la nube e inténtalo de nuevo.");
  // A failed sending has to remove its rendered file as well.
  EXPECT_TRUE(temp_files().empty());
}

}  // namespace
}  // namespace mq
