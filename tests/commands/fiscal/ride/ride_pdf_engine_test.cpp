// The RIDE through the program's A4 engine (the headless browser here, as in
// the headless program), read back from the PDF by poppler and zbar.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/fiscal/ride/operations.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "support/app_fixture.hpp"
#include "support/escpos_oracle.hpp"
#include "support/ride_rows.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::ride {
namespace {

// Takes a sale from the database through HTML and the real engine to a PDF on disk, then judges
// that file only by what outside tools read back from it.
class RidePdfEngineTest : public testing::AppFixture {
 protected:
  void sql(const std::string& text) {
    auto guard = database().lock();
    testing::exec_or_fail(guard.conn(), text);
  }
  // The RIDE of the sale as a PDF file in the test's folder.
  std::filesystem::path ride_pdf(const std::string& sale) {
    auto pdf = generate_ride_pdf_base64(RequestCtx::local(), database(), sale, a4_engine_renderer(m_engine));
    EXPECT_TRUE(pdf.ok()) << (pdf.ok() ? "" : pdf.error().message);
    if (!pdf.ok()) return {};
    const auto bytes = text::base64_decode(*pdf);
    EXPECT_TRUE(bytes.has_value());
    const auto path = m_out.path() / (sale + ".pdf");
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // a command opens the file by its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
    return path;
  }
  // Folding stderr into the captured text means a tool that is missing or fails shows its own
  // message in the failed expectation.
  static std::string shell(const std::string& command) { return testing::run_capture(command + " 2>&1"); }

  testing::TempDir m_runtime;
  // Reads the path of m_runtime, so it must be declared after it. The engine comes last and is
  // therefore destroyed first, while its folder and environment still exist.
  testing::ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  testing::TempDir m_out;
  a4::A4Engine m_engine;
};

TEST_F(RidePdfEngineTest, PdfShowsTheEscapedTextsOnA4AndItsKeyScans) {
  // Odd and even digit counts: Code 128 C pairs digits, the odd one goes alone.
  const std::string odd_key = "0503202601179001122300110010020000000451234567811";
  const std::string even_key = "050320260117900112230011001002000000045123456781";
  {
    // The guard lives only in this block, so the lock is not held while the loop below renders.
    auto guard = database().lock();
    auto& c = guard.conn();
    testing::exec_or_fail(c, "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) "
                             "VALUES ('c-vip', 44, 7, 'Ana & Luis <VIP>', '0912345678', 'x')");
    testing::insert_ride_sale(c, "s-odd",
                              "receipt_type = '01', client_local_id = 'c-vip', doc_name = '001-001-000000045', "
                              "clave_acceso = '" + odd_key + "'");
    // Markup in a product name: left unescaped, the browser would take <b> as a tag and the
    // literal text would be absent from the PDF.
    testing::insert_ride_line(c, "s-odd", 1, "<b>1</b> & \"2\"", 1, 2, 0, 2);
    testing::insert_ride_sale(c, "s-even", "receipt_type = '01', clave_acceso = '" + even_key + "'");
  }
  struct Case {
    const char* sale;
    std::string key;
  };
  for (const auto& c : {Case{"s-odd", odd_key}, Case{"s-even", even_key}}) {
    SCOPED_TRACE(c.sale);
    const auto pdf = ride_pdf(c.sale);
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(shell("pdfinfo '" + pdf.string() + "'").find("(A4)"), std::string::npos);
    const auto page = m_out.path() / c.sale;
    // With -singlefile the output is named after the sale plus .png, without a page number, which
    // is the name the scan below opens.
    shell("pdftoppm -r 300 -png -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + page.string() + "'");
    // The odd key is the even one with a further 1: 49 digits against 48. A barcode that lost its
    // unpaired last digit would scan as the even key and fail the search for the odd one.
    const std::string scanned = shell("zbarimg --quiet --raw -Scode128.enable '" + page.string() + ".png'");
    EXPECT_NE(scanned.find(c.key), std::string::npos) << scanned;
  }
  const std::string text = shell("pdftotext -layout '" + (m_out.path() / "s-odd.pdf").string() + "' -");
  EXPECT_NE(text.find("Ana & Luis <VIP>"), std::string::npos) << text;
  EXPECT_NE(text.find("<b>1</b> & \"2\""), std::string::npos) << text;
}

}  // namespace
}  // namespace mq::ride
