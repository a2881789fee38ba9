// The box report as a PDF: saved and opened for the cashier, or sent through
// the cloud to the business with the close figures, on demand and after every
// close made from the page. A connection is held only for the short reads
// and the final mark, never while the PDF is made or the cloud answers.
#include <fmt/format.h>

#include <filesystem>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/schema_queries.hpp"
#include "platform/removed_at_end.hpp"
#include "startup/app.hpp"

namespace mq::cash_register {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBoxMailLogTarget = "app_lib::commands::cash_register";

// A4 (210 x 297 mm) with 12 mm on every side, backgrounds printed.
constexpr a4::PdfPageSettings kBoxReportPage{8.267716535433072, 11.692913385826772, 0.4724409448818898, true};

// The HTML is built whole under the read guard, which ends with the return, so callers hold only a
// string when they start the PDF engine.
Result<std::string> box_report_html(const RequestCtx& ctx, db::Database& db, const std::string& box_local_id) {
  auto g = TRY(db.read());
  return render_box_report_a4_html(ctx, g.conn(), box_local_id);
}

// The report of the box as PDF bytes; the temporary file is gone on return.
Result<std::string> box_report_pdf_bytes(a4::A4Engine& engine, const std::string& html) {
  // Removed whatever happens to the send.
  const platform::RemovedAtEnd pdf(TRY(a4::temp_document_path("box_close_report", "pdf")));
  // A failed render returns here and still runs the removal. On success the bytes are read into
  // the result before pdf is destroyed, so the file exists for as long as it is needed.
  TRY(a4::render_html_to_pdf(engine, html, pdf.path(), kBoxReportPage));
  return a4::read_rendered_pdf(pdf.path(), "No se pudo leer el PDF generado: ");
}

// The box row as stored. An optional field is empty when its column is NULL. closing_amount is
// only the input for the mailed figure, which read_close_mail_facts works out through
// sum_box_cash_counts.
struct BoxToMail {
  double opening_amount = 0;
  std::optional<std::string> closed_at;
  std::int64_t status = 0;
  std::optional<double> closing_amount;
};
constexpr auto json_record(const BoxToMail*) { return json::record_of<BoxToMail>("BoxToMail"); }

Result<BoxToMail> read_box_to_mail(db::Database& db, const std::string& box_local_id) {
  auto g = db.lock();
  auto st =
      g.conn().prepare("SELECT opening_amount, closed_at, status, closing_amount FROM boxes_local WHERE local_id = ?1");
  if (!st.ok()) return db::db_error("Error leyendo la caja", st.error());
  const auto columns = db::RecordColumns<BoxToMail>::of(*st);
  if (!columns.ok()) return db::db_error("Error leyendo la caja", columns.error());
  st->bind(1, box_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo la caja", row.error());
  if (!*row) return Error{"Caja no encontrada.", ErrorKind::NotFound};
  auto box = columns->read(*st);
  // A row that does not fit BoxToMail gets the same answer as a missing one, while a failing
  // statement is reported as a database error.
  if (!box.ok()) return Error{"Caja no encontrada.", ErrorKind::NotFound};
  return std::move(box).value();
}

// What the request needs from the database, read in one lock hold.
struct CloseMailFacts {
  std::string base_url;
  std::string token;
  std::string device_id;
  // Empty when neither the company nor the session user has an address; the request still goes
  // out, with a null email.
  std::optional<std::string> recipient;
  // The 1 never reaches a mail: it is overwritten by the box's ordinal, or the whole read fails.
  std::int64_t box_number = 1;
  std::optional<double> closing_amount;
  std::optional<std::string> closed_at_text;
};

// Has three outcomes: an error when a read fails, an empty optional when there is no cloud token,
// and the facts otherwise. The caller turns the empty optional into its own message about the
// missing session, so keep the two apart.
Result<std::optional<CloseMailFacts>> read_close_mail_facts(db::Database& db, const std::string& box_local_id,
                                                            const BoxToMail& box) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  CloseMailFacts facts;
  facts.base_url = TRY(cloud::resolve_cloud_base_url(c));
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) return std::optional<CloseMailFacts>{};
  facts.token = std::move(*token);
  facts.device_id = TRY(cloud::current_device_id(c));
  facts.recipient = TRY(company_and_user_email_for_box(c));
  // A mail cannot be taken back: every fact it shows is read before it goes.
  const auto ordinal = db::box_ordinal(c, box_local_id);
  if (!ordinal.ok()) return db::db_error("Error leyendo el número de la caja", ordinal.error());
  facts.box_number = *ordinal;
  facts.closing_amount = TRY(sum_box_cash_counts(box.closing_amount, c, box_local_id));
  // A box without a closing time leaves closed_at_text empty, and both date fields of the mail are
  // then null.
  if (box.closed_at) {
    const auto* zone = TRY(datetime::read_company_timezone(c));
    facts.closed_at_text = format_local_datetime_or_dash(zone, *box.closed_at);
  }
  return std::optional<CloseMailFacts>{std::move(facts)};
}

