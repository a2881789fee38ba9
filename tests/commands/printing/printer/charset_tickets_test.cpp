/*
 * Drives the character-set printing commands from stored settings to the bytes a printer receives.
 * The settings row is written to the database, the start-up step loads it into state shared by the
 * process, and a command then prints through a private CUPS queue to a raw listener. That order
 * matters, since the scan prints with what the step loaded and not with what the row says. Refused
 * printer names are tried before the one accepted dump, so the queue can be shown to be untouched
 * by them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/printer_test_support.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "escpos/charset.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "support/app_fixture.hpp"
#include "support/private_cups.hpp"

namespace mq::printer {
namespace {

using printer_tests::rejection_text;

class PrinterCharsetCommandsTest : public printer_tests::PrivateCupsFixture {
 protected:
  // Runs the start-up step that loads the stored character set, as both
  // programs run it.
  void run_charset_startup_step() {
    command::CommandTable table;
    startup::StartupSteps steps;
    register_all(table, steps);
    // The loop matches steps by name, so a step renamed or moved to another step point would match
    // nothing and raise no failure by itself. This flag turns that case into one.
    bool ran = false;
    for (const auto* step : steps.at(startup::StepPoint::ErrorLogStarted)) {
      if (step->name == "print_charset") {
        ASSERT_TRUE(step->run(app()).ok());
        ran = true;
      }
    }
    EXPECT_TRUE(ran);
  }
};

TEST_F(PrinterCharsetCommandsTest, ScanPrintsWithTheStoredOverride) {
  {
    // The inner block releases the database lock before the start-up step runs.
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT INTO printer_settings (id, charset, charset_page, updated_at) VALUES "
                          "(1, 'cp437', 19, '2026-01-01T00:00:00Z') ON CONFLICT(id) DO UPDATE SET charset = "
                          "excluded.charset, charset_page = excluded.charset_page")
                    .ok());
  }
  run_charset_startup_step();
  EXPECT_EQ(escpos::current_print_charset(), escpos::PrintCharset::Cp437);
  EXPECT_EQ(escpos::code_page_override(), 19);

  testing::RawListener printer;
  s_cups->add_queue("Termica", printer.uri());
  const auto answer = call("print_charset_scan", {{"printerName", "Termica"}, {"paperWidthMm", 58}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  const auto& bytes = printer.received();
  // Guards the seven-byte range built below, whose last three bytes are ESC t 19, the stored
  // override.
  ASSERT_GE(bytes.size(), 7u);
  // The prologue selects the override; the page is restored to it at the end.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 7),
            (std::vector<std::uint8_t>{0x1B, 0x40, 0x1C, 0x2E, 0x1B, 0x74, 19}));
  testing::TempDir dir;
  const auto decoded = testing::decode_escpos(bytes, dir);
  std::vector<std::string> cmds = decoded["commands"];
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ESC t 19"), 3);  // prologue, the page-19 row, the restore
  EXPECT_EQ(decoded["rows"][0]["text"], "DIAGNOSTICO DE ACENTOS");
}

TEST_F(PrinterCharsetCommandsTest, DumpAndScanRefuseBadPrinters) {
  testing::RawListener printer;
  s_cups->add_queue("Barra", printer.uri());
  struct Case { const char* command; const char* name; std::string error; };
  // Names are matched by exact case: the queue is "Barra", so "barra" is reported as not found.
  // Empty and all-space names share the message that asks for a printer.
  const Case cases[] = {
      {"print_charset_scan", "  ", "Seleccione una impresora primero"},
      {"print_charset_dump", "", "Seleccione una impresora primero"},
      {"print_charset_dump", "Inexistente", "Impresora no encontrada: 'Inexistente'"},
      {"print_charset_dump", "barra", "Impresora no encontrada: 'barra'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection_text(call(c.command, {{"printerName", c.name}, {"paperWidthMm", 80}})), c.error) << c.name;
  }
  // None of the refused calls left a job, so the bytes read below come from the dump alone.
  EXPECT_EQ(s_cups->all_jobs("Barra"), "");

  const auto dumped = call("print_charset_dump", {{"printerName", "Barra"}, {"paperWidthMm", 80}});
  ASSERT_TRUE(dumped.ok) << dumped.json;
  const auto& bytes = printer.received();
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 0x1B);
  EXPECT_EQ(bytes[1], 0x40);
  EXPECT_EQ(bytes[2], 0x1B);  // ESC a: no code page before the first table
  EXPECT_EQ(bytes[3], 0x61);
}

}  // namespace
}  // namespace mq::printer
