// A pulled sale merged into its local copy: which side wins field by field,
// the paid amount with local payments still in the outbox, the payments the
// cloud lists, and the lines it replaces. Each case runs inside a
// transaction that is rolled back after it, as a refused sale's page is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using json::Json;

// A stored sale of company 7, dated with a real time; `sets` adjusts it.
std::string stored_sale_row(const std::string& local_id, const std::string& remote_id, const std::string& sets = "") {
  // remote_id is spliced in without quotes, so a caller passes "31" for a number or "NULL" for a
  // sale not yet linked. The other arguments become SQL text as they are, so a quote inside a
  // value must already be doubled.
  std::string sql =
      "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, sync_status, "
      "created_at, updated_at) VALUES ('" +
      local_id + "', " + remote_id +
      ", 7, 3, 1, 1, '2024-05-01 14:32:10', 'synced', '2024-05-01T14:32:10Z', '2024-05-01T14:32:10Z');";
  // The adjustment is a second statement limited to this local_id, so it can override columns the
  // INSERT already set, such as date, and leaves other stored sales alone.
  if (!sets.empty()) sql += "UPDATE sales SET " + sets + " WHERE local_id = '" + local_id + "';";
  return sql;
}

std::string stored_payment_row(const std::string& local_id, const std::string& sale_local_id,
                               const std::string& remote_id, double montant, const std::string& sync_status) {
  // std::to_string writes six decimals, so amounts with a fraction of a cent reach the table:
  // 1.005 is stored from 1.005000 and 10.004 from 10.004000. The rounding cases depend on that.
  // remote_id is unquoted here too, so "NULL" means no cloud id.
  return "INSERT INTO payment_sales (local_id, sale_local_id, remote_id, empresa_id, date, payment_method_id, montant, "
         "sync_status, created_at, updated_at) VALUES ('" +
         local_id + "', '" + sale_local_id + "', " + remote_id + ", 7, '2024-05-01', 1, " + std::to_string(montant) +
         ", '" + sync_status + "', '2024-05-01T10:00:00Z', '2024-05-01T10:00:00Z');";
}

std::string local_outbox_event(const std::string& event_id, const std::string& type, const std::string& entity,
                               const std::string& device, const std::string& status,
                               const std::string& payload = "{}") {
  // entity is the local id of the payment the event concerns, and type with status decides whether
  // it still counts as waiting. The hash is built from the event id, so event ev-pay-1 gets
  // hash-ev-pay-1, the value pulled_payment_origin repeats.
  return "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, created_at, updated_at) VALUES ('" +
         event_id + "', 7, '" + device + "', '" + entity + "', '" + type + "', 'x', 'hash-" + event_id + "', '" +
         payload + "', '" + status + "', 'x', 'x');";
}

// The smallest sale that is applied. The empty payments list has to be there, since a sale without
// one is held; the total of 100 is the ceiling the paid amount cases work against.
Json pulled_sale_record(std::int64_t remote_id, Json fields = Json::object()) {
  Json sale{
      {"remote_id", remote_id}, {"date", "2024-05-01 14:32:10"}, {"grand_total", 100.0}, {"payments", Json::array()}};
  // Given fields replace the defaults or add to them, but they cannot take a key away. A case that
  // needs a key missing must erase it from the returned record.
  for (auto it = fields.begin(); it != fields.end(); ++it) sale[it.key()] = it.value();
  return sale;
}

// The date is a day later than the created_at of stored payments. In the results a created_at of
// 2024-05-02 therefore means a new row, and 2024-05-01 means an existing row was adopted.
Json pulled_payment(std::int64_t remote_id, double montant, Json fields = Json::object()) {
  Json payment{{"remote_id", remote_id}, {"montant", montant}, {"date", "2024-05-02 08:00:00"}};
  for (auto it = fields.begin(); it != fields.end(); ++it) payment[it.key()] = it.value();
  return payment;
}

// The event, entity and hash match the event stored by pushed_here, leaving the device as the
// single part a case can vary.
Json pulled_payment_origin(const std::string& device) {
  return Json{{"event_id", "ev-pay-1"},
              {"local_entity_id", "pay-here"},
              {"device_id", device},
              {"payload_hash", "hash-ev-pay-1"}};
}

// One pull of one sale against a prepared database. A row is checked in three ways: the outcome
// text, the rows its query finds afterwards and the warnings logged on the way.
struct PulledSaleCase {
  const char* label;
  std::string local;  // SQL run first
  Json sale;
  std::string outcome;  // "applied", "held: ..." or "failed: ..."
  // Left empty where the outcome alone matters. No statement runs then, and rows must be empty as
  // well.
  std::string query;
  std::vector<std::string> rows;
  // The empty default is a check too: a case that lists no warning fails if the merge logs one.
  std::vector<std::string> warnings = {};
};

