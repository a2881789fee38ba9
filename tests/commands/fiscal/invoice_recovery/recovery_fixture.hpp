// Documents in doubt against the fake cloud's SRI: a company issuer in
// production, two clients, the cloud address and token, and a fixed clock.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_queue/queue_fixture.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_sri.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// Adds to the queue fixture what a recovery needs: an issuer, clients, cloud settings and a clock
// that stands still. A test usually builds a sale with doubtful_sale, sets up what the fake SRI
// holds, calls recover and then looks at the rows, the saved identity or the requests. The sales
// and sent_payload describe the same invoice, and a recovery can only match them while they agree.
class RecoveryFixture : public QueueFixture {
 protected:
  void SetUp() override {
    QueueFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before the database is used.
    if (HasFatalFailure()) return;
    add_issuer({.id = 1, .type = "sridata", .is_default = true, .environment = 2});
    set_meta("cloud_base_url", cloud.base_url());
    set_meta("cloud_access_token", "a.b");
    // cli-a carries the identification that sent_payload gives as buyer; cli-b is there for a
    // buyer that does not match.
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) VALUES "
         "('cli-a', 501, 1, 'Ana', '0102030405', 'x'), ('cli-b', 502, 1, 'Beto', '0912345678', 'x')");
    time::for_test_set_now(kNow);
  }
  void TearDown() override {
    // The override belongs to the clock and not to this object, so it would carry over into the
    // next test.
    time::for_test_set_now(std::nullopt);
    QueueFixture::TearDown();
  }

  // Noon on the day after the invoices' date of 1 March. With it, before_now(25h) gives 11:00 on 1
  // March.
  static inline const time::TimePoint kNow = time::parse_rfc3339("2025-03-02T12:00:00+00:00").value();
  static std::string before_now(std::chrono::seconds ago) { return time::to_rfc3339(kNow - ago); }

  // What the emission sent for the number: buyer cli-a, two lines.
  static json::Json sent_payload(std::int64_t number, const std::string& total = "115.00") {
    // The number travels as nine-digit text, so 45 becomes "000000045", and the date is written
    // day first. The lines are two bare numbers, enough where only their count matters. A test can
    // pass another total to describe a different invoice under the same number.
    return json::Json{{"ambiente", 2},
                      {"comprador", {{"identificacion", "0102030405"}}},
                      {"detalles", json::Json::array({1, 2})},
                      {"establecimiento", "001"},
                      {"fecha_emision", "01/03/2025"},
                      {"pto_emision", "001"},
                      {"secuencial", fmt::format("{:09}", number)},
                      {"totales", {{"importe_total", total}, {"total_sin_impuestos", "100.00"},
                                   {"total_descuento", "0.00"}}}};
  }

  enum class Saved { BeforeSending, AfterPossibleDelivery, Never };

  // A sale of cli-a for 115 with the number, in doubt, its identity saved as
  // said and its attempt marker holding the last attempt.
  void doubtful_sale(const std::string& id, std::int64_t number, Saved saved,
                     std::optional<std::string> last_attempt) {
    queue_sale(id, {.number = number, .uncertain = 1, .last_attempt = last_attempt, .date = "2025-03-01"});
    // Brings the queued row in line with sent_payload before the identity is saved.
    exec(fmt::format("UPDATE sales SET client_local_id = 'cli-a', grand_total = 115, infofactura = NULL "
                     "WHERE local_id = '{}'", id));
    // Without a last attempt no marker is written, which leaves a doubtful sale whose attempt time
    // is unknown.
    if (last_attempt) set_meta(fmt::format("fiscal_invoice_attempt:{}:{}", kCompany, id), *last_attempt);
    // Leaves the sale without a saved identity, so a recovery has no record of what was sent.
    if (saved == Saved::Never) return;
    auto g = database().lock();
    // The last argument tells whether an earlier send may already have reached the SRI. If it may
    // have, the payload saved now need not be the one the SRI holds.
    ASSERT_TRUE(invoice_recovery::save_recovery_identity(RequestCtx::local(), g.conn(),
                                                         fiscal_receipts::FiscalTable::Sales, id, sent_payload(number),
                                                         saved == Saved::AfterPossibleDelivery
                                                             ? invoice_recovery::EarlierSend::MayHaveReached
                                                             : invoice_recovery::EarlierSend::CannotHaveReached)
                    .ok());
  }

  Result<json::Json> recover(const std::string& id,
                             fiscal_receipts::FiscalTable table = fiscal_receipts::FiscalTable::Sales) {
    return invoice_recovery::recover_document_status(RequestCtx::local(), database(), table, id);
  }

  // Holds the database lock only while loading, so the result can be passed on to a call that
  // locks the database itself.
  json::Json snapshot_of(const std::string& id) {
    auto g = database().lock();
    return invoice_recovery::load_recovery_identity(RequestCtx::local(), g.conn(), fiscal_receipts::FiscalTable::Sales,
                                                    id)
        .value();
  }

  // Every recovery request carries the version header and the token, and
  // its body is what python3 writes for it with sorted keys and no blanks.
  void expect_recovery_requests_well_formed() {
    std::vector<std::string> bodies;
    for (const auto& r : cloud.requests()) {
      // Other requests, such as signing, follow their own format and are left out.
      if (r.path != "/invoice/key-status" && r.path != "/invoice/status") continue;
      SCOPED_TRACE(r.path + " " + r.body);
      EXPECT_EQ(r.header("x-desktop-invoice-recovery-version"), "1");
      EXPECT_EQ(r.header("authorization"), "Bearer a.b");
      EXPECT_EQ(r.header("content-type"), "application/json");
      bodies.push_back(r.body);
    }
    // With no recovery request at all, the comparison below would match two empty texts and prove
    // nothing.
    ASSERT_FALSE(bodies.empty());
    TempDir dir;
    const auto path = dir / "bodies.txt";
    {
      // The inner block closes the stream, and so flushes it, before python3 opens the file.
      std::ofstream out(path, std::ios::binary);
      for (const auto& b : bodies) out << b << '\n';
    }
    // Each body is parsed and written again by an independent JSON writer, one per line. Python
    // escapes non-ASCII characters by default, so the bodies must do so too.
    const std::string command = fmt::format(
        "/usr/bin/python3 -c 'import json,sys\nfor l in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "  print(json.dumps(json.loads(l), sort_keys=True, separators=(\",\", \":\")))' {}",
        path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A body that is not valid JSON makes python3 exit with an error, which shows here.
    EXPECT_EQ(::pclose(pipe), 0);
    std::string expected;
    for (const auto& b : bodies) expected += b + "\n";
    EXPECT_EQ(out, expected);
  }

  // Declared before sri, which is built on it. Members are constructed in this order and destroyed
  // in reverse, so the cloud outlives the SRI that uses it.
  FakeCloud cloud;
  FakeSri sri{cloud};
};

}  // namespace mq::testing
