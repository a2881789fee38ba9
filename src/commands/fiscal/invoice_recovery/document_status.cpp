// Settling a document left without access key after a transmission that may
// have reached the SRI: the cloud is asked what the SRI holds under its
// number, and the document adopts that answer, is released, takes a new
// number or waits a day. The database lock is taken per phase and never
// while the cloud is asked; the decision re-checks the context and the
// identity snapshot first.
#include <fmt/format.h>

#include <vector>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::invoice_recovery {

namespace {

constexpr std::string_view kWaitSentence = "Aún no podemos confirmarlo. Vuelve a consultar más tarde.";
constexpr std::string_view kRecoveryUnsettled =
    "No pudimos completar la recuperación. Conservamos el comprobante. Contacta a soporte.";
constexpr std::string_view kNumberHeldElsewhere = "El SRI ya tiene otro comprobante con ese número. Contacta a soporte.";

// Both statements in read_document_in_doubt alias their columns to these names, so a new field
// needs a column in each of them. emission_env is NULL for an invoice.
struct DocumentInDoubtColumns {
  std::string date;
  std::optional<std::int64_t> secuencial;
  std::optional<std::string> doc_name;
  std::string establecimiento;
  std::string pto_emision;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::string> last_attempt;
  std::optional<std::int64_t> transmit_uncertain;
  std::optional<std::int64_t> secuencial_reserved;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> sri_state;
  std::optional<std::int64_t> emission_env;
};
constexpr auto json_record(const DocumentInDoubtColumns*) {
  return json::record_of<DocumentInDoubtColumns>("DocumentInDoubtColumns");
}

// The stored row and, from it, what the SRI may hold of the document.
struct DocumentInDoubt : DocumentInDoubtColumns {
  fe_numbering::SriEvidence evidence;
};

Result<DocumentInDoubt> read_document_in_doubt(db::Conn& c, bool invoice, std::string_view local_id,
                                               std::int64_t empresa_id) {
  // Only these two statements reach SQL; a return takes its series from its sale.
  const std::string_view sql =
      invoice ? "SELECT d.date,d.sri_secuencial AS secuencial,d.doc_name,d.establecimiento_code AS establecimiento,"
                "d.pto_emision_code AS pto_emision,d.rucadicional_id,d.sri_last_attempt_at AS last_attempt,"
                "d.sri_transmit_uncertain AS transmit_uncertain,d.sri_secuencial_reserved AS secuencial_reserved,"
                "d.clave_acceso,d.sri_state,NULL AS emission_env FROM sales d WHERE d.local_id=?1 AND d.empresa_id=?2"
              : "SELECT d.date,d.sri_secuencial AS secuencial,d.doc_name,s.establecimiento_code AS establecimiento,"
                "s.pto_emision_code AS pto_emision,s.rucadicional_id,d.sri_last_attempt_at AS last_attempt,"
                "d.sri_transmit_uncertain AS transmit_uncertain,d.sri_secuencial_reserved AS secuencial_reserved,"
                "d.clave_acceso,d.sri_state,d.sri_emission_env AS emission_env FROM sale_returns_local d JOIN sales s "
                "ON s.local_id=d.sale_local_id AND s.empresa_id=d.empresa_id "
                "WHERE d.local_id=?1 AND d.empresa_id=?2";
  auto st = c.prepare(sql);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, local_id).bind(2, empresa_id);
  if (!TRY(st->step())) return db::no_rows_error();
  DocumentInDoubt doc{TRY((db::read_current_record<DocumentInDoubtColumns, db::ColumnKinds::Converted>(*st))), {}};
  // The values are given by position, in the order the fields of SriEvidence are declared. They
  // feed sri_state_needs_check in prepare_status_question.
  doc.evidence = fe_numbering::SriEvidence{doc.transmit_uncertain, doc.secuencial, doc.secuencial_reserved,
                                           doc.clave_acceso, doc.sri_state};
  return doc;
}

// A doc_name of three dash-separated parts names the series; otherwise the codes do.
std::pair<std::string, std::string> series_codes(const DocumentInDoubt& doc) {
  // Cuts at every dash and keeps empty pieces: "001-002-000000123" gives three parts and the
  // series 001 and 002, while an empty name gives a single empty part and falls back on the codes.
  std::vector<std::string> parts;
  const std::string name = doc.doc_name.value_or("");
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = name.find('-', start);
    parts.push_back(name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() == 3) return {parts[0], parts[1]};
  return {doc.establecimiento, doc.pto_emision};
}

