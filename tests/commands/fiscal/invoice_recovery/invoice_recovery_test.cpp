/*
 * Tests the recovery steps one at a time, first the pure ones on amounts, times and numbers, then
 * those that read and write the database. The steps meet in app_meta: a saved identity fixes what
 * may already be at the SRI, and the log of retired numbers decides whether another retry is
 * offered. An absence record carries the identity loaded from the document, and a release is
 * refused once the two no longer agree. The database tests seed a sale, run a step under the
 * database lock and compare columns, while refusals are checked by comparing dumps of whole
 * tables.
 */
#include <gtest/gtest.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

namespace recovery = invoice_recovery;
using fiscal_receipts::FiscalTable;

// Equal amounts must end up as equal text. Zeros at the end of the fraction and extra zeros in
// front are dropped, the point stays, and zero in any accepted spelling becomes "0.00". So "12",
// "12.00" and "012." become "12.", and " 7.10 " becomes "7.1". Negative amounts, signs, exponents,
// commas and a missing whole part give nothing, though "-0.00" still counts as zero.
TEST(InvoiceRecoveryAmounts, CanonicalAmountTexts) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"12.50", "12.5"},   {"12", "12."},      {"12.00", "12."},  {"012.", "12."},  {"0.50", "0.5"},
      {"0", "0.00"},       {"0.00", "0.00"},   {"000", "0.00"},   {"-0.00", "0.00"}, {" 7.10 ", "7.1"},
      {"115.00", "115."},  {"-3", std::nullopt}, {".5", std::nullopt}, {"1.2.3", std::nullopt},
      {"1,5", std::nullopt}, {"+5", std::nullopt}, {"", std::nullopt}, {"null", std::nullopt},
      {"-", std::nullopt}, {"-.", std::nullopt}, {"1e3", std::nullopt},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(recovery::canonical_amount(text), canonical) << text;

  const auto payload = json::parse(R"({"totales":{"importe_total":"115.00","total_sin_impuestos":100,)"
                                   R"("total_descuento":115.5,"x":null}})").value();
  // Totals may arrive as text or as JSON numbers and come out in the same form: "115.00" gives
  // "115." and the number 100 gives "100.". Null and a missing field both give nothing.
  EXPECT_EQ(recovery::totals_amount(payload, "importe_total"), "115.");
  EXPECT_EQ(recovery::totals_amount(payload, "total_sin_impuestos"), "100.");
  EXPECT_EQ(recovery::totals_amount(payload, "total_descuento"), "115.5");
  EXPECT_EQ(recovery::totals_amount(payload, "x"), std::nullopt);
  EXPECT_EQ(recovery::totals_amount(payload, "missing"), std::nullopt);

  const auto content = json::parse(R"({"total":"12.50","subtotal":"x","discount":5,"buyer":"0.50"})").value();
  // Amount fields that hold readable text are rewritten. Unreadable text and JSON numbers stay as
  // they are, and the buyer is left alone even when it looks like an amount. A value that is not
  // an object comes back unchanged.
  EXPECT_EQ(recovery::canonical_content(content).dump(), R"({"total":"12.5","subtotal":"x","discount":5,"buyer":"0.50"})");
  EXPECT_EQ(recovery::canonical_content(json::Json("12.50")).dump(), R"("12.50")");
}

