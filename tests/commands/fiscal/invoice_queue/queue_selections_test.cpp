// The invoice queue's selections and its count give what the statements
// they replaced gave, on a company's worth of invoices and credit notes in
// every fiscal state and evidence, beside another company's, deleted ones,
// markers and answers; and each reads through its own index.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice_queue/operations.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {
namespace {

using fiscal_receipts::FiscalTable;

// The statements the queue read with before its indexes, kept as the
// reference.
constexpr const char* kOldPendingSales =
    "SELECT d.local_id, d.sri_state, d.sri_secuencial, d.sri_secuencial_reserved, d.clave_acceso, "
    "d.sri_transmit_uncertain, COALESCE(d.sri_attempts,0), d.sri_next_attempt_at, d.sri_last_attempt_at, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?4 || d.local_id), "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?5 || d.local_id) "
    "FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND (?2 IS NULL OR d.origin_device_id = ?2) AND d.sri_state = 'PENDIENTE' "
    "AND (?3 IS NULL OR d.local_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id";

// A credit note has no device of its own here: ?2 is matched against the sale it returns, in the
// same company. A note whose sale does not exist is therefore listed only when no device is given.
// The columns must stay in the order of the sales statement, since old_count reads both by
// position.
constexpr const char* kOldPendingCreditNotes =
    "SELECT d.local_id, d.sri_state, d.sri_secuencial, d.sri_secuencial_reserved, d.clave_acceso, "
    "d.sri_transmit_uncertain, COALESCE(d.sri_attempts,0), d.sri_next_attempt_at, d.sri_last_attempt_at, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?4 || d.local_id), "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?5 || d.local_id) "
    "FROM sale_returns_local d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND (?2 IS NULL OR EXISTS(SELECT 1 FROM sales s WHERE s.local_id = d.sale_local_id "
    "AND s.empresa_id = d.empresa_id AND s.origin_device_id = ?2)) AND d.sri_state = 'PENDIENTE' "
    "AND (?3 IS NULL OR d.local_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id";

// The device in ?2 narrows the sales alone; credit notes in process are counted for every device.
// A document with an answer not yet applied is left out of both halves.
constexpr const char* kOldCountInProcess =
    "SELECT (SELECT COUNT(*) FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.receipt_type = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND (?2 IS NULL OR d.origin_device_id = ?2) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL)) + "
    "(SELECT COUNT(*) FROM sale_returns_local d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.doc_mod_kind = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL))";

// The next time is compared as text, not as an instant. An empty text sorts before any time and is
// due, while a blob sorts after all text and never is. '2025-02-02T00:00:00Z' is not yet due at
// '2025-02-02T00:00:00+00:00', because Z sorts after the plus sign.
constexpr const char* kOldDueSalePolls =
    "SELECT d.local_id, d.sri_state, d.sri_first_attempt_at FROM sales d "
    "WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND (d.sri_next_attempt_at IS NULL OR d.sri_next_attempt_at <= ?2) "
    "AND (?3 IS NULL OR d.origin_device_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id LIMIT 10";

// There is no device parameter here, so a poll for one device still takes the credit notes of all
// of them. The limit is per table: sales and notes together give at most twenty documents a round.
constexpr const char* kOldDueCreditNotePolls =
    "SELECT d.local_id, d.sri_state, d.sri_first_attempt_at FROM sale_returns_local d "
    "WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND (d.sri_next_attempt_at IS NULL OR d.sri_next_attempt_at <= ?2) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id LIMIT 10";

// Less its stored-RIDE condition: the queue's e-mail makes a missing RIDE.
constexpr const char* kOldDueAutoEmails =
    "SELECT d.local_id FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.sri_state = 'AUTORIZADO' AND d.email_auto_sent = 0 "
    "AND d.fecha_autorizacion IS NOT NULL AND d.fecha_autorizacion >= ?2 "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.fecha_autorizacion, d.local_id LIMIT 10";

// Each attribute of document n is picked by n modulo a different prime, so
// the combinations of state and evidence mix. Every value is one the
// columns can hold: text in integer columns, blanks of wide spaces, a blob
// next time, lower-case states. Invoices and credit notes share the
// evidence columns and their values.
constexpr const char* kMixedEvidenceColumns =
    "sri_transmit_uncertain, sri_last_attempt_at, sri_secuencial, sri_secuencial_reserved, clave_acceso, "
    "sri_attempts, sri_next_attempt_at";