json::Json optional_text_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// Says how much of the day since the last attempt is left. An unreadable time is passed over here,
// whereas aged_past_attempts treats it as not aged; the two can therefore differ, which is why a
// remainder of zero is handled below.
json::Json build_wait_answer(const std::optional<std::string>& last_attempt,
                             const std::optional<std::string>& durable_attempt, time::TimePoint decided_at) {
  std::optional<time::TimePoint> latest;
  for (const auto* attempt : {&last_attempt, &durable_attempt}) {
    if (!*attempt) continue;
    const auto parsed = time::parse_rfc3339(**attempt);
    if (parsed && (!latest || *parsed > *latest)) latest = parsed;
  }
  // Without a readable time no wait can be worked out, so the seconds are null and not 0, which
  // would mean that asking again is possible now.
  if (!latest) {
    return json::Json{{"recovery_message", kWaitSentence}, {"recovery_status", "WAIT"},
                      {"retry_after_seconds", nullptr}};
  }
  const auto remainder =
      std::chrono::duration_cast<std::chrono::seconds>(*latest + std::chrono::hours(24) - decided_at).count();
  // Reached when one attempt is over a day old and the other is unreadable, or when less than a
  // second is left and the cast cuts it to 0.
  if (remainder <= 0) {
    return json::Json{{"recovery_message", kWaitSentence}, {"recovery_status", "WAIT"}, {"retry_after_seconds", 0}};
  }
  // Minutes are rounded up so that the text does not promise too early a moment: 1,770 s left
  // gives (1770 + 59) / 60 = 30 minutes, while the seconds stay exact.
  return json::Json{{"recovery_message", fmt::format("{} Faltan {} minutos.", kWaitSentence, (remainder + 59) / 60)},
                    {"recovery_status", "WAIT"},
                    {"retry_after_seconds", remainder}};
}

// The request stays with its answer because two may be asked in different environments, and the
// steps that follow need to know which one was answered.
struct Exchange {
  json::Json request;
  json::Json answer;
};

// What phase 3 settles before the cloud is asked.
struct StatusQuestion {
  json::Json request;
  // True when the answer for one environment is enough; ask_key_status then leaves the other one
  // out.
  bool settled = false;
  std::string base_url;
  std::string token;
  // The identity read under the same lock as the request. recover_document_status compares it with
  // a new reading once the cloud has answered.
  json::Json snapshot;
  std::optional<std::string> last_attempt;
  std::optional<std::string> durable_attempt;
};

struct AskEnvironment {
  std::int64_t env = 0;
  bool settled = false;
};

// The environment to ask in: the one the document was sent in when known, else
// the issuer's. Settled when that is the issuer's and proven, so the other
// environment need not be asked.
Result<AskEnvironment> choose_ask_environment(db::Conn& c, const DocumentInDoubt& doc,
                                              const std::optional<json::Json>& identity) {
  // The environment noted with the identity goes before the one on the row, because it describes
  // what was sent. A null here, or a value that is not an integer, falls back on emission_env.
  const json::Json identity_env = identity && identity->is_object() && identity->contains("ambiente")
                                      ? (*identity)["ambiente"]
                                      : json::Json(nullptr);
  std::optional<std::int64_t> known_env;
  if (identity_env.is_number_integer()) {
    known_env = identity_env.get<std::int64_t>();
  } else {
    known_env = doc.emission_env;
  }
  const std::int64_t issuer_env = TRY(fe_numbering::issuer_environment(c, doc.rucadicional_id));
  AskEnvironment ask{issuer_env, false};
  // Another value is ignored and the issuer's environment is asked first, unsettled. With a proven
  // 2 and an issuer also in 2, one question is enough; with the issuer in 1, 2 is asked first and
  // 1 after it.
  if (known_env && (*known_env == 1 || *known_env == 2)) {
    ask.env = *known_env;
    const bool proven = identity && identity->is_object() && identity->contains("environment_proven") &&
                        (*identity)["environment_proven"] == json::Json(true);
    // With no identity noted, a known environment is accepted as proof outside cloud mode. In
    // cloud mode the lack of an identity proves nothing, so both environments are asked.
    const bool unsent_identity =
        !identity && TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) != "cloud";
    ask.settled = ask.env == issuer_env && (proven || unsent_identity);
  }
  return ask;
}