TEST(InvoiceRecoveryAmounts, AttemptTimesAndNumbers) {
  const auto at = time::parse_rfc3339("2025-03-02T10:00:00+00:00").value();
  using O = std::optional<std::string>;
  // A full day must have passed since both recorded attempts, and exactly 24 hours is enough. One
  // missing time is tolerated, but two missing times or an unreadable one count as too recent. In
  // the third check below, the second time misses the day by one second although the first is a
  // month old.
  EXPECT_TRUE(recovery::aged_past_attempts(O{"2025-03-01T10:00:00+00:00"}, std::nullopt, at));  // exactly a day
  EXPECT_FALSE(recovery::aged_past_attempts(O{"2025-03-01T10:01:00+00:00"}, std::nullopt, at));
  EXPECT_FALSE(recovery::aged_past_attempts(O{"2025-02-01T10:00:00+00:00"}, O{"2025-03-01T10:00:01+00:00"}, at));
  EXPECT_FALSE(recovery::aged_past_attempts(O{"2025-02-01T10:00:00+00:00"}, O{"ayer"}, at));
  EXPECT_FALSE(recovery::aged_past_attempts(std::nullopt, std::nullopt, at));

  EXPECT_EQ(recovery::attempt_marker_id(FiscalTable::Sales, "v1"), "v1");
  // The prefix keeps a credit note apart from a sale with the same local id, because a sale's id
  // is used bare.
  EXPECT_EQ(recovery::attempt_marker_id(FiscalTable::SaleReturns, "d1"), "credit_note:d1");

  // The number may be a JSON integer or text with an optional sign and leading zeros, and must fit
  // a signed 64-bit integer. The limits themselves are accepted; one past the maximum gives
  // nothing instead of wrapping. A fraction, a lone sign and empty text are refused as well.
  const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {
      {R"({"secuencial":123})", 123},         {R"({"secuencial":"000123"})", 123},
      {R"({"secuencial":"+7"})", 7},           {R"({"secuencial":"-7"})", -7},
      {R"({"secuencial":"12a"})", std::nullopt}, {R"({"secuencial":"+"})", std::nullopt},
      {R"({"secuencial":""})", std::nullopt},  {R"({"secuencial":1.5})", std::nullopt},
      {R"({"secuencial":18446744073709551615})", std::nullopt},
      {R"({"secuencial":"9223372036854775807"})", INT64_MAX},
      {R"({"secuencial":"9223372036854775808"})", std::nullopt},
      {R"({"secuencial":"-9223372036854775808"})", INT64_MIN},
      {R"({})", std::nullopt},
  };
  for (const auto& [text, number] : numbers) {
    EXPECT_EQ(recovery::identity_secuencial(json::parse(text).value()), number) << text;
  }
}

class InvoiceRecoveryTest : public QueueFixture {
 protected:
  std::string retirement(const std::string& id, bool uncertain) {
    auto g = database().lock();
    return recovery::check_fiscal_number_retirement(RequestCtx::local(), g.conn(), FiscalTable::Sales, id, uncertain);
  }
  // An absence record that matches the document as it is now.
  json::Json absence_record(const std::string& table, const std::string& id, const std::string& checked_at) {
    json::Json identity;
    {
      auto g = database().lock();
      identity = recovery::load_recovery_identity(RequestCtx::local(), g.conn(),
                                                  *fiscal_receipts::fiscal_table_named(table), id)
                     .value();
    }
    const std::string last = column(table, id, "sri_last_attempt_at");
    // column() reports an SQL null as the text "NULL", which has to become a JSON null to match
    // the document. The durable attempt is recorded as missing, so a test that sets that marker
    // must fill the field in itself.
    return json::Json{{"checked_at", checked_at},
                      {"durable_attempt", nullptr},
                      {"estado_autorizacion", "SIN AUTORIZACIONES"},
                      {"identity", identity},
                      {"last_attempt", last == "NULL" ? json::Json(nullptr) : json::Json(last)},
                      {"recovery_absent", true}};
  }
  Result<void> release(const std::string& table, const std::string& id, const json::Json& record) {
    auto g = database().lock();
    return recovery::release_absent_document(RequestCtx::local(), g.conn(),
                                             *fiscal_receipts::fiscal_table_named(table), id, record);
  }
};