// The expressions must keep the order of kMixedEvidenceColumns. For i = 2 they give uncertain 0,
// no last attempt, number 2, reserved number 0, an access key of blanks, 10 attempts and a next
// time of 2025-02-01. The attempts 9 and 10 lie on either side of the limit that old_count tests
// with > 9.
constexpr const char* kMixedEvidence =
    "CASE i % 7 WHEN 2 THEN 0 WHEN 3 THEN 1 WHEN 4 THEN 2 WHEN 5 THEN 'x' WHEN 6 THEN 1.5 END, "
    "CASE WHEN i % 3 = 0 THEN '2025-01-01T00:00:00+00:00' END, CASE WHEN i % 2 = 0 THEN i END, "
    "CASE i % 5 WHEN 2 THEN 0 WHEN 3 THEN 1 END, "
    "CASE i % 13 WHEN 1 THEN '' WHEN 2 THEN ' ' || char(160, 12288) WHEN 3 THEN '1234' WHEN 4 THEN char(9) END, "
    "CASE i % 17 WHEN 1 THEN 9 WHEN 2 THEN 10 ELSE 0 END, "
    "CASE i % 19 WHEN 1 THEN '' WHEN 2 THEN '2025-02-01T00:00:00+00:00' WHEN 3 THEN '2025-02-03T12:00:00+00:00' "
    "WHEN 4 THEN '2999-01-01T00:00:00+00:00' WHEN 5 THEN x'00' WHEN 6 THEN '2025-02-02T00:00:00Z' END";
// {0}: the state of case 9 of eleven; the other ten are the same for both.
constexpr const char* kMixedState =
    "CASE i % 11 WHEN 4 THEN 'RECIBIDA' WHEN 5 THEN 'EN PROCESO' WHEN 6 THEN 'PROCESANDOSE' "
    "WHEN 7 THEN 'AUTORIZADO' WHEN 8 THEN 'NO AUTORIZADO' WHEN 9 THEN {0} WHEN 10 THEN 'pendiente' "
    "ELSE 'PENDIENTE' END";

// Builds 3000 sales, their stored documents and 1500 credit notes. Only 23 dates are used, so many
// rows tie on date and local_id decides their order, as text: 'mix-10' comes before 'mix-2'. Notes
// name sales up to 'mix-3100', so some point at a sale that does not exist. Some sales have a
// blank ride_pdf or no sale_documents row at all, so an e-mail selection that asked for a stored
// one would differ from the reference.
std::string mixed_documents() {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
      "receipt_type, deleted_at, sri_state, {0}, origin_device_id, email_auto_sent, fecha_autorizacion) "
      "SELECT 'mix-' || i, CASE WHEN i % 29 = 0 THEN 2 ELSE 1 END, 7, 1, 1, printf('2025-01-%02d', 1 + i % 23), "
      "'x', 'x', CASE WHEN i % 37 = 0 THEN '00' ELSE '01' END, CASE WHEN i % 31 = 0 THEN 'x' END, {1}, {2}, "
      "CASE WHEN i % 41 < 14 THEN NULL WHEN i % 41 < 28 THEN 'dev-here' ELSE 'dev-other' END, "
      "CASE i % 43 WHEN 0 THEN 1 WHEN 1 THEN 2 ELSE 0 END, "
      "CASE WHEN i % 53 = 0 THEN NULL ELSE printf('2025-02-%02dT%02d:00:00+00:00', 1 + i % 5, i % 24) END FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO sale_documents (local_id, ride_pdf) SELECT 'mix-' || i, "
      "CASE i % 47 WHEN 1 THEN '' WHEN 2 THEN '  ' ELSE 'JVBERi0=' END FROM n WHERE i % 47 <> 0;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
      "created_at, updated_at, doc_mod_kind, deleted_at, sri_state, {0}) "
      "SELECT 'note-' || i, CASE WHEN i % 29 = 0 THEN 2 ELSE 1 END, 7, 1, 'mix-' || (1 + (i * 7) % 3100), 1, "
      "printf('2025-01-%02d', 1 + i % 23), 'x', 'x', CASE WHEN i % 37 = 0 THEN '00' ELSE '01' END, "
      "CASE WHEN i % 31 = 0 THEN 'x' END, {3}, {2} FROM n;",
      kMixedEvidenceColumns, fmt::format(fmt::runtime(kMixedState), "'DEVUELTA'"), kMixedEvidence,
      fmt::format(fmt::runtime(kMixedState), "NULL"));
}

