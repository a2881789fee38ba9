/*
 * Follows an answer from its storage as a receipt to its effect on a sale or credit note. Storing
 * commits the receipt first and applies it afterwards, so a failed application leaves the document
 * untouched and the answer waiting; direct application and the queue's retry pick it up later,
 * oldest first within a document. Large tables fix which columns an answer may change, when it
 * clears the queue's markers, and when a sync event is written. The clock is frozen for the tests,
 * and receipts are left pending by a trigger that makes updates of the sales table fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/receipts_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {
namespace {

// Put before the reason when an answer was stored but not applied. Errors from applying a receipt
// directly come without it.
constexpr const char* kReceiptKeptPrefix = "Respuesta fiscal guardada para recuperación local (no reemitir): ";
constexpr const char* kReceiptNumberConflict =
    "Numeración fiscal local y recibida en conflicto; respuesta conservada para conciliación, sin reemitir.";
constexpr const char* kReceiptAuthorisedAnswer = R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1"})";
// The fiscal columns of a document and its stored documents, as one line.
constexpr const char* kReceiptSaleColumns =
    "sri_state || '|' || COALESCE(clave_acceso, 'NULL') || '|' || COALESCE(numero_autorizacion, 'NULL') || '|' || "
    "COALESCE(d.xml_autorizado, 'NULL') || '|' || COALESCE(d.ride_pdf, 'NULL') || '|' || COALESCE(doc_name, 'NULL') || "
    "'|' || COALESCE(sri_secuencial, 'NULL') || '|' || receipt_type || '|' || COALESCE(infofactura, 'NULL')";

// Adds to the receipts fixture one sale, s1, a clock the tests move by hand, and real access keys
// behind short names, so that the tables stay readable.
class FiscalReceiptStoreTest : public ReceiptsFixture {
 protected:
  // Access keys from the independent generator; "K1" and "K0" in the tables
  // below stand for the first, the invoice's own key, "K2" for another
  // invoice's.
  static const std::vector<std::string>& receipt_keys() {
    // Generated once and shared by the tests. The last two differ in their second group, 01 for
    // the invoice and 04 for its credit note, and both end in 001 002 12 to agree with the
    // document name 001-002-000000012 used by the sync event test.
    static const std::vector<std::string> keys = FiscalFixture::sri_access_keys({
        "01032025 01 0990000000001 1 001 001 7",
        "01032025 01 0990000000001 1 001 001 8",
        "01032025 01 0990000000001 1 001 002 12",
        "01032025 04 0990000000001 1 001 002 12",
    });
    return keys;
  }

  static std::string with_keys(std::string text) {
    // K0 is what a document already holds and K1 what an answer brings. They are the same key, so
    // such an answer speaks of the same invoice, while K2 is an answer about a different one.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"K1", receipt_keys().at(0)}, {"K0", receipt_keys().at(0)}, {"K2", receipt_keys().at(1)}};
    for (const auto& [name, key] : names) {
      // The search resumes behind the inserted key, whose length differs from that of the name it
      // replaced.
      for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + key.size())) {
        text.replace(at, name.size(), key);
      }
    }
    return text;
  }

  void SetUp() override {
    ReceiptsFixture::SetUp();
    if (HasFatalFailure()) return;
    add_sale("s1", {});
    m_now = time::parse_rfc3339("2025-03-01T10:00:00+00:00").value();
    // Freezes the clock so that the stored times can be compared as exact text.
    time::for_test_set_now(m_now);
  }
  void TearDown() override {
    // The override lives outside the fixture and would otherwise carry over into the tests that
    // run next.
    time::for_test_set_now(std::nullopt);
    ReceiptsFixture::TearDown();
  }

  std::string sale_columns(const std::string& local_id = "s1") {
    // The LEFT JOIN keeps a sale that has no stored documents, and the COALESCE calls are needed
    // because one NULL would turn the whole concatenated line into NULL.
    return text_of(std::string("SELECT ") + kReceiptSaleColumns +
                   " FROM sales s LEFT JOIN sale_documents d ON d.local_id = s.local_id WHERE s.local_id = '" +
                   local_id + "'");
  }
  // A receipt left pending: stored while every update of the sales fails.
  std::string pending_receipt(const FiscalContext& fiscal, const std::string& data, Kind kind = Kind::Status) {
    fail_updates("sales");
    auto stored = store(fiscal, data, kind);
    // Dropped before the expectation, so the sales can be written again whatever the outcome.
    exec("DROP TRIGGER fail_update_sales");
    EXPECT_FALSE(stored.ok());
    // The highest rowid is the receipt just stored, even when several wait for the same document.
    return text_of("SELECT receipt_id FROM fiscal_response_receipts ORDER BY rowid DESC LIMIT 1");
  }
  void advance(std::chrono::seconds by) {
    m_now += by;
    time::for_test_set_now(m_now);
  }

  time::TimePoint m_now;
};

TEST_F(FiscalReceiptStoreTest, ReceiptIsCommittedBeforeItIsApplied) {
  const auto fiscal = context_of("sales", "s1");
  // Taken after the context is loaded, because loading may itself write a device id to app_meta.
  const std::string before = dump({"sales", "app_meta", "sync_events"});
  fail_updates("sales");
  auto stored = store(fiscal, kReceiptAuthorisedAnswer, Kind::Emission, "001-001-000000001");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, std::string(kReceiptKeptPrefix) + "No se pudo completar la persistencia fiscal local: x");
  EXPECT_EQ(dump({"sales", "app_meta", "sync_events"}), before);

  const std::string kept = text_of("SELECT response_json FROM fiscal_response_receipts");
  EXPECT_EQ(kept, R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1"})");
  // The hash covers exactly the stored text, checked here against a separately computed SHA-256.
  EXPECT_EQ(text_of("SELECT response_hash FROM fiscal_response_receipts"), sha256sum_of(kept));
  // The failed first application leaves attempts at 0 and next_attempt_at empty: it is not counted
  // as a try of the queue, so the receipt is due at once.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || document_table || '|' || local_id || '|' || emission || '|' || "
                    "doc_name || '|' || received_at || '|' || sync_required || '|' || COALESCE(applied_at, 'NULL') "
                    "|| '|' || attempts || '|' || COALESCE(next_attempt_at, 'NULL') FROM fiscal_response_receipts"),
            "1|sales|s1|1|001-001-000000001|2025-03-01T10:00:00+00:00|0|NULL|0|NULL");
  EXPECT_EQ(text_of("SELECT device_id FROM fiscal_response_receipts"), meta("device_id"));
  // Length and version digit are read as one text: 36 characters followed by a 4 in 15th place, a
  // version 4 UUID, gives "364".
  EXPECT_EQ(text_of("SELECT length(receipt_id) || substr(receipt_id, 15, 1) FROM fiscal_response_receipts"), "364");

  // The queue's retry applies it once the document can be written.
  exec("DROP TRIGGER fail_update_sales");
  // One second is enough to tell applied_at, 10:00:01, from received_at, 10:00:00.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(retry().ok());
  EXPECT_EQ(sale_columns(), "AUTORIZADO|NULL|N1|NULL|NULL|001-001-000000001|NULL|01|AUTORIZADO");
  // Settling a receipt drops the answer's text; the hash checked below remains as its trace.
  EXPECT_EQ(text_of("SELECT COALESCE(response_json, 'NULL') || '|' || applied_at FROM fiscal_response_receipts"),
            "NULL|2025-03-01T10:00:01+00:00");
  EXPECT_EQ(text_of("SELECT response_hash FROM fiscal_response_receipts"), sha256sum_of(kept));

  // Applying it again does nothing.
  exec("UPDATE sales SET sri_state = 'X'");
  // The X written above is a state no answer produces, so it would be overwritten if the receipt
  // were applied a second time.
  ASSERT_TRUE(apply(text_of("SELECT receipt_id FROM fiscal_response_receipts")).ok());
  EXPECT_EQ(text_of("SELECT sri_state FROM sales"), "X");
}

TEST_F(FiscalReceiptStoreTest, ReceiptsOfADocumentApplyInStorageOrder) {
  const auto fiscal = context_of("sales", "s1");
  const std::string older = pending_receipt(fiscal, R"({"estado_autorizacion":"EN PROCESO"})");
  const std::string newer = pending_receipt(fiscal, kReceiptAuthorisedAnswer);

  // The newer answer could be written, but applying it first would let the older EN PROCESO
  // overwrite AUTORIZADO later.
  auto refused = apply(newer);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Hay una respuesta fiscal anterior pendiente de recuperación local.");
  EXPECT_EQ(pending_of("s1"), 2);

  // A new answer while older ones wait is kept and refused the same way.
  auto third = store(fiscal, kReceiptAuthorisedAnswer, Kind::Status);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().message,
            std::string(kReceiptKeptPrefix) + "Hay una respuesta fiscal anterior pendiente de recuperación local.");

  // One receipt per document and call, the oldest; each call answers the
  // document it settled with the state it left, for the queue to finish.
  const auto applied = [this] {
    // Each result is written as table:id:state, and a failed pass gives an empty text, so one
    // comparison covers which documents were settled and how.
    auto done = retry();
    EXPECT_TRUE(done.ok()) << done.error().message;
    std::string out;
    // The conditional yields a temporary vector, which the range-for keeps alive for the whole
    // loop.
    for (const auto& a : done.ok() ? *done : std::vector<fiscal_receipts::AppliedAnswer>{}) {
      out += std::string(fiscal_receipts::fiscal_table_sql(a.table)) + ":" + a.local_id + ":" + a.sri_state + " ";
    }
    return out;
  };
  EXPECT_EQ(applied(), "sales:s1:EN PROCESO ");
  // group_concat over the applied receipts equals a single id, so exactly one was settled, and it
  // is the older.
  EXPECT_EQ(text_of("SELECT group_concat(receipt_id) FROM fiscal_response_receipts WHERE applied_at IS NOT NULL"),
            older);
  EXPECT_EQ(text_of("SELECT sri_state FROM sales"), "EN PROCESO");
  // Three receipts wait for the same sale, so three passes are needed even though a pass has room
  // for twenty.
  EXPECT_EQ(applied(), "sales:s1:AUTORIZADO ");
  EXPECT_EQ(text_of("SELECT sri_state FROM sales"), "AUTORIZADO");
  EXPECT_EQ(pending_of("s1"), 1);
  EXPECT_EQ(applied(), "sales:s1:AUTORIZADO ");
  EXPECT_EQ(pending_of("s1"), 0);
  EXPECT_EQ(applied(), "");
}

TEST_F(FiscalReceiptStoreTest, RetryTakesTwentyAndPutsFailuresOffFiveMinutes) {
  // One receipt for each of 23 sales, so the limit of twenty is what stops the first pass, not the
  // rule of one receipt per document.
  for (int i = 0; i < 23; ++i) {
    const std::string id = "d" + std::to_string(i);
    add_sale(id, {});
    pending_receipt(context_of("sales", id), kReceiptAuthorisedAnswer);
  }
  ASSERT_TRUE(retry().ok());
  EXPECT_EQ(count("fiscal_response_receipts", "applied_at IS NULL"), 3);
  EXPECT_EQ(count("sales", "sri_state = 'AUTORIZADO'"), 20);
  // The oldest receipts go first, so the three left over are the last three stored.
  EXPECT_EQ(count("fiscal_response_receipts", "applied_at IS NULL AND local_id IN ('d20', 'd21', 'd22')"), 3);

  // A receipt whose document was deleted waits five minutes after each failed
  // pass, and is not answered as applied.
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'd21'");
  const auto second = retry();
  // A receipt that fails does not fail the pass: d21 is put off, and d22 behind it is still
  // applied.
  ASSERT_TRUE(second.ok());
  // Fatal, because front() and back() need a vector that is not empty.
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ(second->front().local_id, "d20");
  EXPECT_EQ(second->back().local_id, "d22");
  const std::string state = "SELECT attempts || '|' || COALESCE(next_attempt_at, 'NULL') FROM "
                            "fiscal_response_receipts WHERE local_id = 'd21'";
  EXPECT_EQ(text_of(state), "1|2025-03-01T10:05:00+00:00");
  EXPECT_EQ(count("fiscal_response_receipts", "applied_at IS NULL"), 1);
  // 10:04:59 is one second short of the retry time, so the pass must leave the attempt count
  // alone.
  advance(std::chrono::seconds(299));
  ASSERT_TRUE(retry().ok());
  EXPECT_EQ(text_of(state), "1|2025-03-01T10:05:00+00:00");
  // At exactly 10:05:00 the receipt is due: attempts goes from 1 to 2 and the next try to
  // 10:10:00, counted from this pass.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(retry().ok());
  EXPECT_EQ(text_of(state), "2|2025-03-01T10:10:00+00:00");

  // Direct application does not wait for next_attempt_at, so it gives the reason for the failure
  // at once; the state read further down shows that it adds no attempt.
  auto direct = apply(text_of("SELECT receipt_id FROM fiscal_response_receipts WHERE local_id = 'd21'"));
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message, "Documento fiscal no encontrado en la empresa activa.");

  // Another company's pass leaves this company's receipts alone.
  exec("UPDATE sales SET deleted_at = NULL");
  // Now 10:15:00, past the retry time and with the sale restored, so the other company is the one
  // thing left to hold the receipt back.
  advance(std::chrono::seconds(600));
  sign_in(8);
  ASSERT_TRUE(retry().ok());
  EXPECT_EQ(text_of(state), "2|2025-03-01T10:10:00+00:00");
  // Naming the receipt by its id does not get round the company check.
  auto foreign = apply(text_of("SELECT receipt_id FROM fiscal_response_receipts WHERE local_id = 'd21'"));
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "Respuesta fiscal de otra empresa.");
}

TEST_F(FiscalReceiptStoreTest, AnswerRules) {
  struct Case {
    const char* label;
    // Runs after s1 is added and before the context is loaded; an empty text leaves the sale as
    // new.
    const char* arrange;  // SQL on sale s1
    const char* answer;
    // The kind matters as much as the text. A status does not move a document out of DEVUELTA or
    // NO AUTORIZADO, nor AUTORIZADO back to EN PROCESO, and it ignores the reception text: PPR
    // with DEVUELTA gives EN PROCESO.
    Kind kind;
    // With nullopt the document keeps the name it has, as 001-001-000000045 does in the case that
    // gives the number as text.
    std::optional<std::string> doc_name;
    std::string error;    // "" for success; after the "no reemitir" prefix
    std::string columns;  // of s1 afterwards
    // Tells whether the receipt is settled, not whether the answer was taken. An answer naming
    // another invoice's key changes no column and still settles; a conflict of numbers leaves the
    // receipt pending.
    bool applied;
  };
  // The expected columns read state, key, number, XML, PDF, document name, sequential, receipt
  // type and message line. Sequentials are compared as numbers: "45" agrees with
  // 001-001-000000045, "+46" conflicts with a stored 45, and a value beyond 64 bits is treated as
  // absent, so the 45 stays. An emission without "already" set to the boolean true clears an
  // earlier authorisation number, as N0 becomes NULL; the text "true" does not count.
  const Case cases[] = {
      {"emission authorised", "", R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"K1","numero_autorizacion":"N1","xml_autorizado":"X1","ride_pdf_base64":"R1","secuencial":7,"mensajes":["ok"]})",
       Kind::Emission, "001-001-000000007", "", "AUTORIZADO|K1|N1|X1|R1|001-001-000000007|7|01|ok", true},
      {"annulled document keeps its state, fills what it lacks",
       "UPDATE sales SET sri_state = 'ANULADA', clave_acceso = 'K0';"
       "INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf) VALUES ('s1', '  ', 'R0')",
       R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"K1","xml_autorizado":"X1","ride_pdf_base64":"R1"})",
       Kind::Emission, std::nullopt, "", "ANULADA|K0|NULL|X1|R0|NULL|NULL|00|NULL", true},
      {"status in process for an authorised document", "UPDATE sales SET sri_state = 'AUTORIZADO', numero_autorizacion = 'N0'",
       R"({"estado_autorizacion":"EN PROCESO","numero_autorizacion":"N9"})", Kind::Status, std::nullopt, "",
       "AUTORIZADO|NULL|N0|NULL|NULL|NULL|NULL|00|NULL", true},
      {"status for a returned document", "UPDATE sales SET sri_state = 'DEVUELTA'",
       R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N9"})", Kind::Status, std::nullopt, "",
       "DEVUELTA|NULL|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"status for a refused document", "UPDATE sales SET sri_state = 'NO AUTORIZADO'",
       R"({"estado_autorizacion":"AUTORIZADO"})", Kind::Status, std::nullopt, "",
       "NO AUTORIZADO|NULL|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"status word outside the evidence", "", R"({"estado_autorizacion":"OTRO","numero_autorizacion":"N9"})",
       Kind::Status, std::nullopt, "", "PENDIENTE|NULL|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"status authorised keeps the key, fills the rest",
       "UPDATE sales SET sri_state = 'RECIBIDA', clave_acceso = 'K0', numero_autorizacion = 'N0', sri_secuencial = 3;"
       "INSERT INTO sale_documents (local_id, xml_autorizado) VALUES ('s1', 'X0')",
       R"({"estado_autorizacion":"AUTORIZADO","estado_recepcion":"DEVUELTA","clave_acceso":"K1","numero_autorizacion":null,"ride_pdf_base64":"R1","secuencial":9,"mensaje":"listo"})",
       Kind::Status, std::nullopt, "", "AUTORIZADO|K0|N0|X0|R1|NULL|3|01|listo", true},
      {"emission without already clears the number", "UPDATE sales SET numero_autorizacion = 'N0'",
       R"({"estado_recepcion":"RECIBIDA"})", Kind::Emission, std::nullopt, "",
       "RECIBIDA|NULL|NULL|NULL|NULL|NULL|NULL|01|RECIBIDA", true},
      {"emission with already keeps the number", "UPDATE sales SET numero_autorizacion = 'N0', clave_acceso = 'K0'",
       R"({"estado_recepcion":"RECIBIDA","already":true,"clave_acceso":null})", Kind::Emission, std::nullopt, "",
       "RECIBIDA|K0|N0|NULL|NULL|NULL|NULL|01|RECIBIDA", true},
      {"already must be true itself", "UPDATE sales SET numero_autorizacion = 'N0'",
       R"({"estado_recepcion":"RECIBIDA","already":"true"})", Kind::Emission, std::nullopt, "",
       "RECIBIDA|NULL|NULL|NULL|NULL|NULL|NULL|01|RECIBIDA", true},
      {"returned keeps the stored key", "UPDATE sales SET clave_acceso = 'K0'",
       R"({"estado_recepcion":"DEVUELTA","clave_acceso":"K1","mensajes":["clave repetida"]})", Kind::Emission,
       std::nullopt, "", "DEVUELTA|K0|NULL|NULL|NULL|NULL|NULL|01|clave repetida", true},
      {"returned fills an empty key", "UPDATE sales SET clave_acceso = ''",
       R"({"estado_recepcion":"DEVUELTA","clave_acceso":"K1"})", Kind::Emission, std::nullopt, "",
       "DEVUELTA|K1|NULL|NULL|NULL|NULL|NULL|01|DEVUELTA", true},
      {"number conflict with the document number", "UPDATE sales SET doc_name = '001-001-000000045'",
       R"({"estado_autorizacion":"AUTORIZADO","establecimiento":"001","pto_emision":"001","secuencial":46})",
       Kind::Emission, std::nullopt, kReceiptNumberConflict, "PENDIENTE|NULL|NULL|NULL|NULL|001-001-000000045|NULL|00|NULL",
       false},
      {"the same number given as text", "UPDATE sales SET doc_name = '001-001-000000045'",
       R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1","establecimiento":"001","pto_emision":"001","secuencial":"45"})",
       Kind::Emission, std::nullopt, "", "AUTORIZADO|NULL|N1|NULL|NULL|001-001-000000045|45|01|AUTORIZADO", true},
      {"number conflict with the stored sequential", "UPDATE sales SET sri_secuencial = 45",
       R"({"estado_autorizacion":"AUTORIZADO","secuencial":"+46"})", Kind::Emission, std::nullopt, kReceiptNumberConflict,
       "PENDIENTE|NULL|NULL|NULL|NULL|NULL|45|00|NULL", false},
      {"a sequential beyond 64 bits counts as absent", "UPDATE sales SET sri_secuencial = 45",
       R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1","secuencial":"99999999999999999999"})",
       Kind::Emission, std::nullopt, "", "AUTORIZADO|NULL|N1|NULL|NULL|NULL|45|01|AUTORIZADO", true},
      {"status reception text is not read", "UPDATE sales SET sri_state = 'RECIBIDA'",
       R"({"estado_autorizacion":"PPR","estado_recepcion":"DEVUELTA"})", Kind::Status, std::nullopt, "",
       "EN PROCESO|NULL|NULL|NULL|NULL|NULL|NULL|01|EN PROCESO", true},
      {"status naming another invoice's key is not taken",
       "UPDATE sales SET sri_state = 'RECIBIDA', clave_acceso = 'K0'",
       R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"K2","numero_autorizacion":"K2","xml_autorizado":"X2"})",
       Kind::Status, std::nullopt, "", "RECIBIDA|K0|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"status whose XML names another invoice is not taken",
       "UPDATE sales SET sri_state = 'RECIBIDA', clave_acceso = 'K0'",
       R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"K1","numero_autorizacion":"K1","xml_autorizado":"<claveAcceso>K2</claveAcceso>"})",
       Kind::Status, std::nullopt, "", "RECIBIDA|K0|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"emission with a key that is none is not taken", "",
       R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"ABC","numero_autorizacion":"ABC"})", Kind::Emission,
       std::nullopt, "", "PENDIENTE|NULL|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
      {"registered key for the own key keeps the key, not the refusal", "",
       R"({"estado_recepcion":"DEVUELTA","clave_acceso":"K1","mensajes":[{"identificador":"43","mensaje":"CLAVE ACCESO REGISTRADA"}]})",
       Kind::Emission, std::nullopt, "", "PENDIENTE|K1|NULL|NULL|NULL|NULL|NULL|00|NULL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Pending receipts must go, or the next case would be refused for an older one. sale_documents
    // is not cleared here, yet later cases expect NULL in its columns, so they rely on the old row
    // being gone once s1 is added again.
    exec("DELETE FROM sales WHERE 1; DELETE FROM fiscal_response_receipts WHERE 1; DELETE FROM sync_events WHERE 1");
    // Without a series of its own, the sale has no number to conflict with except what the case's
    // SQL gives it.
    add_sale("s1", {.estab = std::nullopt, .pto = std::nullopt});
    if (*c.arrange) exec(with_keys(c.arrange));
    auto fiscal = context_of("sales", "s1");
    // Loaded contexts have this off here; it is switched on so that the event count below can tell
    // written answers from the rest.
    fiscal.sync_required = true;
    auto stored = store(fiscal, with_keys(c.answer), c.kind, c.doc_name);
    if (c.error.empty()) {
      ASSERT_TRUE(stored.ok()) << stored.error().message;
      // The result is the state the document ended in, not the one in the answer: AUTORIZADO sent
      // as a status to a returned sale gives DEVUELTA.
      EXPECT_EQ(*stored, text_of("SELECT sri_state FROM sales"));
    } else {
      ASSERT_FALSE(stored.ok());
      EXPECT_EQ(stored.error().message, kReceiptKeptPrefix + c.error);
    }
    EXPECT_EQ(sale_columns(), with_keys(c.columns));
    EXPECT_EQ(pending_of("s1"), c.applied ? 0 : 1);
    // An event only when the document's fiscal columns were written.
    const bool written = c.applied && c.columns.find("|01|") != std::string::npos;
    EXPECT_EQ(count("sync_events"), written ? 1 : 0);
  }
}

TEST_F(FiscalReceiptStoreTest, SettledAnswersClearTheQueueAndTheDoubt) {
  struct Case {
    const char* label;
    const char* table;
    const char* answer;
    Kind kind;
    bool phase_marker;
    // Every case starts from 1|3|F|N. With a phase marker, a settled answer resets the attempts
    // and both times; without one the count and first time stay, and a return or refusal clears
    // just the next time, giving 0|3|F|NULL.
    std::string document_after;  // sri_transmit_uncertain|sri_attempts|first|next
    // Covers the seed, stop and phase markers together: the queue is either finished with this
    // document or keeps all it had.
    bool markers_cleared;
    // Kept apart from the queue's markers because the two can differ. An authorised emission
    // without number or XML clears the attempt but leaves the queue running, while a status in
    // process does the reverse, unless recovered_prior_key is true, when both go.
    bool attempt_marker_cleared;
  };
  const Case cases[] = {
      {"emission authorised", "sales", R"({"estado_autorizacion":"AUTORIZADO","numero_autorizacion":"N1"})",
       Kind::Emission, true, "0|0|NULL|NULL", true, true},
      // Neither a number nor an XML: the SRI's word is still to be asked.
      {"emission authorised without its proof", "sales", R"({"estado_autorizacion":"AUTORIZADO"})", Kind::Emission,
       true, "1|3|F|N", false, true},
      {"emission received, no phase marker", "sales", R"({"estado_recepcion":"RECIBIDA"})", Kind::Emission, false,
       "0|3|F|N", true, true},
      {"emission returned, no phase marker", "sales", R"({"estado_recepcion":"DEVUELTA"})", Kind::Emission, false,
       "0|3|F|NULL", true, true},
      {"status in process", "sales", R"({"estado_autorizacion":"PPR"})", Kind::Status, true, "1|0|NULL|NULL", true,
       false},
      {"status in process after a recovered key", "sales",
       R"({"estado_autorizacion":"procesando","recovered_prior_key":true})", Kind::Status, true, "0|0|NULL|NULL",
       true, true},
      {"status refused", "sales", R"({"estado_autorizacion":"NO AUTORIZADO"})", Kind::Status, false,
       "0|3|F|NULL", true, true},
      {"status outside the evidence", "sales", R"({"estado_autorizacion":"OTRO"})", Kind::Status, true, "1|3|F|N",
       false, false},
      {"credit note authorised", "sale_returns_local",
       R"({"estado_autorizacion":"AUTORIZADO","xml_autorizado":"X1"})", Kind::Emission, true, "0|0|NULL|NULL", true,
       true},
      {"credit note registered under its own key", "sale_returns_local",
       R"({"estado_recepcion":"DEVUELTA","mensajes":["43 CLAVE ACCESO REGISTRADA"]})", Kind::Emission, true,
       "1|3|F|N", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Receipts are not deleted, which works because each case settles its own; one left pending
    // would block the next store for the same document.
    exec("DELETE FROM sales WHERE 1; DELETE FROM sale_returns_local WHERE 1; "
         "DELETE FROM app_meta WHERE key LIKE 'fiscal_%'");
    add_sale("s1", {});
    add_return("r1", {.sale_local_id = "s1"});
    const std::string table = c.table;
    const std::string local_id = table == "sales" ? "s1" : "r1";
    // The attempt marker names its document differently from the queue's markers: a sale by its
    // bare id, a return as credit_note:r1, where the others use table and id.
    const std::string doc_key = table == "sales" ? "s1" : "credit_note:r1";
    exec("UPDATE " + table + " SET sri_state = 'PENDIENTE', sri_transmit_uncertain = 1, sri_attempts = 3, "
         "sri_first_attempt_at = 'F', sri_next_attempt_at = 'N'");
    const std::string suffix = "1:" + table + ":" + local_id;
    if (c.phase_marker) set_meta("fiscal_queue_phase:" + suffix, "1");
    set_meta("fiscal_queue_seed:" + suffix, "N");
    set_meta("fiscal_auto_stop:" + suffix, "1");
    set_meta("fiscal_invoice_attempt:1:" + doc_key, "x");
    // Belongs to another document of the same table, so it must survive; clearing by a shared
    // prefix would take it too.
    set_meta("fiscal_queue_seed:1:" + table + ":otro", "kept");

    auto stored = store(context_of(table, local_id), c.answer, c.kind);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    // No WHERE is needed, as each table holds a single row in this test.
    EXPECT_EQ(text_of("SELECT sri_transmit_uncertain || '|' || sri_attempts || '|' || "
                      "COALESCE(sri_first_attempt_at, 'NULL') || '|' || COALESCE(sri_next_attempt_at, 'NULL') FROM " +
                      table),
              c.document_after);
    const std::string absent = "<absent>";
    EXPECT_EQ(meta("fiscal_queue_seed:" + suffix) == absent, c.markers_cleared);
    EXPECT_EQ(meta("fiscal_auto_stop:" + suffix) == absent, c.markers_cleared);
    // A phase marker the case never set is absent whatever the answer does, so it has to be left
    // out of the comparison with "1".
    EXPECT_EQ(meta("fiscal_queue_phase:" + suffix), c.markers_cleared || !c.phase_marker ? absent : "1");
    EXPECT_EQ(meta("fiscal_invoice_attempt:1:" + doc_key) == absent, c.attempt_marker_cleared);
    EXPECT_EQ(meta("fiscal_queue_seed:1:" + table + ":otro"), "kept");
  }
}

TEST_F(FiscalReceiptStoreTest, SyncEventOfTheDocument) {
  add_return("r1", {.sale_local_id = "s1"});
  // The document number ends in 12 like the sequential in the answer; a different one would be
  // held back as a conflict and no event would appear.
  exec("UPDATE sales SET remote_id = 55, doc_name = '001-002-000000012'");
  struct Case {
    const char* table;
    const char* local_id;
    const char* type;
    const char* payload;
  };
  // The payloads are compared as exact text, with the members in alphabetical order. Empty columns
  // travel as "", but a remote_id that is not set travels as null, and receipt_type appears for
  // the sale alone. The key is sent twice, also as access_password.
  const Case cases[] = {
      {"sales", "s1", "sale.sri_updated",
       R"({"access_password":"K1","clave_acceso":"K1","doc_name":"001-002-000000012","fecha_autorizacion":"","infofactura":"en cola · revisar","local_id":"s1","numero_autorizacion":"","receipt_type":"01","remote_id":55,"sri_secuencial":12,"sri_state":"PROCESANDOSE"})"},
      {"sale_returns_local", "r1", "sale_return.sri_updated",
       R"({"access_password":"K1","clave_acceso":"K1","doc_name":"","fecha_autorizacion":"","infofactura":"en cola · revisar","local_id":"r1","numero_autorizacion":"","remote_id":null,"sri_secuencial":12,"sri_state":"PROCESANDOSE"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The invoice's own key, or its credit note's.
    const std::string& key = receipt_keys().at(std::string(c.table) == "sales" ? 2 : 3);
    const auto keyed = [&](std::string text) {
      // Continuing at the same position is enough, because the key now standing there is made of
      // digits and cannot match K1 again.
      for (std::size_t at = text.find("K1"); at != std::string::npos; at = text.find("K1", at)) {
        text.replace(at, 2, key);
      }
      return text;
    };
    auto fiscal = context_of(c.table, c.local_id);
    fiscal.sync_required = true;
    auto stored = store(fiscal,
                        keyed(R"({"estado_autorizacion":"EN PROCESO","clave_acceso":"K1","secuencial":12,)"
                              R"("mensajes":["en cola","revisar"]})"),
                        Kind::Emission);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    // The caller gets EN PROCESO, while the event for the same change spells the state
    // PROCESANDOSE.
    EXPECT_EQ(*stored, "EN PROCESO");
    const std::string where = std::string(" FROM sync_events WHERE local_entity_id = '") + c.local_id + "'";
    const std::string payload = text_of("SELECT payload_json" + where);
    EXPECT_EQ(payload, keyed(c.payload));
    // The hash is taken over the payload text exactly as stored, so rewriting the JSON with
    // another order or spacing would break the match.
    EXPECT_EQ(text_of("SELECT payload_hash" + where), sha256sum_of(payload));
    // The event's id is tied to the document's receipt instead of being made up separately, so one
    // receipt cannot stand behind two unrelated events.
    EXPECT_EQ(text_of("SELECT event_id" + where), receipts_of(c.local_id));
    EXPECT_EQ(text_of("SELECT type || '|' || empresa_id || '|' || status || '|' || attempts || '|' || occurred_at || "
                      "'|' || created_at || '|' || updated_at" + where),
              std::string(c.type) + "|1|pending|0|2025-03-01T10:00:00+00:00|2025-03-01T10:00:00+00:00|"
                                    "2025-03-01T10:00:00+00:00");
    EXPECT_EQ(text_of("SELECT device_id" + where), fiscal.device_id);
  }
  // Without sync_required nothing is queued.
  ASSERT_TRUE(store(context_of("sales", "s1"), kReceiptAuthorisedAnswer, Kind::Status).ok());
  // The two events come from the loop above; the last store adds none.
  EXPECT_EQ(count("sync_events"), 2);
}

// A receipt has to be committed on its own before it is applied. Inside a caller's transaction
// that cannot be promised, since a later rollback would take the answer with it, so the store
// refuses to start.
TEST_F(FiscalReceiptStoreTest, StoreRefusedInsideATransaction) {
  const auto fiscal = context_of("sales", "s1");
  {
    auto g = database().lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    // Called directly so that it gets the same guard on which the transaction is open.
    auto stored = fiscal_receipts::store_fiscal_response_receipt(RequestCtx::local(), g, fiscal,
                                                                 json::parse(kReceiptAuthorisedAnswer).value(), Kind::Status,
                                                                 std::nullopt);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message, "La recepción fiscal requiere una confirmación local independiente.");
    // The commit succeeds, so the refusal left the outer transaction usable, and the zero receipts
    // counted below are not the effect of a rollback.
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  EXPECT_EQ(count("fiscal_response_receipts"), 0);
  EXPECT_EQ(text_of("SELECT sri_state FROM sales"), "PENDIENTE");
}

TEST_F(FiscalReceiptStoreTest, FailedApplicationChangesNothing) {
  struct Case {
    const char* label;
    const char* trigger;
    std::string error;
  };
  // Each trigger breaks a different step of the application: writing the event, marking the
  // receipt, clearing the attempt marker and clearing the queue's markers. Wherever it stops, the
  // steps already done must be undone too.
  const Case cases[] = {
      {"outbox event", "CREATE TRIGGER stop_it BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'x'); END",
       "No se pudo completar la persistencia fiscal local: x"},
      {"marking the receipt applied",
       "CREATE TRIGGER stop_it BEFORE UPDATE OF applied_at ON fiscal_response_receipts "
       "BEGIN SELECT RAISE(ABORT, 'x'); END",
       "No se pudo completar la persistencia fiscal local: x"},
      {"attempt marker", "CREATE TRIGGER stop_it BEFORE DELETE ON app_meta WHEN OLD.key LIKE 'fiscal_invoice%' "
                         "BEGIN SELECT RAISE(ABORT, 'x'); END",
       "No se pudo confirmar el resultado del intento: x"},
      {"queue markers", "CREATE TRIGGER stop_it BEFORE DELETE ON app_meta WHEN OLD.key LIKE 'fiscal_queue%' "
                        "BEGIN SELECT RAISE(ABORT, 'x'); END",
       "Error borrando las marcas de la cola de emisión: x"},
  };
  // The doubt and the markers have to exist, because a delete trigger fires for rows that are
  // really deleted. Setting them once serves all four cases, as each one must leave them as they
  // were.
  exec("UPDATE sales SET sri_transmit_uncertain = 1, sri_attempts = 2");
  set_meta("fiscal_queue_phase:1:sales:s1", "1");
  set_meta("fiscal_invoice_attempt:1:s1", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The receipt left by the previous case would otherwise refuse this one as an older pending
    // answer, before the trigger is reached.
    exec("DELETE FROM fiscal_response_receipts WHERE 1");
    auto fiscal = context_of("sales", "s1");
    // Without it no event would be inserted and the first trigger would never fire.
    fiscal.sync_required = true;
    exec(c.trigger);
    const std::string before = dump({"sales", "app_meta", "sync_events"});
    auto stored = store(fiscal, kReceiptAuthorisedAnswer, Kind::Emission);
    exec("DROP TRIGGER stop_it");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message, kReceiptKeptPrefix + c.error);
    EXPECT_EQ(dump({"sales", "app_meta", "sync_events"}), before);
    // The receipt survives the undone application, with its text still there, no time of
    // application and no attempt counted.
    EXPECT_EQ(text_of("SELECT COALESCE(applied_at, 'NULL') || '|' || attempts || '|' || (response_json IS NOT NULL) "
                      "FROM fiscal_response_receipts"),
              "NULL|0|1");
  }
}

// An absence path that answers as told and records what it was asked.
class ScriptedAbsencePath final : public fiscal_receipts::FiscalAbsencePath {
 public:
  // While unset the evidence is accepted; otherwise its text becomes the error.
  std::optional<std::string> evidence_error;
  // Mutable because the interface's methods are const and still have to record their calls.
  mutable std::vector<std::string> calls;

  Result<void> load_fiscal_attempt_evidence(const RequestCtx&, db::Conn&, fiscal_receipts::FiscalTable table,
                                            std::string_view local_id, const json::Json& answer) const override {
    // Recorded before the error is returned, so a refused check shows up in the list as well.
    calls.push_back(fmt::format("evidence {} {} {}", fiscal_receipts::fiscal_table_sql(table), local_id,
                                answer.value("identity", "")));
    if (evidence_error) return Error{*evidence_error};
    return success();
  }
  Result<void> apply_absent_fiscal_outcome(const RequestCtx&, db::Conn& c, fiscal_receipts::FiscalTable table,
                                           std::string_view local_id, const json::Json&) const override {
    calls.push_back(fmt::format("outcome {} {}", fiscal_receipts::fiscal_table_sql(table), local_id));
    // Writes through the connection it is handed and changes one visible column, so the test can
    // see that the outcome came from here.
    auto st = c.prepare("UPDATE sales SET sri_transmit_uncertain = 0 WHERE local_id = ?1");
    if (!st.ok()) return st.error();
    st->bind(1, local_id);
    return st->run();
  }
};

TEST_F(FiscalReceiptStoreTest, AbsenceAnswersGoThroughTheAbsencePath) {
  exec("UPDATE sales SET sri_transmit_uncertain = 1");
  set_meta("fiscal_queue_phase:1:sales:s1", "1");
  // Carries AUTORIZADO on purpose: if the ordinary answer rules ran, the sale would become
  // authorised.
  const std::string absent =
      R"({"recovery_absent":true,"estado_autorizacion":"AUTORIZADO","identity":"id-1","checked_at":"t"})";
  const std::string untouched = "1|PENDIENTE";
  auto document = [&] { return text_of("SELECT sri_transmit_uncertain || '|' || sri_state FROM sales"); };

  // Confirmed absence: the path's outcome, no answer rules, receipt settled.
  ScriptedAbsencePath confirmed;
  auto fiscal = context_of("sales", "s1");
  fiscal.sync_required = true;
  auto stored = store(fiscal, absent, Kind::Status, std::nullopt, confirmed);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(*stored, "PENDIENTE");
  // The evidence is checked before the outcome is applied, and the identity inside the answer
  // reaches the check.
  EXPECT_EQ(confirmed.calls, (std::vector<std::string>{"evidence sales s1 id-1", "outcome sales s1"}));
  EXPECT_EQ(document(), "0|PENDIENTE");
  // The absence path decides what happens to the document, so the queue's marker stays, and no
  // event is written even though sync_required is on.
  EXPECT_EQ(meta("fiscal_queue_phase:1:sales:s1"), "1");
  EXPECT_EQ(count("sync_events"), 0);
  EXPECT_EQ(pending_of("s1"), 0);

  // Not confirmable now: the receipt is settled, the document left alone.
  exec("UPDATE sales SET sri_transmit_uncertain = 1");
  // A null entry stands for storing without a path, which must end just as a path that cannot ask
  // now. The casts give both entries one type, which the braced list needs.
  for (const auto* path : {static_cast<const fiscal_receipts::FiscalAbsencePath*>(nullptr),
                           static_cast<const fiscal_receipts::FiscalAbsencePath*>(&confirmed)}) {
    confirmed.evidence_error = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";
    auto later = path ? store(fiscal, absent, Kind::Status, std::nullopt, *path) : store(fiscal, absent, Kind::Status);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().message,
              std::string(kReceiptKeptPrefix) + "No pudimos consultar al SRI ahora. Inténtalo más tarde.");
    EXPECT_EQ(document(), untouched);
    // An error is returned and yet the receipt is settled: this absence answer is not worth
    // retrying, and left pending it would block later answers for the sale.
    EXPECT_EQ(pending_of("s1"), 0);
  }

  // Evidence that disagrees: nothing applied, the receipt waits.
  confirmed.evidence_error = "La evidencia no coincide.";
  // The fake differs from the loop above in its message alone, so the wording of the error is what
  // separates an answer to settle from one to keep waiting.
  auto refused = store(fiscal, absent, Kind::Status, std::nullopt, confirmed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, std::string(kReceiptKeptPrefix) + "La evidencia no coincide.");
  EXPECT_EQ(document(), untouched);
  EXPECT_EQ(pending_of("s1"), 1);
}

TEST_F(FiscalReceiptStoreTest, StoredAnswersThatCannotBeRead) {
  const auto fiscal = context_of("sales", "s1");
  const std::string first = pending_receipt(fiscal, kReceiptAuthorisedAnswer);
  // Replaces the stored text with something that does not parse, as damage to the row might; the
  // receipt then fails to apply but is not discarded.
  exec("UPDATE fiscal_response_receipts SET response_json = '{no es json'");
  auto unreadable = apply(first);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message, "Respuesta fiscal guardada ilegible.");
  EXPECT_EQ(pending_of("s1"), 1);

  // The same answer stored twice: two receipts with one hash.
  exec("DELETE FROM fiscal_response_receipts WHERE 1");
  ASSERT_TRUE(store(fiscal, kReceiptAuthorisedAnswer, Kind::Status).ok());
  // Changes the number so that the second application can be seen: it has to put N1 back.
  exec("UPDATE sales SET numero_autorizacion = 'N0'");
  ASSERT_TRUE(store(fiscal, kReceiptAuthorisedAnswer, Kind::Status).ok());
  EXPECT_EQ(text_of("SELECT numero_autorizacion FROM sales"), "N1");
  EXPECT_EQ(count("fiscal_response_receipts"), 2);
  // An equal hash does not make a duplicate: the second answer gets its own receipt id and is
  // applied in its turn.
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT response_hash) FROM fiscal_response_receipts"), 1);
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT receipt_id) FROM fiscal_response_receipts"), 2);
}

}  // namespace
}  // namespace mq::testing
