// The invoice e-mail and the automatic e-mail after an authorisation, against
// the fake cloud: what is posted, which RIDE goes with it, and the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {
namespace {

// Sends invoice e-mails by hand, through the page's command and automatically, and compares the
// posted body, the answer and the stored rows with what is expected. The manual tests go through
// send, which sets up the fake renderer and calls the operation directly. The automatic ones
// follow email_auto_sent on the sale, which keeps a second mail from going out. Counts of requests
// and renders grow through a whole test, so loops compare them with a value taken before each
// send.
class InvoiceEmailTest : public InvoiceFollowUpFixture {
 protected:
  // None hands over no renderer at all, while Fails hands over one that answers with an error; the
  // program treats the two differently in the log.
  enum class Renderer { None, Works, Fails };

  Result<invoice::InvoiceEmailOutcome> send(const std::string& id, const std::vector<std::string>& emails,
                                            Renderer renderer) {
    // Set on every call, also back to empty, so a failure asked for by one case does not carry
    // over to the next.
    ride_engine.error = renderer == Renderer::Fails ? std::optional<std::string>("motor caído") : std::nullopt;
    // The operation gets a pointer to this local, so it has to live until the call returns.
    const ride::RidePdfRenderer render = ride_engine.renderer();
    return invoice::send_invoice_email_with_intent(RequestCtx::local(), database(), id, emails,
                                                   invoice::InvoiceEmailIntent::Manual,
                                                   renderer == Renderer::None ? nullptr : &render);
  }
  // Decodes with the system's base64 tool rather than the program's own code, so a mistake shared
  // by encoder and decoder cannot hide.
  std::string decoded_by_tool(const std::string& b64) { return tool_output("base64 -d", b64); }
};

constexpr const char* kRideMissing = "El comprobante autorizado aún no tiene el RIDE (PDF) disponible localmente.";
constexpr const char* kEmailNotAuthorised = "Solo se puede enviar por correo una factura electrónica AUTORIZADA.";

// A RIDE that cannot be made keeps the answer the page knows, and the log
// keeps why, so support is not left with "no RIDE" alone.
TEST_F(InvoiceEmailTest, ARideThatCannotBeMadeLogsWhy) {
  authorised_sale("m-log");
  // Without a stored RIDE the send has to render one, which is the step made to fail here.
  set_documents("m-log", "ride_pdf = NULL");
  LogCapture log;

  auto outcome = send("m-log", {"beto@example.com"}, Renderer::Fails);

  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, kRideMissing);
  const auto lines = log.messages();
  // One and the same line has to hold both the sale and the cause; two separate lines would not
  // pass.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("m-log") != std::string::npos && line.find("motor caído") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}

// Runs each row of the table on a sale of its own. A row with an error expects a refusal and
// untouched tables; the others expect exactly one post, whose whole body is compared.
TEST_F(InvoiceEmailTest, EdgeCases) {
  const std::string rendered = "%PDF-1.7 rendered now";
  ride_engine.output = rendered;
  // The defaults describe a plain successful send of the stored RIDE to one address, so a row
  // names only what differs from that.
  struct Case {
    const char* label;
    std::string set_sale = "";  // assignments applied to the authorised sale
    std::string set_documents = "";  // and to its stored documents
    std::vector<std::string> emails = {"ana@example.com"};
    bool weight_format = false;
    Renderer renderer = Renderer::None;
    std::optional<FakeReply> reply = std::nullopt;  // else 200 with "Enviado"
    std::string error = "";
    // Separates a refusal by the cloud, which adds one request, from a refusal made locally, which
    // adds none.
    bool posted = false;  // an error row whose request reached the cloud
    std::string message = "Enviado";
    bool delegated = false;
    std::string pdf = kStoredPdf;  // the bytes the posted RIDE decodes to
    // These members replace the ones of the standard body, so {"xml_base64", nullptr} expects an
    // explicit null and not a missing member.
    json::Json sent = json::Json::object();  // members of the posted body checked as well
    int renders = 0;
    // When left empty, the sale and its documents must be exactly as before the send.
    std::optional<std::string> ride_after = std::nullopt;  // the stored RIDE afterwards, decoded
  };
  // The date rows show the rule by length. The 20 characters of 2025-01-15T15:20:30Z go out as
  // stored. The 32 of 2025-01-15T10:20:30.123456-05:00 become 2025-01-15 10:20:30, in the date's
  // own offset and not in UTC. A long text that is no date is cut to 30 characters, counted as
  // characters and not bytes, so no ñ is split.
  const Case cases[] = {
      {.label = "only blank addresses: the sale is not read", .set_sale = "deleted_at = 'x'",
       .emails = {"", "  ", "\t"}, .error = "Ingrese al menos un correo."},
      {.label = "addresses trimmed, duplicates kept", .emails = {" ana@example.com ", "ana@example.com", " "},
       .sent = {{"emails", {"ana@example.com", "ana@example.com"}}}},
      {.label = "deleted sale", .set_sale = "deleted_at = 'x'", .error = "Venta no encontrada."},
      {.label = "lower-case state", .set_sale = "sri_state = 'autorizado'", .error = kEmailNotAuthorised},
      {.label = "state with a blank", .set_sale = "sri_state = 'AUTORIZADO '", .error = kEmailNotAuthorised},
      {.label = "blank authorisation number", .set_sale = "numero_autorizacion = '  '",
       .error = "La factura no tiene número de autorización del SRI registrado localmente."},
      {.label = "weight format with a renderer: fresh RIDE, stored one kept", .weight_format = true,
       .renderer = Renderer::Works, .pdf = rendered, .renders = 1, .ride_after = kStoredPdf},
      {.label = "weight format without a renderer: the stored RIDE", .weight_format = true},
      {.label = "stored RIDE with a renderer: nothing rendered", .renderer = Renderer::Works},
      {.label = "no RIDE, renderer: rendered and kept", .set_documents = "ride_pdf = NULL", .renderer = Renderer::Works,
       .pdf = rendered, .renders = 1, .ride_after = rendered},
      {.label = "blank RIDE, renderer fails", .set_documents = "ride_pdf = '  '", .renderer = Renderer::Fails,
       .error = kRideMissing, .renders = 1},
      {.label = "no RIDE, no renderer", .set_documents = "ride_pdf = NULL", .error = kRideMissing},
      {.label = "data-URL prefix stripped",
       .set_documents = "ride_pdf = 'data:application/pdf;base64,' || ride_pdf"},
      {.label = "no XML", .set_documents = "xml_autorizado = NULL", .sent = {{"xml_base64", nullptr}}},
      {.label = "blank XML", .set_documents = "xml_autorizado = ' \n'", .sent = {{"xml_base64", nullptr}}},
      {.label = "short date as stored", .set_sale = "date = '2025-01-15T15:20:30Z'",
       .sent = {{"date", "2025-01-15T15:20:30Z"}}},
      {.label = "long UTC date", .set_sale = "date = '2025-01-15T15:20:30.123456+00:00'",
       .sent = {{"date", "2025-01-15 15:20:30"}}},
      {.label = "long date in its own offset", .set_sale = "date = '2025-01-15T10:20:30.123456-05:00'",
       .sent = {{"date", "2025-01-15 10:20:30"}}},
      {.label = "long unreadable date cut", .set_sale = "date = 'ñañaña-no-es-fecha-ñañaña-no-es-fecha'",
       .sent = {{"date", "ñañaña-no-es-fecha-ñañaña-no-e"}}},
      {.label = "no buyer", .set_sale = "client_local_id = ' ', client_id = 0", .sent = {{"client_name", "Cliente"}}},
      {.label = "unknown local buyer falls back to the cloud id",
       .set_sale = "client_local_id = 'nadie', client_id = 502", .sent = {{"client_name", "Beto"}}},
      {.label = "200 in plain text", .reply = FakeReply::text(200, "ok"), .message = "Correo enviado."},
      {.label = "empty message, delegation as a string",
       .reply = FakeReply::json(200, {{"message", ""}, {"delivery_delegated", "true"}}), .message = "Correo enviado."},
      {.label = "message of zero-width characters",
       .reply = FakeReply::json(200, {{"message", "\u200b\ufeff"}}), .message = "Correo enviado."},
      {.label = "delegated", .reply = FakeReply::json(200, {{"message", "Lo envía el servidor"},
                                                            {"delivery_delegated", true}}),
       .message = "Lo envía el servidor", .delegated = true},
      {.label = "503 without body", .reply = FakeReply::status(503),
       .error = "La nube de Merquelia respondió con un error (HTTP 503).", .posted = true},
      {.label = "refusal with a message", .reply = FakeReply::json(422, {{"message", "Correo inválido"}}),
       .error = "Correo inválido", .posted = true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh id for each row keeps one row's edits and stored RIDE away from the next, and shows
    // up again in the expected AUT- number.
    const std::string id = fmt::format("m{}", ++n);
    authorised_sale(id);
    if (!c.set_sale.empty()) set_sale(id, c.set_sale);
    if (!c.set_documents.empty()) set_documents(id, c.set_documents);
    // Written in both cases, because the setting belongs to the company and would otherwise stay
    // on for the rows after a weight-format one.
    set_meta("formato_peso:1", c.weight_format ? "1" : "0");
    // Only rows that should reach the cloud get a reply, good for one request, so no unused reply
    // is left over for a later row.
    if (c.error.empty() || c.posted) {
      cloud.script("POST", "/invoice/send-email",
                   c.reply.value_or(FakeReply::json(200, {{"message", "Enviado"}, {"delivery_delegated", false}}))
                       .times(1));
    }
    const auto mails_before = mail_requests().size();
    const int renders_before = ride_engine.calls;
    // Taken after the row's own edits, so that any difference later comes from the send.
    const std::string sales_before = dump({"sales", "sale_documents"});

    auto outcome = send(id, c.emails, c.renderer);

    // Checked for refusals too: with a blank RIDE and a failing renderer, one render is tried
    // before the error.
    EXPECT_EQ(ride_engine.calls - renders_before, c.renders);
    if (!c.error.empty()) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().message, c.error);
      EXPECT_EQ(mail_requests().size(), mails_before + (c.posted ? 1 : 0));
      // A refused send leaves no trace in the tables, whether it stopped locally or at the cloud.
      EXPECT_EQ(dump({"sales", "sale_documents"}), sales_before);
      continue;
    }
    // A fatal check ends the whole test, not just this row; the trace label tells which row it
    // was.
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->message, c.message);
    EXPECT_EQ(outcome->delivery_delegated, c.delegated);
    ASSERT_EQ(mail_requests().size(), mails_before + 1);
    const RecordedRequest r = mail_requests().back();
    EXPECT_EQ(r.target, "/api/desktop-sync/v1/invoice/send-email");
    EXPECT_EQ(r.header("x-desktop-invoice-recovery-version"), "1");
    EXPECT_EQ(r.header("authorization"), "Bearer a.b");
    const json::Json body = r.json();
    // The RIDE is compared by its decoded bytes, here against the stored or the freshly rendered
    // PDF.
    EXPECT_EQ(decoded_by_tool(body["pdf_base64"].get<std::string>()), c.pdf);
    // pdf_base64 is copied from the body because its content was checked just above. The rest is
    // spelled out, and as whole texts are compared, an extra or missing member fails as well.
    json::Json expected{{"client_name", "Ana Pérez"},
                        {"date", "2026-03-10T14:00:00Z"},
                        {"delivery_intent", "manual"},
                        {"device_id", "dev-here"},
                        {"doc_name", "001-001-000000012"},
                        {"doc_number", "AUT-" + id},
                        {"emails", {"ana@example.com"}},
                        {"grand_total", 23.5},
                        {"pdf_base64", body["pdf_base64"]},
                        {"xml_base64", tool_output("base64 -w0", "<factura>ñ</factura>")}};
    for (const auto& [key, value] : c.sent.items()) expected[key] = value;
    EXPECT_EQ(body.dump(), expected.dump());
    if (c.ride_after) {
      // A RIDE rendered because none was stored is kept for later, whereas one rendered for the
      // weight format leaves the stored copy alone.
      EXPECT_EQ(decoded_by_tool(stored_document(id, "ride_pdf")), *c.ride_after);
    } else {
      EXPECT_EQ(dump({"sales", "sale_documents"}), sales_before);
    }
  }
}

