// The status check of a return's credit note against the fake cloud: the
// SRI's answer stored and applied to the return (never to its sale). What it
// shares with the invoice's check is tested over both in credit_note/status_check_test.
#include <gtest/gtest.h>

#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/json/writer.hpp"
#include "fakes/fake_sri.hpp"

namespace mq::testing {
namespace {

// Runs check_credit_note_status on a return whose note is RECIBIDA and checks both the request to
// the cloud and what the answer writes. note_of needs its sale to exist already, as the return
// points at it. The first test lets FakeSri hold the document and answer for it, so the key is a
// real one; the second scripts the answer through status_reply, to give a note with an unusable
// key a state that is not final.
class CreditNoteStatusTest : public InvoiceFollowUpFixture {
 protected:
  // A return of the authorised sale `sale`, numbered 3, with its note under `key`.
  void note_of(const std::string& id, const std::string& sale, std::optional<std::string> key) {
    add_return(id, {.sale_local_id = sale, .number = 3, .doc_name = "001-001-000000003", .clave = std::move(key)});
    set_return(id, "sri_state = 'RECIBIDA', doc_mod_kind = '01', date = '2026-03-10T14:00:00Z'");
  }
  // The assignments go into the SQL as they stand, so text values have to bring their own quotes.
  void set_return(const std::string& id, const std::string& assignments) {
    exec(fmt::format("UPDATE sale_returns_local SET {} WHERE local_id = '{}'", assignments, id));
  }
  std::string return_column(const std::string& id, const std::string& col) {
    return text_of(fmt::format("SELECT {} FROM sale_returns_local WHERE local_id = '{}'", col, id));
  }
  json::Json check(const std::string& id) { return ok("check_credit_note_status", {{"returnLocalId", id}}); }
  static FakeReply status_reply(json::Json data) {
    return FakeReply::json(200, json::Json{{"success", true}, {"data", std::move(data)}});
  }
};

TEST_F(CreditNoteStatusTest, SriAnswerIsStoredAndAppliedToTheReturn) {
  FakeSri sri(cloud);
  const std::string key = sri.hold({{"fecha_emision", "10/03/2026"}, {"establecimiento", "001"},
                                    {"pto_emision", "001"}, {"secuencial", "000000003"}, {"ambiente", 1}},
                                   "04");
  // The access key opens with eight digits of date, then two of document type: 10032026 is
  // followed by 04, a credit note.
  ASSERT_EQ(key.substr(8, 2), "04");
  authorised_sale("v1");
  note_of("d1", "v1", key);
  // A copy of the whole sales table, compared again after the check, shows that the note's answer
  // does not reach its sale.
  const std::string sale_before = dump({"sales"});

  const json::Json answer = check("d1");

  EXPECT_EQ(answer["sri_state"], "AUTORIZADO");
  EXPECT_EQ(answer["numero_autorizacion"], key);
  EXPECT_EQ(answer["estado_recepcion"], "—");
  EXPECT_EQ(answer["infofactura"], "AUTORIZADO");
  const auto asked = status_requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("authorization"), "Bearer a.b");
  // The whole body is compared, so a field added to the request fails here; ambiente is 1, as in
  // the document held above.
  EXPECT_EQ(asked[0].body,
            json::write_value(json::Json{{"ambiente", 1}, {"clave_acceso", key}, {"device_id", "dev-here"}}));
  EXPECT_EQ(return_column("d1", "sri_state"), "AUTORIZADO");
  EXPECT_EQ(return_column("d1", "numero_autorizacion"), key);
  EXPECT_NE(text_of("SELECT xml_autorizado FROM sale_return_documents WHERE local_id = 'd1'").find("<notaCredito"),
            std::string::npos);
  // One receipt with applied_at filled shows that the answer was both kept and applied to the
  // return.
  EXPECT_EQ(count("fiscal_response_receipts",
                  "document_table = 'sale_returns_local' AND local_id = 'd1' AND applied_at IS NOT NULL"),
            1);
  EXPECT_EQ(dump({"sales"}), sale_before);
  EXPECT_TRUE(mail_requests().empty());
  EXPECT_NE(log_text().find("check_credit_note_status: devolución d1 → AUTORIZADO"), std::string::npos);

  // The queue pass's run gives what the page gets.
  auto again = credit_note::run_credit_note_status_check(RequestCtx::local(), database(), "d1");
  // The note is already AUTORIZADO by now, yet this run asks the cloud again, hence two status
  // requests with the same answer.
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(json::write_value(*again), json::write_value(answer));
  EXPECT_EQ(status_requests().size(), 2u);
}

TEST_F(CreditNoteStatusTest, ShortKeyTakesTheEnvironmentOfTheSalesIssuer) {
  // Issuer 7 gets environment 1 and the others 2, so the 1 in the request points to the issuer of
  // this sale.
  exec("UPDATE issuers_local SET invoice_environment = CASE remote_id WHEN 7 THEN 1 ELSE 2 END");
  add_sale("v7", {.number = 12, .ruc = 7, .clave = std::string(49, '1'), .doc_name = "001-001-000000012"});
  exec("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01' WHERE local_id = 'v7'");
  // ABC is too short to carry an environment, unlike a full key of 49 digits, so the check has to
  // take it from elsewhere.
  note_of("d1", "v7", "ABC");
  cloud.script("POST", "/invoice/status", status_reply({{"estado_autorizacion", "EN PROCESO"}}));

  EXPECT_EQ(check("d1")["sri_state"], "EN PROCESO");

  ASSERT_EQ(status_requests().size(), 1u);
  EXPECT_EQ(status_requests()[0].json()["ambiente"], 1);
  // A state that is not final is stored on the return as well, replacing RECIBIDA.
  EXPECT_EQ(return_column("d1", "sri_state"), "EN PROCESO");
}

}  // namespace
}  // namespace mq::testing
