// The emission of a sale's invoice from the page's command to what the
// cloud's answer leaves on the sale.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/fiscal/invoice/send_outcome_table.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "core/db/write_faults.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

using ::testing::HasSubstr;

class SignInvoiceTest : public SignInvoiceFixture {
 protected:
  // The cloud's refusal of a number another desktop took; it has seen up to 20.
  static FakeReply conflict_reply(std::int64_t secuencial) {
    return FakeReply::json(409, {{"code", "SEQUENTIAL_CONFLICT"},
                                 {"data", {{"establecimiento", "001"}, {"max_claimed_secuencial", 20},
                                           {"pto_emision", "001"}, {"secuencial", secuencial}}}});
  }
};

TEST_F(SignInvoiceTest, AuthorisedInvoiceCarriesTheSriKeyAndIsNotSentTwice) {
  invoice_sale("v1");
  auto answer = sign("v1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;

  const auto sent = cloud.requests("POST", "/invoice/sign");
  ASSERT_EQ(sent.size(), 1u);
  TempDir dir;
  EXPECT_EQ(sent[0].body, python_sorted_compact(dir / "body.json", sent[0].body));
  EXPECT_EQ(sent[0].header("x-desktop-invoice-recovery-version"), "1");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer header.payload.sig");
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/invoice/sign");

  const std::string number = sale("v1", "sri_secuencial");
  const std::string doc_name = fmt::format("001-001-{:0>9}", number);
  const std::string key = sri_access_keys({fmt::format("09032026 01 0990000000001 2 001 001 {}", number)}).at(0);
  EXPECT_EQ((*answer)["clave_acceso"], key);
  EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  EXPECT_EQ((*answer)["doc_name"], doc_name);
  EXPECT_EQ(sale("v1", "sri_state || '|' || receipt_type || '|' || clave_acceso || '|' || doc_name || '|' || "
                       "sri_secuencial_reserved || '|' || date"),
            fmt::format("AUTORIZADO|01|{}|{}|0|{}", key, doc_name, kSaleDate));
  EXPECT_EQ(attempt_marker("v1"), "<absent>");
  EXPECT_THAT(log_text(), HasSubstr("sign_invoice: inicio — venta local_id=v1, override_date=None"));

  auto again = sign("v1", "2026-03-09");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(json::write_value(*again), R"({"already":true,"estado_autorizacion":"AUTORIZADO"})");
  EXPECT_EQ(signs(), 1u);
}

TEST_F(SignInvoiceTest, OverrideDateIsSentAndLogged) {
  invoice_sale("v1");
  ASSERT_TRUE(sign("v1", " 2026-03-08 ").ok());
  EXPECT_EQ(cloud.requests("POST", "/invoice/sign").at(0).json()["fecha_emision"], "08/03/2026");
  EXPECT_EQ(sale("v1", "date"), "2026-03-08");
  EXPECT_THAT(log_text(), HasSubstr(R"(override_date=Some(" 2026-03-08 "))"));
}

// The refusals in the order the emission checks them. A refusal leaves the
// sale as it was, apart from a number reserved before the refusal.
TEST_F(SignInvoiceTest, RefusalsInTheirOrderChangeNothing) {
  struct Case {
    const char* label;
    std::string setup;  // SQL run on sale "s"
    std::string error;  // empty: the emission goes through
    bool reserves = false;
  };
  const std::string not_configured =
      "Para emitir facturas primero debes configurar la facturación electrónica (certificado .p12) en Configuración "
      "→ Empresa.";
  const std::string no_token =
      "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet e inténtalo de "
      "nuevo.";
  const std::string fe = "UPDATE app_meta SET value = '{}' WHERE key = 'fe_enabled';";
  const std::string permissions =
      "INSERT INTO companies (remote_id, global_permissions_json, updated_at) VALUES (1, '{}', 'x');";
  // A final consumer's sale of one line at 0 %.
  const std::string one_line =
      "DELETE FROM sale_details WHERE local_id IN ('s-1', 's-3'); UPDATE sale_details SET total = {0} "
      "WHERE local_id = 's-2'; UPDATE sales SET client_local_id = NULL, grand_total = {0} WHERE local_id = 's'";
  const Case cases[] = {
      {"identity card as RUC", "UPDATE issuers_local SET ruc = ' 0912345678 ' WHERE issuer_type = 'sridata'",
       "Para facturar electrónicamente necesitas tu RUC."},
      {"thirteen-digit RUC", "", ""},
      {"fe_enabled true", fmt::format(fmt::runtime(fe), "true"), not_configured},
      {"fe_enabled with a blank", fmt::format(fmt::runtime(fe), " 1"), not_configured},
      {"cloud permission", fmt::format(fmt::runtime(fe), "0") +
                               fmt::format(fmt::runtime(permissions), R"({"electronic_billing_enabled":true})"),
       ""},
      {"cloud permission as text", fmt::format(fmt::runtime(fe), "0") +
                                       fmt::format(fmt::runtime(permissions), R"({"electronic_billing_enabled":"true"})"),
       not_configured},
      {"missing sale", "UPDATE sales SET deleted_at = 'x' WHERE local_id = 's'",
       "No se pudo conservar el estado previo de la venta: venta no encontrada."},
      {"rate without SRI code", "UPDATE sale_details SET tax_percent = 7 WHERE local_id = 's-1'",
       "La tarifa IVA 7% no tiene un código SRI conocido. Corrige el impuesto antes de enviar."},
      {"no lines", "DELETE FROM sale_details WHERE sale_local_id = 's'; UPDATE sales SET grand_total = 0",
       "La venta no tiene detalles."},
      {"final consumer at 50.00", fmt::format(fmt::runtime(one_line), "50.0"), ""},
      {"final consumer at 50.01", fmt::format(fmt::runtime(one_line), "50.01"),
       "El consumidor final solo permite ventas de hasta $50.00. Para montos mayores selecciona un cliente con "
       "cédula o RUC.",
       true},
      {"no token", "DELETE FROM app_meta WHERE key = 'cloud_access_token'", no_token, true},
      // Last: the company settings stay unreadable. An error, never "off".
      {"company settings that cannot be read",
       fmt::format(fmt::runtime(fe), "0") +
           "ALTER TABLE companies RENAME COLUMN global_permissions_json TO permissions_away",
       "Error leyendo los permisos de la empresa: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sale_details WHERE sale_local_id = 's'");
    exec("DELETE FROM sales WHERE local_id = 's'");
    exec("UPDATE issuers_local SET ruc = '0990000000001' WHERE issuer_type = 'sridata'");
    set_meta("fe_enabled", "1");
    set_meta("cloud_access_token", "header.payload.sig");
    exec("DELETE FROM companies");
    invoice_sale("s");
    if (!c.setup.empty()) exec(c.setup);
    const std::size_t before_signs = signs();
    const std::string before = dump({"sales", "sale_details"});
    const std::string marker = attempt_marker("s");
    auto answer = sign("s");
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      EXPECT_EQ(signs(), before_signs + 1);
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.error);
    EXPECT_EQ(signs(), before_signs);
    EXPECT_EQ(attempt_marker("s"), marker);
    if (!c.reserves) {
      EXPECT_EQ(dump({"sales", "sale_details"}), before);
      continue;
    }
    const std::string reserved = sale("s", "sri_secuencial");
    EXPECT_NE(reserved, "NULL");
    EXPECT_EQ(sale("s", "sri_secuencial_reserved || sri_state || date"), std::string("1CREADA") + kSaleDate);
    // The next attempt sends the number it kept.
    exec("UPDATE sales SET client_local_id = 'c-1' WHERE local_id = 's'");
    set_meta("cloud_access_token", "header.payload.sig");
    ASSERT_TRUE(sign("s").ok());
    EXPECT_EQ(cloud.requests("POST", "/invoice/sign").back().json()["secuencial"], reserved);
  }
}