// A sale or buyer that cannot be read is an error with its cause, not "not
// found" nor a mail to "Cliente"; nothing is posted.
TEST_F(InvoiceEmailTest, UnreadableSaleIsAnErrorNotAMissingSale) {
  // Names a column to take away and the opening words of the error that its absence should give.
  struct Case {
    const char* table;
    const char* column;
    const char* context = "Error leyendo la venta";
  };
  const Case cases[] = {{"sales", "numero_autorizacion"},
                        {"sale_documents", "ride_pdf"},
                        {"clients_local", "email", "Error leyendo el cliente de la factura"}};
  authorised_sale("m1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // Renaming the column makes the program's own query fail inside SQLite, while the sale itself
    // is still there.
    exec(fmt::format("ALTER TABLE {0} RENAME COLUMN {1} TO {1}_gone", c.table, c.column));
    auto outcome = send("m1", {"ana@example.com"}, Renderer::None);
    // The name is put back before the checks, since a fatal one would leave the test and the next
    // row needs the full schema.
    exec(fmt::format("ALTER TABLE {0} RENAME COLUMN {1}_gone TO {1}", c.table, c.column));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, fmt::format("{}: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.", c.context));
    // The message is for the user, and SQLite's own words go into the detail, for instance "no
    // such column: ride_pdf".
    EXPECT_EQ(outcome.error().detail, fmt::format("no such column: {}", c.column));
  }
  EXPECT_TRUE(mail_requests().empty());
}