// Supplies the one routine that the table-driven cases share. Since it undoes its writes, cases
// can reuse the same sale and payment ids without seeing each other's rows.
class PulledSaleTest : public PulledSectionFixture {
 protected:
  static std::string outcome_text(const pull_sales_page::SingleSaleOutcome& o) {
    // Held and Failed carry a message and are kept apart by their prefix, so a case notices when a
    // refusal changes from one kind to the other even if the wording stays the same.
    switch (o.kind) {
      case pull_sync::PulledSaleKind::Ready:
        return "applied";
      case pull_sync::PulledSaleKind::Held:
        return "held: " + o.message;
      case pull_sync::PulledSaleKind::Failed:
        return "failed: " + o.message;
    }
    // Reached just for a kind outside the three above; the text matches no expected outcome, so
    // such a case fails.
    return "?";
  }

  // The order matters: the log capture starts before the merge, the local rows go in before it,
  // and the query reads on the same connection while the transaction is still open. Nothing
  // commits, so the writes vanish when the transaction object is destroyed.
  void run_case(const PulledSaleCase& c) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    // Declared before the transaction so that it is destroyed after it: the rollback happens while
    // the database is still locked.
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    if (!c.local.empty()) exec(guard.conn(), c.local);
    // Company 7 matches the stored rows. The page time is what a sale without a date receives and
    // what a payment deleted by the cloud gets as deleted_at.
    const auto got = pull_sales_page::apply_single_sale(guard.conn(), c.sale, 7, kPulledPageTime);
    EXPECT_EQ(outcome_text(got), c.outcome);
    // The query may be several SELECTs separated by ';', their rows in turn.
    std::vector<std::string> found;
    for (std::size_t from = 0; from < c.query.size();) {
      // find returns npos when no separator is left, and min turns that into the end of the text.
      // For "A;B" the pieces are 0 to 1 and 2 to 3, then from becomes 4 and the loop ends. A
      // semicolon inside an SQL literal would be split as well.
      const std::size_t end = std::min(c.query.find(';', from), c.query.size());
      for (auto& row : rows(guard.conn(), c.query.substr(from, end - from))) found.push_back(row);
      from = end + 1;
    }
    EXPECT_EQ(found, c.rows);
    std::vector<std::string> warnings;
    for (const auto& line : log.messages()) {
      // rfind with position 0 is a prefix test. Log lines of other origin are left out, so they
      // cannot break a case.
      if (line.rfind("apply_single_sale:", 0) == 0) warnings.push_back(line);
    }
    // Compares the whole list, so the number and order of warnings count as well as their text.
    EXPECT_EQ(warnings, c.warnings);
  }
};

// A sale that cannot be identified, or whose payments are not a list, is held before anything of
// it is written.
TEST_F(PulledSaleTest, SaleIdentityAndPaymentListAreCheckedFirst) {
  // The id must be a positive integer by type, not just by value: 5.0 and the text "5" are refused
  // along with 0 and -4. The null entry stands for a missing key.
  const Json refused_ids[] = {Json(), 0, -4, 5.0, "5"};
  for (const auto& id : refused_ids) {
    Json sale = pulled_sale_record(1);
    // Removes the key for the null entry, so the case tests an absent id and not one sent as null.
    if (id.is_null())
      sale.erase("remote_id");
    else
      sale["remote_id"] = id;
    run_case({"remote id", "", sale, "held: ID de venta inválido", "SELECT count(*) FROM sales", {"0"}});
  }
  // The record carries a line on purpose of the query below: zero rows in sale_details show that
  // the payments were checked before the lines were stored.
  Json no_payments = pulled_sale_record(5, {{"details", Json::array({Json::object({{"remote_id", 1}})})}});
  no_payments.erase("payments");
  run_case({"no payments", "", no_payments, "held: Pagos inválidos.", "SELECT count(*) FROM sale_details", {"0"}});
  run_case({"payments not a list",
            "",
            pulled_sale_record(5, {{"payments", Json::object()}}),
            "held: Pagos inválidos.",
            "",
            {}});
}

