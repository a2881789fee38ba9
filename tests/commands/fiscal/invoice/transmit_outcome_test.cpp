/*
 * Checks how an invoice attempt is settled: what the sale row, the answer text and the attempt
 * marker hold once transmit_outcome has seen the cloud's status and body. Each database case
 * builds a sale in a known prior condition, reads its fiscal identity, records an attempt on it
 * and only then passes on the result. The order matters, because the attempt overwrites the date,
 * state and reservation that the identity is there to remember. The last test needs no database
 * and checks, case by case, which refusals count as definitive.
 */
#include <gtest/gtest.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// A bare day, where the attempt's date is a full timestamp, so the date field of an expected row
// shows at a glance whether the earlier date was put back.
constexpr const char* kPriorDate = "2026-03-01";
constexpr const char* kAttemptDate = "2026-03-10T14:00:00Z";
constexpr const char* kInvoiceUnconfirmed =
    "No pudimos confirmar el envío. Puede que ya esté en el SRI. No la vuelvas a emitir: consulta o reenvía más "
    "tarde.";

// What the sale carries before the attempt. Only Clean has a reserved number and nothing else; the
// others add a stored error text, a pending state with the number no longer reserved, or the
// uncertain flag, and each of these stops a later release.
enum class Prior { Clean, FiscalTrace, MayBeAtSri, Uncertain };
// Local numbering gives up the reservation when the attempt is recorded and Cloud keeps it. This
// is why otherwise equal rows in the tables below end in 0 or in 1.
enum class Numbering { Local, Cloud };

class InvoiceTransmitOutcomeTest : public InvoiceFixture {
 protected:
  // A numbered sale as `prior` describes it, then the attempt recorded on it;
  // answers the identity read before the attempt.
  invoice::SaleFiscalIdentity attempted_sale(const std::string& id, Prior prior, Numbering numbering,
                                             const std::string& prior_date = kPriorDate) {
    // Set for each sale, because the cases of a test share one database and would otherwise run in
    // the mode the case before them left.
    set_meta("sync_mode", numbering == Numbering::Cloud ? "cloud" : "local");
    add_sale(id, {.number = 5});
    const char* columns = "sri_secuencial_reserved = 1";
    if (prior == Prior::FiscalTrace) columns = "sri_secuencial_reserved = 1, infofactura = 'ERROR'";
    if (prior == Prior::MayBeAtSri) columns = "sri_secuencial_reserved = 0, sri_state = 'PENDIENTE'";
    if (prior == Prior::Uncertain) columns = "sri_secuencial_reserved = 1, sri_transmit_uncertain = 1";
    // The common starting values go in first, so that the update after this one can override them:
    // MayBeAtSri replaces CREADA with PENDIENTE, which the reverse order would undo.
    exec("UPDATE sales SET sri_state = 'CREADA', receipt_type = '00', date = '" + prior_date + "' WHERE local_id = '" +
         id + "'");
    exec("UPDATE sales SET " + std::string(columns) + " WHERE local_id = '" + id + "'");
    // One guard covers both the reading and the marking. The identity must be read first, since
    // afterwards the row already shows type 01, PENDIENTE and the attempt's date.
    auto g = database().lock();
    auto identity = invoice::read_sale_fiscal_identity(RequestCtx::local(), g.conn(), id);
    EXPECT_TRUE(identity.ok());
    // Keep leaves the column as it was and does not set it: a MayBeAtSri sale starts with 0 and
    // still has 0 in cloud numbering.
    const auto reservation = numbering == Numbering::Cloud ? invoice::ReservationOnAttempt::Keep
                                                           : invoice::ReservationOnAttempt::Release;
    // The first time becomes the sale's date and the second is the value of the attempt marker,
    // which the failed-write test reads back.
    EXPECT_TRUE(
        invoice::mark_invoice_attempt(RequestCtx::local(), g, id, reservation, kAttemptDate, "2026-03-10T15:00:00Z")
            .ok());
    // Five seconds pass between the attempt and its outcome, so an updated_at of 15:00:05 can only
    // come from the settling write.
    fix_clock("2026-03-10T15:00:05Z");
    // A failed read is already reported by the expectation above; the empty identity just lets a
    // helper that returns a value finish.
    return identity.ok() ? *identity : invoice::SaleFiscalIdentity{};
  }