TEST_F(InvoiceEmailTest, CommandAnswersTheMessageAndNeedsAToken) {
  authorised_sale("m1");
  // Trailing slashes on the stored address must not reach the request path, which is checked
  // below.
  set_meta("cloud_base_url", cloud.base_url() + "//");
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "Correo en camino"}}));
  EXPECT_EQ(ok("send_invoice_email", {{"saleLocalId", "m1"}, {"emails", {"ana@example.com"}}}), "Correo en camino");
  ASSERT_EQ(mail_requests().size(), 1u);
  EXPECT_EQ(mail_requests()[0].target, "/api/desktop-sync/v1/invoice/send-email");

  // With the token gone the command refuses before any request is made.
  exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
  EXPECT_EQ(refused("send_invoice_email", {{"saleLocalId", "m1"}, {"emails", {"ana@example.com"}}}),
            "No hay conexión con la nube. Esta acción requiere internet.");
  set_meta("cloud_access_token", "a.b");
  // The token is back, so the refusal now comes from the connection itself.
  set_meta("cloud_base_url", FakeCloud::refused_base_url());
  const std::string offline = refused("send_invoice_email", {{"saleLocalId", "m1"}, {"emails", {"ana@example.com"}}});
  // Only the start is compared, because the text after it tells the cause of the failed
  // connection. A result of 0 from rfind means the message begins with these words.
  EXPECT_EQ(offline.rfind("Sin conexión para enviar el correo: ", 0), 0u) << offline;
  // Still the single request of the first send: neither refusal reached the cloud.
  EXPECT_EQ(mail_requests().size(), 1u);
}