// Builds the request body from both reads: the box row gives the opening amount and raw closing
// time, the facts give the rest. Missing values are sent as explicit nulls, so every key is
// present. Box number 7 gives the file name Informe_Caja_7.pdf.
json::Json close_mail_body(const CloseMailFacts& facts, const BoxToMail& box, std::string pdf_base64) {
  const auto or_null = [](const auto& value) { return value ? json::Json(*value) : json::Json(nullptr); };
  return json::Json{
      {"email", or_null(facts.recipient)},
      {"pdf_base64", std::move(pdf_base64)},
      {"file_name", fmt::format("Informe_Caja_{}.pdf", facts.box_number)},
      {"numero_caja", facts.box_number},
      {"monto_apertura", money::round_money(box.opening_amount)},
      {"monto_cierre", facts.closing_amount ? json::Json(money::round_money(*facts.closing_amount)) : json::Json()},
      {"fecha_cierre", or_null(box.closed_at)},
      {"fecha_cierre_formateada", or_null(facts.closed_at_text)},
      {"device_id", facts.device_id},
  };
}

constexpr std::string_view kMailedUnmarkedWarning = "El correo se envió. ";

// Strips all trailing slashes before joining, so a base ending in "//" still gets a single slash
// before "box". The loop tests for empty first because back() on an empty string is undefined.
std::string close_mail_url(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/box/send-close-email";
}

}  // namespace

// Takes the company with the lowest remote_id first and falls back to the user of the session row.
// An address of nothing but white space counts as missing, and the one returned is trimmed.
// Finding neither is an empty optional, not an error.
Result<std::optional<std::string>> company_and_user_email_for_box(db::Conn& c) {
  const auto company = TRY(db::query_value<std::string>(c, "Error consultando empresa",
                                                         "SELECT email FROM companies ORDER BY remote_id ASC LIMIT 1"));
  if (company && !text::trim_unicode_space(*company).empty()) {
    return std::optional<std::string>(std::string(text::trim_unicode_space(*company)));
  }
  const auto user = TRY(db::query_value<std::string>(c, "Error consultando usuario en sesión",
                                                      "SELECT user_email FROM auth_session WHERE id = 1"));
  if (user && !text::trim_unicode_space(*user).empty()) {
    return std::optional<std::string>(std::string(text::trim_unicode_space(*user)));
  }
  return std::optional<std::string>{};
}

Result<std::string> save_and_open_box_report(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                             std::string box_local_id) {
  {
    // The guard ends with this block, since box_report_html takes a read connection of its own.
    auto g = TRY(db.read());
    TRY(require_box_in_view(ctx, g.conn(), box_local_id));
  }
  const std::string html = TRY(box_report_html(ctx, db, box_local_id));
  // A plain path, not a RemovedAtEnd as in box_report_pdf_bytes: the viewer is started on this
  // file and may still be reading it after the function returns.
  const fs::path path = TRY(a4::temp_document_path("box_report", "pdf"));
  TRY(a4::render_html_to_pdf(engine, html, path, kBoxReportPage));
  TRY(a4::open_file_with_default_app(path));
  return std::string("PDF generado y abierto correctamente");
}

// Shared by the request and by the task after a close. It does not look at whether the box is in
// view; send_box_close_email does that before calling. The steps run from cheap to final: box row,
// status, HTML, PDF, facts, request, mark. An error before the mark leaves email_sent as it was.
Result<BoxCloseEmailResult> send_box_close_report(const RequestCtx& ctx, a4::A4Engine& engine, db::Database& db,
                                                  const std::string& box_local_id) {
  const BoxToMail box = TRY(read_box_to_mail(db, box_local_id));
  if (box.status != 1) return Error{"La caja debe estar cerrada para poder enviar el informe por correo."};
  const std::string html = TRY(box_report_html(ctx, db, box_local_id));
  const std::string pdf = TRY(box_report_pdf_bytes(engine, html));
  // Read after the PDF is made, so the token and the cloud address are the ones in force just
  // before the request, not those from before a slow render.
  const auto facts = TRY(read_close_mail_facts(db, box_local_id, box));
  if (!facts) return Error{"No hay sesión con la nube. Esta acción requiere internet."};

  auto request = cloud::json_request(cloud::Method::Post, close_mail_url(facts->base_url),
                                     close_mail_body(*facts, box, text::base64_encode(pdf)));
  request.bearer = cloud::BearerToken{facts->token, facts->base_url};
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  // A failure here means no usable answer came back; the next line handles an answer with an error
  // status, whose text is drawn from its body. Neither path marks the box.
  if (!sent.ok()) return Error{"Sin conexión para enviar el correo: " + sent.failure().text};
  if (!sent->is_success()) return Error{cloud::cloud_error_message(sent->status, sent->body)};

  // Parsing without exceptions turns a body that is not JSON into a discarded value, which is not
  // an object. The default message and the recipient from the facts then stand, because the mail
  // has already been accepted. Each field's type is checked too, since get would throw on a
  // mismatch.
  const json::Json answer = json::Json::parse(sent->body, nullptr, false);
  BoxCloseEmailResult result;
  result.message = "Correo enviado exitosamente.";
  result.email = facts->recipient;
  if (answer.is_object()) {
    const auto message = answer.find("message");
    if (message != answer.end() && message->is_string()) result.message = message->get<std::string>();
    const auto email = answer.find("email");
    if (email != answer.end() && email->is_string()) result.email = email->get<std::string>();
  }
  // The mail is out and cannot be taken back: a failed mark is not a failed
  // send, and the answer says the box stays unmarked.
  auto g = db.lock();
  auto marked = db::execute(g.conn(), "Error marcando la caja como enviada",
                            "UPDATE boxes_local SET email_sent = 1 WHERE local_id = ?1", box_local_id);
  if (!marked.ok()) {
    result.local_state_persisted = false;
    result.local_warning = std::string(kMailedUnmarkedWarning) + marked.error().message;
    log::warn(kBoxMailLogTarget, "[send_box_close_email] {}", *result.local_warning);
  }
  return result;
}