// Walks through what decides the answer when a number is already taken: the length and shape of
// the retired-number log, the doubt about delivery, and the sync mode. Answers are compared as
// exact JSON text, so the key order matters too.
TEST_F(InvoiceRecoveryTest, RetirementAnswers) {
  queue_sale("v1", {});
  const std::string key = "fiscal_number_retired:1:sales:v1";
  const std::string retry = R"({"can_retry":true,"error_code":"SEQUENTIAL_CONFLICT",)"
                            R"("message":"Otra computadora ya usó ese número. Vuelve a intentarlo.","uncertain":false})";
  const std::string support = R"({"can_retry":false,"error_code":"SEQUENTIAL_CONFLICT",)"
                              R"("message":"Otra computadora ya usó ese número. Contacta a soporte.","uncertain":false})";
  const std::string uncertain = R"({"can_retry":false,"error_code":"SEQUENTIAL_CONFLICT","message":"Otra )"
                                R"(computadora ya usó ese número. Consulta el estado o contacta a soporte.","uncertain":true})";
  set_meta("sync_mode", "standalone");
  EXPECT_EQ(retirement("v1", false), retry);
  // Two earlier retirements still allow another try; at three the answer switches to support.
  // Doubt about delivery rules out a retry even at two.
  set_meta(key, "[1,2]");
  EXPECT_EQ(retirement("v1", false), retry);
  EXPECT_EQ(retirement("v1", true), uncertain);
  set_meta(key, "[1,2,3]");
  EXPECT_EQ(retirement("v1", false), support);
  // A log that is not an array cannot be counted, so it is treated like one that is full.
  set_meta(key, R"({"a":1})");
  EXPECT_EQ(retirement("v1", false), support);
  exec("DELETE FROM app_meta WHERE key = '" + key + "'");
  // In cloud mode there is no retry even with an empty history, which is why the log is deleted
  // first.
  set_meta("sync_mode", "cloud");
  EXPECT_EQ(retirement("v1", false), support);
  // With the table gone the log cannot be read. The answer is still well formed: it rules out a
  // retry, names support and repeats the caller's `uncertain` value.
  exec("ALTER TABLE app_meta RENAME TO app_meta_gone");
  EXPECT_EQ(retirement("v1", true), R"({"can_retry":false,"error_code":"SEQUENTIAL_CONFLICT",)"
                                    R"("message":"Otra computadora ya usó ese número. Contacta a soporte.","uncertain":true})");
}

