// A sale's documents and its annulment asked for by a paired terminal: the
// page's answers and written rows on copies of one file, the PDF's one
// difference (the terminal is told whether it got the RIDE), the RIDE as
// pdftotext reads it, and arguments that do not read, which change nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "core/text/base64.hpp"
#include "support/database_copies.hpp"
#include "support/escpos_oracle.hpp"
#include "support/lan_page_roads.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

constexpr const char* kSaleDocsAnnulPath = "/desktop-sync/v1/comprobante-annulment/execute";

class LanSaleDocumentStepsTest : public SaleDocumentsFixture {
 protected:
  void SetUp() override {
    SaleDocumentsFixture::SetUp();
    if (HasFatalFailure()) return;
    allow_annulments();
    store_invoice("inv-1");
    StoredSale ticket;
    ticket.local_id = "v-1";
    ticket.client_local_id = "cli-1";
    ticket.client_id = 501;
    ticket.doc_name = "  ";
    store_sale(ticket);
  }
  // As the terminal's session of user 7 in the company, or of nobody (user
  // and company 0) on a server with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t user = kUser) {
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = "term-a", .user_id = user, .empresa_id = user == 0 ? 0 : kCompany});
  }
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
  // Answers compared as values, whatever their key order.
  nlohmann::json lan_json(const char* cmd, const Json& args) { return nlohmann::json::parse(lan(cmd, args)); }
  nlohmann::json page_json(const char* cmd, const Json& args) { return nlohmann::json::parse(ok(cmd, args).dump()); }
  std::string documents_dump() { return dump({"sales", "sync_events", "sale_documents"}); }
};

TEST_F(LanSaleDocumentStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  cloud.script("POST", kSaleDocsAnnulPath, FakeReply::json(200, {{"success", true}, {"message", "Anulada"}}));
  const LanCompareCase cases[] = {
      // The ticket's first print gives the sale its reference.
      {"a ticket", "build_sale_ticket_html", {{"saleLocalId", "v-1"}}, true},
      {"an A4 document", "build_sale_a4_html", {{"saleLocalId", "inv-1"}}, false},
      {"no such sale's A4 document", "build_sale_a4_html", {{"saleLocalId", "nada"}}, false},
      {"what the cloud knows", "get_sale_cloud_context", {{"saleLocalId", "inv-1"}}, false},
      {"a withholding's context", "get_sale_retention_context", {{"saleLocalId", "v-1"}}, false},
      {"no such sale's withholding", "get_sale_retention_context", {{"saleLocalId", "nada"}}, false},
      {"an annulment allowed", "check_can_annul", {{"saleLocalId", "inv-1"}}, false},
      {"an annulment out of time", "check_can_annul", {{"saleLocalId", "v-1"}}, false},
      {"an annulment", "annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", " compras@ferreteria.ec"}}, true},
      {"an annulment without e-mail", "annul_sale_invoice", {{"saleLocalId", "inv-1"}}, false},
      {"an annulment with a blank e-mail", "annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", "   "}}, false},
  };
  exec("UPDATE sales SET date = '2025-01-10T14:00:00+00:00' WHERE local_id = 'v-1'");
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias", {"sales", "sync_events", "sale_documents"});
  expect_lan_matches_page(
      on_copy, cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); },
      [&](const char* cmd, const Json& args) { return on_page(cmd, args); });
  EXPECT_EQ(lan("check_can_annul", {{"saleLocalId", "inv-1"}}), "null");
  // Only the two annulments that got past their checks asked the cloud.
  EXPECT_EQ(cloud.requests("POST", kSaleDocsAnnulPath).size(), 2u);
  // The terminal may also send the keys by position.
  EXPECT_EQ(lan("get_sale_cloud_context", Json::array({"inv-1"})), lan("get_sale_cloud_context", {{"saleLocalId", "inv-1"}}));
}