// Attempt and stop markers, of this company and of the other; answers:
// unapplied (some twice), applied, and some of the other company.
constexpr const char* kMarkersAndAnswers =
    "INSERT INTO app_meta (key, value, updated_at) "
    "SELECT 'fiscal_invoice_attempt:' || CASE WHEN rowid % 8 = 0 THEN 2 ELSE 1 END || ':' || local_id, 'x', 'x' "
    "FROM sales WHERE rowid % 3 = 0 UNION ALL "
    "SELECT 'fiscal_auto_stop:1:sales:' || local_id, '1', 'x' FROM sales WHERE rowid % 4 = 0 UNION ALL "
    "SELECT 'fiscal_invoice_attempt:1:credit_note:' || local_id, 'x', 'x' FROM sale_returns_local "
    "WHERE rowid % 3 = 0 UNION ALL "
    "SELECT 'fiscal_auto_stop:1:sale_returns_local:' || local_id, '1', 'x' FROM sale_returns_local "
    "WHERE rowid % 4 = 0;"
    "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
    "response_hash, emission, received_at, sync_required, applied_at) "
    "SELECT 'r-' || s.local_id || '-' || k, CASE WHEN s.rowid % 5 = 0 THEN 2 ELSE 1 END, 'sales', s.local_id, "
    "'dev', 'h', 0, 'x', 0, CASE WHEN s.rowid % 13 = 6 THEN 'x' END FROM sales s, (SELECT 1 AS k UNION ALL SELECT 2) "
    "WHERE s.rowid % 13 IN (5, 6) AND (k = 1 OR s.rowid % 26 = 5) UNION ALL "
    "SELECT 'n-' || local_id, 1, 'sale_returns_local', local_id, 'dev', 'h', 0, 'x', 0, "
    "CASE WHEN rowid % 13 = 6 THEN 'x' END FROM sale_returns_local WHERE rowid % 13 IN (5, 6);";

// Rows of a statement as text ("NULL" for none), every column.
using Rows = std::vector<std::vector<std::string>>;

// The local_ids of one table's documents among "table:local_id" names, as an
// SQL list.
std::string in_list(const std::vector<std::string>& documents, std::string_view table) {
  // Starting with an empty literal lets every id be added with a leading comma, and keeps IN (...)
  // well formed when this table has no document in the round.
  std::string ids = "''";
  for (const auto& d : documents) {
    // The colon belongs to the prefix and is skipped with it: for table "sales", "sales:mix-12"
    // loses six characters and gives 'mix-12'. Ids are not escaped, which works because the
    // generated ones contain no quote.
    if (d.starts_with(std::string(table) + ":")) ids += ",'" + d.substr(table.size() + 1) + "'";
  }
  return ids;
}

// Each test asks the same database twice, once through the reference statements (rows, old_listed,
// old_count) and once through the queue's own functions, and compares the answers with their
// order. Tests that change rows do so between rounds, so both sides see the same state.
class QueueSelectionsTest : public QueueFixture {
 protected:
  void SetUp() override {
    QueueFixture::SetUp();
    exec(mixed_documents());
    // The markers and answers are selected from the sales and credit notes, so the documents must
    // be in place first.
    exec(kMarkersAndAnswers);
  }

  template <class F, class... A>
  void each_row(const char* sql, F&& each, const A&... args) {
    // The guard is held until the last row has been visited, so the callbacks given here only read
    // the statement and do not use the database themselves.
    auto g = database().lock();
    auto st = g.conn().prepare(sql);
    // A failed ASSERT leaves only this function, not the test: a caller such as rows goes on with
    // what was gathered so far, while the test is already marked as failed.
    ASSERT_TRUE(st.ok()) << st.error().message;
    // The fold over the comma operator runs from left to right, so the first argument is bound to
    // ?1, the second to ?2 and so on. Callers must pass them in the order of the numbered
    // parameters.
    int index = 0;
    (st->bind(++index, args), ...);
    while (true) {
      auto row = st->step();
      ASSERT_TRUE(row.ok()) << row.error().message;
      if (!*row) return;
      each(*st);
    }
  }

