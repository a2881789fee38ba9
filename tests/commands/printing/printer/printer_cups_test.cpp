// The printer setup's printing roads against a private CUPS scheduler whose
// raw queues deliver to loopback listeners.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/printer_test_support.hpp"
#include "core/text/base64.hpp"
#include "escpos/charset.hpp"
#include "support/app_fixture.hpp"
#include "support/private_cups.hpp"
#include "support/temp_dir.hpp"

namespace mq::printer {
namespace {

using nlohmann::json;
using printer_tests::answer_value;
using printer_tests::exec_sql;
using printer_tests::rejection_text;
using Bytes = std::vector<std::uint8_t>;

// The scheduler belongs to the suite, not to the test, so queues added by one test are still there
// in the next. Tests therefore look for their own queues and don't compare the full list.
class PrinterCupsTest : public printer_tests::PrivateCupsFixture {};

TEST_F(PrinterCupsTest, DrawerPulseAloneFollowsThePinTable) {
  // The enabled switch is off: an explicit request still opens the drawer.
  exec_sql(database(), "INSERT INTO printer_settings (id, printer_name, cash_drawer_enabled, cash_drawer_pin, "
                       "updated_at) VALUES (1, 'Caja', 0, 5, 't')");
  struct Case {
    const char* label;
    json args;
    std::uint8_t m;
  };
  // Pin 5 selects connector 1 and pin 2 selects connector 0, and a number that is neither, such as
  // 7, falls back to connector 0. The last case also shows that blanks around a printer name are
  // ignored. With no arguments, both the printer and the pin come from the stored row.
  const Case cases[] = {
      {"stored pin 5 on the ticket printer", json::object(), 0x01},
      {"pin 2 given", {{"pin", 2}}, 0x00},
      {"pin 7 given counts as 2", {{"pin", 7}, {"printerName", " Caja "}}, 0x00},
  };
  s_cups->add_queue("Caja", "socket://127.0.0.1:1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    mq::testing::RawListener drawer;
    // Adding the queue again under the same name points it at this case's listener, so bytes from
    // an earlier case can't be taken for this one's.
    s_cups->add_queue("Caja", drawer.uri());
    ASSERT_TRUE(call("open_cash_drawer", c.args).ok);
    // This is ESC p, the connector, then the on and off times. ESC/POS counts them in units of 2
    // ms, so 0x32 (50) is 100 ms each. Comparing the whole job also proves that nothing else, such
    // as a reset or a cut, goes with the pulse.
    EXPECT_EQ(drawer.received(), (Bytes{0x1B, 0x70, c.m, 0x32, 0x32}));
  }
  // With no stored name and no printerName argument there is nothing left to fall back on, so the
  // command refuses.
  exec_sql(database(), "UPDATE printer_settings SET printer_name = ''");
  EXPECT_EQ(rejection_text(call("open_cash_drawer")), "No hay impresora configurada");
  EXPECT_FALSE(call("open_cash_drawer", {{"pin", -1}}).ok);  // unsigned
}

TEST_F(PrinterCupsTest, ReadyMadeBytesGoAsOneJobBehindThePulse) {
  exec_sql(database(), "INSERT INTO printer_settings (id, cash_drawer_enabled, cash_drawer_pin, updated_at) "
                       "VALUES (1, 1, 5, 't')");
  // Control bytes and a cut exactly as the page rendered them.
  const Bytes page = {0x1B, 0x40, 'H', 'o', 'l', 'a', 0x0A, 0x1B, 0x70, 0x00, 0x10, 0x1D, 0x56, 0x00};
  const std::string encoded = text::base64_encode(page);
  struct Case {
    const char* label;
    std::optional<bool> open_drawer;
    Bytes expected;
  };
  Bytes pulsed = {0x1B, 0x70, 0x01, 0x32, 0x32};
  // The configured pulse goes in front of the page. Stored pin 5 makes its connector byte 0x01,
  // while the bytes of the page itself, zeros included, follow unaltered.
  pulsed.insert(pulsed.end(), page.begin(), page.end());
  const Case cases[] = {{"drawer asked and enabled", true, pulsed},
                        {"drawer not asked", false, page},
                        {"drawer absent", std::nullopt, page}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    mq::testing::RawListener printer;
    s_cups->add_queue("Ticket", printer.uri());
    // The blanks and the newline around the text must be trimmed before decoding, for the decoder
    // refuses symbols outside its alphabet.
    json args = {{"printerName", "Ticket"}, {"bytesBase64", "  " + encoded + "\n"}};
    // The key is left out altogether for nullopt, which tests the default; leaving it out gives
    // the same bytes as false.
    if (c.open_drawer) args["openDrawer"] = *c.open_drawer;
    ASSERT_TRUE(call("print_escpos_bytes", args).ok);
    EXPECT_EQ(printer.received(), c.expected);
  }
  // Here the enabled switch wins over openDrawer, unlike open_cash_drawer, which pulses even when
  // the switch is off.
  exec_sql(database(), "UPDATE printer_settings SET cash_drawer_enabled = 0");
  mq::testing::RawListener plain;
  s_cups->add_queue("Ticket", plain.uri());
  ASSERT_TRUE(call("print_escpos_bytes", {{"printerName", "Ticket"}, {"bytesBase64", encoded}, {"openDrawer", true}}).ok);
  EXPECT_EQ(plain.received(), page);
}

TEST_F(PrinterCupsTest, RefusedBytesSendNothing) {
  s_cups->add_queue("Nada", "socket://127.0.0.1:1");
  struct Case {
    json args;
    std::string error;
  };
  // Only the standard padded alphabet is accepted: '-' (45) and '_' (95) of the URL alphabet are
  // refused at offset 3, counted from zero, and "G0A" fails for want of its '='. The fourth case
  // has both a blank printer and bad text, and gets the printer's error, so the name is checked
  // before the decoding. The last one decodes well and fails on the unknown queue.
  const Case cases[] = {
      {{{"printerName", "Nada"}, {"bytesBase64", "G0A-"}}, "Ticket recibido inválido: Invalid symbol 45, offset 3."},
      {{{"printerName", "Nada"}, {"bytesBase64", "G0A_"}}, "Ticket recibido inválido: Invalid symbol 95, offset 3."},
      {{{"printerName", "Nada"}, {"bytesBase64", "G0A"}}, "Ticket recibido inválido: Invalid input length"},
      {{{"printerName", " "}, {"bytesBase64", "!!"}}, "No hay impresora configurada"},
      {{{"printerName", "Otra"}, {"bytesBase64", "G0A="}}, "Impresora no encontrada: 'Otra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(rejection_text(call("print_escpos_bytes", c.args)), c.error);
  }
  // The refusals must come before a job is handed over; a job that was queued and then failed
  // would still be listed here.
  EXPECT_EQ(s_cups->all_jobs("Nada"), "");
}

TEST_F(PrinterCupsTest, TestTicketCarriesTheStoredCodePage) {
  // The page number is sent as stored, so 19 must come out as "ESC t 19" below. The choice also
  // sets state shared by the whole process, which the fixture's TearDown puts back.
  ASSERT_TRUE(call("set_print_charset", {{"charset", "cp437"}, {"page", 19}}).ok);
  const json settings = {{"printer_name", "ignored"},     {"paper_width_mm", 58},       {"content_width_mm", 48},
                         {"margin_top_mm", 0},            {"margin_right_mm", 0},       {"margin_bottom_mm", 0},
                         {"margin_left_mm", 0},           {"scale_percent", 100},       {"auto_print_sales", false},
                         {"auto_print_cash_movements", false}, {"auto_print_expenses", false}};
  mq::testing::RawListener printer;
  s_cups->add_queue("Prueba", printer.uri());
  // The printer comes from the printerName argument alone: the settings name "ignored", yet an
  // empty argument is refused, and the next call reaches "Prueba".
  EXPECT_EQ(rejection_text(call("print_test_ticket", {{"printerName", ""}, {"settings", settings}})),
            "Seleccione una impresora primero");
  ASSERT_TRUE(call("print_test_ticket", {{"printerName", "Prueba"}, {"settings", settings}}).ok);
  const auto& bytes = printer.received();
  mq::testing::TempDir dir;
  const auto decoded = mq::testing::decode_escpos(bytes, dir);
  std::vector<std::string> commands = decoded["commands"];
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ESC t 19"), commands.end());
  // The preview shows the lines the printed page carries.
  const auto preview = answer_value(call("preview_ticket_lines", {{"settings", settings}}));
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(preview[0]["text"], decoded["rows"][0]["text"]);
}

TEST_F(PrinterCupsTest, SystemPrintersAndPaperFacts) {
  s_cups->add_queue("Cocina", "socket://127.0.0.1:1");
  s_cups->add_queue("Barra", "socket://127.0.0.1:1");
  const auto names = answer_value(call("list_system_printers"));
  EXPECT_NE(std::find(names.begin(), names.end(), "Cocina"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Barra"), names.end());

  // No queue bears this lower-case name, since the one added above is "Cocina". The command still
  // succeeds, echoing the name with zero sizes and the paper name "Personalizado", so a caller
  // must read zero as unknown and not as a measure.
  const json unknown = {{"printer_name", "cocina"},     {"paper_name", "Personalizado"}, {"width_mm", 0.0},
                        {"height_mm", 0.0},             {"is_landscape", false},         {"hard_margin_left_mm", 0.0},
                        {"hard_margin_top_mm", 0.0},    {"printable_width_mm", 0.0},     {"printable_height_mm", 0.0}};
  EXPECT_EQ(answer_value(call("get_printer_hardware_config", {{"printerName", "cocina"}})), unknown);
  // Quotes in a name must come back as given, which would break if the name were pasted into a
  // command line or a query without escaping.
  const auto raw = answer_value(call("get_printer_hardware_config", {{"printerName", "Caja 'A' \"1\""}}));
  EXPECT_EQ(raw["printer_name"], "Caja 'A' \"1\"");
  EXPECT_EQ(rejection_text(call("get_printer_hardware_config", {{"printerName", "  "}})),
            "Nombre de impresora no especificado");
}

TEST_F(PrinterCupsTest, PaperFactsOfAQueueWithADefaultPaper) {
  // A 3 x 8 inch roll whose hard margins differ on every side, in points:
  // left 36, bottom 36, right 72, top 72.
  mq::testing::TempDir dir;
  // ImageableArea gives the lower left and upper right corners from the bottom left of the sheet.
  // The right margin is thus 216 - 144 = 72 points and the top one 576 - 504 = 72. Four different
  // distances would be clearer, but left against right and top against bottom already tell swapped
  // sides apart.
  const auto ppd = dir.path() / "roll.ppd";
  std::ofstream(ppd) << R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ROLL.PPD"
*Manufacturer: "Prueba"
*Product: "(Rollo)"
*ModelName: "Prueba Rollo"
*ShortNickName: "Prueba Rollo"
*NickName: "Prueba Rollo"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Rollo
*PageSize Rollo/Rollo: "<</PageSize[216 576]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Rollo
*PageRegion Rollo/Rollo: "<</PageSize[216 576]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Rollo
*ImageableArea Rollo/Rollo: "36 36 144 504"
*DefaultPaperDimension: Rollo
*PaperDimension Rollo/Rollo: "216 576"
)ppd";
  s_cups->add_queue_with_ppd("Rollo", "socket://127.0.0.1:1", ppd.string());
  // A point is 25.4 / 72 mm, so 216 points are 76.2 mm and 36 points are 12.7 mm. The answer has
  // no field for the right and bottom margins; they show only in the printable sizes, 108 points
  // (38.1 mm) by 468 points (165.1 mm).
  const auto facts = answer_value(call("get_printer_hardware_config", {{"printerName", "Rollo"}}));
  // 76.2 wide less 12.7 left and 25.4 right; 203.2 long less 25.4 top and 12.7 bottom.
  EXPECT_EQ(facts, json({{"printer_name", "Rollo"},
                         {"paper_name", "custom_3x8in_3x8in"},  // the scheduler's name of the page size
                         {"width_mm", 76.2},
                         {"height_mm", 203.2},
                         {"is_landscape", false},
                         {"hard_margin_left_mm", 12.7},
                         {"hard_margin_top_mm", 25.4},
                         {"printable_width_mm", 38.1},
                         {"printable_height_mm", 165.1}}));
}

TEST_F(PrinterCupsTest, SchedulerDown) {
  // The socket path has no scheduler behind it, and the short timeout bounds the wait. The swap
  // doesn't leak into other tests, because SetUp installs a port on the suite's scheduler each
  // time.
  port().for_test_use(platform::make_cups_printers(std::chrono::milliseconds(500),
                                                   s_cups->socket() + ".nadie"));
  const std::string list = rejection_text(call("list_system_printers"));
  // Only the start of the message is compared, as the rest is the reason reported for the failed
  // connection.
  EXPECT_EQ(list.rfind("Error al listar impresoras: ", 0), 0u) << list;
  const std::string facts = rejection_text(call("get_printer_hardware_config", {{"printerName", "Cocina"}}));
  EXPECT_EQ(facts.rfind("Error al consultar configuracion de impresora: ", 0), 0u) << facts;
}

}  // namespace
}  // namespace mq::printer
