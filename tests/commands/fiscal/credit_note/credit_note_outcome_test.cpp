// What a credit-note send without a usable answer leaves on the return, and a
// number another desktop took.
#include <gtest/gtest.h>

#include "commands/fiscal/credit_note/credit_note_fixture.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

// Feeds invoice::transmit_outcome a status and a text directly, then checks the answer, the
// return's row and the attempt marker. attempted_note first leaves the return as an attempt in
// progress does and gives the identity it had before that, which outcome passes on as the prior
// state. Each case uses its own return id, so nothing has to be reset between them. The last test
// runs the whole emission against the fake cloud instead, because a taken number is settled by a
// second send.
constexpr const char* kUnconfirmed =
    "No pudimos confirmar el envío. Puede que ya esté en el SRI. No la vuelvas a emitir: consulta o reenvía más "
    "tarde.";

class CreditNoteOutcomeTest : public CreditNoteFixture {
 protected:
  // A numbered note whose attempt was recorded: its identity before the attempt.
  invoice::SaleFiscalIdentity attempted_note(const std::string& id, bool traced) {
    note_return(id);
    // With traced, infofactura leaves a fiscal trace on the note; the refusals below show that
    // such a note does not get its reservation back.
    exec(fmt::format("UPDATE sale_returns_local SET sri_secuencial = 5, doc_name = '001-001-000000005', "
                     "sri_secuencial_reserved = 1 {} WHERE local_id = '{}'",
                     traced ? ", infofactura = 'Rechazada'" : "", id));
    // Read while the reservation still stands, because prior describes the note before its
    // attempt; the update that follows takes the reservation away. The lambda also ends the lock's
    // scope before the next exec.
    auto identity = [&] {
      auto g = database().lock();
      return invoice::read_credit_note_fiscal_identity(RequestCtx::local(), g.conn(), id);
    }();
    EXPECT_TRUE(identity.ok());
    exec(fmt::format("UPDATE sale_returns_local SET sri_secuencial_reserved = 0 WHERE local_id = '{}'", id));
    set_meta("fiscal_invoice_attempt:1:credit_note:" + id, "2026-03-10T15:00:00Z");
    invoice::SaleFiscalIdentity prior;
    // A failed read is already reported by the EXPECT above, so the default identity is returned
    // and the test goes on.
    if (identity.ok()) {
      prior.has_fiscal_trace = identity->has_fiscal_trace;
      prior.may_be_at_sri = identity->needs_check;
      prior.cloud_sync_mode = identity->cloud_mode;
    }
    return prior;
  }

  std::string outcome(const std::string& id, const invoice::SaleFiscalIdentity& prior,
                      std::optional<std::uint16_t> status, const std::string& text) {
    // One guard covers both the load and the outcome, and transmit_outcome receives the guard
    // itself, not just its connection.
    auto g = database().lock();
    auto fiscal = fiscal_receipts::load_fiscal_context(RequestCtx::local(), g.conn(), "sale_returns_local", id);
    EXPECT_TRUE(fiscal.ok());
    if (!fiscal.ok()) return "";
    auto answer = invoice::transmit_outcome(RequestCtx::local(), g, *fiscal, prior, id, status, text,
                                            fiscal_receipts::FiscalTable::SaleReturns);
    // The prefix lets a single string comparison check both the kind of result and its text.
    return answer.ok() ? "value " + json::write_value(*answer) : "error " + answer.error().message;
  }

  // sri_state|sri_transmit_uncertain|sri_secuencial_reserved|date
  std::string note_row(const std::string& id) {
    // Without COALESCE a NULL sri_transmit_uncertain would blank the whole row, and the failed
    // state write below is recognised by exactly that NULL.
    return note(id, "sri_state || '|' || COALESCE(sri_transmit_uncertain, 'NULL') || '|' || "
                    "sri_secuencial_reserved || '|' || date");
  }
};