// States are trimmed, put in capitals and ranked. A lower pulled rank loses, so PENDIENTE leaves
// AUTORIZADO in place, while ANULADA passes it. At equal rank the pulled text wins: RECIBIDO
// becomes EN PROCESO, and the unknown Raro replaces DEVUELTA as RARO. With no state on either side
// a new sale gets CREADA.
TEST_F(PulledSaleTest, HeaderFieldsMergeWithTheLocalCopy) {
  // Finds the sale by its cloud id. The fallback case needs its own query, because its row keeps a
  // NULL remote_id even after the merge.
  const char* kHeader = "SELECT sri_state, receipt_type, doc_name, date FROM sales WHERE remote_id = 31";
  // A date at midnight is treated as one without a time, so it does not replace the stored
  // 14:32:10, but it does replace another midnight and is then stored as sent. Receipt code 01 is
  // not lowered to 00, and "1" is no valid code. Identifiers already stored win over the cloud's,
  // whereas notes missing from the pull are cleared. Without a matching remote_id the row is
  // sought as remote-sale-31.
  const PulledSaleCase cases[] = {
      {"neither side has a state",
       "",
       pulled_sale_record(31),
       "applied",
       kHeader,
       {"CREADA|00|NULL|2024-05-01 14:32:10"}},
      {"no date takes the pull's time",
       stored_sale_row("loc-31", "31"),
       [] {
         // The record builder fills in a date, so the missing one has to be made by erasing the
         // key. The lambda allows that inside the table.
         auto sale = pulled_sale_record(31);
         sale.erase("date");
         return sale;
       }(),
       "applied",
       kHeader,
       {"PENDIENTE|00|NULL|" + std::string(kPulledPageTime)}},
      {"a new sale takes its pulled state normalised",
       "",
       pulled_sale_record(31, {{"sri_state", " ppr "}, {"receipt_type", "05"}, {"date", "2024-05-03 00:00:00"}}),
       "applied",
       kHeader,
       {"EN PROCESO|00|NULL|2024-05-03 00:00:00"}},
      {"a lagging pull keeps the local state",
       stored_sale_row("loc-31", "31", "sri_state = 'AUTORIZADO'"),
       pulled_sale_record(31, {{"sri_state", "PENDIENTE"}}),
       "applied",
       kHeader,
       {"AUTORIZADO|00|NULL|2024-05-01 14:32:10"}},
      {"an annulment passes an authorisation",
       stored_sale_row("loc-31", "31", "sri_state = 'AUTORIZADO'"),
       pulled_sale_record(31, {{"sri_state", "ANULADA"}}),
       "applied",
       kHeader,
       {"ANULADA|00|NULL|2024-05-01 14:32:10"}},
      {"equal ranks take the cloud's spelling",
       stored_sale_row("loc-31", "31", "sri_state = 'RECIBIDO'"),
       pulled_sale_record(31, {{"sri_state", "en proceso"}}),
       "applied",
       kHeader,
       {"EN PROCESO|00|NULL|2024-05-01 14:32:10"}},
      {"an unknown state ranks as authorised",
       stored_sale_row("loc-31", "31", "sri_state = 'DEVUELTA'"),
       pulled_sale_record(31, {{"sri_state", "Raro"}}),
       "applied",
       kHeader,
       {"RARO|00|NULL|2024-05-01 14:32:10"}},
      {"a blank local state counts as none",
       stored_sale_row("loc-31", "31", "sri_state = '  '"),
       pulled_sale_record(31, {{"sri_state", "ERROR"}}),
       "applied",
       kHeader,
       {"ERROR|00|NULL|2024-05-01 14:32:10"}},
      {"a local invoice stays an invoice",
       stored_sale_row("loc-31", "31", "receipt_type = '01'"),
       pulled_sale_record(31, {{"receipt_type", "00"}}),
       "applied",
       kHeader,
       {"PENDIENTE|01|NULL|2024-05-01 14:32:10"}},
      {"a code outside the five keeps the stored one",
       stored_sale_row("loc-31", "31", "receipt_type = '02'"),
       pulled_sale_record(31, {{"receipt_type", "1"}}),
       "applied",
       kHeader,
       {"PENDIENTE|02|NULL|2024-05-01 14:32:10"}},
      {"a valid pulled code is taken",
       stored_sale_row("loc-31", "31", "receipt_type = '00'"),
       pulled_sale_record(31, {{"receipt_type", "04"}}),
       "applied",
       kHeader,
       {"PENDIENTE|04|NULL|2024-05-01 14:32:10"}},
      {"a blank doc_name keeps the stored one",
       stored_sale_row("loc-31", "31", "doc_name = 'FAC-001'"),
       pulled_sale_record(31, {{"doc_name", "   "}}),
       "applied",
       kHeader,
       {"PENDIENTE|00|FAC-001|2024-05-01 14:32:10"}},
      {"a doc_name is taken as sent",
       stored_sale_row("loc-31", "31", "doc_name = 'FAC-001'"),
       pulled_sale_record(31, {{"doc_name", " FAC-002"}}),
       "applied",
       kHeader,
       {"PENDIENTE|00| FAC-002|2024-05-01 14:32:10"}},
      {"a midnight date keeps a stored time",
       stored_sale_row("loc-31", "31"),
       pulled_sale_record(31, {{"date", "2024-05-01 00:00:00"}}),
       "applied",
       kHeader,
       {"PENDIENTE|00|NULL|2024-05-01 14:32:10"}},
      {"a midnight date in RFC 3339 keeps it too",
       stored_sale_row("loc-31", "31"),
       pulled_sale_record(31, {{"date", "2024-05-01T00:00:00Z"}}),
       "applied",
       kHeader,
       {"PENDIENTE|00|NULL|2024-05-01 14:32:10"}},
      {"a real time replaces the stored date",
       stored_sale_row("loc-31", "31"),
       pulled_sale_record(31, {{"date", "2024-05-02 09:00:00"}}),
       "applied",
       kHeader,
       {"PENDIENTE|00|NULL|2024-05-02 09:00:00"}},
      {"a stored midnight date is replaced",
       stored_sale_row("loc-31", "31", "date = '2024-05-01 00:00:00'"),
       pulled_sale_record(31, {{"date", "2024-05-01T00:00:00Z"}}),
       "applied",
       kHeader,
       {"PENDIENTE|00|NULL|2024-05-01T00:00:00Z"}},
      {"matched by its fallback local id",
       stored_sale_row("remote-sale-31", "NULL"),
       pulled_sale_record(31, {{"date", "2024-05-01 00:00:00"}}),
       "applied",
       "SELECT local_id, remote_id, date FROM sales",
       {"remote-sale-31|NULL|2024-05-01 14:32:10"}},
      {"stored identifiers, ticket number and fiscal note stay; other absent texts clear",
       stored_sale_row("loc-31", "31",
                       "clave_acceso = 'CLAVE-LOCAL', notes = 'nota', remote_ref = '00007', "
                       "infofactura = 'info'"),
       pulled_sale_record(31, {{"clave_acceso", "CLAVE-NUBE"}, {"numero_autorizacion", "AUT-NUBE"}}),
       "applied",
       "SELECT clave_acceso, numero_autorizacion, notes, remote_ref, infofactura, sync_status FROM sales",
       {"CLAVE-LOCAL|AUT-NUBE|NULL|00007|info|synced"}},
  };
  for (const auto& c : cases) run_case(c);
}

