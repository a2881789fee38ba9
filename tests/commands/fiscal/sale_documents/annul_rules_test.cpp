// The rules that decide whether an authorised invoice may still be annulled
// at the SRI, as one table on the settable clock: the deadline of the 7th of
// the following month at UTC-5, the emission text it is read from, the rule
// order and the final consumer. A refusal writes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"

namespace mq {
namespace {

// Stores one invoice per table row, applies the row's column changes, moves the clock and calls
// check_can_annul, then compares the answer with the expected refusal text or with null. The texts
// declared here are matched in full, so rewording a message in the command breaks the table. The
// clients are added before the loop, and rows point at them through client_local_id. A separate
// test covers a session without an active company.
constexpr const char* kOutOfTerm =
    "Anulación fuera de plazo: solo se permite hasta el 7 del mes siguiente a la emisión. Debe usar una nota de "
    "crédito según la normativa.";
constexpr const char* kFinalConsumer =
    "Anulación no permitida: desde el 1 de enero de 2026, según la Resolución NAC-DGERCGC25-00000017, los "
    "comprobantes emitidos a consumidor final no pueden anularse de forma directa.";
constexpr const char* kPedidosYa = "Esta venta la cobró PedidosYa y no se puede anular aquí.";

class AnnulRulesTest : public testing::SaleDocumentsFixture {};

TEST_F(AnnulRulesTest, RulesInOrder) {
  add_client("cf-type", 601, "Juan Pérez", "1712345678");
  // Name and identification are ordinary here, so dni_kind is what must make this client a final
  // consumer.
  exec("UPDATE clients_local SET dni_kind = '07' WHERE local_id = 'cf-type'");
  add_client("cf-nines", 602, "Ana", "9999999999999");
  // The name has a suffix and the identification is ordinary, so comparing the whole name with
  // "Consumidor Final" would miss this client.
  add_client("cf-name", 603, "Consumidor Final S.A.", "1790099999001");
  add_client("cf-blank", 604, "Sin cédula", "   ");
  add_client("other-co", 605, "Ajeno", "1790011111001");
  // The client leaves the session's company after being added. Its row gives both the local id and
  // the remote id 605, and neither may find it, so the sale counts as one to a final consumer.
  exec("UPDATE clients_local SET empresa_id = 2 WHERE local_id = 'other-co'");

  struct Case {
    const char* label;
    const char* now;
    std::string set;  // columns of the invoice changed for the case
    // Empty means the annulment is allowed.
    std::optional<std::string> error;
  };
  // 10:00 at UTC-5 is 15:00 UTC, so both columns name the same instant and its limit is 7
  // February.
  const std::string jan31 = "fecha_autorizacion = '2025-01-31T10:00:00-05:00', date = '2025-01-31T15:00:00+00:00'";
  // 23:59 UTC on the 7th is 18:59 local and passes; 02:00 UTC on the 8th is 21:00 on the 7th and
  // passes; 05:00 UTC is local midnight on the 8th and is refused. December rolls into January of
  // the next year. Emission texts that do not start with a readable year-month-day pass even in
  // June 2026. The PedidosYa row is also a final consumer, and the June 2025 row is also out of
  // term, so their expected texts fix which rule answers first.
  const Case cases[] = {
      {"31 January, on 7 February", "2025-02-07T23:59:00Z", jan31, std::nullopt},
      {"31 January, on 8 February", "2025-02-08T12:00:00Z", jan31, kOutOfTerm},
      {"15 December, on 7 January", "2025-01-07T12:00:00Z", "fecha_autorizacion = '2024-12-15T09:00:00-05:00'",
       std::nullopt},
      {"15 December, on 8 January", "2025-01-08T12:00:00Z", "fecha_autorizacion = '2024-12-15T09:00:00-05:00'",
       kOutOfTerm},
      {"02:00 UTC on the 8th is still the 7th", "2025-02-08T02:00:00Z", jan31, std::nullopt},
      {"05:00 UTC on the 8th", "2025-02-08T05:00:00Z", jan31, kOutOfTerm},
      {"blank authorisation date uses the sale date", "2025-02-07T12:00:00Z",
       "fecha_autorizacion = '   ', date = '2024-11-30T12:00:00+00:00'", kOutOfTerm},
      {"NULL authorisation date uses the sale date", "2025-02-07T12:00:00Z",
       "fecha_autorizacion = NULL, date = '2025-01-20T12:00:00+00:00'", std::nullopt},
      {"day/month/year form passes", "2026-06-01T12:00:00Z", "fecha_autorizacion = '31/01/2025 10:00:00'",
       std::nullopt},
      {"shorter than ten bytes passes", "2026-06-01T12:00:00Z", "fecha_autorizacion = '2025-01'", std::nullopt},
      {"tenth byte inside a character passes", "2026-06-01T12:00:00Z", "fecha_autorizacion = '2025-01-0é'",
       std::nullopt},
      {"PedidosYa before the final consumer", "2025-03-02T12:00:00Z",
       "origin = ' PedidosYA ', client_local_id = NULL, client_id = 0", kPedidosYa},
      {"final consumer within the deadline", "2025-03-02T12:00:00Z", "client_local_id = NULL, client_id = 0",
       kFinalConsumer},
      {"final consumer by type", "2025-03-02T12:00:00Z", "client_local_id = 'cf-type'", kFinalConsumer},
      {"final consumer by the nines", "2025-03-02T12:00:00Z", "client_local_id = 'cf-nines'", kFinalConsumer},
      {"final consumer by name", "2025-03-02T12:00:00Z", "client_local_id = 'cf-name'", kFinalConsumer},
      {"blank identification", "2025-03-02T12:00:00Z", "client_local_id = 'cf-blank'", kFinalConsumer},
      {"client of another company", "2025-03-02T12:00:00Z", "client_local_id = 'other-co', client_id = 605",
       kFinalConsumer},
      {"final consumer out of term too", "2025-06-02T12:00:00Z", "client_local_id = NULL, client_id = 0",
       kFinalConsumer},
      {"another company's sale", "2025-03-02T12:00:00Z", "empresa_id = 2", "Venta no encontrada"},
      {"deleted sale", "2025-03-02T12:00:00Z", "deleted_at = '2025-03-01T20:00:00+00:00'", "Venta no encontrada"},
      {"a note of sale never authorised", "2025-03-02T12:00:00Z",
       "receipt_type = '00', sri_state = 'PENDIENTE', clave_acceso = NULL, fecha_autorizacion = NULL", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Rows are not removed between cases, so a fresh id keeps an earlier invoice from being the
    // one checked.
    const std::string id = "inv-" + std::to_string(++n);
    store_invoice(id, c.set);
    set_clock(c.now);
    // Taken after the invoice is stored and the clock set, so a difference below can come just
    // from the command.
    const std::string before = dump({"sales", "sync_events", "app_meta"});
    const auto answer = call("check_can_annul", {{"saleLocalId", id}});
    if (c.error) {
      ASSERT_FALSE(answer.ok) << answer.json;
      // The refusal is a JSON string; parsing it first keeps quotes and escapes out of the
      // comparison.
      EXPECT_EQ(json::parse(answer.json).value(), *c.error);
    } else {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(answer.json, "null");
    }
    // Checked for allowed rows too: asking whether a sale can be annulled must not change the sale
    // or queue a sync event.
    EXPECT_EQ(dump({"sales", "sync_events", "app_meta"}), before);
  }
}

TEST_F(AnnulRulesTest, NoActiveCompany) {
  // The invoice exists before signing out, so the refusal must come from the missing company and
  // not from a sale that cannot be found.
  store_invoice("inv-x");
  sign_out();
  EXPECT_EQ(refused("check_can_annul", {{"saleLocalId", "inv-x"}}),
            "No hay una empresa activa para procesar la anulación.");
}

}  // namespace
}  // namespace mq