// The definitive 404 and the number conflict release a clean note, giving PENDIENTE|0|1: not
// uncertain, number reserved again. A trace on the note or a 500 gives PENDIENTE|1|0: uncertain,
// with the reservation gone. The marker is removed in all four cases, since the attempt has an
// outcome.
TEST_F(CreditNoteOutcomeTest, RefusedAnswersReleaseOnlyACleanNote) {
  struct Case {
    const char* label;
    bool traced;
    std::uint16_t status;
    const char* body;
    const char* row;
    std::string answer;
  };
  const std::string date(kReturnDate);
  const Case cases[] = {
      {"definitive refusal of a clean note: reserved again, nothing else restored", false, 404,
       R"({"definitive":true,"message":"No existe"})", "PENDIENTE|0|1|", "error No existe"},
      {"definitive refusal of a traced note", true, 404, R"({"message":"No existe"})", "PENDIENTE|1|0|",
       "error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No existe\",\"uncertain\":true}"},
      {"server error", false, 500, R"({"message":"Caído"})", "PENDIENTE|1|0|",
       std::string("error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"") + kUnconfirmed +
           "\",\"uncertain\":true}"},
      {"sequential conflict of a clean note", false, 409, R"({"code":"SEQUENTIAL_CONFLICT"})", "PENDIENTE|0|1|",
       "error {\"can_retry\":true,\"error_code\":\"SEQUENTIAL_CONFLICT\",\"message\":\"Otra computadora ya usó ese "
       "número. Vuelve a intentarlo.\",\"uncertain\":false}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "r" + std::to_string(++n);
    const auto prior = attempted_note(id, c.traced);
    EXPECT_EQ(outcome(id, prior, c.status, c.body), c.answer);
    // The expected row ends in a bar and takes the return's own date after it, so this also shows
    // that the date was not touched.
    EXPECT_EQ(note_row(id), c.row + date);
    EXPECT_EQ(note_marker(id), "<absent>");
    // A released number is not handed to another document: the note keeps 5 and only its
    // reservation changes.
    EXPECT_EQ(note(id, "sri_secuencial"), "5");
  }
}

// The triggers stop the writes in the order they happen, and the row shows how far they got:
// PENDIENTE|NULL|0 has nothing saved, PENDIENTE|0|0 has the state, PENDIENTE|0|1 has the
// reservation as well. Earlier writes therefore stay when a later one fails. The marker survives
// each time, so the attempt still counts as unresolved.
TEST_F(CreditNoteOutcomeTest, AFailedWriteAnswersUncertainAndKeepsTheMarker) {
  struct Case {
    const char* label;
    const char* trigger;
    const char* message;
    const char* row_after;
  };
  const Case cases[] = {
      {"state", "BEFORE UPDATE OF sri_state ON sale_returns_local",
       "No se pudo guardar el estado de la factura: x", "PENDIENTE|NULL|0|"},
      {"reservation", "BEFORE UPDATE OF sri_secuencial_reserved ON sale_returns_local",
       "No se pudo restaurar la reserva de la nota de crédito: x", "PENDIENTE|0|0|"},
      {"marker", "BEFORE DELETE ON app_meta", "No se pudo confirmar el resultado del intento: x", "PENDIENTE|0|1|"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "r" + std::to_string(++n);
    const auto prior = attempted_note(id, false);
    // RAISE(ABORT, 'x') undoes the statement that fired the trigger and gives x as its error text,
    // which is why each expected message ends in x.
    exec(std::string("CREATE TRIGGER fail_write ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'x'); END");
    // No status and CONNECT_FAILED would release this clean note; the answer is uncertain only
    // because a write failed.
    EXPECT_EQ(outcome(id, prior, std::nullopt, "CONNECT_FAILED"),
              std::string("error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"") + c.message +
                  "\",\"uncertain\":true}");
    // Dropped before the next case, whose attempted_note has to write to the same columns.
    exec("DROP TRIGGER fail_write");
    EXPECT_EQ(note_row(id), c.row_after + std::string(kReturnDate));
    EXPECT_EQ(note_marker(id), "2026-03-10T15:00:00Z");
  }
}

// Another desktop took the note's number: the note counter moves past every
// claimed number and the note goes out once more under a new one.
TEST_F(CreditNoteOutcomeTest, TakenNumberIsRenumberedAndSentOnceMore) {
  note_return("r1");
  // The note counter starts at 10 and the cloud reports 20 as the highest claimed number, so the
  // second send takes 21 and leaves the counter at 22.
  set_meta("fe_next_secuencial_nc:sridata:1:2:001:001", "10");
  // times(1) limits the conflict to the first send; the second gets the fixture's usual answer,
  // which authorises the note.
  cloud.script("POST", "/invoice/sign-credit-note",
               FakeReply::json(409, {{"code", "SEQUENTIAL_CONFLICT"},
                                     {"data", {{"establecimiento", "001"}, {"max_claimed_secuencial", 20},
                                               {"pto_emision", "001"}, {"secuencial", 10}}}})
                   .times(1));
  auto answer = sign_note("r1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ((*answer)["recovery_message"], "Otra computadora ya usó ese número. Usamos uno nuevo.");
  EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  const auto sent = cloud.requests("POST", "/invoice/sign-credit-note");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json()["secuencial"], "10");
  EXPECT_EQ(sent[1].json()["secuencial"], "21");
  EXPECT_EQ(note("r1", "sri_secuencial || '|' || doc_name"), "21|001-001-000000021");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:1:2:001:001"), "22");
}

}  // namespace
}  // namespace mq::testing
