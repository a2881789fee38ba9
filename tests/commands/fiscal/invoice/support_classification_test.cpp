// Which answers of the e-invoicing service file an automatic problem report,
// and the report an emission's answer files through the real send.
#include <gtest/gtest.h>

#include <thread>

#include "commands/fiscal/credit_note/credit_note_fixture.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "commands/support/support/reports.hpp"
#include "support/held_database_lock.hpp"
#include "support_data/report_store.hpp"

namespace mq::testing {
namespace {

// An empty found means that no report is filed. Otherwise it is the class the report is filed
// under, which can differ from the code in the answer: INVALID_SEQUENTIAL becomes
// SEQUENTIAL_ERROR.
TEST(SupportErrorClassTest, TheAnswersThatNameAProblemOfSupport) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> found;
  };
  const std::string authorised = R"({"data":{"estado_autorizacion":"AUTORIZADO"}})";
  // The cases pin the order of the checks as well as their results. Codes match in exact case, so
  // invalid_access_key finds nothing, and a code that is not a string gives way to error_code. A
  // document code skips the message check: FIRMA INVALIDA then ends as INVALID_SRI_RESPONSE. A
  // transient message stops a code from deciding, but not the final check, as the 200 with
  // "timeout" shows.
  const Case cases[] = {
      // Transient statuses never file, whatever they say.
      {503, R"({"code":"SIGNATURE_ERROR"})", std::nullopt},
      {408, R"({"code":"SIGNATURE_ERROR"})", std::nullopt},
      {429, "no json", std::nullopt},
      {504, "", std::nullopt},
      // The code decides whatever the status, unless the message is transient.
      {422, R"({"code":"SIGNATURE_ERROR"})", "SIGNATURE_ERROR"},
      {422, R"({"code":"SIGNATURE_ERROR","message":"Upstream TIMED OUT"})", std::nullopt},
      {400, R"({"error_code":"INVALID_SEQUENTIAL"})", "SEQUENTIAL_ERROR"},
      {400, R"({"code":5,"error_code":"INVALID_ACCESS_KEY"})", "ACCESS_KEY_ERROR"},
      {409, R"({"code":"invalid_access_key"})", std::nullopt},
      {400, R"({"code":"INVALID_SRI_RESPONSE"})", "INVALID_SRI_RESPONSE"},
      // A status 500 is judged by its signature texts alone.
      {500, R"({"message":"Error al FIRMAR: certificado vencido"})", "SIGNATURE_ERROR"},
      {500, R"({"message":"Suba de nuevo su firma ELECTRÓNICA y su clave"})", "SIGNATURE_ERROR"},
      {500, R"({"code":"ACCESS_KEY_ERROR"})", std::nullopt},
      // The document codes leave it to the final check.
      {400, R"({"code":"INVOICE_VALIDATION_ERROR"})", std::nullopt},
      {200, R"({"code":"INVOICE_VALIDATION_ERROR","data":{"mensajes":["FIRMA INVALIDA"]}})", "INVALID_SRI_RESPONSE"},
      // The tax authority's messages of a 2xx answer, upper-cased first.
      {200, R"({"data":{"estado_autorizacion":"NO AUTORIZADO","mensajes":[{"x":1},"secuencial registrado"]}})",
       "SEQUENTIAL_ERROR"},
      {200, R"({"code":"OTHER","data":{"estado_autorizacion":"AUTORIZADO","mensajes":["Clave de acceso inválida"]}})",
       "ACCESS_KEY_ERROR"},
      {400, R"({"data":{"mensajes":["FIRMA INVALIDA"]}})", std::nullopt},
      // The final check: a 2xx answer without a fiscal result.
      {200, "not json", "INVALID_SRI_RESPONSE"},
      {404, "not json", std::nullopt},
      {200, R"({"message":"timeout","data":{}})", "INVALID_SRI_RESPONSE"},
      {200, authorised, std::nullopt},
      {201, R"({"ok":true})", "INVALID_SRI_RESPONSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    EXPECT_EQ(invoice::support_error_class(static_cast<std::uint16_t>(c.status), c.body), c.found);
  }
}

// Report tasks run on the test's thread; the support service keeps every
// report queued, so the queue shows what was filed.
template <class Emissions>
class ClassificationFixture : public Emissions {
 protected:
  void SetUp() override {
    Emissions::SetUp();
    // The base SetUp has to come first because the hook takes the address of its database. The
    // base class depends on the template parameter, so its members are only found through this->.
    support::for_test_run_report_tasks_here(&this->database());
    this->cloud.script("POST", support::kReportPath, FakeReply::status(503));
  }
  void TearDown() override {
    // Cleared before the base is torn down, so that no report task is left pointing at a database
    // that is going away.
    support::for_test_run_report_tasks_here(nullptr);
    Emissions::TearDown();
  }
  // Reads the stored queue afresh on each call and gives every entry as trigger/message, such as
  // fiscal_error/SIGNATURE_ERROR.
  std::vector<std::string> filed() {
    std::vector<std::string> out;
    auto store = support_data::load_report_store(this->database().data_dir());
    // ASSERT_TRUE cannot be used in a function that returns a value, hence the expectation
    // followed by an explicit return.
    EXPECT_TRUE(store.ok());
    if (!store.ok()) return out;
    for (const auto& entry : store->queue) {
      out.push_back(entry.report.at("trigger").template get<std::string>() + "/" +
                    entry.report.at("message").template get<std::string>());
    }
    return out;
  }
};

using SupportClassificationTest = ClassificationFixture<SignInvoiceFixture>;
using CreditNoteClassificationTest = ClassificationFixture<CreditNoteFixture>;

TEST_F(SupportClassificationTest, AnEmissionsAnswerFilesItsClassOnce) {
  invoice_sale("v1");
  ASSERT_TRUE(sign("v1").ok());
  EXPECT_TRUE(filed().empty()) << "an authorised invoice";

  // Two replies are scripted, one for v2 and one for v3, so both sales meet the same error class.
  cloud.script("POST", "/invoice/sign", FakeReply::json(422, {{"code", "SIGNATURE_ERROR"}}).times(2));
  invoice_sale("v2");
  (void)sign("v2");
  EXPECT_EQ(filed(), std::vector<std::string>{"fiscal_error/SIGNATURE_ERROR"});
  // The 503 leaves the report in the queue, but it was still posted once, which lets the test look
  // at the body that was sent.
  const auto sent = cloud.requests("POST", support::kReportPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["empresa_id"], kCompany);
  invoice_sale("v3");
  (void)sign("v3");
  EXPECT_EQ(filed().size(), 1u) << "the same class within the day";
}

// Calls the classification directly with a context loaded beforehand, to show two situations that
// drop a report and then the same call filing one.
TEST_F(SupportClassificationTest, ABusyDatabaseCostsTheReport) {
  invoice_sale("v1");
  fiscal_receipts::FiscalContext fiscal;
  {
    // The inner scope frees the lock before the classification runs, so that only the lock held on
    // purpose below can get in its way.
    auto guard = database().lock();
    auto made = fiscal_receipts::load_fiscal_context(RequestCtx::local(), guard.conn(), "sales", "v1");
    ASSERT_TRUE(made.ok()) << made.error().message;
    fiscal = *made;
  }
  {
    // The lock is held until the block ends, after the call has returned. A classification that
    // waited for it without limit would therefore hang the test; it has to give up the report
    // instead.
    const testing::HeldDatabaseLock busy(database());
    invoice::classify_support_error(RequestCtx::local(), database(), fiscal, 422, R"({"code":"SIGNATURE_ERROR"})");
  }
  EXPECT_TRUE(filed().empty());

  // Only device_id differs from the stored context, and that alone is enough to drop the report.
  auto moved = fiscal;
  moved.device_id = "otro";
  invoice::classify_support_error(RequestCtx::local(), database(), moved, 422, R"({"code":"SIGNATURE_ERROR"})");
  EXPECT_TRUE(filed().empty()) << "the emission's context changed";
  // With the original context the same answer does file. This shows that the silence above was not
  // due to the status or body, and that a dropped report does not count as the one already filed
  // for the day.
  invoice::classify_support_error(RequestCtx::local(), database(), fiscal, 422, R"({"code":"SIGNATURE_ERROR"})");
  EXPECT_EQ(filed(), std::vector<std::string>{"fiscal_error/SIGNATURE_ERROR"});
}

// The answer is a 200 without any code, so the class can only come from its message. "Firma
// inválida del emisor" is mixed case and accented, and has to be recognised as a signature
// problem.
TEST_F(CreditNoteClassificationTest, ACreditNotesAnswerIsClassifiedToo) {
  note_return("r1");
  cloud.script("POST", "/invoice/sign-credit-note",
               FakeReply::json(200, {{"data", {{"estado_recepcion", "DEVUELTA"},
                                               {"mensajes", json::Json::array({"Firma inválida del emisor"})}}}}));
  (void)sign_note("r1");
  EXPECT_EQ(filed(), std::vector<std::string>{"fiscal_error/SIGNATURE_ERROR"});
}

}  // namespace
}  // namespace mq::testing