  template <class... A>
  Rows rows(const char* sql, const A&... args) {
    Rows out;
    each_row(
        sql,
        [&](const db::Stmt& st) {
          // A missing value is spelled "NULL", the same spelling the polls test gives an absent
          // first attempt, so that the two sides can be compared as text.
          std::vector<std::string> values;
          for (int col = 0; col < st.column_count(); ++col) values.push_back(st.is_null(col) ? "NULL" : st.text(col));
          out.push_back(std::move(values));
        },
        args...);
    return out;
  }

  // Without a device or local_id the parameter is null and that filter drops out of the statement.
  // The last two arguments are key prefixes to which the statement appends the local_id. They
  // differ in shape: an attempt key names no table for a sale and "credit_note" for a note, while
  // a stop key holds the table's name for both.
  template <class F>
  void each_old_pending(FiscalTable table, const std::optional<std::string>& device,
                        const std::optional<std::string>& local_id, F&& each) {
    const bool sales = table == FiscalTable::Sales;
    each_row(sales ? kOldPendingSales : kOldPendingCreditNotes, each, kCompany, device, local_id,
             fmt::format("fiscal_invoice_attempt:{}:{}", kCompany, sales ? "" : "credit_note:"),
             fmt::format("fiscal_auto_stop:{}:{}:", kCompany, fiscal_receipts::fiscal_table_sql(table)));
  }

  // "table:local_id" of the old listing; with only_numbered, of its numbered rows.
  std::vector<std::string> old_listed(FiscalTable table, const std::optional<std::string>& device,
                                      const std::optional<std::string>& local_id, bool only_numbered = false) {
    std::vector<std::string> ids;
    each_old_pending(table, device, local_id, [&](const db::Stmt& st) {
      // Column 2 is sri_secuencial. A row counts as numbered whenever the column is not null; a
      // reserved number in column 3 does not make it so.
      if (!only_numbered || !st.is_null(2)) {
        ids.push_back(std::string(fiscal_receipts::fiscal_table_sql(table)) + ":" + st.text(0));
      }
    });
    return ids;
  }

  std::vector<std::string> listed(const std::optional<std::string>& device, const fiscal_run::FiscalQueueFilter& f) {
    auto g = database().lock();
    auto entries = fiscal_run::list_fiscal_queue(RequestCtx::local(), g.conn(), device, f);
    // EXPECT is used because ASSERT cannot return from a function with a result; the early return
    // below then keeps the loop from reading the entries of a failed call.
    EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error().message);
    std::vector<std::string> ids;
    if (!entries.ok()) return ids;
    for (const auto& e : *entries) {
      // The name has the same "table:local_id" form as in old_listed, so that two lists can be
      // compared directly.
      ids.push_back(std::string(fiscal_receipts::fiscal_table_sql(e.table)) + ":" + e.local_id);
    }
    return ids;
  }

  // The count as the queue made it: every pending document listed and put in
  // its condition one by one, then the documents in process.
  json::Json old_count(const std::optional<std::string>& device) {
    // Every pending document adds one to exactly one of these three, so their sum is the number of
    // pending documents.
    std::int64_t unsent = 0, review = 0, confirming = 0;
    for (const FiscalTable table : {FiscalTable::Sales, FiscalTable::SaleReturns}) {
      each_old_pending(table, device, std::nullopt, [&](const db::Stmt& st) {
        // The positions follow the select list of the two pending statements: 9 is the attempt
        // marker, 10 the stop marker, 8 the last attempt and 6 the attempts, with null read as 0.
        // A column added in the middle of those statements would shift all of them.
        const bool marker = st.int64(9) != 0;
        const fe_numbering::SriEvidence evidence{st.opt_int64(5), st.opt_int64(2), st.opt_int64(3), st.opt_text(4),
                                                 st.opt_text(1)};
        // Any one trace is enough for an attempt: the marker, an uncertain flag of 1, or a last
        // attempt time.
        const bool attempted = marker || evidence.transmit_uncertain == 1 || !st.is_null(8);
        const bool possibly_transmitted = fe_numbering::sri_state_needs_check(evidence, marker);
        const bool stopped = st.int64(6) > 9 || st.int64(10) != 0;
        // This case must come first: a document without any trace of an attempt is unsent even if
        // it has a stop marker or 10 attempts, which the next case would send to review.
        if (!attempted && st.text(1) == "PENDIENTE") {
          ++unsent;
        } else if (stopped || (possibly_transmitted && !evidence.secuencial)) {
          // With a trace of an attempt, 10 attempts mean review whatever the evidence says, while
          // 9 do not. A document that may have been transmitted but has no number also ends here,
          // as there is no number to confirm it by.
          ++review;
        } else if (possibly_transmitted) {
          ++confirming;
        } else {
          // An attempt was made, but the evidence does not call for a check, so the document still
          // counts as unsent.
          ++unsent;
        }
      });
    }
    std::int64_t in_process = 0;
    each_row(kOldCountInProcess, [&](const db::Stmt& st) { in_process = st.int64(0); }, kCompany, device);
    // Documents in process are added to confirming but not to pending. With 4 unsent, 2 in review,
    // 1 confirming and 5 in process, the answer has confirming 6, pending 7 and in_process 5.
    return json::Json{{"confirming", in_process + confirming},
                      {"in_process", in_process},
                      {"pending", unsent + confirming + review},
                      {"review", review},
                      {"unmatched", 0},
                      {"unsent", unsent}};
  }
};

