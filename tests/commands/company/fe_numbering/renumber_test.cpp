/*
 * Checks what happens to a document's fiscal number when it has to be given up after a conflict.
 * Each test writes rows and counters straight into the fixture's database, calls
 * renumber_after_conflict through one helper, and reads back the document, the series counter, the
 * log of retired numbers or the attempt marker. The reason passed in decides the outcome: Conflict
 * leaves the document without a number, while UsedElsewhere reserves a new one in the same call.
 * Refused calls are compared with a dump taken beforehand, which must not change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "support/fiscal_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using fe_numbering::DocumentSeries;
using fe_numbering::FiscalDocument;
using fe_numbering::RetiredNumber;

// Names the series by issuer type, issuer id, environment, establishment and emission point, so it
// must agree with series() below; a difference in one part would point at another series' counter.
constexpr const char* kCounter = "fe_next_secuencial:sridata:1:2:001:001";
constexpr const char* kLogKey = "fiscal_number_retired:1:sales:doc";

class RenumberAfterConflictTest : public FiscalFixture {
 protected:
  // A failed ASSERT in the base SetUp only returns from that function, so the flag is checked
  // before going on to use the database.
  void SetUp() override {
    FiscalFixture::SetUp();
    if (HasFatalFailure()) return;
    add_issuer({.id = 1, .type = "sridata", .is_default = true, .environment = 2});
  }

  static DocumentSeries series() { return DocumentSeries{std::nullopt, "001", "001", "sridata", 1, 2}; }

  Result<bool> renumber(FiscalDocument kind, const std::string& local_id, std::int64_t retired,
                        std::int64_t highest, RetiredNumber why, const char* now = kNowText) {
    auto g = database().lock();
    return fe_numbering::renumber_after_conflict(RequestCtx::local(), g, kind, series(), local_id, retired, highest,
                                                 now, why);
  }

  // Covers the document tables and the counters, logs and markers in app_meta, so equal dumps show
  // that a refused call left no partial write there.
  std::string touched() { return dump({"sales", "sale_returns_local", "app_meta"}); }
};

TEST_F(RenumberAfterConflictTest, RetiresTheNumberRaisesTheCounterAndLogsItCompactly) {
  add_sale("doc", {.number = 42, .doc_name = "001-001-000000042"});
  set_meta(kCounter, "40");
  set_meta("fiscal_invoice_attempt:1:doc", "2025-03-01T00:00:00+00:00");
  set_meta("fiscal_invoice_attempt:1:other", "kept");
  // Starts the flag at 0, so the 1 expected below must have been written by the renumbering.
  exec("UPDATE sales SET sri_secuencial_reserved = 0 WHERE local_id = 'doc'");

  auto done = renumber(FiscalDocument::Invoice, "doc", 42, 42, RetiredNumber::Conflict);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_TRUE(*done);
  EXPECT_EQ(text_of("SELECT COALESCE(sri_secuencial, 'NULL') || '|' || COALESCE(doc_name, 'NULL') || '|' || "
                    "sri_secuencial_reserved || '|' || sri_transmit_uncertain FROM sales WHERE local_id = 'doc'"),
            "NULL|NULL|1|0");
  // The counter was 40, so the highest claim decides: 42 + 1 = 43, which is also logged as the
  // floor below.
  EXPECT_EQ(meta(kCounter), "43");
  // Compared as text, so the key order and the absence of blanks are part of the expectation.
  EXPECT_EQ(meta(kLogKey),
            std::string(R"([{"at":")") + kNowText +
                R"(","floor":43,"reason":"SEQUENTIAL_CONFLICT","secuencial":42,"series":"fe_next_secuencial:sridata:1:2:001:001"}])");
  EXPECT_EQ(text_of(std::string("SELECT updated_at FROM app_meta WHERE key = '") + kLogKey + "'"), kNowText);
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:doc"), "<absent>");
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:other"), "kept");

  // The next reservation respects the floor the log keeps, even under a
  // lowered counter.
  set_meta(kCounter, "1");
  auto g = database().lock();
  auto next = fe_numbering::reserve_fiscal_sequential(RequestCtx::local(), g, FiscalDocument::Invoice, series(),
                                                      "doc", kNowText);
  ASSERT_TRUE(next.ok()) << next.error().message;
  EXPECT_EQ(*next, 43);
}

TEST_F(RenumberAfterConflictTest, NumberUsedElsewhereIsReplacedAtOnce) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::int64_t highest;
    std::int64_t new_number;
    const char* counter_after;
    std::int64_t floor;
  };
  // The floor is the greater of the counter and the highest claim plus one, taken before the new
  // number is given. In the second case it stays 43 although the sale holding 50 pushes the new
  // number to 51; in the third the counter, 60, beats 50 + 1, so floor and number are both 60. The
  // counter then ends one above the number given.
  const Case cases[] = {
      {"above the claimed number", [] {}, 42, 43, "44", 43},
      {"above the numbers other invoices hold", [&] { add_sale("other", {.number = 50}); }, 42, 51, "52", 43},
      {"a counter above the claimed number stays", [&] { set_meta(kCounter, "60"); }, 50, 60, "61", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sales WHERE 1; DELETE FROM app_meta WHERE key LIKE 'fe_next%' OR key LIKE 'fiscal_%'");
    add_sale("doc", {.number = 42});
    c.arrange();
    auto done = renumber(FiscalDocument::Invoice, "doc", 42, c.highest, RetiredNumber::UsedElsewhere);
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_TRUE(*done);
    EXPECT_EQ(int_of("SELECT sri_secuencial FROM sales WHERE local_id = 'doc'"), c.new_number);
    EXPECT_EQ(meta(kCounter), c.counter_after);
    EXPECT_EQ(meta(kLogKey), std::string(R"([{"at":")") + kNowText + R"(","floor":)" + std::to_string(c.floor) +
                                 R"(,"reason":"number_used_by_other_comprobante","secuencial":42,"series":")" +
                                 kCounter + R"("}])");
  }
}

TEST_F(RenumberAfterConflictTest, RefusalsChangeNothing) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::int64_t highest;
    RetiredNumber why;
    std::string error;
  };
  // The highest claim must be at least the retired number and leave room for a successor of nine
  // digits: 41 is below 42, 999,999,999 has no such successor, and adding one to the 64-bit
  // maximum would overflow. The document must still hold 42, belong to the company and carry no
  // access key or authorisation. In the failing reservation the trigger lets the number be cleared
  // and stops the write of a new one, so work done before that must be undone.
  const Case cases[] = {
      {"highest claimed 999,999,999", [] {}, 999'999'999, RetiredNumber::Conflict,
       "Secuencial de recuperación fuera de rango."},
      {"highest claimed below the retired number", [] {}, 41, RetiredNumber::Conflict,
       "Secuencial de recuperación fuera de rango."},
      {"highest claimed at the 64-bit maximum", [] {}, INT64_MAX, RetiredNumber::Conflict,
       "Secuencial de recuperación fuera de rango."},
      {"the document holds another number", [&] { exec("UPDATE sales SET sri_secuencial = 43"); }, 42,
       RetiredNumber::Conflict, "El comprobante cambió antes de recuperar su número."},
      {"another company's document", [&] { exec("UPDATE sales SET empresa_id = 2"); }, 42, RetiredNumber::Conflict,
       "El comprobante cambió antes de recuperar su número."},
      {"an access key", [&] { exec("UPDATE sales SET clave_acceso = '123'"); }, 42, RetiredNumber::UsedElsewhere,
       "El comprobante cambió antes de recuperar su número."},
      {"an authorisation number", [&] { exec("UPDATE sales SET numero_autorizacion = '123'"); }, 42,
       RetiredNumber::UsedElsewhere, "El comprobante cambió antes de recuperar su número."},
      {"an authorised XML",
       [&] { exec("INSERT INTO sale_documents (local_id, xml_autorizado) VALUES ('doc', '<x/>')"); }, 42,
       RetiredNumber::UsedElsewhere, "El comprobante cambió antes de recuperar su número."},
      {"uncertain and not known to be used elsewhere", [&] { exec("UPDATE sales SET sri_transmit_uncertain = 1"); },
       42, RetiredNumber::Conflict, "El comprobante cambió antes de recuperar su número."},
      {"a log that is not a list", [&] { set_meta(kLogKey, "{}"); }, 42, RetiredNumber::Conflict,
       "Bitácora de numeración ilegible."},
      {"a log of plain text", [&] { set_meta(kLogKey, "retirado"); }, 42, RetiredNumber::Conflict,
       "Bitácora de numeración ilegible."},
      {"the new reservation fails", [&] { fail_updates("sales", "NEW.sri_secuencial IS NOT NULL"); }, 42,
       RetiredNumber::UsedElsewhere, "Error asignando secuencial: x"},
      {"the attempt marker cannot be deleted",
       [&] {
         // Makes the removal of the marker fail and leaves other writes alone, so the call must
         // take those back; the x in the expected message is the text raised here.
         exec("CREATE TRIGGER keep_marker BEFORE DELETE ON app_meta WHEN OLD.key LIKE 'fiscal_invoice_attempt:%' "
              "BEGIN SELECT RAISE(ABORT, 'x'); END");
       },
       42, RetiredNumber::Conflict, "No se pudo confirmar el resultado del intento: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The triggers go first, because a leftover keep_marker would abort the deletion of attempt
    // markers that follows.
    exec("DROP TRIGGER IF EXISTS fail_update_sales; DROP TRIGGER IF EXISTS keep_marker; DELETE FROM sales WHERE 1; "
         "DELETE FROM app_meta WHERE key LIKE 'fe_next%' OR key LIKE 'fiscal_%'");
    add_sale("doc", {.number = 42});
    set_meta(kCounter, "40");
    set_meta("fiscal_invoice_attempt:1:doc", "x");
    c.arrange();
    const std::string before = touched();
    auto done = renumber(FiscalDocument::Invoice, "doc", 42, c.highest, c.why);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message, c.error);
    EXPECT_EQ(touched(), before);
    // A transaction left open would draw later work on this connection into the refused call.
    EXPECT_FALSE(database().lock().conn().in_transaction());
  }
}

TEST_F(RenumberAfterConflictTest, BoundsUncertainDocumentsAndTheLimitOfThree) {
  // 999,999,998 is the highest claim that still leaves a nine-digit number.
  add_sale("doc", {.number = 42});
  auto top = renumber(FiscalDocument::Invoice, "doc", 42, 999'999'998, RetiredNumber::Conflict);
  ASSERT_TRUE(top.ok()) << top.error().message;
  EXPECT_EQ(meta(kCounter), "999999999");

  // An uncertain document is renumbered when its number is known to be used
  // elsewhere; so three times, then no more.
  exec("DELETE FROM sales WHERE 1; DELETE FROM app_meta WHERE key LIKE 'fe_next%' OR key LIKE 'fiscal_%'");
  add_sale("doc", {.number = 42});
  exec("UPDATE sales SET sri_transmit_uncertain = 1");
  std::int64_t held = 42;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // Each round claims just the number held, so the document moves up by one: from 42 to 43, 44
    // and then 45 after the third round.
    auto done = renumber(FiscalDocument::Invoice, "doc", held, held, RetiredNumber::UsedElsewhere);
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_TRUE(*done);
    const std::int64_t now_held = int_of("SELECT sri_secuencial FROM sales WHERE local_id = 'doc'");
    EXPECT_EQ(now_held, held + 1);
    held = now_held;
  }
  EXPECT_EQ(int_of("SELECT json_array_length(value) FROM app_meta WHERE key = 'fiscal_number_retired:1:sales:doc'"), 3);
  const std::string before = touched();
  // The claim, 45 + 10 = 55, is within range, so the three entries already logged decide here.
  // Reaching the limit is answered as a success holding false, not as an error, so a caller must
  // look at the value as well as at ok().
  auto fourth = renumber(FiscalDocument::Invoice, "doc", held, held + 10, RetiredNumber::UsedElsewhere);
  ASSERT_TRUE(fourth.ok()) << fourth.error().message;
  EXPECT_FALSE(*fourth);
  EXPECT_EQ(touched(), before);
}

TEST_F(RenumberAfterConflictTest, CreditNoteUsesItsOwnCounterLogAndMarker) {
  add_sale("sale", {});
  add_return("nc", {.sale_local_id = "sale", .number = 7, .doc_name = "001-001-000000007"});
  set_meta("fiscal_invoice_attempt:1:credit_note:nc", "x");
  set_meta("fiscal_invoice_attempt:1:nc", "an invoice's marker of the same id");
  set_meta(kCounter, "500");

  // Assertions that end a function need one returning void, and in here they leave the lambda, not
  // the test.
  auto bad = [&] {
    set_meta("fe_next_secuencial_nc:sridata:1:2:001:001", "abc");
    const std::string before = touched();
    auto refused = renumber(FiscalDocument::CreditNote, "nc", 7, 7, RetiredNumber::UsedElsewhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "El contador de notas de crédito no es válido.");
    EXPECT_EQ(touched(), before);
  };
  bad();

  // The refused call must have left the note at 7 for this to work on the same rows. The claim
  // gives 7 + 1 = 8, above the counter's 3, and the counter ends at 9.
  set_meta("fe_next_secuencial_nc:sridata:1:2:001:001", "3");
  auto done = renumber(FiscalDocument::CreditNote, "nc", 7, 7, RetiredNumber::UsedElsewhere);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(int_of("SELECT sri_secuencial FROM sale_returns_local WHERE local_id = 'nc'"), 8);
  // A credit note's document number is rewritten together with its number, so both carry 8.
  EXPECT_EQ(text_of("SELECT doc_name FROM sale_returns_local WHERE local_id = 'nc'"), "001-001-000000008");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:1:2:001:001"), "9");
  // The invoice counter of the same series and the invoice marker of the same id must stay, since
  // the two kinds of document are numbered apart.
  EXPECT_EQ(meta(kCounter), "500");
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:credit_note:nc"), "<absent>");
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:nc"), "an invoice's marker of the same id");
  EXPECT_EQ(text_of("SELECT json_extract(value, '$[0].series') FROM app_meta "
                    "WHERE key = 'fiscal_number_retired:1:sale_returns_local:nc'"),
            "fe_next_secuencial_nc:sridata:1:2:001:001");
}

}  // namespace
}  // namespace mq::testing