// Holds references, so it must not outlive the two strings of the caller. It also gives the codes
// names at the call, where two plain strings could be swapped.
struct SeriesCodes {
  const std::string& establecimiento;
  const std::string& pto_emision;
};

// Fills the request from the row, then lets the noted identity replace its fields. The row must
// have a number: it is dereferenced here without a test, and prepare_status_question checks it
// beforehand.
Result<json::Json> status_request(db::Conn& c, const DocumentInDoubt& doc, bool invoice, std::int64_t ask_env,
                                  SeriesCodes series, const std::optional<json::Json>& identity) {
  const std::string device_id = TRY(cloud::current_device_id(c));
  const std::string emission_date = TRY(datetime::format_sri_date(c, doc.date));
  json::Json request{{"ambiente", ask_env},
                     {"comprobante_type", invoice ? "01" : "04"},
                     {"device_id", device_id},
                     {"establecimiento", series.establecimiento},
                     {"fecha_emision", emission_date},
                     {"pto_emision", series.pto_emision},
                     {"ruc_adicional_id", doc.rucadicional_id ? json::Json(*doc.rucadicional_id)
                                                              : json::Json(nullptr)},
                     {"secuencial", *doc.secuencial}};
  if (identity && identity->is_object()) {
    // Ask about exactly what was sent.
    for (const char* field : {"fecha_emision", "establecimiento", "pto_emision", "secuencial", "ambiente",
                              "ruc_adicional_id"}) {
      auto found = identity->find(field);
      // A null in the identity does not erase the value taken from the row.
      if (found != identity->end() && !found->is_null()) request[field] = *found;
    }
  }
  return request;
}

// Gathers everything the questions need while the lock is held, so that asking the cloud needs no
// database. It refuses before any request is made when the document is not in doubt, has no number
// or has no usable series.
Result<StatusQuestion> prepare_status_question(const RequestCtx& ctx, db::Conn& c,
                                               const fiscal_receipts::FiscalContext& fiscal,
                                               FiscalTable table, std::string_view local_id) {
  const bool invoice = table == FiscalTable::Sales;
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, c));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const DocumentInDoubt doc = TRY(read_document_in_doubt(c, invoice, local_id, empresa_id));
  const std::string document_key = attempt_marker_id(table, local_id);
  const bool marker = TRY(fe_numbering::invoice_attempt_marker_exists(ctx, c, document_key));
  // Weighs both the columns of the row and the durable marker. A document that shows no sign of a
  // transmission has nothing to recover, and the user is told to issue it first.
  if (!fe_numbering::sri_state_needs_check(doc.evidence, marker)) {
    return Error{invoice ? "Esta venta aún no tiene clave de acceso. Emítela primero con 'Facturar'."
                         : "Esta devolución aún no tiene clave de acceso. Emite la nota de crédito primero."};
  }
  const Error cannot_ask{std::string(kCannotAskSri)};
  if (!doc.secuencial) return cannot_ask;
  const auto [establecimiento, pto_emision] = series_codes(doc);
  // The request needs the three-character codes; a doc_name with three parts of other lengths is
  // refused here, without a second try with the stored codes.
  if (establecimiento.size() != 3 || pto_emision.size() != 3) return cannot_ask;

  StatusQuestion q;
  q.durable_attempt = TRY(db::query_value<std::string>(c, "Error leyendo el intento de envío", "SELECT value FROM app_meta WHERE key=?1",
                                                       fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id,
                                                                   document_key)));
  const auto identity = TRY(read_recovery_identity(ctx, c, table, local_id));
  const AskEnvironment ask = TRY(choose_ask_environment(c, doc, identity));
  q.settled = ask.settled;
  q.request = TRY(status_request(c, doc, invoice, ask.env, SeriesCodes{establecimiento, pto_emision}, identity));
  // The noted identity may have replaced the number. If it differs from the row's, the answer
  // would concern another number, so nothing is asked. Text is compared by value: "000000123"
  // equals 123.
  if (identity_secuencial(q.request) != doc.secuencial) return cannot_ask;
  q.base_url = TRY(cloud::resolve_cloud_base_url(c));
  const auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) return cannot_ask;
  q.token = *token;
  // Taken under the same lock as the row and the request, so it describes the very state the
  // question is about.
  q.snapshot = TRY(load_recovery_identity(ctx, c, table, local_id));
  q.last_attempt = doc.last_attempt;
  return q;
}

struct StatusAnswers {
  std::vector<Exchange> exchanges;
  std::optional<std::string> last_failure;
};

