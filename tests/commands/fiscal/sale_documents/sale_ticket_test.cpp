// The sale ticket through a private CUPS scheduler to raw listeners: the
// drawer pulse for each pin ahead of the ticket in one job, the ticket alone
// with the drawer off, and no job without a printer.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/printer_test_support.hpp"
#include "support/sale_ticket_rows.hpp"

namespace mq::printer_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SaleTicketPrintTest : public PrivateCupsFixture {
 protected:
  void SetUp() override {
    PrivateCupsFixture::SetUp();
    // A skip or fatal failure in the base returns only from its own SetUp; without this check the
    // inserts would run without a working fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    auto guard = database().lock();
    testing::insert_ticket_shop(guard.conn());
    // The last two arguments extend the column list and the value list of the insert, so each
    // starts with a comma and they must match in number.
    testing::insert_ticket_sale(guard.conn(), "v1", ", remote_ref", ", '00077'");
    testing::insert_ticket_line(guard.conn(), "v1", 1, "Pan integral", 2, 20, 0);
  }
};

TEST_F(SaleTicketPrintTest, DrawerPulseLeadsTheTicketByPin) {
  struct Case {
    const char* label;
    int enabled;
    int pin;
    Bytes start;
  };
  // The third byte selects the drawer pin: 0x01 for pin 5, 0x00 for pin 2. With the drawer off,
  // the job opens with the printer reset, 0x1B 0x40, straight away.
  const Case cases[] = {
      {"pin 5", 1, 5, {0x1B, 0x70, 0x01, 0x32, 0x32}},
      {"pin 2", 1, 2, {0x1B, 0x70, 0x00, 0x32, 0x32}},
      {"drawer off", 0, 5, {0x1B, 0x40}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own queue and listener, Tickets1 to Tickets3, so bytes of one job cannot
    // be counted in another.
    const std::string queue = "Tickets" + std::to_string(++n);
    mq::testing::RawListener printer;
    s_cups->add_queue(queue, printer.uri());
    exec_sql(database(), "INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, "
                         "content_width_mm, cash_drawer_enabled, cash_drawer_pin, updated_at) VALUES (1, '" +
                             queue + "', 80, 72, " + std::to_string(c.enabled) + ", " + std::to_string(c.pin) +
                             ", 't')");
    const auto answer = call("print_sale_ticket", {{"saleLocalId", "v1"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    const Bytes& bytes = printer.received();
    // Must hold before the start is copied, or the range would run past the end; being strictly
    // longer also means that something follows the pulse.
    ASSERT_GT(bytes.size(), c.start.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.start.size())), c.start);
    // One pulse at most, and the whole ticket behind it in the same job.
    std::size_t pulses = 0;
    // Counts the pair 0x1B 0x70 anywhere in the job. Writing the bound as i + 1 keeps the last
    // read inside the bytes.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) pulses += bytes[i] == 0x1B && bytes[i + 1] == 0x70;
    EXPECT_EQ(pulses, c.enabled ? 1u : 0u);
    mq::testing::TempDir dir;
    const auto doc = mq::testing::decode_escpos(bytes, dir);
    std::string text;
    for (const auto& r : doc["rows"]) text += r["text"].get<std::string>() + "\n";
    EXPECT_NE(text.find("Tienda Norte"), std::string::npos) << text;
    EXPECT_NE(text.find("Pan integral"), std::string::npos) << text;
    // The cut comes last, so finding it there shows that the ticket arrived up to its end.
    EXPECT_EQ(doc["rows"].back()["kind"], "cut");
  }
}

TEST_F(SaleTicketPrintTest, RefusalsSendNothing) {
  // The name is emptied and the mappings are deleted, so no printer can be found by either way.
  // The drawer stays on, so a refusal must hold back the pulse too.
  exec_sql(database(), "INSERT OR REPLACE INTO printer_settings (id, printer_name, cash_drawer_enabled, "
                       "cash_drawer_pin, updated_at) VALUES (1, '', 1, 5, 't'); DELETE FROM printer_mappings_local");
  EXPECT_EQ(rejection_text(call("print_sale_ticket", {{"saleLocalId", "v1"}})), "No hay impresora configurada");

  mq::testing::RawListener printer;
  s_cups->add_queue("Caja", printer.uri());
  // Now a printer is configured, so the refusals that follow can only come from the unknown sale.
  exec_sql(database(), "UPDATE printer_settings SET printer_name = 'Caja'");
  EXPECT_EQ(rejection_text(call("print_sale_ticket", {{"saleLocalId", "no-existe"}})), "Venta no encontrada");
  EXPECT_EQ(rejection_text(call("build_sale_ticket_html", {{"saleLocalId", "no-existe"}})), "Venta no encontrada");
  EXPECT_TRUE(s_cups->jobs("Caja").empty());
}

TEST_F(SaleTicketPrintTest, HtmlTicketOfTheSale) {
  const auto html = answer_value(call("build_sale_ticket_html", {{"saleLocalId", "v1"}})).get<std::string>();
  EXPECT_NE(html.find("Tienda Norte"), std::string::npos);
  EXPECT_NE(html.find("Pan integral"), std::string::npos);
  // The number is the remote_ref that SetUp stored with the sale.
  EXPECT_NE(html.find("00077"), std::string::npos);
}

}  // namespace
}  // namespace mq::printer_tests