  // The answer as the page receives it: the value's text, or the error's.
  std::string outcome(const std::string& id, const invoice::SaleFiscalIdentity& prior,
                      std::optional<std::uint16_t> status, const std::string& text) {
    // Context and outcome share one guard, so nothing can change the sale between them. The guard
    // taken in attempted_sale is released by now.
    auto g = database().lock();
    auto fiscal = fiscal_receipts::load_fiscal_context(RequestCtx::local(), g.conn(), "sales", id);
    EXPECT_TRUE(fiscal.ok());
    if (!fiscal.ok()) return "";
    auto answer = invoice::transmit_outcome(RequestCtx::local(), g, *fiscal, prior, id, status, text);
    // The prefix keeps the two channels apart: the right text returned as an error where a value
    // is due still fails the comparison.
    return answer.ok() ? "value " + json::write_value(*answer) : "error " + answer.error().message;
  }

  // receipt_type|sri_state|sri_transmit_uncertain|date|sri_secuencial_reserved
  std::string sale_row(const std::string& id) {
    // In SQL, joining NULL with || makes the whole string NULL, so the two columns that may be
    // NULL are spelled out as text. A sale whose attempt is not settled yet shows NULL in the
    // flag's place.
    return text_of(
        "SELECT receipt_type || '|' || sri_state || '|' || COALESCE(sri_transmit_uncertain, 'NULL') || '|' || date || "
        "'|' || COALESCE(sri_secuencial_reserved, 'NULL') FROM sales WHERE local_id = '" + id + "'");
  }
};

// Builds the whole answer for an invoice that stays queued. Answers are compared as text, so the
// members must stand in the alphabetical order in which they are written.
std::string queued(const char* code, const char* message, bool uncertain) {
  return std::string("value {\"error_code\":\"") + code + "\",\"estado_autorizacion\":\"PENDIENTE\",\"message\":\"" +
         message + "\",\"queued\":true,\"sri_state\":\"PENDIENTE\",\"transmit_uncertain\":" +
         (uncertain ? "true" : "false") + "}";
}