// The cloud asked in the chosen environment, and in the other one unless that
// is settled; an unanswered question counts as an unknown status.
StatusAnswers ask_key_status(const StatusQuestion& q) {
  StatusAnswers a;
  auto ask = [&](const json::Json& request) {
    auto answer = post_key_status(q.base_url, q.token, request);
    if (answer.ok()) {
      a.exchanges.push_back(Exchange{request, std::move(answer).value()});
    } else {
      a.last_failure = answer.error().message;
      // The failed question still leaves an entry, marked unknown. Leaving it out would let an
      // absence in the other environment pass for absence everywhere.
      a.exchanges.push_back(Exchange{request, json::Json{{"status", "UNKNOWN"}}});
    }
  };
  ask(q.request);
  if (!q.settled) {
    json::Json other = q.request;
    // Turns 1 into 2, and any other value into 1; the other fields stay equal, so both questions
    // concern the same number.
    other["ambiente"] = q.request["ambiente"] == json::Json(1) ? 2 : 1;
    ask(other);
  }
  return a;
}

struct StatusFindings {
  std::vector<json::Json> recovered;
  // Holds the requests, not the answers: the first one goes to retire_fiscal_number as the place
  // where the number was found taken.
  std::vector<json::Json> conflicting;
  bool inconclusive = false;
  bool some_absent = false;
};

// What each answer found: the document's own key recovered, the number used by
// another document, absence, or nothing conclusive.
StatusFindings judge_key_answers(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                 std::string_view local_id, const StatusQuestion& q, StatusAnswers& answers) {
  StatusFindings f;
  for (const Exchange& e : answers.exchanges) {
    // An answer without a textual status counts as unknown, so a malformed reply cannot be taken
    // for absence.
    const json::Json status_value =
        e.answer.is_object() && e.answer.contains("status") ? e.answer["status"] : json::Json(nullptr);
    const std::string status = status_value.is_string() ? status_value.get<std::string>() : "UNKNOWN";
    if (status == "ABSENT") {
      f.some_absent = true;
      continue;
    }
    // These three statuses mean that something is held under the number. Whether it is this
    // document is for recover_prior_access_key to find out.
    if (status != "AUTHORIZED" && status != "NOT_AUTHORIZED" && status != "IN_PROCESS") {
      f.inconclusive = true;
      continue;
    }
    // Takes the database itself and not a guard; recover_document_status holds no lock while this
    // loop runs.
    auto prior = recover_prior_access_key(ctx, db, table, local_id, q.base_url, q.token, e.request, e.answer);
    if (!prior.ok()) {
      f.inconclusive = true;
      // Replaces an earlier failure, so the user sees the message of the last thing that went
      // wrong.
      answers.last_failure = prior.error().message;
    } else if (prior->finding == PriorKeyFinding::Recovered) {
      f.recovered.push_back(std::move(prior->answer));
    } else if (prior->finding == PriorKeyFinding::OtherDocument) {
      f.conflicting.push_back(e.request);
    } else {
      f.inconclusive = true;
    }
  }
  return f;
}

// A document absent from the SRI long enough is stored as absent, so it may be
// sent again or deleted.
Result<json::Json> store_recovery_absence(const RequestCtx& ctx, db::Guard& g,
                                          const fiscal_receipts::FiscalContext& fiscal, FiscalTable table,
                                          std::string_view local_id, const StatusQuestion& q,
                                          const json::Json& snapshot, time::TimePoint decided_at) {
  // These are the keys load_fiscal_attempt_evidence compares; an attempt that never happened is
  // written as null, which it matches with an absent value. Renaming a key makes every record be
  // refused.
  const json::Json record{{"checked_at", time::to_rfc3339(decided_at)},
                          {"durable_attempt", optional_text_json(q.durable_attempt)},
                          {"estado_autorizacion", "SIN AUTORIZACIONES"},
                          {"identity", snapshot},
                          {"last_attempt", optional_text_json(q.last_attempt)},
                          {"recovery_absent", true}};
  // Tests the record against the present state before it is stored, so one that would be refused
  // leaves no receipt behind.
  TRY(load_fiscal_attempt_evidence(ctx, g.conn(), table, local_id, record));
  // The absence path passed here is what links the stored answer to release_absent_document.
  const std::string state = TRY(fiscal_receipts::store_fiscal_response_receipt(
      ctx, g, fiscal, record, fiscal_receipts::FiscalAnswerKind::Status, std::nullopt, recovery_absence_path()));
  return json::Json{{"recovery_message", "Ya puedes volver a intentarlo o eliminarlo."},
                    {"recovery_status", "ABSENT"},
                    {"sri_state", state}};
}

}  // namespace