// The company and the user key the attempt marker, the recovery identity and
// the fiscal session: a failed read stops the emission before a number is
// taken or anything leaves, never keyed as company or user 0.
TEST_F(SignInvoiceTest, AnUnreadableSessionStopsTheEmissionBeforeAnythingIsWritten) {
  invoice_sale("s");
  ok("get_device_id");  // stored on first use; here it exists before
  const UnreadableColumn reads[] = {
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session user", "auth_session", "user_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    expect_refused_while_unreadable(read, "sign_invoice", {{"localUuid", "s"}, {"overrideDate", nullptr}},
                                    {"sales", "sale_details", "app_meta", "sync_events", "fiscal_response_receipts"});
    EXPECT_EQ(signs(), 0u);
  }
  ASSERT_TRUE(sign("s").ok());
}

// Read as "", an unreadable issuer RUC would be refused as a company without
// a RUC.
TEST_F(SignInvoiceTest, AnUnreadableIssuerRucIsAnErrorNotAMissingRuc) {
  invoice_sale("s");
  ok("get_device_id");
  expect_refused_while_unreadable({"issuer ruc", "issuers_local", "ruc",
                                   "Error leyendo el RUC del emisor: la base de datos no autorizó la operación."},
                                  "sign_invoice", {{"localUuid", "s"}, {"overrideDate", nullptr}},
                                  {"sales", "sale_details", "app_meta", "sync_events", "fiscal_response_receipts"});
  EXPECT_EQ(signs(), 0u);
}