// Crosses the four prior conditions with both numberings, for a refused connection and for an
// answer that was lost. Just the two refused and clean cases are released, because nothing reached
// the cloud and nothing earlier casts doubt on the sale.
TEST_F(InvoiceTransmitOutcomeTest, NoAnswerReleasesOnlyARefusedConnectionOnACleanSale) {
  constexpr const char* kOffline = "Sin conexión para facturar. Revisa tu conexión y vuelve a intentarlo más tarde.";
  // A refused connection keeps its own code and message even when the sale stays uncertain; the
  // flag alone tells the two answers apart. A lost answer has one form, always uncertain.
  const std::string refused_released = queued("CONNECT_FAILED", kOffline, false);
  const std::string refused_uncertain = queued("CONNECT_FAILED", kOffline, true);
  const std::string uncertain = queued("INVOICE_TRANSMIT_UNCERTAIN", kInvoiceUnconfirmed, true);
  struct Case {
    const char* label;
    const char* failure;
    Prior prior;
    Numbering numbering;
    const char* row;  // receipt_type|state|uncertain|date|reserved
    // Refers to one of the three strings above, which live as long as the table.
    const std::string& answer;
  };
  // For refused, clean, local, the attempt left the date at 2026-03-10T14:00:00Z and the
  // reservation at 0; the release brings back 2026-03-01 and 1 and sets the flag to 0. Type 01 and
  // PENDIENTE stay, since the invoice is still queued. For lost, clean, local the attempt's date
  // and the 0 remain and the flag becomes 1.
  const Case cases[] = {
      {"refused, clean, local", "CONNECT_FAILED", Prior::Clean, Numbering::Local, "01|PENDIENTE|0|2026-03-01|1",
       refused_released},
      {"refused, clean, cloud", "CONNECT_FAILED", Prior::Clean, Numbering::Cloud, "01|PENDIENTE|0|2026-03-01|1",
       refused_released},
      {"refused, trace, local", "CONNECT_FAILED", Prior::FiscalTrace, Numbering::Local,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|0", refused_uncertain},
      {"refused, trace, cloud", "CONNECT_FAILED", Prior::FiscalTrace, Numbering::Cloud,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|1", refused_uncertain},
      {"refused, maybe at SRI, local", "CONNECT_FAILED", Prior::MayBeAtSri, Numbering::Local,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|0", refused_uncertain},
      {"refused, maybe at SRI, cloud", "CONNECT_FAILED", Prior::MayBeAtSri, Numbering::Cloud,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|0", refused_uncertain},
      {"refused, uncertain, local", "CONNECT_FAILED", Prior::Uncertain, Numbering::Local,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|0", refused_uncertain},
      {"refused, uncertain, cloud", "CONNECT_FAILED", Prior::Uncertain, Numbering::Cloud,
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|1", refused_uncertain},
      {"lost, clean, local", "", Prior::Clean, Numbering::Local, "01|PENDIENTE|1|2026-03-10T14:00:00Z|0", uncertain},
      {"lost, clean, cloud", "", Prior::Clean, Numbering::Cloud, "01|PENDIENTE|1|2026-03-10T14:00:00Z|1", uncertain},
      {"lost, trace, local", "", Prior::FiscalTrace, Numbering::Local, "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       uncertain},
      {"lost, trace, cloud", "", Prior::FiscalTrace, Numbering::Cloud, "01|PENDIENTE|1|2026-03-10T14:00:00Z|1",
       uncertain},
      {"lost, maybe at SRI, local", "", Prior::MayBeAtSri, Numbering::Local, "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       uncertain},
      {"lost, maybe at SRI, cloud", "", Prior::MayBeAtSri, Numbering::Cloud, "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       uncertain},
      {"lost, uncertain, local", "", Prior::Uncertain, Numbering::Local, "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       uncertain},
      {"lost, uncertain, cloud", "", Prior::Uncertain, Numbering::Cloud, "01|PENDIENTE|1|2026-03-10T14:00:00Z|1",
       uncertain},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "s" + std::to_string(++n);
    // The case before this one left the clock five seconds further on.
    fix_clock("2026-03-10T15:00:00Z");
    const auto prior = attempted_sale(id, c.prior, c.numbering);
    // No status means that no HTTP answer came; the text alone then tells a refused connection
    // from a lost answer.
    EXPECT_EQ(outcome(id, prior, std::nullopt, c.failure), c.answer);
    EXPECT_EQ(sale_row(id), c.row);
    EXPECT_EQ(text_of("SELECT updated_at FROM sales WHERE local_id = '" + id + "'"), "2026-03-10T15:00:05+00:00");
    // The marker goes even when the result is uncertain, because from here on the flag on the sale
    // carries the doubt.
    EXPECT_EQ(attempt_marker(id), "<absent>");
  }
}

// A refusal can end in three ways. Uncertain keeps the attempt's date and sets the flag; released
// brings back date and reservation but leaves the invoice pending; restored also returns the sale
// to type 00 and CREADA, which takes a definitive member that is true in the body.
TEST_F(InvoiceTransmitOutcomeTest, RefusedAnswersReleaseOnlyWhatTheCloudCallsDefinitive) {
  // A retry is offered only when the sale was clean. The same conflict on a sale that may be at
  // the SRI answers can_retry false and stays uncertain.
  const std::string retry_conflict =
      "error {\"can_retry\":true,\"error_code\":\"SEQUENTIAL_CONFLICT\",\"message\":\"Otra computadora ya usó ese "
      "número. Vuelve a intentarlo.\",\"uncertain\":false}";
  struct Case {
    const char* label;
    Prior prior;
    Numbering numbering;
    const char* prior_date;
    std::uint16_t status;
    const char* body;
    const char* row;  // receipt_type|state|uncertain|date|reserved
    std::string answer;
  };
  // The validation code shows the effect of numbering: with the same body, local numbering
  // releases the sale, while cloud numbering holds it uncertain until the body says definitive,
  // and then restores it. INVOICE_NOT_EMITTABLE stays uncertain even with definitive true. With
  // the prior date "ayer" the type, state and reservation are restored, but the attempt's date
  // stays because the old one cannot be read.
  const Case cases[] = {
      {"404 without code: its message alone", Prior::Clean, Numbering::Local, kPriorDate, 404,
       R"({"message":"Recurso no encontrado"})", "01|PENDIENTE|0|2026-03-01|1", "error Recurso no encontrado"},
      {"500 is never definitive", Prior::Clean, Numbering::Local, kPriorDate, 500, R"({"message":"Caído"})",
       "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       std::string("error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"") + kInvoiceUnconfirmed +
           "\",\"uncertain\":true}"},
      {"validation error outside cloud numbering", Prior::Clean, Numbering::Local, kPriorDate, 422,
       R"({"code":"INVOICE_VALIDATION_ERROR","message":"Datos inválidos"})", "01|PENDIENTE|0|2026-03-01|1",
       "error Datos inválidos"},
      {"validation error in cloud numbering", Prior::Clean, Numbering::Cloud, kPriorDate, 422,
       R"({"code":"INVOICE_VALIDATION_ERROR","message":"Datos inválidos"})", "01|PENDIENTE|1|2026-03-10T14:00:00Z|1",
       std::string("error {\"error_code\":\"INVOICE_VALIDATION_ERROR\",\"message\":\"") + kInvoiceUnconfirmed +
           "\",\"uncertain\":true}"},
      {"validation error in cloud numbering, definitive: restored", Prior::Clean, Numbering::Cloud, kPriorDate, 422,
       R"({"code":"INVOICE_VALIDATION_ERROR","definitive":true,"message":"Datos inválidos"})",
       "00|CREADA|0|2026-03-01|1", "error Datos inválidos"},
      {"attempt in progress", Prior::Clean, Numbering::Local, kPriorDate, 409,
       R"({"code":"INVOICE_ATTEMPT_IN_PROGRESS","message":"ocupado"})", "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       "error {\"error_code\":\"INVOICE_ATTEMPT_IN_PROGRESS\",\"message\":\"Esta factura se está enviando. Espera un "
       "momento.\",\"uncertain\":true}"},
      {"not emittable", Prior::Clean, Numbering::Local, kPriorDate, 409,
       R"({"code":"INVOICE_NOT_EMITTABLE","definitive":true})", "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       "error {\"error_code\":\"INVOICE_NOT_EMITTABLE\",\"message\":\"Está en proceso o ya salió por otro canal. "
       "Consulta el estado.\",\"uncertain\":true}"},
      {"sequential conflict on a clean sale", Prior::Clean, Numbering::Local, kPriorDate, 409,
       R"({"code":"SEQUENTIAL_CONFLICT"})", "01|PENDIENTE|0|2026-03-01|1", retry_conflict},
      {"sequential conflict on a sale maybe at the SRI", Prior::MayBeAtSri, Numbering::Local, kPriorDate, 409,
       R"({"code":"SEQUENTIAL_CONFLICT"})", "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       "error {\"can_retry\":false,\"error_code\":\"SEQUENTIAL_CONFLICT\",\"message\":\"Otra computadora ya usó ese "
       "número. Consulta el estado o contacta a soporte.\",\"uncertain\":true}"},
      {"definitive 4xx restores type, state and date", Prior::Clean, Numbering::Local, kPriorDate, 404,
       R"({"definitive":true,"message":"No existe"})", "00|CREADA|0|2026-03-01|1", "error No existe"},
      {"definitive 4xx keeps the present date for an unreadable one", Prior::Clean, Numbering::Local, "ayer", 404,
       R"({"definitive":true,"message":"No existe"})", "00|CREADA|0|2026-03-10T14:00:00Z|1", "error No existe"},
      {"definitive 4xx on a traced sale restores nothing", Prior::FiscalTrace, Numbering::Local, kPriorDate, 404,
       R"({"definitive":true,"message":"No existe"})", "01|PENDIENTE|1|2026-03-10T14:00:00Z|0",
       "error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No existe\",\"uncertain\":true}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "s" + std::to_string(++n);
    fix_clock("2026-03-10T15:00:00Z");
    // The prior date is on the row before the identity is read, so an unreadable one reaches the
    // outcome just as a sale would carry it.
    const auto prior = attempted_sale(id, c.prior, c.numbering, c.prior_date);
    EXPECT_EQ(outcome(id, prior, c.status, c.body), c.answer);
    EXPECT_EQ(sale_row(id), c.row);
    EXPECT_EQ(attempt_marker(id), "<absent>");
  }
}

// Makes one write of the settling fail at a time. The rows show that the writes before it stay:
// the flag is still NULL when its own write fails, 0 when the date cannot be written, and date and
// reservation are already back when only the marker cannot be deleted.
TEST_F(InvoiceTransmitOutcomeTest, AFailedWriteAnswersUncertainAndKeepsTheMarker) {
  const std::string unconfirmed(kInvoiceUnconfirmed);
  struct Case {
    const char* label;
    // The event part of a trigger. An UPDATE OF trigger fires when a statement assigns that
    // column, so it picks out one write among several to the same sale.
    const char* trigger;  // the failing write
    std::optional<std::uint16_t> status;
    const char* text;
    std::string error;
    const char* row_after;  // receipt_type|state|uncertain|date|reserved
  };
  const Case cases[] = {
      {"state", "BEFORE UPDATE OF sri_state ON sales", std::nullopt, "CONNECT_FAILED",
       "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No se pudo guardar el estado de la factura: "
       "x\",\"uncertain\":true}",
       "01|PENDIENTE|NULL|2026-03-10T14:00:00Z|0"},
      {"uncertain flag", "BEFORE UPDATE OF sri_transmit_uncertain ON sales", std::nullopt, "CONNECT_FAILED",
       "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"" + unconfirmed +
           " No se pudo guardar la confirmación del envío: x\",\"uncertain\":true}",
       "01|PENDIENTE|NULL|2026-03-10T14:00:00Z|0"},
      {"restore", "BEFORE UPDATE OF receipt_type ON sales", 404, R"({"definitive":true,"message":"No"})",
       "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No se pudo restaurar el estado previo de la "
       "venta: x\",\"uncertain\":true}",
       "01|PENDIENTE|0|2026-03-10T14:00:00Z|0"},
      {"date and reservation", "BEFORE UPDATE OF sri_secuencial_reserved ON sales", std::nullopt, "CONNECT_FAILED",
       "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No se pudo restaurar la fecha y reserva de la "
       "factura: x\",\"uncertain\":true}",
       "01|PENDIENTE|0|2026-03-10T14:00:00Z|0"},
      {"marker", "BEFORE DELETE ON app_meta", std::nullopt, "CONNECT_FAILED",
       "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No se pudo confirmar el resultado del intento: "
       "x\",\"uncertain\":true}",
       "01|PENDIENTE|0|2026-03-01|1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "s" + std::to_string(++n);
    fix_clock("2026-03-10T15:00:00Z");
    const auto prior = attempted_sale(id, Prior::Clean, Numbering::Local);
    // Created after the sale is prepared, since the preparation updates these same columns and
    // would abort too. The 'x' it raises is the x that ends each expected message.
    exec(std::string("CREATE TRIGGER fail_write ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(outcome(id, prior, c.status, c.text), "error " + c.error);
    // Must go before the next case, which prepares its own sale through these columns and creates
    // a trigger of the same name.
    exec("DROP TRIGGER fail_write");
    EXPECT_EQ(sale_row(id), c.row_after);
    // The marker keeps the sale "maybe at the SRI" until an outcome is settled.
    EXPECT_EQ(attempt_marker(id), "2026-03-10T15:00:00Z");
  }
}

TEST_F(InvoiceTransmitOutcomeTest, ChangedContextOrUncertainSaleIsNeverReleased) {
  // The device changed since the context was taken: nothing is written.
  const auto prior = attempted_sale("s1", Prior::Clean, Numbering::Local);
  // The lambda limits the guard to the reading, so the lock is free again for the dump and the
  // outcome below.
  auto fiscal = [&] {
    auto g = database().lock();
    return fiscal_receipts::load_fiscal_context(RequestCtx::local(), g.conn(), "sales", "s1");
  }();
  ASSERT_TRUE(fiscal.ok());
  // Only the copy in memory changes; the database still names the real device, and that difference
  // is what must be noticed.
  fiscal->device_id = "otro";
  const auto before = table_dump(database(), {"sales", "app_meta"});
  auto answer = [&] {
    auto g = database().lock();
    return invoice::transmit_outcome(RequestCtx::local(), g, *fiscal, prior, "s1", std::nullopt, "CONNECT_FAILED");
  }();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message,
            "{\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"Cambió el dispositivo antes de completar "
            "la operación fiscal.\",\"uncertain\":true}");
  EXPECT_EQ(table_dump(database(), {"sales", "app_meta"}), before);

  // A flag set on the sale holds even against a prior identity that looks clean.
  fix_clock("2026-03-10T15:00:00Z");
  const auto clean = attempted_sale("s2", Prior::Clean, Numbering::Local);
  // Set after the identity was read, so the identity knows nothing of it and only the row itself
  // can reveal it.
  exec("UPDATE sales SET sri_transmit_uncertain = 1 WHERE local_id = 's2'");
  ASSERT_FALSE(clean.may_be_at_sri);
  // A 404 without a code releases a clean sale, as the table of refused answers shows; here the
  // flag on the row outweighs it, and only the cloud's message comes through.
  EXPECT_EQ(outcome("s2", clean, 404, R"({"message":"No"})"),
            "error {\"error_code\":\"INVOICE_TRANSMIT_UNCERTAIN\",\"message\":\"No\",\"uncertain\":true}");
  EXPECT_EQ(sale_row("s2"), "01|PENDIENTE|1|2026-03-10T14:00:00Z|0");
}

TEST(InvoiceCloudErrorClassTest, DefinitiveRefusals) {
  struct Case {
    const char* label;
    std::optional<std::uint16_t> status;
    const char* body;
    bool cloud;
    bool definitive;
  };
  // Anything but a 4xx is never definitive, nor are the two codes that say the invoice is busy or
  // already out. Without a readable code the status decides: 401, 403, 404 and 429 are definitive
  // and 400 is not. A sequential conflict counts only on 409. For other codes a fixed list decides
  // outside cloud numbering, and in it only a definitive member that is the boolean true, so the
  // text "true" does not count.
  const Case cases[] = {
      {"no answer", std::nullopt, "CONNECT_FAILED", false, false},
      {"success status", 200, R"({"code":"INVOICE_FORBIDDEN"})", false, false},
      {"server error", 500, "", false, false},
      {"399", 399, "", false, false},
      {"not emittable", 422, R"({"code":"INVOICE_NOT_EMITTABLE","definitive":true})", true, false},
      {"other not emittable", 400, R"({"code":"X_NOT_EMITTABLE"})", false, false},
      {"attempt in progress", 409, R"({"code":"INVOICE_ATTEMPT_IN_PROGRESS","definitive":true})", true, false},
      {"401 no code", 401, "", false, true},
      {"403 no code", 403, "<html>", true, true},
      {"404 no code", 404, R"({"message":"x"})", false, true},
      {"429 no code", 429, R"({"code":7})", false, true},
      {"400 no code", 400, R"({"definitive":true})", true, false},
      {"sequential conflict", 409, R"({"code":"SEQUENTIAL_CONFLICT"})", true, true},
      {"sequential conflict not on 409", 422, R"({"code":"SEQUENTIAL_CONFLICT"})", false, false},
      {"listed code outside cloud", 422, R"({"code":"INVOICE_PEDIDOSYA_SNAPSHOT_MISMATCH"})", false, true},
      {"listed code in cloud", 422, R"({"code":"INVOICE_FORBIDDEN"})", true, false},
      {"unlisted code outside cloud", 422, R"({"code":"OTHER","definitive":true})", false, false},
      {"cloud says definitive", 422, R"({"code":"OTHER","definitive":true})", true, true},
      {"definitive as text", 409, R"({"code":"OTHER","definitive":"true"})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(invoice::classify_cloud_invoice_error(c.status, c.body, c.cloud), c.definitive);
  }
}

}  // namespace
}  // namespace mq::testing