// The stored amount is the cloud's plus the effect of local events still waiting, limited to the
// range from 0 to the total. Once a local payment takes part, the state is worked out again from
// the amount: 50 from the cloud plus 30 here gives 80 and partial, although the cloud said paid.
// Without one, even the unknown state raro is kept.
TEST_F(PulledSaleTest, PaidAmountCountsLocalPaymentsTheCloudHasNotSeen) {
  const char* kPaid = "SELECT paid_amount, payment_statut FROM sales WHERE remote_id = 41";
  // A payment without a cloud id whose creation is still pending. The cloud's amount cannot
  // include it, so it is added: 75 plus 30 is 105, which is cut to 100 and logged with a count of
  // 1.
  const std::string unsent_30 = stored_sale_row("loc-41", "41") +
                                stored_payment_row("pay-30", "loc-41", "NULL", 30, "local") +
                                local_outbox_event("ev-30", "payment.created", "pay-30", "DEV-A", "pending");
  // A correction counts by its difference: 25 now against 10 before adds 15 to the cloud's 10, and
  // a failed event still counts as waiting. Amounts are rounded to cents one by one: two of 1.005
  // add 1.01 each, so 5 becomes 7.02 and not 7.01. Likewise 2 less 1.01 adds 0.99 to 10. A waiting
  // deletion subtracts, 25 less 25, leaving 0 and unpaid.
  const PulledSaleCase cases[] = {
      {"the cloud's amount above the total",
       "",
       pulled_sale_record(41, {{"paid_amount", 120}, {"payment_statut", "paid"}}),
       "applied",
       kPaid,
       {"100.0|paid"},
       {"apply_single_sale: la nube envió paid_amount (120.00) mayor que grand_total (100.00) en venta remote_id=41"}},
      {"the cloud's state is kept without local payments",
       "",
       pulled_sale_record(41, {{"paid_amount", 40}, {"payment_statut", "raro"}}),
       "applied",
       kPaid,
       {"40.0|raro"}},
      {"a negative amount stores nothing paid",
       "",
       pulled_sale_record(41, {{"paid_amount", -5}}),
       "applied",
       kPaid,
       {"0.0|unpaid"}},
      {"an unsent local payment adds to the cloud's",
       unsent_30,
       pulled_sale_record(41, {{"paid_amount", 50}, {"payment_statut", "paid"}}),
       "applied",
       kPaid,
       {"80.0|partial"}},
      {"and the sum is limited to the total",
       unsent_30,
       pulled_sale_record(41, {{"paid_amount", 75}}),
       "applied",
       kPaid,
       {"100.0|paid"},
       {"apply_single_sale: paid_amount reconciliado (105.00) supera grand_total (100.00) en venta remote_id=41 "
        "(pagos locales preservados: 1)"}},
      {"a waiting correction adds its change",
       stored_sale_row("loc-41", "41") + stored_payment_row("pay-25", "loc-41", "88", 25, "synced") +
           local_outbox_event("ev-25", "payment.updated", "pay-25", "DEV-A", "failed",
                              R"({"payment":{"before":{"montant":10}}})"),
       pulled_sale_record(41, {{"paid_amount", 10}}),
       "applied",
       kPaid,
       {"25.0|partial"}},
      {"unsent local payments add in cents",
       stored_sale_row("loc-41", "41") + stored_payment_row("pay-a", "loc-41", "NULL", 1.005, "local") +
           local_outbox_event("ev-a", "payment.created", "pay-a", "DEV-A", "pending") +
           stored_payment_row("pay-b", "loc-41", "NULL", 1.005, "local") +
           local_outbox_event("ev-b", "payment.created", "pay-b", "DEV-A", "pending"),
       pulled_sale_record(41, {{"paid_amount", 5}}),
       "applied",
       kPaid,
       {"7.02|partial"}},
      {"a waiting correction's change in cents",
       stored_sale_row("loc-41", "41") + stored_payment_row("pay-2", "loc-41", "88", 2, "synced") +
           local_outbox_event("ev-2", "payment.updated", "pay-2", "DEV-A", "failed",
                              R"({"payment":{"before":{"montant":1.005}}})"),
       pulled_sale_record(41, {{"paid_amount", 10}}),
       "applied",
       kPaid,
       {"10.99|partial"}},
      {"a waiting deletion takes its amount off",
       stored_sale_row("loc-41", "41") + stored_payment_row("pay-25", "loc-41", "88", 25, "synced") +
           "UPDATE payment_sales SET deleted_at = 'x' WHERE local_id = 'pay-25';" +
           local_outbox_event("ev-25", "payment.deleted", "pay-25", "DEV-A", "pending"),
       pulled_sale_record(41, {{"paid_amount", 25}}),
       "applied",
       kPaid,
       {"0.0|unpaid"}},
  };
  for (const auto& c : cases) run_case(c);
}