// Works in three locked phases with the cloud between the last two: load the context and apply
// pending receipts, prepare the question, then decide. Since the document may change whenever the
// lock is free, the last phase trusts nothing read earlier until the context and the snapshot have
// been compared again.
Result<json::Json> recover_document_status(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                           std::string_view local_id) {
  fiscal_receipts::FiscalContext fiscal;
  {
    auto g = db.lock();
    fiscal = TRY(
        fiscal_receipts::load_fiscal_context(ctx, g.conn(), fiscal_receipts::fiscal_table_sql(table), local_id));
    // An answer already stored but not yet applied comes first, so the question below is prepared
    // from the row as that answer leaves it.
    TRY(fiscal_receipts::apply_pending_fiscal_receipts(ctx, g, fiscal, recovery_absence_path()));
  }
  // Runs between two locked phases. If there is still no token afterwards, prepare_status_question
  // refuses to ask.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);

  StatusQuestion q;
  {
    auto g = db.lock();
    q = TRY(prepare_status_question(ctx, g.conn(), fiscal, table, local_id));
  }

  StatusAnswers answers = ask_key_status(q);
  StatusFindings found = judge_key_answers(ctx, db, table, local_id, q, answers);

  auto g = db.lock();
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, g.conn()));
  const json::Json snapshot = TRY(load_recovery_identity(ctx, g.conn(), table, local_id));
  // The document changed while the cloud was asked, so the answer may concern something that no
  // longer exists. Nothing is written, and a new call starts over.
  if (!same_json_value(snapshot, q.snapshot)) return Error{std::string(kCannotAskSri)};
  // One moment serves the age test, the remaining wait and the checked_at of the record, so these
  // cannot disagree about whether the day has passed.
  const time::TimePoint decided_at = time::now();
  const bool aged = aged_past_attempts(q.last_attempt, q.durable_attempt, decided_at);
  // The document's own key found once settles the case, even if the other environment failed or
  // holds another document under the number.
  if (found.recovered.size() == 1) {
    json::Json answer = std::move(found.recovered.front());
    const std::string state = TRY(fiscal_receipts::store_fiscal_response_receipt(
        ctx, g, fiscal, answer, fiscal_receipts::FiscalAnswerKind::Status, std::nullopt, recovery_absence_path()));
    answer["sri_state"] = state;
    return answer;
  }
  // Two recovered keys contradict each other, and an inconclusive answer might hide the document.
  // Neither allows a release or a new number, so the document stays as it is.
  if (found.recovered.size() > 1 || found.inconclusive) {
    return Error{answers.last_failure.value_or(std::string(kRecoveryUnsettled))};
  }
  // With nothing recovered, inconclusive or conflicting, every answer was an absence. Before a day
  // has passed since the last attempt that may only mean the SRI has not shown the document yet,
  // hence the wait.
  if (found.conflicting.empty()) {
    if (!aged) return build_wait_answer(q.last_attempt, q.durable_attempt, decided_at);
    return store_recovery_absence(ctx, g, fiscal, table, local_id, q, snapshot, decided_at);
  }
  // In cloud mode the number is not replaced from here; the conflict is reported to the user
  // instead.
  if (TRY(fiscal_receipts::get_meta_value_fiscal(g.conn(), "sync_mode", "")) == "cloud") {
    return Error{std::string(kNumberHeldElsewhere)};
  }
  // The number is taken in one environment and absent in the other, and it is not settled which
  // one the document was sent in. It may still turn up where it is absent, so a new number has to
  // wait until the day is over.
  if (!q.settled && found.some_absent && !aged) return build_wait_answer(q.last_attempt, q.durable_attempt, decided_at);
  // Gives up the taken number, with the conflicting request as evidence. A false result means it
  // was not replaced, and the user gets the same message as in cloud mode.
  if (!TRY(retire_fiscal_number(ctx, g, table, local_id, found.conflicting.front()))) {
    return Error{std::string(kNumberHeldElsewhere)};
  }
  return json::Json{{"recovery_message", "Otra computadora ya usó ese número. Usamos uno nuevo."},
                    {"recovery_status", "RENUMBERED"}};
}

}  // namespace mq::invoice_recovery
