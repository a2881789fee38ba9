// The emission of a return's credit note from the page's command to what the
// cloud's answer leaves on the return.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/fiscal/credit_note/credit_note_fixture.hpp"
#include "commands/fiscal/invoice/send_outcome_table.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "fakes/fake_ride_renderer.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

using ::testing::HasSubstr;

// Runs the emission of a credit note from start to end and compares the requests the fake cloud
// received with the answer, the return's row and the counters in app_meta. Each test prepares the
// return with note_return, bends rows or settings with SQL, then emits through sign_note,
// sign_note_automatic or the queue pass. The table of refusals resets the rows between its cases,
// while the table of send outcomes takes a new return for each combination. Requests pile up
// within a test, so they are checked by position or against an earlier count.
class SignCreditNoteTest : public CreditNoteFixture {};

// Shared by three refusals: a sale that is not authorised, a sale that is not an invoice, and a
// return whose doc_mod_kind is that of a ticket.
constexpr const char* kSaleNotAuthorisedInvoice =
    "La venta original no es una factura AUTORIZADA; esta devolución no genera nota de crédito electrónica.";

TEST_F(SignCreditNoteTest, AuthorisedNoteCarriesItsOwnNumberAndTheSriKey) {
  // The two counters start far apart, 7 for notes and 30 for invoices, so taking the wrong one
  // shows at once in the number sent.
  set_meta("fe_next_secuencial_nc:sridata:1:2:001:001", "7");
  set_meta("fe_next_secuencial:sridata:1:2:001:001", "30");
  note_return("r1");
  auto answer = sign_note("r1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;

  const auto sent = cloud.requests("POST", "/invoice/sign-credit-note");
  ASSERT_EQ(sent.size(), 1u);
  TempDir dir;
  // The sent body must equal its own rewrite by Python with sorted keys and no spaces, so the
  // exact bytes are checked here and not just the values.
  EXPECT_EQ(sent[0].body, python_sorted_compact(dir / "body.json", sent[0].body));
  EXPECT_EQ(sent[0].header("x-desktop-invoice-recovery-version"), "1");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer header.payload.sig");
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/invoice/sign-credit-note");

  const json::Json body = sent[0].json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // ElementsAre needs the exact list, so a field added or lost fails here even if its value is not
  // compared below.
  EXPECT_THAT(keys, ::testing::ElementsAre("ambiente", "cod_doc_modificado", "comprador", "detalles", "device_id",
                                           "dir_establecimiento", "dir_matriz", "establecimiento", "fecha_emision",
                                           "fecha_emision_doc_sustento", "motivo", "nombre_comercial",
                                           "num_doc_modificado", "obligado_contabilidad", "pto_emision", "regimen",
                                           "return_local_id", "ruc_adicional_id", "sale_local_id", "secuencial",
                                           "total_con_impuestos", "totales"));
  // The amounts follow from the fixture's two lines: 11.50 at 15 % splits into 10 and 1.50 of tax,
  // and 4.00 at 0 % for two units gives a unit price of 2. The bases add up to 14 and the total to
  // 15.50. The number travels as the text "7", while quantities and amounts are numbers.
  const auto expected = json::parse(R"({
    "ambiente": 2, "cod_doc_modificado": "01",
    "comprador": {"direccion": "Av. 1", "identificacion": "0912345678", "razon_social": "José Pérez",
                  "tipo_identificacion": "05"},
    "detalles": [
      {"cantidad": 1, "codigo_principal": "A1", "descripcion": "Artículo 1", "descuento": 0,
       "impuestos": [{"base_imponible": 10, "codigo": "2", "codigo_porcentaje": "4", "tarifa": 15, "valor": 1.5}],
       "precio_total_sin_impuesto": 10, "precio_unitario": 10},
      {"cantidad": 2, "codigo_principal": "A2", "descripcion": "Artículo 2", "descuento": 0,
       "impuestos": [{"base_imponible": 4, "codigo": "2", "codigo_porcentaje": "0", "tarifa": 0, "valor": 0}],
       "precio_total_sin_impuesto": 4, "precio_unitario": 2}],
    "establecimiento": "001", "fecha_emision": "10/03/2026", "fecha_emision_doc_sustento": "09/03/2026",
    "motivo": "DEVOLUCION DE MERCADERIA", "num_doc_modificado": "001-001-000000012", "pto_emision": "001",
    "return_local_id": "r1", "ruc_adicional_id": null, "sale_local_id": "v1", "secuencial": "7",
    "total_con_impuestos": [
      {"base_imponible": 4, "codigo": "2", "codigo_porcentaje": "0", "tarifa": 0, "valor": 0},
      {"base_imponible": 10, "codigo": "2", "codigo_porcentaje": "4", "tarifa": 15, "valor": 1.5}],
    "totales": {"total_sin_impuestos": 14, "valor_modificacion": 15.5}})");
  ASSERT_TRUE(expected.ok());
  // The loop runs over the expected fields, so those left out of the JSON above, such as
  // dir_matriz or regimen, are not compared by value.
  for (const auto& [key, value] : expected->items()) EXPECT_EQ(body[key], value) << key;
  EXPECT_EQ(body["device_id"], meta("device_id"));

  // The expected key is worked out apart from the emission, from the date, type 04, the issuer's
  // RUC, environment 2, series 001 001 and number 7.
  const std::string key = sri_access_keys({"10032026 04 0990000000001 2 001 001 7"}).at(0);
  EXPECT_EQ((*answer)["clave_acceso"], key);
  EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  EXPECT_EQ((*answer)["doc_name"], "001-001-000000007");
  // The reservation is 0 because the number is now used. The date is still the return's own 14:00,
  // while the last attempt carries the clock's 15:00.
  EXPECT_EQ(note("r1", "sri_state || '|' || clave_acceso || '|' || doc_name || '|' || sri_secuencial || '|' || "
                       "sri_secuencial_reserved || '|' || sri_emission_env || '|' || date || '|' || "
                       "sri_last_attempt_at"),
            fmt::format("AUTORIZADO|{}|001-001-000000007|7|0|2|{}|2026-03-10T15:00:00+00:00", key, kReturnDate));
  // The note has its own counter: the invoices' never moves.
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:1:2:001:001"), "8");
  EXPECT_EQ(meta("fe_next_secuencial:sridata:1:2:001:001"), "30");
  // The sale keeps its own state and number 12; the note's result goes to the return alone.
  EXPECT_EQ(sale("v1", "sri_state || '|' || sri_secuencial"), "AUTORIZADO|12");
  EXPECT_EQ(note_marker("r1"), "<absent>");
  EXPECT_THAT(log_text(), HasSubstr("sign_credit_note: inicio — devolución local_id=r1"));

  // A second emission of an authorised note succeeds with a short answer and sends nothing, so the
  // count stays at one.
  auto again = sign_note("r1");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(json::write_value(*again), R"({"already":true,"estado_autorizacion":"AUTORIZADO"})");
  EXPECT_EQ(note_signs(), 1u);
}

