// Serves a test that kills an emission between the cloud's answer and its
// local write. Runs the guarded emission of sale `local_id` in the database
// file given, with a step that keeps the evidence as the emission does (the
// recovery identity, then the attempt marker and the doubt, in one
// transaction) and writes 'e' to descriptor 3; in mode "stop" it then waits
// on standard input for ever, in mode "send" it posts `payload` to the
// cloud's "/invoice/sign" and stores the answer's key, which the test's lock
// keeps from ever being written. In mode "sign" it runs the real invoice
// emission of the sale and writes its answer to standard output.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"

namespace {

constexpr int kProgressFd = 3;

mq::Result<void> keep_evidence(mq::db::Database& db, const std::string& local_id, const mq::json::Json& payload) {
  const auto ctx = mq::RequestCtx::local();
  auto g = db.lock();
  auto tx = TRY(g.begin_immediate());
  TRY(mq::invoice_recovery::save_recovery_identity(ctx, g.conn(), mq::fiscal_receipts::FiscalTable::Sales, local_id,
                                                   payload, mq::invoice_recovery::EarlierSend::CannotHaveReached));
  const std::string now = mq::time::to_rfc3339(mq::time::now());
  TRY(mq::db::execute(g.conn(), "", "INSERT INTO app_meta(key, value, updated_at) VALUES(?1, ?2, ?2) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      "fiscal_invoice_attempt:1:" + local_id, now));
  TRY(mq::db::execute(g.conn(), "",
                      "UPDATE sales SET sri_transmit_uncertain = 1, sri_last_attempt_at = ?1 WHERE local_id = ?2",
                      now, local_id));
  TRY(tx.commit("Error guardando la prueba"));
  return mq::success();
}

mq::fiscal_run::FiscalOutcome emit(mq::db::Database& db, const std::string& local_id, const mq::json::Json& payload,
                                   bool stop_before_send) {
  TRY(keep_evidence(db, local_id, payload));
  if (::write(kProgressFd, "e", 1) != 1) ::_exit(5);
  if (stop_before_send) {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1) {
    }
    ::_exit(4);
  }
  std::string base, token;
  {
    auto g = db.lock();
    base = mq::cloud::resolve_cloud_base_url(g.conn()).value();
    token = mq::auth::read_cloud_access_token(g.conn()).value().value_or("");
  }
  mq::cloud::HttpRequest request = mq::invoice_recovery::invoice_recovery_request(base + "/invoice/sign");
  request.headers.push_back(mq::cloud::Header{"Content-Type", "application/json"});
  request.body = mq::json::write_value(payload);
  request.bearer = mq::cloud::BearerToken{token, base};
  auto answer = mq::cloud::shared_http_client().send(request);
  if (!answer.ok()) return answer.error();
  const auto data = mq::json::parse(answer->body);
  if (!data.ok()) return data.error();
  auto g = db.lock();
  TRY(mq::db::execute(g.conn(), "", "UPDATE sales SET clave_acceso = ?1 WHERE local_id = ?2",
                      (*data)["data"]["clave_acceso"].get<std::string>(), local_id));
  return *data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string file = argv[1], local_id = argv[2], mode = argv[3];
  const auto payload = mq::json::parse(argv[4]);
  if (!payload.ok()) return 2;
  auto conn = mq::db::open_connection(file);
  if (!conn.ok()) return 3;
  mq::db::Database db(std::move(conn).value(), std::filesystem::path(file).parent_path());
  if (mode == "sign") {
    const auto answer = mq::invoice::sign_invoice(mq::RequestCtx::local(), db, local_id, std::nullopt);
    std::printf("%s\n", answer.ok() ? mq::json::write_value(*answer).c_str() : answer.error().message.c_str());
    return answer.ok() ? 0 : 1;
  }
  bool ran_here = false;
  const auto outcome = mq::fiscal_run::run_invoice_emission(
      mq::RequestCtx::local(), db, local_id, std::nullopt, mq::fiscal_run::EmissionMode::Manual, ran_here,
      [&](const mq::fiscal_run::EmissionAttempt&) { return emit(db, local_id, *payload, mode == "stop"); });
  if (!outcome.ok()) std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
  return outcome.ok() ? 0 : 1;
}