// A pulled payment is tied to a local row by identity: its origin event, its cloud id or the local
// id it names. Amounts do not tie two payments together, and an identity that contradicts the
// local record holds the whole sale.
TEST_F(PulledSaleTest, PulledPaymentsFindTheirLocalRows) {
  // Sorting by local_id fixes the row order that the expected lists need. The created_at column
  // tells an adopted row from an inserted one, and '-' marks a payment that is not deleted.
  const char* kPayments =
      "SELECT local_id, remote_id, montant, sync_status, COALESCE(deleted_at, '-'), created_at "
      "FROM payment_sales ORDER BY local_id";
  // The state after a push whose answer was not yet merged: the event is applied, but the payment
  // still has no cloud id. The blanks around the stored device show that it is trimmed before
  // comparing, while a difference in case still counts.
  const std::string pushed_here = stored_sale_row("loc-51", "51") +
                                  stored_payment_row("pay-here", "loc-51", "NULL", 15, "local") +
                                  local_outbox_event("ev-pay-1", "payment.created", "pay-here", " DEV-A ", "applied");
  // Despite its name this holds a sale and a till but no payment; cases add those. Cloud box 900
  // is local caja-1, so a pulled box_id of 900 must be stored as caja-1.
  const std::string untracked =
      stored_sale_row("loc-51", "51") +
      "INSERT INTO boxes_local (local_id, remote_id, "
      "empresa_id, user_id, warehouse_id, opened_at, created_at) VALUES ('caja-1', 900, 7, 3, "
      "1, 'x', 'x');";
  // A synced row with neither cloud id nor event is dropped for the cloud's copy, be its amount
  // 10.004 or 10. If the cloud names its local id, it is adopted instead. A waiting correction
  // from 10 to 6 survives adoption, and the paid amount is 10 less 4, so 6.00. A pending deletion
  // shields payment 71 from both the new amount and the deletion list. Rows with ids 9 and -3
  // exist so that skipping "9" and -3 is visible.
  const PulledSaleCase cases[] = {
      {"an origin whose device differs by blanks is adopted",
       pushed_here,
       pulled_sale_record(
           51,
           {{"payments", Json::array({pulled_payment(501, 15, {{"sync_origin", pulled_payment_origin("DEV-A")}})})}}),
       "applied",
       std::string(kPayments) + "; SELECT local_id, remote_id, entity_type FROM remote_mappings",
       {"pay-here|501|15.0|synced|-|2024-05-01T10:00:00Z", "pay-here|501|payment"}},
      {"an origin whose device differs by case is refused",
       pushed_here,
       pulled_sale_record(
           51,
           {{"payments", Json::array({pulled_payment(501, 15, {{"sync_origin", pulled_payment_origin("dev-a")}})})}}),
       "held: El origen del pago no coincide con el evento local; requiere revisión.",
       "",
       {}},
      {"a conflict in the origin holds the sale",
       pushed_here,
       pulled_sale_record(51, {{"payments", Json::array({pulled_payment(
                                                501, 15, {{"sync_origin", Json::object({{"conflict", true}})}})})}}),
       "held: El ledger tiene identidades ambiguas del pago; requiere conciliación.",
       "",
       {}},
      {"an origin without its hash",
       pushed_here,
       pulled_sale_record(51, {{"payments",
                                Json::array({pulled_payment(501, 15,
                                                            {{"sync_origin", Json{{"event_id", "ev-pay-1"},
                                                                                  {"local_entity_id", "pay-here"},
                                                                                  {"device_id", "DEV-A"}}}})})}}),
       "held: Identidad del pago inválida: payload_hash.",
       "",
       {}},
      {"a local row already tied to another payment",
       pushed_here + "UPDATE payment_sales SET remote_id = 499;",
       pulled_sale_record(
           51,
           {{"payments", Json::array({pulled_payment(501, 15, {{"sync_origin", pulled_payment_origin("DEV-A")}})})}}),
       "held: El abono ya está vinculado a otro pago remoto.",
       "",
       {}},
      {"an untracked payment no id ties gives way to the cloud's, whatever its amount",
       untracked + stored_payment_row("pay-untracked", "loc-51", "NULL", 10.004, "synced"),
       pulled_sale_record(51, {{"payments", Json::array({pulled_payment(601, 10.0, {{"box_id", 900}})})}}),
       "applied",
       std::string(kPayments) + "; SELECT box_id FROM payment_sales",
       {"remote-pay-601|601|10.0|synced|-|2024-05-02 08:00:00", "caja-1"}},
      {"another till's payment of the same amount does not take the shop's",
       untracked + stored_payment_row("pay-own", "loc-51", "NULL", 10, "synced"),
       pulled_sale_record(51, {{"paid_amount", 20},
                               {"payments", Json::array({pulled_payment(602, 10.0),
                                                         pulled_payment(601, 10.0, {{"local_id", "pay-own"}})})}}),
       "applied",
       std::string(kPayments) + "; SELECT printf('%.2f', paid_amount) FROM sales",
       {"pay-own|601|10.0|synced|-|2024-05-01T10:00:00Z", "remote-pay-602|602|10.0|synced|-|2024-05-02 08:00:00",
        "20.00"}},
      {"a pending deletion protects its payment",
       stored_sale_row("loc-51", "51") + stored_payment_row("pay-71", "loc-51", "71", 20, "synced") +
           local_outbox_event("ev-71", "payment.deleted", "pay-71", "DEV-A", "pending"),
       pulled_sale_record(
           51, {{"payments", Json::array({pulled_payment(71, 25)})}, {"deleted_payment_ids", Json::array({71})}}),
       "applied",
       kPayments,
       {"pay-71|71|20.0|synced|-|2024-05-01T10:00:00Z"}},
      {"deleted ids that are no positive integer are skipped",
       stored_sale_row("loc-51", "51") + stored_payment_row("pay-9", "loc-51", "9", 9, "synced") +
           stored_payment_row("pay-m3", "loc-51", "-3", 3, "synced") +
           stored_payment_row("pay-12", "loc-51", "12", 12, "synced"),
       pulled_sale_record(51, {{"deleted_payment_ids", Json::array({0, -3, 7.5, "9", 12})}}),
       "applied",
       kPayments,
       {"pay-12|12|12.0|synced|" + std::string(kPulledPageTime) + "|2024-05-01T10:00:00Z",
        "pay-9|9|9.0|synced|-|2024-05-01T10:00:00Z", "pay-m3|-3|3.0|synced|-|2024-05-01T10:00:00Z"}},
      {"a payment corrected here before its first pull keeps its correction over the cloud's copy",
       untracked + stored_payment_row("pay-sent", "loc-51", "NULL", 6, "synced") +
           local_outbox_event("ev-fix", "payment.updated", "pay-sent", "DEV-A", "pending",
                              R"({"payment":{"before":{"montant":10}}})"),
       pulled_sale_record(51, {{"paid_amount", 10},
                               {"payments", Json::array({pulled_payment(601, 10.0, {{"local_id", "pay-sent"}})})}}),
       "applied",
       std::string(kPayments) + "; SELECT printf('%.2f', paid_amount) FROM sales",
       {"pay-sent|601|6.0|synced|-|2024-05-01T10:00:00Z", "6.00"}},
      {"one the cloud names by the id the shop sent",
       untracked + stored_payment_row("pay-named", "loc-51", "NULL", 4, "synced") +
           stored_payment_row("pay-other", "loc-51", "NULL", 10, "synced"),
       pulled_sale_record(51, {{"paid_amount", 10},
                               {"payments", Json::array({pulled_payment(602, 10.0, {{"local_id", "pay-named"}})})}}),
       "applied",
       std::string(kPayments) + " LIMIT 1",
       {"pay-named|602|10.0|synced|-|2024-05-01T10:00:00Z"}},
      {"a local payment the cloud can never learn of is removed",
       stored_sale_row("loc-51", "51") + stored_payment_row("pay-lost", "loc-51", "NULL", 5, "local"),
       pulled_sale_record(51),
       "applied",
       kPayments,
       {}},
  };
  // The cases reuse ids such as pay-here and 501, which works because run_case leaves no rows
  // behind.
  for (const auto& c : cases) run_case(c);
}