// The refusals in the order the emission checks them: each sends nothing
// and changes nothing, not even a number.
TEST_F(SignCreditNoteTest, RefusalsSendNothingAndChangeNothing) {
  struct Case {
    const char* label;
    std::string setup;  // SQL on return "r" of sale "v1"
    std::string error;  // empty: the note goes out
  };
  const std::string unusable_date =
      "La fecha de la nota de crédito no es válida para emitir. Contacta a soporte; conservamos su fecha y número.";
  const std::string bad_series =
      "La nota de crédito tiene número pero su serie no es válida. Revisa el comprobante antes de reenviar.";
  const std::string env_unknown =
      R"({"error_code":"FISCAL_ENV_UNKNOWN","message":"No se conoce el ambiente del envío anterior. Conservamos la )"
      R"(nota de crédito. Consulta su estado o contacta a soporte.","uncertain":true})";
  // Number 5 is still reserved here, so it was assigned but no send is on record. The closing
  // semicolon lets a case append its own statement.
  const std::string numbered =
      "UPDATE sale_returns_local SET sri_secuencial = 5, doc_name = '001-001-000000005', sri_secuencial_reserved = 1 "
      "WHERE local_id = 'r';";
  // Dropping the reservation and setting the uncertain flag turns the numbered note into one whose
  // send may have arrived.
  const std::string at_sri = numbered +
                             "UPDATE sale_returns_local SET sri_secuencial_reserved = 0, sri_transmit_uncertain = 1 "
                             "WHERE local_id = 'r';";
  // Some cases only make sense in pairs. An unreadable date stops a numbered note, whereas a fresh
  // one goes out dated now, as the next test shows. A note that may be at the SRI goes out again
  // only when its stored environment is the issuer's, 2; with none stored, or with 1, it is
  // refused. The "no lines" case also sets the total to 0, so that the missing lines are the
  // reason given.
  const Case cases[] = {
      {"sale not authorised", "UPDATE sales SET sri_state = 'PENDIENTE' WHERE local_id = 'v1'", kSaleNotAuthorisedInvoice},
      {"sale authorised in lower case", "UPDATE sales SET sri_state = 'autorizado' WHERE local_id = 'v1'", ""},
      {"sale is a ticket", "UPDATE sales SET receipt_type = '00' WHERE local_id = 'v1'", kSaleNotAuthorisedInvoice},
      {"sale typed Factura", "UPDATE sales SET receipt_type = 'Factura' WHERE local_id = 'v1'", kSaleNotAuthorisedInvoice},
      {"sale typed Factu", "UPDATE sales SET receipt_type = 'Factu' WHERE local_id = 'v1'", ""},
      {"sale typed 1", "UPDATE sales SET receipt_type = '1' WHERE local_id = 'v1'", ""},
      {"return on a ticket", "UPDATE sale_returns_local SET doc_mod_kind = '00' WHERE local_id = 'r'",
       kSaleNotAuthorisedInvoice},
      {"return without state", "UPDATE sale_returns_local SET sri_state = NULL WHERE local_id = 'r'", ""},
      {"e-invoicing off", "UPDATE app_meta SET value = '0' WHERE key = 'fe_enabled'",
       "Para emitir notas de crédito primero debes configurar la facturación electrónica en Configuración → "
       "Empresa."},
      {"fresh note dated too long ago", "UPDATE sale_returns_local SET date = '2025-11-01' WHERE local_id = 'r'",
       unusable_date},
      {"numbered note with an unreadable date",
       numbered + "UPDATE sale_returns_local SET date = 'ayer' WHERE local_id = 'r'", unusable_date},
      {"numbered note", numbered, ""},
      {"series code of one digit",
       numbered + "UPDATE sale_returns_local SET doc_name = '1-001-000000005' WHERE local_id = 'r'", bad_series},
      {"document number of another number",
       numbered + "UPDATE sale_returns_local SET doc_name = '001-001-000000006' WHERE local_id = 'r'", bad_series},
      {"number without document number",
       numbered + "UPDATE sale_returns_local SET doc_name = NULL WHERE local_id = 'r'", bad_series},
      {"maybe at the SRI, environment unknown", at_sri, env_unknown},
      {"maybe at the SRI, sent to the test environment",
       at_sri + "UPDATE sale_returns_local SET sri_emission_env = 1 WHERE local_id = 'r'", env_unknown},
      {"maybe at the SRI, sent to the issuer's environment",
       at_sri + "UPDATE sale_returns_local SET sri_emission_env = 2 WHERE local_id = 'r'", ""},
      {"rate without SRI code", "UPDATE sale_return_details_local SET tax_net = 7 WHERE local_id = 'r-1'",
       "La tarifa IVA 7% no tiene un código SRI conocido. Corrige el impuesto antes de enviar."},
      {"no lines",
       "DELETE FROM sale_return_details_local; UPDATE sale_returns_local SET grand_total = 0 WHERE local_id = 'r'",
       "La devolución no tiene detalles."},
      {"no token", "DELETE FROM app_meta WHERE key = 'cloud_access_token'",
       "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet e inténtalo "
       "de nuevo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database, so each starts by clearing the returns, their lines and the
    // fiscal_ keys the last one left. note_return makes the return again but leaves an existing
    // sale as it is, which is why the sale's state and type are put back by hand. In the first
    // round there is no sale yet and that update matches nothing.
    exec("DELETE FROM sale_return_details_local");
    exec("DELETE FROM sale_returns_local");
    exec("DELETE FROM app_meta WHERE key LIKE 'fiscal_%'");
    exec("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01' WHERE local_id = 'v1'");
    set_meta("fe_enabled", "1");
    set_meta("cloud_access_token", "header.payload.sig");
    // If the emission made the id itself, a refused case could differ from the earlier dump of
    // app_meta.
    set_meta("device_id", "equipo-1");  // made by the first fiscal step when missing
    note_return("r");
    exec(c.setup);
    // Earlier cases that went out have left requests in the fake cloud, so only the increase
    // counts.
    const std::size_t before_signs = note_signs();
    // Taken after the case's own SQL, so a difference can come only from the emission. app_meta is
    // included because the number counters and attempt markers live there.
    const std::string before = dump({"sale_returns_local", "sale_return_details_local", "sales", "app_meta"});
    auto answer = sign_note("r");
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      EXPECT_EQ(note_signs(), before_signs + 1);
      EXPECT_EQ(note("r", "sri_state"), "AUTORIZADO");
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.error);
    EXPECT_EQ(note_signs(), before_signs);
    EXPECT_EQ(dump({"sale_returns_local", "sale_return_details_local", "sales", "app_meta"}), before);
  }
}