TEST_F(QueueSelectionsTest, TheCountIsTheOneTheWholeListGave) {
  const json::Json every_device = old_count(std::nullopt);
  // Every condition is there, or the comparison proves little.
  for (const char* key : {"confirming", "in_process", "review", "unsent"}) EXPECT_GT(every_device.at(key), 10);
  auto answer = call("invoice_queue_count");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::Json::parse(answer.json), every_device);

  // From here the command is expected to count for this device alone, the "dev-here" that the
  // fixture stored as device_id; before this line it counts every device.
  set_meta("sync_mode", "cloud");
  const json::Json this_device = old_count(std::string("dev-here"));
  // If the two counts were equal, the comparison below would pass even with the device ignored.
  EXPECT_NE(this_device, every_device);
  answer = call("invoice_queue_count");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::Json::parse(answer.json), this_device);
}

TEST_F(QueueSelectionsTest, TheListingsAreTheOnesTheOldStatementGave) {
  for (const auto& device : {std::optional<std::string>{}, std::optional<std::string>{"dev-here"}}) {
    SCOPED_TRACE(device.value_or("every device"));
    std::vector<std::string> all, numbered;
    for (const FiscalTable table : {FiscalTable::Sales, FiscalTable::SaleReturns}) {
      const auto old = old_listed(table, device, std::nullopt);
      // All sales come before all credit notes; the two tables are not merged by date. The listing
      // without a table filter must keep that order.
      all.insert(all.end(), old.begin(), old.end());
      const auto old_numbered = old_listed(table, device, std::nullopt, true);
      numbered.insert(numbered.end(), old_numbered.begin(), old_numbered.end());
      EXPECT_EQ(listed(device, {table, std::nullopt}), old);
    }
    // The numbered documents must be many, and fewer than all, or the listing with numbered_only
    // would match even if the option did nothing.
    ASSERT_GT(numbered.size(), 100u);
    ASSERT_LT(numbered.size(), all.size());
    EXPECT_EQ(listed(device, {}), all);
    fiscal_run::FiscalQueueFilter only_numbered;
    only_numbered.numbered_only = true;
    EXPECT_EQ(listed(device, only_numbered), numbered);
  }
}