// A list with at least one line replaces the stored lines, and a missing or empty list leaves them
// alone. Replaced lines get new local ids made from the cloud id, so line-old turns into
// remote-saled-81.
TEST_F(PulledSaleTest, PulledLinesReplaceTheStoredOnes) {
  // Product 200 belongs to company 8. A line of company 7 that refers to it must not borrow its
  // name, which is why the second pulled line ends with an empty product_name.
  const std::string catalogue =
      "INSERT INTO products_local (remote_id, empresa_id, name, code, updated_at) VALUES (100, 7, 'Café', 'C-1', 'x'),"
      " (200, 8, 'Ajeno', 'A-1', 'x');";
  const std::string stored_line =
      stored_sale_row("loc-61", "61") +
      "INSERT INTO sale_details (local_id, sale_local_id, remote_id, empresa_id, product_id, quantity, unit_price, "
      "unit_cost, total, total_price, line_cost, line_cost_quantity, line_cost_includes_tax, created_at, updated_at) "
      "VALUES ('line-old', 'loc-61', 81, 7, 100, 2, 5, 1.5, 10, 10, 3.0, 2, 1, 'x', 'x');";
  const char* kLines =
      "SELECT local_id, product_id, product_name, product_code, tax_method, discount_method, "
      "snapshot_calculation_version, unit_cost, line_cost FROM sale_details "
      "ORDER BY local_id";
  const PulledSaleCase cases[] = {
      {"no list keeps the stored lines",
       stored_line,
       pulled_sale_record(61),
       "applied",
       kLines,
       {"line-old|100|NULL|NULL|1|2|NULL|1.5|3.0"}},
      {"an empty list keeps them too",
       stored_line,
       pulled_sale_record(61, {{"details", Json::array()}}),
       "applied",
       kLines,
       {"line-old|100|NULL|NULL|1|2|NULL|1.5|3.0"}},
      {"the cloud's lines replace them, keeping the cost",
       catalogue + stored_line,
       pulled_sale_record(61, {{"details", Json::array({Json{{"remote_id", 81},
                                                             {"product_id", 100},
                                                             {"quantity", 2},
                                                             {"product_name", "  "},
                                                             {"productName", "Otro"},
                                                             {"tax_method", 2},
                                                             {"snapshot_calculation_version", 3}},
                                                        Json{{"remote_id", 82},
                                                             {"product_id", 200},
                                                             {"productCode", "X-9"},
                                                             {"discount_method", "1"},
                                                             {"snapshot_calculation_version", "3"}}})}}),
       "applied",
       kLines,
       {"remote-saled-81|100|Café|C-1|1|2|NULL|1.5|3.0", "remote-saled-82|200||X-9|1|1|3|0.0|NULL"}},
      {"two lines with one id fail the sale",
       stored_line,
       pulled_sale_record(61, {{"details", Json::array({Json{{"remote_id", 81}, {"product_id", 100}},
                                                        Json{{"remote_id", 81}, {"product_id", 7}}})}}),
       "failed: Escritura de venta: ya hay un registro guardado con el mismo identificador.",
       "",
       {}},
  };
  for (const auto& c : cases) run_case(c);
}