// A fresh note whose date cannot be read goes out dated now, and keeps that
// date for any later send; a numbered note goes out under its own series.
TEST_F(SignCreditNoteTest, FreshNoteTakesNowAndANumberedNoteKeepsItsSeries) {
  note_return("r1");
  // "ayer" cannot be parsed as a date, and this note has no number yet, so nothing fixes its date.
  exec("UPDATE sale_returns_local SET date = 'ayer' WHERE local_id = 'r1'");
  ASSERT_TRUE(sign_note("r1").ok());
  EXPECT_EQ(cloud.requests("POST", "/invoice/sign-credit-note").at(0).json()["fecha_emision"], "10/03/2026");
  // The return's first date was also the 10th, so the day sent proves little; the stored 15:00,
  // the clock's time, shows that now was used.
  EXPECT_EQ(note("r1", "date"), "2026-03-10T15:00:00+00:00");

  note_return("r2");
  // Series 002-003 differs from the issuer's 001-001, so the request shows which of the two was
  // used.
  exec("UPDATE sale_returns_local SET sri_secuencial = 5, doc_name = '002-003-000000005', "
       "sri_secuencial_reserved = 1 WHERE local_id = 'r2'");
  // Read after r1 took its number, so an unchanged value at the end means r2 drew nothing from the
  // counter.
  const std::string counter = meta("fe_next_secuencial_nc:sridata:1:2:001:001");
  auto answer = sign_note("r2");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  const json::Json body = cloud.requests("POST", "/invoice/sign-credit-note").at(1).json();
  EXPECT_EQ(body["establecimiento"], "002");
  EXPECT_EQ(body["pto_emision"], "003");
  EXPECT_EQ(body["secuencial"], "5");
  EXPECT_EQ(note("r2", "doc_name || '|' || sri_secuencial"), "002-003-000000005|5");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:1:2:001:001"), counter);
}