TEST_F(QueueSelectionsTest, OneDocumentIsListedAsTheOldStatementListedIt) {
  // One document in seven is taken, whatever its state, company or deletion, so many of them must
  // give an empty list on both sides.
  const Rows documents = rows(
      "SELECT 'sales', local_id FROM sales WHERE rowid % 7 = 0 UNION ALL "
      "SELECT 'sale_returns_local', local_id FROM sale_returns_local WHERE rowid % 7 = 0");
  std::size_t found = 0;
  for (const auto& device : {std::optional<std::string>{}, std::optional<std::string>{"dev-here"}}) {
    for (const auto& doc : documents) {
      const FiscalTable table = doc[0] == "sales" ? FiscalTable::Sales : FiscalTable::SaleReturns;
      const auto old = old_listed(table, device, doc[1]);
      // Since two empty lists are equal too, the documents actually listed are counted, and the
      // check at the end requires more than 100 of them.
      found += old.size();
      ASSERT_EQ(listed(device, {table, doc[1]}), old) << doc[0] << ":" << doc[1];
    }
  }
  EXPECT_GT(found, 100u);
}

TEST_F(QueueSelectionsTest, DuePollsComeInTheOldOrderUntilNoneIsLeft) {
  // Each round takes what a pass would poll, then puts it far ahead, so every
  // due document is compared in its place, ten at a time per table.
  int rounds = 0;
  // The times must ascend, because documents put far ahead in one round stay there: each later
  // time adds those that have become due since. 2025-02-03T12:00:00+00:00 is also a stored next
  // time, so a document due at exactly that moment is covered.
  for (const char* now_text : {"2025-01-15T00:00:00+00:00", "2025-02-02T00:00:00+00:00",
                               "2025-02-03T12:00:00+00:00", "2026-01-01T00:00:00+00:00"}) {
    // The single device goes first. Polling for every device would put all due sales far ahead and
    // leave nothing to compare for "dev-here".
    for (const auto& device : {std::optional<std::string>{"dev-here"}, std::optional<std::string>{}}) {
      SCOPED_TRACE(std::string(now_text) + " " + device.value_or("every device"));
      const auto now = time::parse_rfc3339(now_text);
      ASSERT_TRUE(now);
      while (true) {
        std::vector<std::string> old, polled, documents;
        for (const auto& r : rows(kOldDueSalePolls, kCompany, std::string(now_text), device)) {
          old.push_back("sales:" + r[0] + " " + r[1] + " " + r[2]);
        }
        // Only two values are bound here, as the credit-note statement takes no device.
        for (const auto& r : rows(kOldDueCreditNotePolls, kCompany, std::string(now_text))) {
          old.push_back("sale_returns_local:" + r[0] + " " + r[1] + " " + r[2]);
        }
        {
          // The guard ends with this block, before exec changes the rows and before the next round
          // reads the reference again.
          auto g = database().lock();
          auto items = invoice_queue::due_queue_polls(RequestCtx::local(), g.conn(), device, *now);
          ASSERT_TRUE(items.ok()) << items.error().message;
          for (const auto& item : *items) {
            const std::string document = std::string(fiscal_receipts::fiscal_table_sql(item.table)) + ":" + item.local_id;
            documents.push_back(document);
            polled.push_back(document + " " + item.sri_state + " " + item.first_attempt_at.value_or("NULL"));
          }
        }
        // The comparison must come before the way out of the loop: it ends only when both sides
        // are empty, and a difference stops the test instead of repeating the round.
        ASSERT_EQ(polled, old);
        if (polled.empty()) break;
        ++rounds;
        for (const char* table : {"sales", "sale_returns_local"}) {
          // As text this time sorts after every time the test uses, so the documents just compared
          // are no longer due and the next ten move up. That is also what makes the loop end.
          exec(fmt::format("UPDATE {} SET sri_next_attempt_at = '9999-01-01T00:00:00+00:00' WHERE local_id IN ({})",
                           table, in_list(documents, table)));
        }
      }
    }
  }
  EXPECT_GT(rounds, 20);
}

