/*
 * Exercises the reservation of the next fiscal number in a series, for invoices and for credit
 * notes. A case table arranges counters, logs and documents, reserves once, and checks the answer,
 * the stored counter and the row; a second table expects errors and unchanged tables. The
 * remaining tests cover unreadable documents, documents already numbered, a caller's own
 * transaction, and two connections working at once. The counter holds the next number to try, so
 * after a new number is handed out it stands one above it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "support/fiscal_fixture.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"

namespace mq::testing {
namespace {

using fe_numbering::DocumentSeries;
using fe_numbering::FiscalDocument;

constexpr const char* kInvoiceCounter = "fe_next_secuencial:sridata:1:2:001:001";
constexpr const char* kCreditNoteCounter = "fe_next_secuencial_nc:sridata:1:2:001:001";

class ReserveSequentialTest : public FiscalFixture {
 protected:
  void SetUp() override {
    FiscalFixture::SetUp();
    if (HasFatalFailure()) return;
    add_company_issuers();
  }

  // The first field is the additional issuer's id, empty for the main one; the last two are the
  // issuer id and the environment, which also appear in the counter key.
  static DocumentSeries main_series(std::string estab = "001", std::string pto = "001") {
    return DocumentSeries{std::nullopt, std::move(estab), std::move(pto), "sridata", 1, 2};
  }

  Result<std::int64_t> reserve(FiscalDocument kind, const DocumentSeries& series, const std::string& local_id) {
    auto g = database().lock();
    return fe_numbering::reserve_fiscal_sequential(RequestCtx::local(), g, kind, series, local_id, kNowText);
  }

  // The log rows must go along with the counters: a floor left by one case would raise the numbers
  // of the next.
  void clear_documents() {
    exec("DELETE FROM sale_returns_local WHERE 1; DELETE FROM sales WHERE 1; "
         "DELETE FROM app_meta WHERE key LIKE 'fe_next%' OR key LIKE 'fiscal_number_retired:%'");
  }

  std::string touched() { return dump({"sales", "sale_returns_local", "app_meta"}); }
};

std::string retired_log(const std::string& entries) { return "[" + entries + "]"; }

TEST_F(ReserveSequentialTest, NumbersAboveCounterFloorAndEveryNumberHeldInTheSeries) {
  // Environment 1 and 2 keys of invoice 5 of the same series.
  const auto keys = sri_access_keys({"01032025 01 0990000000001 1 001 001 5", "01032025 01 0990000000001 2 001 001 5"});
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(keys[0].size(), 49u);
  // Date (8 digits), document type (2) and RUC (13) come first, so the environment digit sits at
  // index 23. The cases below rely on the two keys differing there.
  ASSERT_EQ(keys[0][23], '1');
  ASSERT_EQ(keys[1][23], '2');
  const std::string test_env_key = keys[0];
  const std::string production_key = keys[1];

  struct Case {
    const char* label;
    std::function<void()> arrange;
    FiscalDocument kind = FiscalDocument::Invoice;
    DocumentSeries series = main_series();
    std::string document = "doc";
    std::int64_t number = 0;  // the answer
    const char* counter_key = kInvoiceCounter;
    const char* counter_after = "";
  };
  const std::string retired_key = "fiscal_number_retired:1:sales:other";
  // The answer is the greatest of the counter, the floor logged for the series and one above the
  // highest number held in it, and the counter is then stored as that answer plus one. An invoice
  // counter such as -4 reads as 1 and is not an error, so the other two sources still count.
  const Case cases[] = {
      {"first of a series", [] {}, FiscalDocument::Invoice, main_series(), "doc", 1, kInvoiceCounter, "2"},
      {"the counter", [&] { set_meta(kInvoiceCounter, "5"); }, FiscalDocument::Invoice, main_series(), "doc", 5,
       kInvoiceCounter, "6"},
      {"a counter with blanks or a plus sign",
       [&] { set_meta(kInvoiceCounter, " +12 "); }, FiscalDocument::Invoice, main_series(), "doc", 12,
       kInvoiceCounter, "13"},
      {"a broken invoice counter reads as 1", [&] { set_meta(kInvoiceCounter, "-4"); }, FiscalDocument::Invoice,
       main_series(), "doc", 1, kInvoiceCounter, "2"},
      {"numbers held above the counter are skipped",
       [&] {
         // The highest held number counts, not the first free one: with 5, 9 and 3 taken the
         // answer is 9 + 1 = 10, and 6 to 8 stay unused.
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5});
         add_sale("b", {.number = 9});
         add_sale("c", {.number = 3});
       },
       FiscalDocument::Invoice, main_series(), "doc", 10, kInvoiceCounter, "11"},
      {"the log's floor",
       [&] {
         set_meta(kInvoiceCounter, "5");
         set_meta(retired_key, retired_log(R"({"floor":8,"secuencial":4,"series":")" + std::string(kInvoiceCounter) +
                                           R"("})"));
       },
       FiscalDocument::Invoice, main_series(), "doc", 8, kInvoiceCounter, "9"},
      {"a retired number without floor",
       [&] {
         // Without a floor the entry stands for one above its retired number: 12 + 1 = 13.
         set_meta(retired_key,
                  retired_log(R"({"secuencial":12,"series":")" + std::string(kInvoiceCounter) + R"("})"));
       },
       FiscalDocument::Invoice, main_series(), "doc", 13, kInvoiceCounter, "14"},
      {"the log of another series, and another company's log",
       [&] {
         // The first entry names emission point 002; the second names this very series but sits
         // under company 2. Following either would give 80 or 90 instead of 5.
         set_meta(kInvoiceCounter, "5");
         set_meta(retired_key, retired_log(R"({"floor":80,"series":"fe_next_secuencial:sridata:1:2:001:002"})"));
         set_meta("fiscal_number_retired:2:sales:x",
                  retired_log(R"({"floor":90,"series":")" + std::string(kInvoiceCounter) + R"("})"));
       },
       FiscalDocument::Invoice, main_series(), "doc", 5, kInvoiceCounter, "6"},
      {"an access key of the other environment does not hold its number",
       [&] {
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5, .clave = test_env_key});
       },
       FiscalDocument::Invoice, main_series(), "doc", 5, kInvoiceCounter, "6"},
      {"an access key of this environment holds it",
       [&] {
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5, .clave = production_key});
       },
       FiscalDocument::Invoice, main_series(), "doc", 6, kInvoiceCounter, "7"},
      {"without an access key the number is held",
       [&] {
         // A row with no key cannot show that it belongs to the other environment, so its number
         // counts as taken.
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5});
       },
       FiscalDocument::Invoice, main_series(), "doc", 6, kInvoiceCounter, "7"},
      {"other companies, issuers and series are ignored",
       [&] {
         // Each row falls outside the series in its own way and has its own number, so a wrong
         // answer points at the highest row that was counted: 6 for the company, 7 for the issuer,
         // 8 for the establishment, 9 for the document number.
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5, .empresa_id = 2});
         add_sale("b", {.number = 6, .ruc = 7});
         add_sale("c", {.number = 7, .estab = "002"});
         add_sale("d", {.number = 8, .estab = std::nullopt, .pto = std::nullopt, .doc_name = "002-001-000000008"});
       },
       FiscalDocument::Invoice, main_series(), "doc", 5, kInvoiceCounter, "6"},
      {"a document number of the series holds its number",
       [&] {
         // With both codes null, the series is taken from the front of the document number.
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5, .estab = std::nullopt, .pto = std::nullopt, .doc_name = "001-001-000000005"});
       },
       FiscalDocument::Invoice, main_series(), "doc", 6, kInvoiceCounter, "7"},
      {"a sale without codes or document number holds its number",
       [&] {
         // Nothing says which series this sale belongs to, so its number is treated as held rather
         // than risked twice.
         set_meta(kInvoiceCounter, "5");
         add_sale("a", {.number = 5, .estab = std::nullopt, .pto = std::nullopt});
       },
       FiscalDocument::Invoice, main_series(), "doc", 6, kInvoiceCounter, "7"},
      {"a return whose sale is missing blocks every issuer",
       [&] {
         // The issuer of a return comes from its sale. The orphan's sale is absent, so its 4
         // counts for issuer 7 too and the answer is 5.
         add_sale("sale-7", {.ruc = 7});
         add_return("doc", {.sale_local_id = "sale-7"});
         add_return("orphan", {.sale_local_id = "gone", .number = 4, .doc_name = "001-001-000000004"});
       },
       FiscalDocument::CreditNote,
       DocumentSeries{7, "001", "001", "rucadicional", 7, 2}, "doc", 5,
       "fe_next_secuencial_nc:rucadicional:7:2:001:001", "6"},
      {"a return of another issuer's sale does not",
       [&] {
         // Here the sale is found and names issuer 7, so the 4 does not count for the main issuer.
         add_sale("sale-main", {});
         add_sale("sale-7", {.ruc = 7});
         add_return("doc", {.sale_local_id = "sale-main"});
         add_return("other", {.sale_local_id = "sale-7", .number = 4, .doc_name = "001-001-000000004"});
       },
       FiscalDocument::CreditNote, main_series(), "doc", 1, kCreditNoteCounter, "2"},
      {"a return without document number takes its sale's codes",
       [&] {
         // The return numbered 3 inherits 001-001 and is counted; the one numbered 8 inherits
         // establishment 002 and is not, or the answer would be 9.
         add_sale("sale-main", {});
         add_sale("sale-002", {.estab = "002"});
         add_return("doc", {.sale_local_id = "sale-main"});
         add_return("same", {.sale_local_id = "sale-main", .number = 3});
         add_return("other-series", {.sale_local_id = "sale-002", .number = 8});
       },
       FiscalDocument::CreditNote, main_series(), "doc", 4, kCreditNoteCounter, "5"},
      {"the credit-note counter with blanks", [&] {
         set_meta(kCreditNoteCounter, " 12 ");
         add_sale("sale-main", {});
         add_return("doc", {.sale_local_id = "sale-main"});
       },
       FiscalDocument::CreditNote, main_series(), "doc", 12, kCreditNoteCounter, "13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_documents();
    // An invoice case finds its sale ready; a credit-note case adds its return itself, because it
    // has to name the sale that return belongs to.
    if (c.kind == FiscalDocument::Invoice) add_sale(c.document, {});
    c.arrange();
    const auto reserved = reserve(c.kind, c.series, c.document);
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    EXPECT_EQ(*reserved, c.number);
    EXPECT_EQ(meta(c.counter_key), c.counter_after);
    const std::string table = c.kind == FiscalDocument::Invoice ? "sales" : "sale_returns_local";
    EXPECT_EQ(int_of("SELECT sri_secuencial FROM " + table + " WHERE local_id = '" + c.document + "'"), c.number);
    EXPECT_EQ(int_of("SELECT sri_secuencial_reserved FROM " + table + " WHERE local_id = '" + c.document + "'"), 1);
  }
}

TEST_F(ReserveSequentialTest, RefusalsChangeNothing) {
  const std::string retired_key = "fiscal_number_retired:1:sales:other";
  struct Case {
    const char* label;
    std::function<void()> arrange;
    FiscalDocument kind;
    std::string document;
    std::string error;
  };
  const Case cases[] = {
      {"missing document", [] {}, FiscalDocument::Invoice, "nobody", "Venta no encontrada: el registro no existe"},
      {"a credit-note counter that is not a number",
       [&] {
         set_meta(kCreditNoteCounter, "abc");
         add_return("doc", {.sale_local_id = "s"});
       },
       FiscalDocument::CreditNote, "doc",
       "El contador de notas de crédito no es válido. Revisa la configuración de secuenciales."},
      {"a credit-note counter of zero",
       [&] {
         // Zero parses as a number but is refused too: a credit-note counter must be 1 or more,
         // and unlike the invoice one it does not fall back to 1.
         set_meta(kCreditNoteCounter, "0");
         add_return("doc", {.sale_local_id = "s"});
       },
       FiscalDocument::CreditNote, "doc",
       "El contador de notas de crédito no es válido. Revisa la configuración de secuenciales."},
      {"a retirement entry without a number",
       [&] {
         // An entry naming this series with neither floor nor retired number stops the
         // reservation; skipping it could hand out a number that was retired.
         add_sale("doc", {});
         set_meta(retired_key, retired_log(R"({"series":")" + std::string(kInvoiceCounter) + R"("})"));
       },
       FiscalDocument::Invoice, "doc", "Bitácora sin número retirado válido."},
      {"a retirement log that is not a list",
       [&] {
         add_sale("doc", {});
         set_meta(retired_key, "{}");
       },
       FiscalDocument::Invoice, "doc", "Bitácora de numeración ilegible."},
      {"the highest number in use at the 64-bit maximum",
       [&] {
         // One above the highest held number would overflow a 64-bit integer. In the next case the
         // counter itself would fit, but the value to be stored after it would not.
         add_sale("doc", {});
         add_sale("top", {.number = INT64_MAX});
       },
       FiscalDocument::Invoice, "doc", "Secuencial fuera de rango."},
      {"a counter at the 64-bit maximum",
       [&] {
         add_sale("doc", {});
         set_meta(kInvoiceCounter, "9223372036854775807");
       },
       FiscalDocument::Invoice, "doc", "Secuencial fuera de rango."},
      {"the counter cannot be written",
       [&] {
         add_sale("doc", {});
         fail_inserts("app_meta");
       },
       FiscalDocument::Invoice, "doc", "Error guardando secuencial: x"},
      {"the number cannot be written",
       [&] {
         add_sale("doc", {});
         fail_updates("sales");
       },
       FiscalDocument::Invoice, "doc", "Error asignando secuencial: x"},
      {"the credit note's document number cannot be written",
       [&] {
         // The condition stops just an update that leaves doc_name set and lets one that leaves it
         // null through, so whatever was written before the failure must be taken back.
         add_return("doc", {.sale_local_id = "s"});
         fail_updates("sale_returns_local", "NEW.doc_name IS NOT NULL");
       },
       FiscalDocument::CreditNote, "doc", "No se pudo conservar la serie de la nota de crédito: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_documents();
    // Clearing only deletes rows, which triggers on inserts and updates do not hinder, but they
    // must be gone before the next case adds its own.
    exec("DROP TRIGGER IF EXISTS fail_insert_app_meta; DROP TRIGGER IF EXISTS fail_update_sales; "
         "DROP TRIGGER IF EXISTS fail_update_sale_returns_local");
    c.arrange();
    const std::string before = touched();
    const auto reserved = reserve(c.kind, main_series(), c.document);
    ASSERT_FALSE(reserved.ok()) << *reserved;
    EXPECT_EQ(reserved.error().message, c.error);
    EXPECT_EQ(touched(), before);
    // A refused call must also end the transaction it worked in, or later statements on the
    // connection would join it.
    EXPECT_FALSE(database().lock().conn().in_transaction());
  }
}

// A document that is there but cannot be read is never answered as missing.
TEST_F(ReserveSequentialTest, AFailedReadOfTheDocumentIsNotAMissingOne) {
  add_sale("sale", {});
  add_sale("unreadable", {});
  add_return("nc", {.sale_local_id = "sale"});
  // SQLite stores text that is not a number as it is, even in an integer column, so reading this
  // back as an integer fails.
  exec("UPDATE sales SET sri_secuencial = 'abc' WHERE local_id = 'unreadable'");
  struct Case {
    const char* label;
    FiscalDocument kind;
    std::string document;
    const char* hide;  // run before, undone after
    const char* show;
    std::string error;
  };
  const Case cases[] = {
      {"a number that is no integer", FiscalDocument::Invoice, "unreadable", "SELECT 1", "SELECT 1",
       "Error leyendo el secuencial del documento: Invalid column type Text at index: 0, name: sri_secuencial"},
      {"a table that cannot be read", FiscalDocument::CreditNote, "nc",
       "ALTER TABLE sale_returns_local RENAME TO sale_returns_hidden",
       "ALTER TABLE sale_returns_hidden RENAME TO sale_returns_local",
       "Error leyendo el secuencial del documento: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(c.hide);
    const auto reserved = reserve(c.kind, main_series(), c.document);
    // The table gets its name back before an assertion can end the test, and before the next case.
    exec(c.show);
    ASSERT_FALSE(reserved.ok()) << *reserved;
    EXPECT_EQ(reserved.error().message, c.error);
    EXPECT_NE(reserved.error().kind, ErrorKind::NotFound);
  }
  EXPECT_EQ(meta(kInvoiceCounter), "<absent>");
  EXPECT_EQ(meta(kCreditNoteCounter), "<absent>");
}

TEST_F(ReserveSequentialTest, NumberedDocumentIsAnsweredUnchangedAndOnlyCreditNotesGetTheirDocumentNumber) {
  add_sale("numbered", {.number = 57});
  set_meta(kInvoiceCounter, "5");
  const std::string before = touched();
  // The stored 57 is returned although the counter says 5, and the counter is not raised to match.
  auto again = reserve(FiscalDocument::Invoice, main_series(), "numbered");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again, 57);
  EXPECT_EQ(touched(), before);

  add_sale("invoice", {});
  add_sale("sale", {});
  add_return("credit-note", {.sale_local_id = "sale"});
  set_meta("fe_next_secuencial_nc:sridata:1:2:001:002", "10");
  ASSERT_TRUE(reserve(FiscalDocument::Invoice, main_series(), "invoice").ok());
  EXPECT_EQ(text_of("SELECT doc_name FROM sales WHERE local_id = 'invoice'"), "NULL");
  auto credit_note = reserve(FiscalDocument::CreditNote, main_series("001", "002"), "credit-note");
  ASSERT_TRUE(credit_note.ok()) << credit_note.error().message;
  EXPECT_EQ(*credit_note, 10);
  EXPECT_EQ(text_of("SELECT doc_name FROM sale_returns_local WHERE local_id = 'credit-note'"), "001-002-000000010");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:1:2:001:002"), "11");
}

TEST_F(ReserveSequentialTest, ReservationInsideACallersTransactionGoesWithIt) {
  add_sale("doc", {});
  const std::string before = touched();
  {
    auto g = database().lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    auto reserved = fe_numbering::reserve_fiscal_sequential(RequestCtx::local(), g, FiscalDocument::Invoice,
                                                            main_series(), "doc", kNowText);
    ASSERT_TRUE(reserved.ok()) << reserved.error().message;
    EXPECT_EQ(*reserved, 1);
    // The call joins the transaction it finds open and leaves it to the caller to end; committing
    // here would leave the rollback nothing to undo.
    EXPECT_TRUE(g.conn().in_transaction());
    ASSERT_TRUE(tx->rollback().ok());
  }
  EXPECT_EQ(touched(), before);
}

TEST_F(ReserveSequentialTest, TwoConnectionsReservingInOneSeriesGetDistinctNumbers) {
  constexpr int kPerThread = 15;
  for (int i = 0; i < 2 * kPerThread; ++i) add_sale("doc-" + std::to_string(i), {});
  set_meta(kInvoiceCounter, "100");
  // A second Database on the same file has a connection of its own, so the threads meet in the
  // database file itself. Reading the counter and storing it must be one transaction there, or
  // both could take 100.
  const std::string file = database().lock().conn().file_name();
  auto second = db::open_database(file, home().path());
  ASSERT_TRUE(second.ok()) << second.error().message;

  std::vector<std::int64_t> numbers[2];
  std::vector<std::string> failures[2];
  auto reserve_all = [&](db::Database& db, int first, int slot) {
    for (int i = first; i < first + kPerThread; ++i) {
      auto g = db.lock();
      auto reserved = fe_numbering::reserve_fiscal_sequential(RequestCtx::local(), g, FiscalDocument::Invoice,
                                                              main_series(), "doc-" + std::to_string(i), kNowText);
      if (reserved.ok()) {
        numbers[slot].push_back(*reserved);
      } else {
        failures[slot].push_back(reserved.error().message);
      }
    }
  };
  // std::ref is needed because std::thread copies its arguments. The ranges are disjoint,
  // documents 0 to 14 and 15 to 29, so the contest is over the counter and not over a document.
  std::thread a(reserve_all, std::ref(database()), 0, 0);
  std::thread b(reserve_all, std::ref(**second), kPerThread, 1);
  a.join();
  b.join();
  // The message is built only when the check fails, so one of the two lists then has an entry to
  // index.
  EXPECT_TRUE(failures[0].empty() && failures[1].empty()) << (failures[0].empty() ? failures[1][0] : failures[0][0]);
  std::vector<std::int64_t> all = numbers[0];
  all.insert(all.end(), numbers[1].begin(), numbers[1].end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 2u * kPerThread);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number was given twice";
  EXPECT_EQ(all.front(), 100);
  // Thirty distinct numbers from 100 to 129 leave no gap, and the counter ends at 130.
  EXPECT_EQ(all.back(), 100 + 2 * kPerThread - 1);
  EXPECT_EQ(meta(kInvoiceCounter), std::to_string(all.back() + 1));
  EXPECT_EQ(count("sales", "sri_secuencial IS NULL"), 0);
}

}  // namespace
}  // namespace mq::testing