TEST_F(InvoiceEmailTest, AutomaticEmailGoesOnceToTheBuyer) {
  authorised_sale("a1");
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "ok"}, {"delivery_delegated", true}}));
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "a1");
  // The second call finds the sale already marked as sent and posts nothing.
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "a1");
  ASSERT_EQ(mail_requests().size(), 1u);
  const json::Json body = mail_requests()[0].json();
  EXPECT_EQ(body["delivery_intent"], "automatic");
  EXPECT_EQ(body["emails"], json::Json::array({"ana@example.com"}));
  EXPECT_EQ(sale_column("a1", "email_auto_sent"), "1");
  // This wording goes with delivery_delegated being true in the answer: the server takes care of
  // the delivery.
  EXPECT_NE(log_text().find("maybe_auto_send_invoice_email: venta a1 → envío gestionado por servidor"),
            std::string::npos);
}

// Holds the first sender in the middle of its request while a second one tries the same sale, then
// checks that the mark on the sale let only one through.
TEST_F(InvoiceEmailTest, AutomaticEmailFromTwoSendersAtOnceGoesOnce) {
  authorised_sale("a2");
  // The first send waits for the cloud; any later one would be answered at once.
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "ok"}}).held().times(1));
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "ok"}}));
  // Runs on a thread of its own because the held reply keeps it blocked until the release below.
  auto first = std::async(std::launch::async, [this] {
    invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "a2");
  });
  // Once the request has arrived the first sender is past its claim, so the second call really
  // meets a sale being sent.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  // The queue's pass and a status check may both reach the sale meanwhile.
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "a2");
  // Must come before get, which would otherwise wait for a reply that is still held.
  cloud.release();
  first.get();
  EXPECT_EQ(mail_requests().size(), 1u);
  EXPECT_EQ(sale_column("a2", "email_auto_sent"), "1");

  // A claim left by a program that ended in the middle of its send: the
  // mail may have gone out, so it is not sent again.
  authorised_sale("a3");
  // Here 2 stands for a send that was begun and not finished, as against 0 for due and 1 for sent.
  // The value must still be 2 afterwards.
  set_sale("a3", "email_auto_sent = 2");
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "a3");
  EXPECT_EQ(mail_requests().size(), 1u);
  EXPECT_EQ(sale_column("a3", "email_auto_sent"), "2");
}