TEST_F(QueueSelectionsTest, DueEmailsComeInTheOldOrderUntilNoneIsLeft) {
  // The later day first: its day leaves the earlier authorisations due then.
  for (const char* now_text : {"2025-02-04T00:00:00+00:00", "2025-02-02T06:00:00+00:00"}) {
    SCOPED_TRACE(now_text);
    const auto now = time::parse_rfc3339(now_text);
    ASSERT_TRUE(now);
    // The window has a beginning but no end. At 2025-02-04 it begins on 2025-02-03 and also takes
    // the authorisations of 4 and 5 February; at 2025-02-02 06:00 it begins a day earlier and
    // still finds those of 1 and 2 February unsent.
    const std::string since = time::to_rfc3339(*now - std::chrono::hours(24));
    // Counted anew for each time, unlike in the polls test: both windows must need more than one
    // round, that is, hold more than the ten e-mails of a single selection.
    int rounds = 0;
    while (true) {
      std::vector<std::string> old;
      for (const auto& r : rows(kOldDueAutoEmails, kCompany, since)) old.push_back(r[0]);
      std::vector<std::string> due;
      {
        auto g = database().lock();
        auto mails = invoice_queue::due_auto_emails(RequestCtx::local(), g.conn(), *now);
        ASSERT_TRUE(mails.ok()) << mails.error().message;
        due = *mails;
      }
      ASSERT_EQ(due, old);
      if (due.empty()) break;
      ++rounds;
      std::string ids = "''";
      for (const auto& id : due) ids += ",'" + id + "'";
      // Any value but 0 takes a sale out of the selection, so every round removes what it has just
      // compared and the loop comes to an end.
      exec("UPDATE sales SET email_auto_sent = 1 WHERE local_id IN (" + ids + ")");
    }
    EXPECT_GT(rounds, 1);
  }
}


// The access path of every read of the queue's documents (alias d) and of
// the answers (alias r) in the statements `run` ran, from their query plans:
// "d idx_…" for a search through an index, "d SCAN …" for a scan.
int record_statement(unsigned /*kind*/, void* statements, void* /*stmt*/, void* text) {
  const char* sql = static_cast<const char*>(text);
  // SQLite reports the start of a trigger to this callback as an SQL comment; such a text has no
  // query plan and is skipped. Statements arrive with their parameters unexpanded, and each text
  // is copied into the list.
  if (sql != nullptr && !std::string_view(sql).starts_with("--")) {
    static_cast<std::vector<std::string>*>(statements)->push_back(sql);
  }
  return 0;
}

class QueueIndexPlansTest : public QueueSelectionsTest {
 protected:
  // Works in two steps: it records the statements that run executes, then asks SQLite for the plan
  // of each. The result is a set, so a path used by several statements appears once.
  std::set<std::string> access_paths(const std::function<void()>& run) {
    std::vector<std::string> statements;
    // On the writer and on the read connection a read takes next.
    const auto trace = [&](db::Guard& g, bool on) {
      // The callback holds a pointer to the local list of statements, so tracing must be switched
      // off on both connections before this function returns.
      if (on) sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &record_statement, &statements);
      if (!on) sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    };
    const auto trace_reader = [&](bool on) {
      auto r = database().read();
      EXPECT_TRUE(r.ok());
      if (r.ok()) trace(*r, on);
    };
    {
      // The guard is released before run is called, since the selections take the database lock
      // themselves.
      auto g = database().lock();
      trace(g, true);
    }
    trace_reader(true);
    run();
    trace_reader(false);
    auto g = database().lock();
    // Tracing must stop before the plans are read: the EXPLAIN statements would otherwise be added
    // to the very list the loop below walks through.
    trace(g, false);
    std::set<std::string> paths;
    for (const auto& sql : statements) {
      // The parameters stay unbound; a plan can be read without values for them.
      auto plan = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
      EXPECT_TRUE(plan.ok()) << sql;
      if (!plan.ok()) continue;
      while (true) {
        const auto row = plan->step();
        if (!row.ok() || !*row) break;
        // Column 3 of a query plan row is its description. From "SEARCH d USING INDEX
        // idx_sales_queue_polls (...)" come the verb SEARCH, the alias d and the name up to the
        // next space, stored as "d idx_sales_queue_polls". A covering index is found by the same
        // word.
        const std::string detail = plan->text(3);
        std::istringstream words(detail);
        std::string verb, alias;
        words >> verb >> alias;
        // Other plan rows, such as those for sorting or subqueries, and reads of tables under
        // other aliases are left out.
        if ((verb != "SEARCH" && verb != "SCAN") || (alias != "d" && alias != "r")) continue;
        const auto index = detail.find("INDEX ");
        std::string name = index == std::string::npos ? "" : detail.substr(index + 6);
        name = name.substr(0, name.find(' '));
        paths.insert(alias + (verb == "SCAN" ? " SCAN " : " ") + name);
      }
    }
    return paths;
  }
};