// The terminal's PDF says whether it is the RIDE; its bytes are the page's.
TEST_F(LanSaleDocumentStepsTest, ThePdfIsThePagesAndSaysWhetherItIsTheRide) {
  StoredSale lower;
  lower.local_id = "inv-lower";
  lower.receipt_type = "01";
  lower.sri_state = "autorizado";
  lower.ride_pdf = " data:application/pdf;base64, JVBERi0xLjQ= ";
  store_sale(lower);
  StoredSale pending = lower;
  pending.local_id = "v-pending";
  pending.sri_state = "PENDIENTE";
  store_sale(pending);
  struct Case {
    const char* sale;
    std::string pdf_base64;
    bool official_ride;
  };
  const Case cases[] = {
      {"inv-lower", "JVBERi0xLjQ=", true},
      // A RIDE kept for a sale not authorised is not answered.
      {"v-pending", text::base64_encode(std::string_view(kEnginePdf)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale);
    const Json args{{"saleLocalId", c.sale}};
    const std::string before = documents_dump();
    const nlohmann::json answer = lan_json("render_sale_a4_pdf_base64", args);
    EXPECT_EQ(answer, nlohmann::json({{"pdf_base64", c.pdf_base64}, {"official_ride", c.official_ride}}));
    EXPECT_EQ(documents_dump(), before);
    EXPECT_EQ(answer["pdf_base64"], page_json("render_sale_a4_pdf_base64", args));
  }
  EXPECT_EQ(lan("render_sale_a4_pdf_base64", {{"saleLocalId", "nada"}}), "error: Venta no encontrada");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LanSaleDocumentStepsTest, AnAuthorisedInvoiceWithoutItsRideGetsOneMadeAndKept) {
  engine->use_windows(nullptr);  // the headless browser, as the headless program makes it
  engine->for_test_use_browsers(a4::default_browser_candidates());
  const nlohmann::json answer = lan_json("render_sale_a4_pdf_base64", {{"saleLocalId", "inv-1"}});
  ASSERT_EQ(answer.value("official_ride", false), true) << answer.dump();
  const std::string pdf_base64 = answer.value("pdf_base64", "");
  EXPECT_EQ(stored_ride("inv-1"), pdf_base64);
  const auto bytes = text::base64_decode(pdf_base64);
  ASSERT_TRUE(bytes.has_value());
  const auto pdf = home().path() / "ride.pdf";
  std::ofstream(pdf, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::string text = run_capture("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  EXPECT_NE(text.find("NÚMERO DE AUTORIZACIÓN"), std::string::npos) << text;
  EXPECT_NE(text.find("0103202501179001234500120010020000001231234567811"), std::string::npos) << text;
  EXPECT_NE(text.find("Ferretería Ñandú & Hijos"), std::string::npos) << text;
  // The page now answers the RIDE kept, byte for byte.
  EXPECT_EQ(ok("render_sale_a4_pdf_base64", {{"saleLocalId", "inv-1"}}), pdf_base64);
}

TEST_F(LanSaleDocumentStepsTest, RefusedRequestsChangeNothingAndAskNoOne) {
  cloud.script("POST", kSaleDocsAnnulPath, FakeReply::json(200, {{"success", true}}));
  struct Case {
    const char* cmd;
    Json args;
    std::int64_t user;
    std::string starts;
  };
  const Case cases[] = {
      {"build_sale_ticket_html", Json::object(), kUser, "Dato inválido en «saleLocalId» del comando build_sale_ticket_html: es obligatorio y no llegó"},
      {"build_sale_a4_html", {{"saleLocalId", 5}}, kUser, "Dato inválido en «saleLocalId» del comando build_sale_a4_html: se esperaba un texto y llegó un número"},
      {"render_sale_a4_pdf_base64", nullptr, kUser, "Dato inválido en los argumentos del comando render_sale_a4_pdf_base64: se esperaba un objeto y llegó un valor nulo"},
      {"get_sale_cloud_context", Json::array({"inv-1", "otra"}), kUser, "Dato inválido en los argumentos del comando get_sale_cloud_context: la lista trae 2 elementos, más de los esperados"},
      {"get_sale_retention_context", {{"localId", "v-1"}}, kUser, "Dato inválido en «saleLocalId» del comando get_sale_retention_context: es obligatorio y no llegó"},
      {"check_can_annul", "inv-1", kUser, "Dato inválido en los argumentos del comando check_can_annul: se esperaba un objeto y llegó un texto"},
      {"annul_sale_invoice", {{"email", "a@b.ec"}}, kUser, "Dato inválido en «saleLocalId» del comando annul_sale_invoice: es obligatorio y no llegó"},
      {"annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", 3}}, kUser, "Dato inválido en «email» del comando annul_sale_invoice: se esperaba un texto y llegó un número"},
      // Without a session the server's terminal acts for no company.
      {"check_can_annul", {{"saleLocalId", "inv-1"}}, 0, "No hay una empresa activa para procesar la anulación."},
      {"get_sale_cloud_context", {{"saleLocalId", "inv-1"}}, 0,
       "No hay una empresa activa para procesar la anulación."},
      {"annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", "a@b.ec"}}, 0,
       "No hay una empresa activa para procesar la anulación."},
      {"annul_sale_invoice", {{"saleLocalId", "nada"}, {"email", "a@b.ec"}}, kUser, "Venta no encontrada"},
  };
  const std::string before = documents_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const std::string answer = lan(c.cmd, c.args, c.user);
    EXPECT_TRUE(answer.starts_with("error: " + c.starts)) << answer;
  }
  EXPECT_EQ(documents_dump(), before);
  EXPECT_TRUE(cloud.requests("POST", kSaleDocsAnnulPath).empty());
  EXPECT_EQ(windows->opened(), 0);
}

// An annulment this file already keeps is answered from it, on either road,
// without asking the cloud again.
TEST_F(LanSaleDocumentStepsTest, AnAnnulledSaleIsAnsweredFromItsStoredState) {
  cloud.script("POST", kSaleDocsAnnulPath, FakeReply::json(200, {{"success", true}, {"message", "Anulada"}}));
  const Json args{{"saleLocalId", "inv-1"}, {"email", "a@b.ec"}};
  EXPECT_EQ(lan_json("annul_sale_invoice", args),
            nlohmann::json({{"local_state_persisted", true}, {"local_warning", nullptr}, {"message", "Anulada"}}));
  const std::string annulled = documents_dump();
  const nlohmann::json stored{
      {"local_state_persisted", true}, {"local_warning", nullptr}, {"message", "La factura ya está anulada."}};
  EXPECT_EQ(lan_json("annul_sale_invoice", args), stored);
  EXPECT_EQ(page_json("annul_sale_invoice", args), stored);
  EXPECT_EQ(documents_dump(), annulled);
  EXPECT_EQ(cloud.requests("POST", kSaleDocsAnnulPath).size(), 1u);
}

}  // namespace
}  // namespace mq::testing