// The local counter holds the next reference to hand out, so it must stay above every numeric
// reference pulled. It moves up when needed and is not moved down.
TEST_F(PulledSaleTest, NumericReferencesRaiseTheLocalSequence) {
  const char* kNext = "SELECT value FROM app_meta WHERE key = 'next_sale_ref'";
  // Replaces an existing entry if there is one, so each case starts at 40. The value is stored as
  // text, which is also how the expected rows read it.
  const std::string stored_next =
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', '40', 'x');";
  // 00042 is read as 42, so the next one is 43. 00012 would give 13, which is below 40 and changes
  // nothing. The last reference is the largest signed 64-bit value: adding one would overflow, so
  // the sale is held.
  const PulledSaleCase cases[] = {
      {"a higher pulled reference",
       stored_next,
       pulled_sale_record(71, {{"remote_ref", "00042"}}),
       "applied",
       kNext,
       {"43"}},
      {"a lower one leaves it",
       stored_next,
       pulled_sale_record(71, {{"remote_ref", "00012"}}),
       "applied",
       kNext,
       {"40"}},
      {"a text reference leaves it",
       stored_next,
       pulled_sale_record(71, {{"remote_ref", "A-99"}}),
       "applied",
       kNext,
       {"40"}},
      {"an exhausted sequence holds the sale",
       stored_next,
       pulled_sale_record(71, {{"remote_ref", "9223372036854775807"}}),
       "held: Referencia numérica agotada.",
       "",
       {}},
  };
  for (const auto& c : cases) run_case(c);
}

