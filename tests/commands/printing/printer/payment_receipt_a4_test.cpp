// The A4 payment receipt through the command road: the program's A4 engine
// (the headless browser here) makes the PDF, poppler reads it back, and a
// stand-in opener on the PATH records what was opened.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "support/escpos_oracle.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::printer {
namespace {

// Each test gets its own runtime directory and a private directory of programs that comes first on
// the PATH. The program under test starts xdg-open by name, finds the script made here, and the
// script writes its arguments into a named pipe that opened() reads back. The pipe lets the test
// wait for the opener without knowing when it runs.
class PaymentReceiptA4Test : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    const auto fifo = m_bin.path() / "opened";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Our own write end keeps the pipe from reporting a hang-up between two
    // openers.
    m_read = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The read end has to be open first: a non-blocking open for writing fails with ENXIO while a
    // pipe has no reader. O_CLOEXEC keeps both ends out of the programs that the test starts.
    m_keep = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const auto script = m_bin.path() / "xdg-open";
    // Each run writes one line holding all of its arguments, so opened() can count runs by
    // counting newlines.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" << fifo.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Only the front of the PATH changes. The old value stays behind it, since the shell tools and
    // pdftotext must still be found.
    m_path.emplace("PATH", m_bin.path().string() + ":" + (path ? path : ""));
  }
  void TearDown() override {
    // The PATH goes back before the pipe closes and before m_bin is destroyed, so it doesn't name
    // a deleted directory.
    m_path.reset();
    ::close(m_read);
    ::close(m_keep);
    AppFixture::TearDown();
  }
  // The targets the opener was given, waiting (bounded) for `count` of them.
  std::vector<std::string> opened(std::size_t count) {
    // Bytes leave the pipe once read and are held only in this call, so a second call sees only
    // later openings. The limit of 20 seconds applies to each wait, not to the whole loop, and on
    // a timeout the lines read so far are returned.
    std::string got;
    while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < count) {
      pollfd p{m_read, POLLIN, 0};
      if (::poll(&p, 1, 20'000) <= 0) break;
      char buf[1024];
      const auto n = ::read(m_read, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    // Only text that ends in a newline becomes a line; an unfinished tail is dropped.
    for (std::size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(got.substr(at, end - at));
    }
    return lines;
  }

  testing::TempDir m_runtime;
  // Members are built in the order of declaration, so m_runtime must stay above this line, which
  // reads its path.
  testing::ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  testing::TempDir m_bin;
  std::optional<testing::ScopedEnv> m_path;
  int m_read = -1, m_keep = -1;
};

TEST_F(PaymentReceiptA4Test, RendersTheReceiptAndOpensEachFile) {
  nlohmann::ordered_json request = {
      {"printer_name", ""}, {"paper_width_mm", 80}, {"ticket_title", "RECIBO DE COBRO"},
      {"party_name", "Ana & <b>Luis</b> \"VIP\" O'Neil"}, {"doc_label", "Factura"}, {"doc_ref", "001-001-45"},
      {"date", "2026-03-05T15:30:00Z"}, {"method_name", "Transferencia"}, {"bank_name", "Pichincha"},
      {"amount_label", "Monto Cobrado"}, {"amount", 60}, {"change", 0.5}, {"paid_total", 60},
      {"total_label", "Total venta"}, {"grand_total", 100}, {"retention_amount", 10}, {"is_paid", false}};
  const auto first = call("save_and_open_payment_receipt_a4", {{"request", request}});
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(nlohmann::json::parse(first.json), "PDF generado y abierto correctamente");
  // A retention of 0.01 still lowers the balance, 100 - 60 - 0.01 = 39.99, but its own row is left
  // out. The blank bank and the null change drop their rows as well.
  request["retention_amount"] = 0.01;
  request["bank_name"] = "   ";
  request["change"] = nullptr;
  request["is_paid"] = true;
  ASSERT_TRUE(call("save_and_open_payment_receipt_a4", {{"request", request}}).ok);

  const auto files = opened(2);
  ASSERT_EQ(files.size(), 2u);
  // Two receipts with the same reference must not share a file, or the second would overwrite one
  // that a viewer still has open.
  EXPECT_NE(files[0], files[1]);
  std::vector<std::string> texts;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(std::filesystem::exists(f));
    const auto name = std::filesystem::path(f).filename().string();
    EXPECT_EQ(name.rfind("merquelia_receipt_", 0), 0u);
    EXPECT_EQ(std::filesystem::path(f).extension(), ".pdf");
    // The error stream is joined to the output, so a PDF that can't be read explains itself in the
    // failure message.
    texts.push_back(testing::run_capture("pdftotext -layout '" + f + "' - 2>&1"));
  }
  // The balance is worked out, not sent: 100 total less 60 paid less 10 retained gives $30.00. The
  // party name checks that its markup and quotes reach the page as plain text.
  for (const char* t : {"RECIBO DE COBRO", "Ana & <b>Luis</b> \"VIP\" O'Neil", "Factura: 001-001-45",
                        "2026-03-05T15:30:00Z", "Transferencia", "Banco", "Pichincha", "Monto Cobrado", "$60.00",
                        "Cambio", "$0.50", "Pagado total", "Total venta", "$100.00", "Retención", "-$10.00",
                        "Saldo", "$30.00", "PAGO PARCIAL"}) {
    EXPECT_NE(texts[0].find(t), std::string::npos) << t << "\n" << texts[0];
  }
  // The paid banner follows is_paid alone: this receipt still shows a balance of $39.99.
  for (const char* t : {"DEUDA CANCELADA", "$39.99"}) EXPECT_NE(texts[1].find(t), std::string::npos) << t;
  for (const char* t : {"Banco", "Cambio", "Retención", "PAGO PARCIAL"}) {
    EXPECT_EQ(texts[1].find(t), std::string::npos) << t << "\n" << texts[1];
  }
}

}  // namespace
}  // namespace mq::printer