// Each write before the send, made to fail in turn on a sale of its own,
// refuses the emission with its Spanish context: never the engine's bare
// text, the transaction that opens a step included.
TEST_F(SignInvoiceTest, EachWriteBeforeTheSendFailsWithItsContext) {
  const std::string bare = db::kWriteFaultMessage;
  std::vector<std::string> uncontexted;
  int refused_before_send = 0;
  for (int fail_at = 1;; ++fail_at) {
    ASSERT_LT(fail_at, 60) << "a sign that never runs out of writes";
    const std::string id = fmt::format("w{}", fail_at);
    invoice_sale(id);
    const std::size_t sent_before = signs();
    db::WriteFaults faults{.fail_at = fail_at};
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const auto answer = sign(id);
    db::arm_write_faults(nullptr, nullptr);
    if (faults.failed_sql.empty()) break;  // past the last write
    if (signs() != sent_before) continue;  // the send's own outcomes are pinned elsewhere
    ASSERT_FALSE(answer.ok()) << faults.failed_sql;
    ++refused_before_send;
    const std::string& message = answer.error().message;
    if (message.starts_with(bare)) uncontexted.push_back(faults.failed_sql);
  }
  EXPECT_GT(refused_before_send, 2);
  EXPECT_THAT(uncontexted, ::testing::IsEmpty());
}

TEST_F(SignInvoiceTest, ErrorSaleCountsItsAttemptsAfresh) {
  invoice_sale("v1");
  invoice_sale("v2");
  exec("UPDATE sales SET sri_state = 'error', sri_attempts = 7, sri_first_attempt_at = 'a', "
       "sri_next_attempt_at = 'b' WHERE local_id = 'v1'");
  exec("UPDATE sales SET sri_state = 'ERROR ', sri_attempts = 7, sri_first_attempt_at = 'a', "
       "sri_next_attempt_at = 'b' WHERE local_id = 'v2'");
  cloud.script("POST", "/invoice/sign", FakeReply::status(500).times(2));
  (void)sign("v1");
  (void)sign("v2");
  EXPECT_EQ(sale("v1", "sri_attempts || '|' || coalesce(sri_first_attempt_at, '-') || coalesce(sri_next_attempt_at, '-')"),
            "0|--");
  EXPECT_EQ(sale("v2", "sri_attempts || '|' || sri_first_attempt_at || sri_next_attempt_at"), "7|ab");
}