// The queue's run leaves a note it may not emit (never attempted) alone,
// sending nothing; in the cloud's numbering the cloud numbers a note
// without number.
TEST_F(SignCreditNoteTest, QueueRunAndCloudNumbering) {
  note_return("r1");
  const std::string before = dump({"sale_returns_local", "app_meta"});
  // The skip is a successful answer and not an error, so the caller has to look at auto_skipped to
  // tell it from an emission.
  auto skipped = sign_note_automatic("r1");
  ASSERT_TRUE(skipped.ok()) << skipped.error().message;
  EXPECT_EQ(json::write_value(*skipped), R"({"auto_skipped":true})");
  EXPECT_EQ(note_signs(), 0u);
  EXPECT_EQ(dump({"sale_returns_local", "app_meta"}), before);

  set_meta("sync_mode", "cloud");
  // The cloud picks number 44 and emission point 002, which differs from the desktop's 001, so the
  // stored name must come from this answer.
  cloud.script("POST", "/invoice/sign-credit-note",
               FakeReply::json(200, {{"success", true},
                                     {"data", {{"estado_autorizacion", "AUTORIZADO"}, {"secuencial", "44"},
                                               {"numero_autorizacion", "N-44"},
                                               {"establecimiento", "001"}, {"pto_emision", "002"}}}})
                   .times(1));
  auto answer = sign_note("r1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  const json::Json body = cloud.requests("POST", "/invoice/sign-credit-note").at(0).json();
  // In this mode the request asks for a number instead of giving one: assign_sequential is true
  // and secuencial is null.
  EXPECT_EQ(body["assign_sequential"], true);
  EXPECT_EQ(body["secuencial"], nullptr);
  EXPECT_EQ(body["ambiente"], 2);
  EXPECT_FALSE(body.contains("dir_matriz"));
  // The name is built from the answer's series and its number padded to nine digits: 001, 002 and
  // 44 give 001-002-000000044.
  EXPECT_EQ((*answer)["doc_name"], "001-002-000000044");
  // The reservation belongs to the desktop's own numbering; this note never had one, so the column
  // stays NULL.
  EXPECT_EQ(note("r1", "sri_state || '|' || doc_name || '|' || COALESCE(sri_secuencial_reserved, 'NULL')"),
            "AUTORIZADO|001-002-000000044|NULL");
}

// One send's outcome by the answer, what the note held before the attempt
// and the numbering mode: the invoice's rules on the return's row. The
// number goes back to the series only when the request cannot have reached
// the SRI and nothing fiscal ever touched the note.
TEST_F(SignCreditNoteTest, SendOutcomeByAnswerPriorStateAndNumbering) {
  using Prior = SendPrior;
  using Reply = SendReply;
  const std::string path = "/invoice/sign-credit-note";
  int n = 0;
  for (const bool cloud_mode : {false, true}) {
    for (const Prior prior : kSendPriors) {
      for (const Reply reply : kSendReplies) {
        // A new return for each combination keeps one round's state out of the next, while all of
        // them share sale v1.
        const std::string id = fmt::format("o{}", ++n);
        SCOPED_TRACE(fmt::format("{} cloud={} prior={} reply={}", id, cloud_mode, static_cast<int>(prior),
                                 static_cast<int>(reply)));
        set_meta("sync_mode", cloud_mode ? "cloud" : "local");
        // Set in each round because the Refused reply further down points it to an address that
        // takes no connection.
        set_meta("cloud_base_url", cloud.base_url() + "/");
        note_return(id);
        switch (prior) {
          case Prior::Clean: break;
          case Prior::FiscalTrace:
            exec(fmt::format("UPDATE sale_returns_local SET infofactura = 'Rechazada: firma' WHERE local_id = '{}'",
                             id));
            break;
          case Prior::PossiblyAtSri:
            // Adding n gives each round its own number, padded to nine digits in the name: round 7
            // gets 507 and 001-001-000000507. Environment 2 is the issuer's; without it the
            // emission would refuse the note before sending.
            exec(fmt::format("UPDATE sale_returns_local SET sri_secuencial = {0}, sri_secuencial_reserved = 0, "
                             "doc_name = '001-001-{0:09}', sri_emission_env = 2 WHERE local_id = '{1}'",
                             500 + n, id));
            break;
          case Prior::Uncertain:
            // This note is uncertain but has no number, unlike the one above, which has a number
            // without a reservation and no uncertain flag.
            exec(fmt::format("UPDATE sale_returns_local SET sri_transmit_uncertain = 1, sri_emission_env = 2 "
                             "WHERE local_id = '{}'",
                             id));
            break;
        }
        if (reply == Reply::Refused) set_meta("cloud_base_url", FakeCloud::refused_base_url());
        script_send_reply(cloud, path, reply);
        // Read after the set-up and before the send, since in the cloud's numbering the column
        // must come out exactly as it went in.
        const std::string reserved_before = note(id, "coalesce(sri_secuencial_reserved, 'NULL')");
        auto answer = sign_note(id);
        // The marker covers only the time a send is unresolved; each outcome in the table removes
        // it, even an uncertain one.
        EXPECT_EQ(note_marker(id), "<absent>");
        if (reply == Reply::Authorised) {
          ASSERT_TRUE(answer.ok()) << answer.error().message;
          EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
          EXPECT_EQ(note(id, "sri_state"), "AUTORIZADO");
          continue;
        }
        // The expectation comes from the reply, the prior state and the mode together. A release
        // means the uncertain flag is 0 and, in the desktop's numbering, that the number is
        // reserved again; otherwise the flag is 1 and the reservation stays off.
        const bool release = send_releases(reply, prior, cloud_mode);
        expect_unsettled_send_answer(answer, reply, cloud_mode, release);
        EXPECT_EQ(note(id, "sri_state"), "PENDIENTE");
        EXPECT_EQ(note(id, "sri_transmit_uncertain"), release ? "0" : "1");
        EXPECT_EQ(note(id, "date"), kReturnDate);
        // The environment is kept even when the send failed, because a later send of an uncertain
        // note is allowed only to the same one.
        EXPECT_EQ(note(id, "sri_emission_env"), "2");
        if (!cloud_mode) {
          EXPECT_NE(note(id, "sri_secuencial"), "NULL");  // released or not, the note keeps its number
          EXPECT_EQ(note(id, "sri_secuencial_reserved"), release ? "1" : "0");
        } else {
          EXPECT_EQ(note(id, "coalesce(sri_secuencial_reserved, 'NULL')"), reserved_before);
        }
      }
    }
  }
}

// A note the SRI still processes is asked about once more 1.5 s later (on
// the clock), and the page gets that check's answer.
TEST_F(SignCreditNoteTest, NoteStillInProcessIsCheckedAfterAPause) {
  note_return("r1");
  std::string key;
  // The key is made from the body the emission really sent, held as type 04. The reply has a
  // reception state but no authorisation, which is what leads to the later check.
  cloud.route("POST", "/invoice/sign-credit-note", [&](const RecordedRequest& request) {
    key = sri.hold(request.json(), "04");
    return FakeReply::json(200, {{"success", true}, {"data", {{"estado_recepcion", "RECIBIDA"}, {"clave_acceso", key}}}});
  });
  cloud.script("POST", "/invoice/status",
               FakeReply::json(200, {{"success", true},
                                     {"data", {{"estado_autorizacion", "AUTORIZADO"}, {"numero_autorizacion", "N-1"}}}})
                   .times(1));
  const auto started = time::now();
  auto answer = sign_note("r1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  // An exact match is possible only because this clock does not follow real time: the pause alone
  // moves it, by 1500 ms.
  EXPECT_EQ(time::now() - started, std::chrono::milliseconds(1500));
  const auto asked = cloud.requests("POST", "/invoice/status");
  // There is just one check, under the key from the send's reply, and not a loop that waits for a
  // final state.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json()["clave_acceso"], key);
  EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  // The send had answered RECIBIDA; the dash shows that the page gets the check's answer and not a
  // mix of the two.
  EXPECT_EQ((*answer)["estado_recepcion"], "—");
}

// The queue pass emits a note whose earlier send may have reached the SRI
// once its retry is due, and counts it.
TEST_F(SignCreditNoteTest, QueuePassEmitsADueNote) {
  note_return("r1");
  // The next attempt was due at 14:00 and the clock stands at 15:00, so the pass may take the
  // note. Unlike the never attempted note skipped above, this one carries a number, the uncertain
  // flag and the issuer's environment, 2.
  exec("UPDATE sale_returns_local SET sri_secuencial = 3, doc_name = '001-001-000000003', sri_transmit_uncertain = 1, "
       "sri_emission_env = 2, sri_attempts = 1, sri_last_attempt_at = '2026-03-09T10:00:00+00:00', "
       "sri_next_attempt_at = '2026-03-10T14:00:00+00:00' WHERE local_id = 'r1'");
  // The queue pass takes a PDF renderer as an argument, and a fake one is enough here.
  FakeRidePdfEngine engine;
  auto pass = invoice_queue::run_invoice_queue(RequestCtx::local(), database(), engine.renderer());
  ASSERT_TRUE(pass.ok()) << pass.error().message;
  EXPECT_EQ(note_signs(), 1u);
  EXPECT_EQ((*pass)["processed"], 1);
  EXPECT_EQ((*pass)["authorized"], 1);
  // The note goes out again under its own number 3; a new number could leave two documents for one
  // return if the first send did arrive.
  EXPECT_EQ(note("r1", "sri_state || '|' || sri_secuencial"), "AUTORIZADO|3");
}

}  // namespace
}  // namespace mq::testing