Result<BoxCloseEmailResult> send_box_close_email(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                 std::string box_local_id) {
  {
    // Held only for the view check: send_box_close_report locks again for its own reads, and waits
    // on the PDF engine and the cloud in between.
    auto g = db.lock();
    TRY(require_box_in_view(ctx, g.conn(), box_local_id));
  }
  return send_box_close_report(ctx, engine, db, box_local_id);
}

// Nobody waits for this result, so it ends in the log. Both pointers in tools must be set, which
// the hook checks before posting. A mail that went out but could not be marked counts as sent
// here; send_box_close_report has already logged that warning.
void box_close_email_task(const BoxCloseMailTools& tools, const std::string& box_local_id) {
  // Sent after a close on this desktop's own page.
  const auto sent = send_box_close_report(RequestCtx::local(), *tools.engine, *tools.db, box_local_id);
  if (sent.ok()) {
    log::info(kBoxMailLogTarget,
              "📧 [cash_register_close] Correo de cierre de caja auto-enviado exitosamente a la empresa.");
  } else {
    log::warn(kBoxMailLogTarget,
              "⚠️ [cash_register_close] No se pudo auto-enviar el correo de cierre de caja (offline_full): {}",
              sent.error().message);
  }
}

void install_box_close_email(App& app) {
  // Weak here, shared by each task: the hook keeps nothing of an ended App
  // alive.
  std::weak_ptr<db::Database> weak_db = app.database;
  std::weak_ptr<a4::A4Engine> weak_engine = app.shared_state<a4::A4Engine>();
  // The pool and the gate are held by plain address, so they must still exist whenever the hook
  // gets past its check of the weak pointers.
  async::WorkerPool* pool = &app.pool;
  command::Gate* gate = &app.gate;
  // The database passed in is ignored: a reference cannot keep it alive until the task runs, but
  // the shared pointer locked from weak_db can.
  set_box_close_mail_hook([weak_db, weak_engine, pool, gate](db::Database&, const std::string& box_local_id) {
    BoxCloseMailTools tools{weak_db.lock(), weak_engine.lock()};
    if (!tools.db || !tools.engine) return;
    // Admitted while the close still holds its own pass, so a company switch
    // or the program's end that begins later waits for the mail instead of
    // closing the database under it.
    auto admitted = gate->enter_for_task();
    // A refused pass drops this mail without another try. The close is not affected, as the hook
    // gives nothing back.
    if (!admitted.ok()) {
      log::warn(kBoxMailLogTarget,
                "⚠️ [cash_register_close] No se pudo auto-enviar el correo de cierre de caja (offline_full): {}",
                admitted.error().message);
      return;
    }
    // Behind a shared pointer, so copies of the task share one pass; it is given back when the
    // last copy goes.
    auto pass = std::make_shared<command::Gate::Pass>(std::move(admitted).value());
    pool->post([tools = std::move(tools), box_local_id, pass]() mutable {
      box_close_email_task(tools, box_local_id);
      // Gives up the task's hold once the mail is done, without waiting for the pool to destroy
      // the task. This is why the lambda is mutable.
      pass.reset();
    });
  });
}

void register_box_close_email_startup(startup::StartupSteps& steps) {
  steps.add({"box_close_email", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // Without this check the weak engine pointer would be empty from the start, and the
               // hook would return at every close without a word in the log. The engine must
               // therefore be shared before this step runs.
               if (!app.shared_state<a4::A4Engine>()) {
                 return Error{"[cash_register_close] Sin motor A4: el correo de cierre de caja no se enviará."};
               }
               install_box_close_email(app);
               return success();
             }});
}

}  // namespace mq::cash_register
