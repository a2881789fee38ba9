/*
 * Checks how a sale's RIDE is generated, stored and refused, with a fake engine that records the
 * HTML, path and page setup it receives and writes or fails as told. Generating answers base64 and
 * leaves the database alone, while storing also puts that text in the sale's document row. The
 * seeded row holds a marker text, so a test sees at once whether a call replaced it. The runtime
 * folder is private to the test and shows whether a temporary PDF was left behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/fiscal/ride/operations.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "db/db_test_support.hpp"
#include "fakes/fake_ride_renderer.hpp"
#include "support/app_fixture.hpp"
#include "support/ride_rows.hpp"
#include "support/scoped_env.hpp"
#include "support/table_dump.hpp"

namespace mq::ride {
namespace {

using testing::FakeRidePdfEngine;

class RidePdfTest : public testing::AppFixture {
 protected:
  // The document row exists before each test, so storing has an earlier value to replace and a
  // refused store has one to keep.
  void SetUp() override {
    AppFixture::SetUp();
    auto guard = database().lock();
    testing::insert_ride_sale(guard.conn(), "s-1");
    testing::exec_or_fail(guard.conn(), "INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('s-1', 'cloud-ride')");
  }
  void sql(const std::string& text) {
    auto guard = database().lock();
    testing::exec_or_fail(guard.conn(), text);
  }
  // A NULL column reads as an empty string, so a wiped RIDE differs from the seeded marker just as
  // a replaced one does.
  std::string stored_ride() {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COALESCE(ride_pdf, '') FROM sale_documents WHERE local_id = 's-1'");
    (void)st->step();
    return st->text(0);
  }
  std::vector<std::filesystem::path> documents() {
    std::vector<std::filesystem::path> out;
    // Iterating a folder that does not exist would throw. A run that never created it counts as
    // leaving no files.
    if (!std::filesystem::exists(m_runtime.path() / "merquelia")) return out;
    for (const auto& e : std::filesystem::directory_iterator(m_runtime.path() / "merquelia")) out.push_back(e.path());
    return out;
  }
  static std::string decoded(const std::string& b64) {
    const auto bytes = text::base64_decode(b64);
    // Bad base64 becomes a readable marker, so the comparison with the engine's output fails with
    // a clear text.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not base64>");
  }

  testing::TempDir m_runtime;
  // Must follow m_runtime, whose path it reads during construction.
  testing::ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  FakeRidePdfEngine m_engine;
};

TEST_F(RidePdfTest, GeneratedPdfIsAnsweredAndItsFileRemoved) {
  auto pdf = generate_ride_pdf_base64(RequestCtx::local(), database(), "s-1", m_engine.renderer());
  ASSERT_TRUE(pdf.ok()) << pdf.error().message;
  EXPECT_EQ(decoded(*pdf), m_engine.output);
  EXPECT_EQ(m_engine.last_path.parent_path(), m_runtime.path() / "merquelia");
  // rfind with position 0 is a starts-with check; what follows the sale id in the name is left
  // open.
  EXPECT_EQ(m_engine.last_path.filename().string().rfind("merquelia_ride_s-1_", 0), 0u);
  EXPECT_EQ(m_engine.last_path.extension(), ".pdf");
  EXPECT_NE(m_engine.last_html.find("<title>RIDE - FACTURA 001-001-000000001</title>"), std::string::npos);
  // The page is 210 by 297 mm in inches: 210 / 25.4 = 8.2677 and 297 / 25.4 = 11.6929. The margin
  // is 8 / 25.4 = 0.3150.
  EXPECT_DOUBLE_EQ(m_engine.last_page.width_in, 8.267716535433072);
  EXPECT_DOUBLE_EQ(m_engine.last_page.height_in, 11.692913385826772);
  EXPECT_DOUBLE_EQ(m_engine.last_page.margin_in, 0.31496062992125984);
  EXPECT_TRUE(m_engine.last_page.print_backgrounds);
  EXPECT_TRUE(documents().empty());
  // Generating alone must not touch the stored RIDE; only the store call below replaces it, and
  // with the same text it returns.
  EXPECT_EQ(stored_ride(), "cloud-ride");

  auto stored = store_sale_ride_pdf(RequestCtx::local(), database(), "s-1", m_engine.renderer());
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored_ride(), *stored);
  EXPECT_EQ(decoded(stored_ride()), m_engine.output);
}

TEST_F(RidePdfTest, OutputThatIsNoPdfStoresNothing) {
  struct Case {
    const char* label;
    std::optional<std::string> output;
    std::optional<std::string> engine_error;
    std::string sale;
    std::string error;
  };
  // The first output contains the PDF marker but does not begin with it. The second is four bytes
  // long and gets the message for an empty or absent file. The engine's own error comes through
  // unchanged, and the last case has a good output, so only the unknown sale can fail it.
  const Case cases[] = {
      {"not a pdf", std::string("<html>%PDF-</html>"), std::nullopt, "s-1", "El archivo generado no es un PDF válido"},
      {"too short", std::string("%PDF"), std::nullopt, "s-1",
       "El motor de PDF terminó pero el archivo generado está vacío o no existe"},
      {"engine failure", std::nullopt, std::string("No se pudo generar el PDF.\n• Motor integrado: x"), "s-1",
       "No se pudo generar el PDF.\n• Motor integrado: x"},
      {"sale missing", std::string("%PDF-1.7"), std::nullopt, "s-none", "Venta no encontrada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both fields are set on every pass because the engine is shared by the cases; an error kept
    // from one would decide the next.
    m_engine.output = c.output.value_or("");
    m_engine.error = c.engine_error;
    // Whole tables are compared, so a stray row added for the unknown sale would show as well as a
    // change to s-1.
    const auto before = testing::table_dump(database(), {"sales", "sale_documents"});
    auto stored = store_sale_ride_pdf(RequestCtx::local(), database(), c.sale, m_engine.renderer());
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message, c.error);
    EXPECT_EQ(testing::table_dump(database(), {"sales", "sale_documents"}), before);
    EXPECT_TRUE(documents().empty());
  }
  // No file at all.
  const RidePdfRenderer silent = [](const std::string&, const std::filesystem::path&, const RidePageSetup&) {
    return Result<void>{};
  };
  auto missing = generate_ride_pdf_base64(RequestCtx::local(), database(), "s-1", silent);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("No se pudo leer el PDF RIDE generado: ", 0), 0u) << missing.error().message;
}

// The RIDE is answered and stored whole: one over its bound is refused
// unread, stores nothing and leaves no file.
TEST_F(RidePdfTest, ARidePdfOverItsBoundIsRefusedAndNothingStored) {
  const RidePdfRenderer oversized = [](const std::string&, const std::filesystem::path& path, const RidePageSetup&) {
    std::ofstream(path, std::ios::binary) << "%PDF-1.7\n";
    // 32 * 1024 * 1024 = 33,554,432, so the file is one byte over. Growing it keeps the PDF header
    // at its start, which leaves the size as the reason for refusal.
    std::filesystem::resize_file(path, 33'554'432 + 1);
    return Result<void>{};
  };
  auto stored = store_sale_ride_pdf(RequestCtx::local(), database(), "s-1", oversized);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "El PDF generado supera el límite permitido (32 MB)");
  EXPECT_EQ(stored_ride(), "cloud-ride");
  EXPECT_TRUE(documents().empty());
}

TEST_F(RidePdfTest, FailedStoreIsReported) {
  // ABORT makes the update fail with the text x, which must reappear at the end of the reported
  // error.
  sql("CREATE TRIGGER refuse_ride BEFORE UPDATE OF ride_pdf ON sale_documents BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto stored = store_sale_ride_pdf(RequestCtx::local(), database(), "s-1", m_engine.renderer());
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "Error guardando RIDE: x");
  EXPECT_EQ(stored_ride(), "cloud-ride");
}

TEST_F(RidePdfTest, WeightFormatRendersAFreshRideOrNothing) {
  testing::LogCapture log;
  // Without the setting the answer is empty, the engine is not called and nothing is logged.
  EXPECT_EQ(weight_ride_format_pdf(RequestCtx::local(), database(), "s-1", m_engine.renderer()), std::nullopt);
  EXPECT_EQ(m_engine.calls, 0);

  sql("INSERT INTO app_meta (key, value, updated_at) VALUES ('formato_peso:0', '1', 'x')");
  const auto pdf = weight_ride_format_pdf(RequestCtx::local(), database(), "s-1", m_engine.renderer());
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(decoded(*pdf), m_engine.output);
  EXPECT_NE(m_engine.last_html.find(">PESO</th>"), std::string::npos);
  EXPECT_EQ(stored_ride(), "cloud-ride");
  // Checked before the sale is deleted, so the single warning counted below can only come from the
  // failed render.
  EXPECT_TRUE(log.lines().empty());

  // A sale marked as deleted counts as not found. The caller gets no PDF rather than an error, and
  // the reason goes to the log.
  sql("UPDATE sales SET deleted_at = 'x' WHERE local_id = 's-1'");
  EXPECT_EQ(weight_ride_format_pdf(RequestCtx::local(), database(), "s-1", m_engine.renderer()), std::nullopt);
  const auto lines = log.lines();
  // Stops the test here if the count is wrong, since the next lines index the first entry.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "app_lib::commands::weight_a4_format");
  EXPECT_EQ(lines[0].message, "RIDE formato peso no generado, se usa el guardado: Venta no encontrada");
}

}  // namespace
}  // namespace mq::ride