// The added sales are authorised, already mailed and answered, so no selection returns them. They
// only change the proportions of the tables, which is what might tempt the planner away from the
// intended index once statistics exist.
TEST_F(QueueIndexPlansTest, EachSelectionReadsThroughItsIndexWhateverTheStatistics) {
  // A shop's year beside the mixed documents: authorised sales, each with its
  // applied answer.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
       "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
       "receipt_type, sri_state, email_auto_sent, fecha_autorizacion) "
       "SELECT 'year-' || i, 1, 7, 1, 1, printf('2024-%02d-%02d', 1 + i % 12, 1 + i % 28), 'x', 'x', '01', "
       "'AUTORIZADO', 1, '2024-06-01T00:00:00+00:00' FROM n;"
       "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
       "response_hash, emission, received_at, sync_required, applied_at) "
       "SELECT 'y-' || local_id, 1, 'sales', local_id, 'dev', 'h', 1, 'x', 0, 'x' FROM sales "
       "WHERE local_id LIKE 'year-%';");
  const auto now = time::parse_rfc3339("2025-02-03T00:00:00+00:00").value();
  const auto ctx = RequestCtx::local();
  struct Selection {
    const char* label;
    std::function<void()> run;
    // The set must match exactly: a further path, such as a scan of d, fails the test just as a
    // missing one does.
    std::set<std::string> paths;
  };
  // Every selection leaves out documents with an unapplied answer, so each of them is expected to
  // read the answers through this one index.
  const std::string answers = "r idx_fiscal_receipts_unapplied";
  const Selection selections[] = {
      {"count", [&] { ASSERT_TRUE(invoice_queue::invoice_queue_count(ctx, database()).ok()); },
       {"d idx_sales_queue_pending", "d idx_sale_returns_queue_pending", "d sqlite_autoindex_sales_1",
        "d sqlite_autoindex_sale_returns_local_1", "d idx_sales_queue_polls", "d idx_sale_returns_queue_polls",
        answers}},
      {"due polls",
       [&] {
         auto g = database().lock();
         ASSERT_TRUE(invoice_queue::due_queue_polls(ctx, g.conn(), std::nullopt, now).ok());
       },
       {"d idx_sales_queue_polls", "d idx_sale_returns_queue_polls", answers}},
      {"due e-mails",
       [&] {
         auto g = database().lock();
         ASSERT_TRUE(invoice_queue::due_auto_emails(ctx, g.conn(), now).ok());
       },
       {"d idx_sales_queue_emails", answers}},
      {"numbered, for the retries",
       [&] {
         fiscal_run::FiscalQueueFilter numbered;
         numbered.numbered_only = true;
         auto g = database().lock();
         ASSERT_TRUE(fiscal_run::list_fiscal_queue(ctx, g.conn(), std::nullopt, numbered).ok());
       },
       {"d idx_sales_queue_retries", "d idx_sale_returns_queue_retries", answers}},
      {"one document",
       [&] {
         auto g = database().lock();
         // A single document is expected through the index SQLite itself creates for a unique or
         // primary key, not through one of the queue's own indexes.
         ASSERT_TRUE(fiscal_run::list_fiscal_queue(ctx, g.conn(), std::nullopt, {FiscalTable::Sales, "mix-12"}).ok());
         ASSERT_TRUE(
             fiscal_run::list_fiscal_queue(ctx, g.conn(), std::nullopt, {FiscalTable::SaleReturns, "note-12"}).ok());
       },
       {"d sqlite_autoindex_sales_1", "d sqlite_autoindex_sale_returns_local_1", answers}},
  };
  // The program's own statistics, then another program's analysis of the
  // file, on a sample and of every row.
  for (const char* statistics : {"", "PRAGMA analysis_limit=1000; ANALYZE;", "PRAGMA analysis_limit=0; ANALYZE;"}) {
    SCOPED_TRACE(*statistics ? statistics : "as migrated");
    if (*statistics) exec(statistics);
    for (const auto& s : selections) {
      SCOPED_TRACE(s.label);
      EXPECT_EQ(access_paths(s.run), s.paths);
    }
  }
}
}  // namespace
}  // namespace mq::testing