// The queue's emissions: a sale it no longer lists is skipped without a
// retry; one whose identical emission ran elsewhere gets a retry slot.
TEST_F(SignInvoiceTest, AutomaticEmissionsSkipWhatTheyDidNotRun) {
  invoice_sale("v1");
  auto skipped = sign_automatic("v1");
  ASSERT_TRUE(skipped.ok()) << skipped.error().message;
  EXPECT_EQ(json::write_value(*skipped), R"({"auto_skipped":true})");
  EXPECT_EQ(sale("v1", "sri_next_attempt_at"), "NULL");
  EXPECT_EQ(signs(), 0u);

  // The manual emission ends queued: a value, with the sale still pending.
  cloud.script("POST", "/invoice/sign", FakeReply::status(200).held().hang_up().times(1));
  auto manual = std::async(std::launch::async, [this] { return sign("v1"); });
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto automatic = std::async(std::launch::async, [this] { return sign_automatic("v1"); });
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key_of("v1"), 1);
  cloud.release();
  auto manual_answer = manual.get();
  auto automatic_answer = automatic.get();
  ASSERT_TRUE(manual_answer.ok()) << manual_answer.error().message;
  EXPECT_EQ((*manual_answer)["queued"], true);
  ASSERT_TRUE(automatic_answer.ok()) << automatic_answer.error().message;
  EXPECT_EQ(json::write_value(*automatic_answer), R"({"auto_skipped":true})");
  EXPECT_EQ(signs(), 1u);
  EXPECT_NE(sale("v1", "sri_next_attempt_at"), "NULL");
}

TEST_F(SignInvoiceTest, AnswerStillInProcessIsCheckedAfterAPauseOnTheClock) {
  invoice_sale("v1");
  cloud.script("POST", "/invoice/sign",
               FakeReply::json(200, {{"success", true},
                                     {"data", {{"estado_recepcion", "RECIBIDA"}, {"secuencial", "123"},
                                               {"establecimiento", "001"}, {"pto_emision", "002"}}}}));
  set_meta("sync_mode", "cloud");
  const auto started = time::now();
  auto answer = sign("v1");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(time::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ((*answer)["sri_state"], "RECIBIDA");
  EXPECT_EQ((*answer)["doc_name"], "001-002-000000123");
  EXPECT_EQ(sale("v1", "sri_state"), "RECIBIDA");
}

// A stored answer that cannot be applied is kept for later; the sale is not
// emitted again meanwhile.
TEST_F(SignInvoiceTest, FailedApplyKeepsTheAnswerPending) {
  invoice_sale("v1");
  fail_updates("sales", "NEW.sri_state = 'AUTORIZADO'");
  auto answer = sign("v1");
  ASSERT_FALSE(answer.ok());
  const auto payload = json::parse(answer.error().message);
  ASSERT_TRUE(payload.ok()) << answer.error().message;
  EXPECT_EQ((*payload)["error_code"], "INVOICE_TRANSMIT_UNCERTAIN");
  EXPECT_EQ((*payload)["uncertain"], true);
  EXPECT_EQ(text_of("SELECT count(*) FROM fiscal_response_receipts WHERE local_id = 'v1' AND applied_at IS NULL"),
            "1");
  EXPECT_NE(attempt_marker("v1"), "<absent>");
}

// Another desktop took the number: the series moves past every claimed
// number and the invoice goes out once more under a new one, without the
// date the first attempt was asked for.
TEST_F(SignInvoiceTest, TakenNumberIsRenumberedAndSentOnceMore) {
  invoice_sale("v1");
  set_meta("fe_next_secuencial:sridata:1:2:001:001", "10");
  cloud.script("POST", "/invoice/sign", conflict_reply(10).times(1));
  auto answer = sign("v1", "2026-03-08");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ((*answer)["recovery_message"], "Otra computadora ya usó ese número. Usamos uno nuevo.");
  EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  const auto sent = cloud.requests("POST", "/invoice/sign");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json()["secuencial"], "10");
  EXPECT_EQ(sent[1].json()["secuencial"], "21");
  EXPECT_EQ(sale("v1", "sri_secuencial || '|' || doc_name"), "21|001-001-000000021");
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr(R"(local_id=v1, override_date=Some("2026-03-08"))"));
  EXPECT_THAT(log, HasSubstr("local_id=v1, override_date=None"));
}