TEST_F(InvoiceRecoveryTest, FiscalTrace) {
  struct Case { const char* label; const char* sql; bool clean; };
  // Each case after the first adds a single trace to an otherwise clean sale, so a failure points
  // at one condition. The state " recibida " shows that outer spaces and letter case are ignored.
  // The last case leaves the sale itself untouched and adds just a stored response for it.
  const Case cases[] = {
      {"clean", "", true},
      {"in doubt", "UPDATE sales SET sri_transmit_uncertain = 1 WHERE local_id = 'v1'", false},
      {"access key", "UPDATE sales SET clave_acceso = 'k' WHERE local_id = 'v1'", false},
      {"details", "UPDATE sales SET infofactura = 'x' WHERE local_id = 'v1'", false},
      {"received", "UPDATE sales SET sri_state = ' recibida ' WHERE local_id = 'v1'", false},
      {"unapplied answer",
       "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
       "response_json, response_hash, emission, received_at, sync_required) "
       "VALUES ('r', 1, 'sales', 'v1', 'dev-here', '{}', 'h', 0, 'x', 0)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both tables are emptied each round, or the trace of one case would carry over to the next.
    exec("DELETE FROM sales WHERE local_id = 'v1'");
    exec("DELETE FROM fiscal_response_receipts WHERE 1");
    queue_sale("v1", {.uncertain = 0});
    // Invoice details count as a trace, so they are cleared before the case's own change is made.
    exec("UPDATE sales SET infofactura = NULL WHERE local_id = 'v1'");
    if (*c.sql) exec(c.sql);
    auto g = database().lock();
    EXPECT_EQ(recovery::document_has_no_fiscal_trace(RequestCtx::local(), g.conn(), FiscalTable::Sales, "v1").value(),
              c.clean);
  }
  auto g = database().lock();
  // An unknown document is an error, not a clean one, so a mistyped id cannot pass for permission
  // to go on.
  EXPECT_FALSE(recovery::document_has_no_fiscal_trace(RequestCtx::local(), g.conn(), FiscalTable::Sales, "none").ok());
}

TEST_F(InvoiceRecoveryTest, ReleasingADocumentTheSriDoesNotHold) {
  // The attempt count, the next attempt time and the three markers below give the release
  // something to clear, so the final checks cannot pass by default.
  queue_sale("v1", {.last_attempt = "2025-02-27T14:05:09+00:00", .next_attempt = at(60), .attempts = 4});
  exec("UPDATE sales SET infofactura = NULL, grand_total = 115.005 WHERE local_id = 'v1'");
  for (const char* kind : {"fiscal_queue_phase", "fiscal_auto_stop", "fiscal_queue_seed"}) {
    set_meta(marker(kind, "sales", "v1"), "1");
  }
  // Exactly 24 hours after the last attempt, the earliest moment at which a release is accepted.
  const json::Json record = absence_record("sales", "v1", "2025-02-28T14:05:09+00:00");
  // The stored 115.005 is rounded up to two decimals when the identity is loaded.
  EXPECT_EQ(record["identity"]["content"]["total"], "115.01");

  // Not a full day after the last attempt, or the document changed since: refused, nothing written.
  const std::string before = dump({"sales", "app_meta"});
  json::Json early = record;
  // One second short of the full day.
  early["checked_at"] = "2025-02-28T14:05:08+00:00";
  EXPECT_EQ(release("sales", "v1", early).error().message, recovery::kCannotAskSri);
  // The record was made while the sale had no access key, so a key that appears later must block
  // the release. It is removed again afterwards, both for the comparison and for the release that
  // has to succeed.
  exec("UPDATE sales SET clave_acceso = 'k' WHERE local_id = 'v1'");
  EXPECT_EQ(release("sales", "v1", record).error().message, recovery::kCannotAskSri);
  exec("UPDATE sales SET clave_acceso = NULL WHERE local_id = 'v1'");
  EXPECT_EQ(dump({"sales", "app_meta"}), before);

  // A failing delete leaves everything as it was.
  fail_updates("sales", "0");
  // Makes the deletion of a single marker fail, so the release breaks off in the middle of its
  // work.
  exec("CREATE TRIGGER fail_meta_delete BEFORE DELETE ON app_meta WHEN OLD.key LIKE 'fiscal_queue_seed:%' "
       "BEGIN SELECT RAISE(ABORT, 'x'); END");
  {
    auto g = database().lock();
    // The outer transaction is committed on purpose after the failure. A rollback here would hide
    // leftovers; with the commit, the unchanged dump proves that the release undid its own partial
    // writes.
    auto tx = g.begin_immediate();
    EXPECT_FALSE(
        recovery::release_absent_document(RequestCtx::local(), g.conn(), FiscalTable::Sales, "v1", record).ok());
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  EXPECT_EQ(dump({"sales", "app_meta"}), before);
  exec("DROP TRIGGER fail_meta_delete");

  // The same record now succeeds. Queue state and markers disappear, but the sale keeps its number
  // and the reservation, so the next emission uses the number again.
  ASSERT_TRUE(release("sales", "v1", record).ok());
  EXPECT_EQ(column("sales", "v1", "sri_transmit_uncertain"), "0");
  EXPECT_EQ(column("sales", "v1", "sri_attempts"), "0");
  EXPECT_EQ(column("sales", "v1", "sri_next_attempt_at"), "NULL");
  EXPECT_EQ(column("sales", "v1", "sri_secuencial_reserved"), "1");
  EXPECT_EQ(column("sales", "v1", "sri_secuencial"), "1");
  for (const char* kind : {"fiscal_queue_phase", "fiscal_auto_stop", "fiscal_queue_seed"}) {
    EXPECT_EQ(meta(marker(kind, "sales", "v1")), "<absent>");
  }
}

TEST_F(InvoiceRecoveryTest, CloudModeReleaseKeepsTheReservationFlag) {
  set_meta("sync_mode", "cloud");
  queue_sale("v1", {.last_attempt = "2025-02-27T14:05:09+00:00"});
  // The reservation flag starts at 0 so that a release that set it would show up.
  exec("UPDATE sales SET infofactura = NULL, sri_secuencial_reserved = 0 WHERE local_id = 'v1'");
  set_meta("fiscal_invoice_attempt:1:v1", "2025-02-26T00:00:00+00:00");
  json::Json record = absence_record("sales", "v1", "2025-02-28T14:05:09+00:00");
  // The marker is more than two days old, so age is not the reason for this refusal: the record
  // says there was no durable attempt while the database has one. Once the record carries the same
  // text the release goes through and deletes the marker.
  EXPECT_EQ(release("sales", "v1", record).error().message, recovery::kCannotAskSri);  // marker not recorded
  record["durable_attempt"] = "2025-02-26T00:00:00+00:00";
  ASSERT_TRUE(release("sales", "v1", record).ok());
  EXPECT_EQ(column("sales", "v1", "sri_secuencial_reserved"), "0");
  EXPECT_EQ(meta("fiscal_invoice_attempt:1:v1"), "<absent>");
}

// The total is a JSON value so that tests can pass text, a number or null. The three array entries
// matter only through their count.
json::Json emission_payload(const char* buyer, json::Json total) {
  return json::Json{{"ambiente", 2}, {"comprador", {{"identificacion", buyer}}},
                    {"detalles", json::Json::array({1, 2, 3})}, {"establecimiento", "001"},
                    {"fecha_emision", "01/03/2025"}, {"pto_emision", "001"}, {"secuencial", "000000001"},
                    {"totales", {{"importe_total", std::move(total)}, {"total_sin_impuestos", "100"},
                                 {"total_descuento", "0"}}}};
}

// Follows a stored identity through repeated saves. While an earlier send may have reached the
// SRI, its content must not change; when none can have, a save may update what is proven.
TEST_F(InvoiceRecoveryTest, RecoveryIdentityFreezesWhatMayBeAtTheSri) {
  queue_sale("v1", {});
  const std::string key = "fiscal_recovery_identity:1:sales:v1";
  constexpr auto kNotSent = recovery::EarlierSend::CannotHaveReached;
  constexpr auto kMayHaveReached = recovery::EarlierSend::MayHaveReached;
  auto save = [&](const std::string& table, const json::Json& payload, recovery::EarlierSend reached) {
    auto g = database().lock();
    return recovery::save_recovery_identity(RequestCtx::local(), g.conn(), *fiscal_receipts::fiscal_table_named(table),
                                            "v1", payload, reached);
  };
  // The buyer contains an ordinary space and a no-break space, and both are removed, giving
  // "09123". The escape takes exactly four hex digits, so the final 3 is a character of its own.
  ASSERT_TRUE(save("sales", emission_payload("09 12\u00a03", "115.00"), kNotSent).ok());
  const std::string first =
      R"({"ambiente":2,"content":{"buyer":"09123","details":3,"discount":"0.00","subtotal":"100.","total":"115."},)"
      R"("content_proven":true,"environment_proven":true,"establecimiento":"001","fecha_emision":"01/03/2025",)"
      R"("pto_emision":"001","ruc_adicional_id":null,"secuencial":"000000001"})";
  EXPECT_EQ(meta(key), json::parse(first).value().dump());
  // The total is now a number and the buyer has no spaces, yet both reduce to the stored form, so
  // the save is accepted. The proofs stay true although this call says an earlier send may have
  // arrived.
  ASSERT_TRUE(save("sales", emission_payload("09123", 115), kMayHaveReached).ok());  // same content, written differently
  EXPECT_EQ(meta(key), json::parse(first).value().dump());

  const std::string kept = dump({"app_meta"});
  EXPECT_EQ(save("sales", emission_payload("0999", "115"), kMayHaveReached).error().message,
            "Este comprobante pudo llegar al SRI. Consulta su estado antes de cambiar la identificación del "
            "comprador o los totales.");
  const std::string invalid =
      "El comprobante tiene importes inválidos. Revisa los totales antes de emitir o contacta a soporte.";
  // These payloads are refused for their own content, since CannotHaveReached would allow a
  // change: a blank buyer, a null total, and lines given as an object where an array is needed.
  EXPECT_EQ(save("sales", emission_payload("  ", "115"), kNotSent).error().message, invalid);
  EXPECT_EQ(save("sales", emission_payload("1", nullptr), kNotSent).error().message, invalid);
  json::Json lines_object = emission_payload("1", "1");
  lines_object["detalles"] = json::Json::object();
  EXPECT_EQ(save("sales", lines_object, kNotSent).error().message, invalid);
  EXPECT_EQ(dump({"app_meta"}), kept);

  // Never stored before a possible delivery: neither proof; "cloud" never proves the environment.
  exec("DELETE FROM app_meta WHERE key = '" + key + "'");
  ASSERT_TRUE(save("sales", emission_payload("1", "1"), kMayHaveReached).ok());
  const auto none = json::parse(meta(key)).value();
  EXPECT_EQ(none["content_proven"], false);
  EXPECT_EQ(none["environment_proven"], false);
  set_meta("sync_mode", "cloud");
  // With nothing sent before, the save lifts content_proven from false to true over the stored
  // identity, while the environment stays unproven in cloud mode.
  ASSERT_TRUE(save("sales", emission_payload("1", "1"), kNotSent).ok());
  EXPECT_EQ(json::parse(meta(key)).value()["environment_proven"], false);
  EXPECT_EQ(json::parse(meta(key)).value()["content_proven"], true);

  // Credit notes carry no discount; an unreadable stored identity stops the emission.
  json::Json note = emission_payload("1", "1");
  // The payload still has importe_total "1", but a credit note takes its total from this field, so
  // "4.5" is stored.
  note["totales"]["valor_modificacion"] = "4.50";
  ASSERT_TRUE(save("sale_returns_local", note, kNotSent).ok());
  const auto stored = json::parse(meta("fiscal_recovery_identity:1:sale_returns_local:v1")).value();
  EXPECT_EQ(stored["content"]["discount"], nullptr);
  EXPECT_EQ(stored["content"]["total"], "4.5");
  // Text that is not JSON might hide an identity already in use, so the save reports an error and
  // does not treat it as missing.
  set_meta(key, "{no");
  EXPECT_EQ(save("sales", emission_payload("1", "1"), kMayHaveReached).error().message, recovery::kCannotAskSri);
  exec("CREATE TRIGGER fail_identity BEFORE UPDATE ON app_meta BEGIN SELECT RAISE(ABORT, 'x'); END");
  set_meta(key, "{}");
  EXPECT_FALSE(save("sales", emission_payload("1", "1"), kMayHaveReached).ok());
}

// Moves a sale to a new number when its old one belongs to another document, and checks that a
// failed move leaves sale and log alone.
TEST_F(InvoiceRecoveryTest, RetiringANumberTheSriHoldsForAnotherDocument) {
  add_issuer({.id = 1, .type = "sridata", .is_default = true, .environment = 2});
  auto retire = [&](const std::string& id, const char* number) {
    auto g = database().lock();
    return recovery::retire_fiscal_number(RequestCtx::local(), g, FiscalTable::Sales, id, json::parse(number).value());
  };
  const std::string failed = "No pudimos completar la recuperación. Conservamos el comprobante. Contacta a soporte.";
  queue_sale("v1", {.number = 123, .uncertain = 0});
  exec("UPDATE sales SET infofactura = NULL");
  const std::string before = dump({"sales", "app_meta"});
  // The number cannot be read, so the step stops before it writes anything.
  EXPECT_EQ(retire("v1", R"({"secuencial":"12a","establecimiento":"001","pto_emision":"001"})").error().message,
            failed);
  EXPECT_EQ(dump({"sales", "app_meta"}), before);
  // The padded text names the same number as the sale's 123, and the log below stores it as the
  // integer 123.
  const char* number = R"({"secuencial":"000123","establecimiento":"001","pto_emision":"001"})";
  auto done = retire("v1", number);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_TRUE(*done);
  EXPECT_NE(column("sales", "v1", "sri_secuencial"), "123");
  const auto log = json::parse(meta("fiscal_number_retired:1:sales:v1")).value();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["secuencial"], 123);
  EXPECT_EQ(log[0]["reason"], "number_used_by_other_comprobante");

  queue_sale("v2", {.number = 5, .uncertain = 0});
  exec("UPDATE sales SET infofactura = NULL");
  // The number matches this sale, so the missing invoice environment is what makes the step fail.
  // The sale must then keep 5 and no log entry may appear.
  exec("UPDATE issuers_local SET invoice_environment = NULL");
  const std::string unset = dump({"sales", "app_meta"});
  EXPECT_EQ(retire("v2", R"({"secuencial":5,"establecimiento":"001","pto_emision":"001"})").error().message, failed);
  EXPECT_EQ(dump({"sales", "app_meta"}), unset);
}

}  // namespace
}  // namespace mq::testing
