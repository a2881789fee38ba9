// Authorised and pending invoices against the fake cloud, for the status
// check and the e-mails: the cloud address and token, a buyer with an
// address, a private folder for rendered RIDEs and the program's log.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/invoice_fixture.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_ride_renderer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// Seeds the company's database with a cloud address, a token and two buyers, then lets a test
// shape one sale at a time and read back what was stored, posted or logged. A test first creates
// the sale, then bends it with SQL assignments, then runs the operation and looks at the fake
// cloud's requests or the tables. Ids and assignments are pasted into the SQL as they come, so
// callers quote their own string values.
class InvoiceFollowUpFixture : public InvoiceFixture {
 protected:
  static constexpr const char* kStoredPdf = "%PDF-1.4 stored ride";

  void SetUp() override {
    InvoiceFixture::SetUp();
    // A fatal failure in the parent's SetUp only leaves that function, so without this check the
    // inserts below would run on a half-built database.
    if (HasFatalFailure()) return;
    set_meta("device_id", "dev-here");
    set_meta("cloud_base_url", cloud.base_url());
    set_meta("cloud_access_token", "a.b");
    // The two buyers differ where it matters: cli-a has an e-mail address, cli-b has NULL. Sales
    // name a buyer by local_id or by remote_id (501, 502).
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, email, updated_at) VALUES "
         "('cli-a', 501, 1, 'Ana Pérez', '0102030405', 'ana@example.com', 'x'), "
         "('cli-b', 502, 1, 'Beto', '0912345678', NULL, 'x')");
  }

  // An authorised invoice of cli-a with its stored RIDE and XML.
  void authorised_sale(const std::string& id) {
    add_sale(id, {.number = 12, .clave = std::string(49, '1'), .doc_name = "001-001-000000012"});
    // The authorisation number is built from the id, so sale m1 gets AUT-m1 and a test can predict
    // it. The RIDE is stored as base64 but the XML as plain text, with an ñ so that its UTF-8
    // bytes count.
    exec(fmt::format("UPDATE sales SET sri_state = 'AUTORIZADO', numero_autorizacion = 'AUT-{0}', "
                     "grand_total = 23.5, date = '2026-03-10T14:00:00Z', client_id = 501, client_local_id = 'cli-a', "
                     "receipt_type = '01' WHERE local_id = '{0}';"
                     "INSERT INTO sale_documents (local_id, ride_pdf, xml_autorizado) "
                     "VALUES ('{0}', '{1}', '<factura>ñ</factura>')",
                     id, text::base64_encode(std::string_view(kStoredPdf))));
  }
  void set_sale(const std::string& id, const std::string& assignments) {
    exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", assignments, id));
  }
  // Assignments on the sale's stored documents (ride_pdf, xml_autorizado).
  void set_documents(const std::string& id, const std::string& assignments) {
    exec(fmt::format("UPDATE sale_documents SET {} WHERE local_id = '{}'", assignments, id));
  }
  std::string stored_document(const std::string& id, const std::string& col) {
    return text_of(fmt::format("SELECT {} FROM sale_documents WHERE local_id = '{}'", col, id));
  }

  std::string sale_column(const std::string& id, const std::string& col) {
    return text_of(fmt::format("SELECT {} FROM sales WHERE local_id = '{}'", col, id));
  }

  std::vector<RecordedRequest> mail_requests() const { return cloud.requests("POST", "/invoice/send-email"); }
  std::vector<RecordedRequest> status_requests() const { return cloud.requests("POST", "/invoice/status"); }

  // Reads the whole log again at each call; a log that does not exist yet gives empty text.
  std::string log_text() {
    std::ifstream in(app().log_dir / "merquelia.log", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // What an outside tool prints for `input` given on its standard input.
  static std::string tool_output(const std::string& command, const std::string& input) {
    TempDir dir;
    const auto path = dir / "input.bin";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // shell opens the file.
    std::ofstream(path, std::ios::binary) << input;
    FILE* pipe = ::popen(fmt::format("{} < {}", command, path.string()).c_str(), "r");
    if (pipe == nullptr) return "<no pipe>";
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A tool that exits with an error fails the test here, but the output read so far is still
    // returned.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
  }

  TempDir m_runtime;
  // Must stay below m_runtime: members are built in order of declaration, and this one takes the
  // directory's path.
  ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  FakeCloud cloud;
  FakeRidePdfEngine ride_engine;
};

}  // namespace mq::testing