// One send's outcome by the answer, what the sale held before the attempt
// and the numbering mode. The number goes back to the series only when the
// request cannot have reached the SRI (no connection, or a definitive
// refusal) and nothing fiscal ever touched the sale.
TEST_F(SignInvoiceTest, SendOutcomeByAnswerPriorStateAndNumbering) {
  using Prior = SendPrior;
  using Reply = SendReply;
  int n = 0;
  for (const bool cloud_mode : {false, true}) {
    for (const Prior prior : kSendPriors) {
      for (const Reply reply : kSendReplies) {
        const std::string id = fmt::format("o{}", ++n);
        SCOPED_TRACE(fmt::format("{} cloud={} prior={} reply={}", id, cloud_mode, static_cast<int>(prior),
                                 static_cast<int>(reply)));
        set_meta("sync_mode", cloud_mode ? "cloud" : "local");
        set_meta("cloud_base_url", cloud.base_url() + "/");
        invoice_sale(id);
        std::optional<std::string> override_date = "2026-03-08";
        switch (prior) {
          case Prior::Clean: break;
          case Prior::FiscalTrace:
            exec(fmt::format("UPDATE sales SET infofactura = 'Rechazada: firma' WHERE local_id = '{}'", id));
            break;
          case Prior::PossiblyAtSri:
            exec(fmt::format("UPDATE sales SET sri_secuencial = {0}, sri_secuencial_reserved = 0, "
                             "sri_state = 'PENDIENTE', receipt_type = '01', doc_name = '001-001-{0:09}' "
                             "WHERE local_id = '{1}'",
                             500 + n, id));
            override_date.reset();
            break;
          case Prior::Uncertain:
            exec(fmt::format("UPDATE sales SET sri_transmit_uncertain = 1 WHERE local_id = '{}'", id));
            override_date.reset();
            break;
        }
        if (reply == Reply::Refused) set_meta("cloud_base_url", FakeCloud::refused_base_url());
        script_send_reply(cloud, "/invoice/sign", reply);
        const std::string reserved_before = sale(id, "coalesce(sri_secuencial_reserved, 'NULL')");
        auto answer = sign(id, override_date);
        EXPECT_EQ(attempt_marker(id), "<absent>");
        if (reply == Reply::Authorised) {
          ASSERT_TRUE(answer.ok()) << answer.error().message;
          EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
          EXPECT_EQ(sale(id, "sri_state"), "AUTORIZADO");
          continue;
        }
        const bool release = send_releases(reply, prior, cloud_mode);
        expect_unsettled_send_answer(answer, reply, cloud_mode, release);
        EXPECT_EQ(sale(id, "sri_state"), "PENDIENTE");
        EXPECT_EQ(sale(id, "sri_transmit_uncertain"), release ? "0" : "1");
        EXPECT_EQ(sale(id, "date"), release || !override_date ? std::string(kSaleDate) : *override_date);
        if (!cloud_mode) {
          EXPECT_NE(sale(id, "sri_secuencial"), "NULL");  // released or not, the sale keeps its number
          EXPECT_EQ(sale(id, "sri_secuencial_reserved"), release ? "1" : "0");
        } else {
          EXPECT_EQ(sale(id, "coalesce(sri_secuencial_reserved, 'NULL')"), reserved_before);
        }
      }
    }
  }
}