// Merging must be repeatable, because the same page can arrive again. This test goes through the
// whole page function and keeps its writes between rounds, so it does not use run_case.
TEST_F(PulledSaleTest, TheSamePageTwiceLeavesTheSameTables) {
  // Sale 92 starts with what a repeated merge could damage: a state ahead of the cloud's, an
  // invoice code and an unsent payment of 30.
  run_sql(stored_sale_row("loc-92", "92", "sri_state = 'AUTORIZADO', receipt_type = '01'") +
          stored_payment_row("pay-92", "loc-92", "NULL", 30, "local") +
          local_outbox_event("ev-92", "payment.created", "pay-92", "DEV-A", "pending"));
  Json sales = Json::array();
  // Sale 91 has no local copy. The first round inserts it with its line and payment, and the
  // second must find those rows again and not add more.
  sales.push_back(
      pulled_sale_record(91, {{"payment_statut", "partial"},
                              {"paid_amount", 40},
                              {"remote_ref", "00091"},
                              {"details", Json::array({Json{{"remote_id", 911}, {"product_id", 5}, {"quantity", 1}}})},
                              {"payments", Json::array({pulled_payment(9101, 40, {{"box_id", 3}})})}}));
  sales.push_back(pulled_sale_record(92, {{"paid_amount", 50},
                                          {"sri_state", "PENDIENTE"},
                                          {"details", Json::array({Json{{"remote_id", 921}, {"product_id", 6}}})},
                                          {"payments", Json::array({pulled_payment(9201, 50)})}}));
  const Json page{{"sales", sales}, {"has_more", false}, {"server_time", "2026-03-04T05:00:00Z"}};
  // Covers the tables a sale's rows go to and also the mappings, the reference counter and the
  // deferred list, where a second round could leave an extra entry.
  const std::vector<std::string> tables = {"sales",           "sale_details", "payment_sales",
                                           "remote_mappings", "app_meta",     "sales_pull_deferred"};
  std::vector<std::string> first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      // The guard lives in this inner block, so the lock is given up before table_dump is handed
      // the database.
      auto guard = database().lock();
      const auto applied = pull_sales_page::check_sales_page(guard.conn(), page, std::nullopt, kPulledPageTime);
      ASSERT_TRUE(applied.ok()) << applied.error().message;
      // Expected in both rounds: a sale that is already stored is merged again and counted, not
      // skipped.
      EXPECT_EQ(applied.value().applied, 2);
    }
    // Kept from the first round alone, so the final comparison sets the state after two merges
    // against the state after one.
    if (round == 0) first = table_dump(database(), tables);
  }
  EXPECT_EQ(table_dump(database(), tables), first);
  // Equal dumps could both be wrong, so the values are checked too. Sale 92 shows 50 from the
  // cloud plus 30 unsent, 80 after either round: the local payment is added to the pulled amount
  // and not to the stored one, which would have given 110. Its AUTORIZADO and 01 outlast the
  // pulled PENDIENTE.
  EXPECT_EQ(dump("SELECT local_id, paid_amount, payment_statut, sri_state, receipt_type FROM sales ORDER BY local_id"),
            (std::vector<std::string>{"loc-92|80.0|partial|AUTORIZADO|01", "remote-sale-91|40.0|partial|CREADA|00"}));
}

// The number must be a text made of an optional single sign and digits, with nothing before or
// after. Anything else gives no value instead of a partial one, so "12a" is not read as 12.
TEST(FiscalSecuencialTest, ReadsOnlyASignedDecimalText) {
  // Leading zeros are decimal padding: 000123 is 123. The smallest signed 64-bit value is accepted
  // and 9223372036854775808, one above the largest, is refused and not wrapped. A JSON number 12
  // is refused for its type, and a missing key gives the same empty result.
  const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
      {Json{{"secuencial", "000123"}}, 123},
      {Json{{"secuencial", "+7"}}, 7},
      {Json{{"secuencial", "-9223372036854775808"}}, INT64_MIN},
      {Json{{"secuencial", "9223372036854775808"}}, std::nullopt},
      {Json{{"secuencial", ""}}, std::nullopt},
      {Json{{"secuencial", "-"}}, std::nullopt},
      {Json{{"secuencial", "+-1"}}, std::nullopt},
      {Json{{"secuencial", " 12"}}, std::nullopt},
      {Json{{"secuencial", "12a"}}, std::nullopt},
      {Json{{"secuencial", 12}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& [answer, expected] : cases) {
    // The rows have no labels, so the JSON itself is printed to tell which one failed.
    EXPECT_EQ(pull_sales_page::read_fiscal_secuencial(answer), expected) << answer.dump();
  }
}

}  // namespace
}  // namespace mq::testing