// Three sales that cannot be mailed now, for want of an address, by a cloud error and for lack of
// a renderer, all keep email_auto_sent at 0 and so stay due.
TEST_F(InvoiceEmailTest, AutomaticEmailWaitsOrStaysDue) {
  // The 503 is used up by the sale named failed; the second reply then serves the weight-format
  // send at the end.
  cloud.script("POST", "/invoice/send-email", FakeReply::status(503).times(1));
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "ok"}}));
  authorised_sale("no-address");
  set_sale("no-address", "client_local_id = 'cli-b', client_id = 502");
  authorised_sale("failed");
  authorised_sale("weight");
  const std::string before = dump({"sales"});

  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "no-address");
  EXPECT_TRUE(mail_requests().empty());
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "failed");
  EXPECT_EQ(mail_requests().size(), 1u);
  // Switched on only after the failed sale was tried, because with this setting and no renderer a
  // mail is put off instead of posted.
  set_meta("formato_peso:1", "1");
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "weight");
  EXPECT_EQ(mail_requests().size(), 1u);
  // The same dump after a failed post shows that the sender's claim was given back; a mark left at
  // 2 would block every retry.
  EXPECT_EQ(dump({"sales"}), before);
  const std::string log = log_text();
  EXPECT_NE(log.find("maybe_auto_send_invoice_email: venta failed no se pudo enviar (La nube de Merquelia respondió "
                     "con un error (HTTP 503).), se reintentará"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("maybe_auto_send_invoice_email: venta weight → correo diferido a la cola (formato peso)"),
            std::string::npos);
  // A buyer without an address is passed over silently, without a log line.
  EXPECT_EQ(log.find("venta no-address"), std::string::npos);

  // The queue has the renderer: the weight format's fresh RIDE goes out.
  ride_engine.output = "%PDF-1.7 peso";
  invoice::maybe_auto_send_invoice_email(RequestCtx::local(), database(), "weight", ride_engine.renderer());
  // Only the call with a renderer adds a request, the second after the 503 one.
  ASSERT_EQ(mail_requests().size(), 2u);
  EXPECT_EQ(decoded_by_tool(mail_requests()[1].json()["pdf_base64"].get<std::string>()), "%PDF-1.7 peso");
  EXPECT_EQ(sale_column("weight", "email_auto_sent"), "1");
  EXPECT_EQ(sale_column("failed", "email_auto_sent"), "0");
  EXPECT_EQ(sale_column("no-address", "email_auto_sent"), "0");
}

}  // namespace
}  // namespace mq::testing