// A stored date nothing fixed gives way to now; once the sale holds a
// number the date is what the SRI will see, and it is refused.
TEST_F(SignInvoiceTest, UnreadableStoredDate) {
  invoice_sale("fresh");
  invoice_sale("numbered");
  exec("UPDATE sales SET date = 'ayer'");
  exec("UPDATE sales SET sri_secuencial = 5, sri_secuencial_reserved = 1 WHERE local_id = 'numbered'");
  auto fresh = sign("fresh");
  ASSERT_TRUE(fresh.ok()) << fresh.error().message;
  EXPECT_EQ(cloud.requests("POST", "/invoice/sign").at(0).json()["fecha_emision"], "10/03/2026");
  EXPECT_EQ(sale("fresh", "date"), "2026-03-10T15:00:00+00:00");

  auto numbered = sign("numbered");
  ASSERT_FALSE(numbered.ok());
  const auto payload = json::parse(numbered.error().message);
  ASSERT_TRUE(payload.ok()) << numbered.error().message;
  EXPECT_EQ((*payload)["error_code"], "INVALID_INVOICE_DATE");
  EXPECT_EQ((*payload)["date_frozen"], false);
  EXPECT_EQ((*payload)["has_key"], false);
  EXPECT_EQ(signs(), 1u);
}

// A conflict whose number cannot be settled says why, whatever the refusal said.
TEST_F(SignInvoiceTest, ConflictTheRecoveryCannotSettle) {
  invoice_sale("v1");
  set_meta("fe_next_secuencial:sridata:1:2:001:001", "10");
  cloud.script("POST", "/invoice/sign", conflict_reply(10).times(1));
  cloud.script("POST", "/invoice/key-status", FakeReply::json(404, {{"message", "Ruta desconocida"}}).times(1));
  auto old_cloud = sign("v1");
  ASSERT_FALSE(old_cloud.ok());
  const auto payload = json::parse(old_cloud.error().message);
  ASSERT_TRUE(payload.ok()) << old_cloud.error().message;
  EXPECT_EQ((*payload)["message"], "Esta versión de la nube aún no permite esta consulta.");
  EXPECT_EQ((*payload)["error_code"], "SEQUENTIAL_CONFLICT");
  EXPECT_EQ(signs(), 1u);

  invoice_sale("v2");
  cloud.script("POST", "/invoice/sign", conflict_reply(11).times(1));
  cloud.script("POST", "/invoice/key-status", FakeReply::status(503).times(1));
  auto unsettled = sign("v2");
  ASSERT_FALSE(unsettled.ok());
  EXPECT_EQ(json::parse(unsettled.error().message).value()["message"],
            "No pudimos confirmarlo con el SRI. Inténtalo de nuevo en un momento.");
}

// The number of a cloud-numbered invoice comes from the answer when it is a
// whole number, as a JSON integer or its text.
TEST_F(SignInvoiceTest, CloudNumberFromTheAnswer) {
  set_meta("sync_mode", "cloud");
  struct Case {
    const char* label;
    json::Json secuencial;
    json::Json doc_name;
  };
  const Case cases[] = {{"text", "123", "001-002-000000123"},
                        {"signed text", "+7", "001-002-000000007"},
                        {"integer", 45, "001-002-000000045"},
                        {"fraction", 12.5, nullptr},
                        {"words", "doce", nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("c{}", ++n);
    invoice_sale(id);
    cloud.script("POST", "/invoice/sign",
                 FakeReply::json(200, {{"success", true},
                                       {"data", {{"estado_autorizacion", "AUTORIZADO"}, {"secuencial", c.secuencial},
                                                 {"numero_autorizacion", "N-1"},
                                                 {"establecimiento", "001"}, {"pto_emision", "002"}}}})
                     .times(1));
    auto answer = sign(id);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ((*answer)["doc_name"], c.doc_name);
    EXPECT_EQ((*answer)["sri_state"], "AUTORIZADO");
  }
}

}  // namespace
}  // namespace mq::testing
