// The drawer pulse of the record receipts as one table, and one receipt
// through a private CUPS scheduler to a raw listener.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/private_cups.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

class ReceiptDrawerTest : public ReceiptFixture {};

// Checks every job a row adds, so a missing pulse fails and so does an unexpected one.
TEST_F(ReceiptDrawerTest, PulseByReceiptAndRecord) {
  // Two copies tell the commands apart: with this setting only the expense row expects two jobs,
  // the others one.
  sql("UPDATE printer_settings SET cash_drawer_enabled = 1, cash_drawer_pin = 2, ticket_copies = 2");
  insert_expense("g1");
  insert_cash_movement("in", "ingreso", 5);
  insert_cash_movement("out", "retiro", 5);
  insert_purchase("paid");
  // For a purchase the pulse hangs on paid_amount being above zero: the amount inserted by default
  // opens the drawer, 0 and -1 do not.
  insert_purchase("unpaid", "paid_amount = 0");
  insert_purchase("negative", "paid_amount = -1");
  insert_work_order("ot1");
  struct Case {
    const char* command;
    json args;
    std::size_t jobs;
    bool pulse;
  };
  const Case cases[] = {
      {"print_expense_ticket", {{"request", {{"local_id", "g1"}}}}, 2, true},
      {"print_cash_movement_ticket", {{"request", {{"local_id", "in"}}}}, 1, true},
      {"print_cash_movement_ticket", {{"request", {{"local_id", "out"}}}}, 1, true},
      {"print_purchase_ticket", {{"request", {{"local_id", "paid"}}}}, 1, true},
      {"print_purchase_ticket", {{"request", {{"local_id", "unpaid"}}}}, 1, false},
      {"print_purchase_ticket", {{"request", {{"local_id", "negative"}}}}, 1, false},
      {"print_work_order_ticket", {{"localId", "ot1"}}, 1, false},
  };
  // The third byte follows cash_drawer_pin: 0x00 for pin 2 here, 0x01 for pin 5 in the CUPS test
  // below.
  const Bytes pulse = {0x1B, 0x70, 0x00, 0x32, 0x32};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Jobs pile up across the rows, so this count marks where the row's own jobs begin.
    const std::size_t before = jobs().size();
    ASSERT_TRUE(call(c.command, c.args).ok);
    ASSERT_EQ(jobs().size(), before + c.jobs);
    for (std::size_t j = before; j < jobs().size(); ++j) {
      const auto& bytes = jobs()[j].bytes;
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5) == pulse, c.pulse);
      // The comparison above sees the first five bytes only; counting over the job also catches a
      // second pulse or one sent later.
      EXPECT_EQ(pulses_in(j), c.pulse ? 1 : 0);
    }
  }
}

class ReceiptCupsTest : public PrivateCupsFixture {};

TEST_F(ReceiptCupsTest, CashMovementReachesTheQueueBehindThePulse) {
  // The company gets a name but no tax id, address or phone, so its header is a single row and the
  // separator already stands at index 1.
  exec_sql(database(),
           "DELETE FROM auth_session; DELETE FROM companies;"
           "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
           "VALUES (1, 3, 7, 't', 't', 'Ana', 'a@x');"
           "INSERT INTO companies (remote_id, commercial_name, updated_at) VALUES (7, 'Tienda', 't');"
           "INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, "
           "cash_drawer_enabled, cash_drawer_pin, updated_at) VALUES (1, 'Recibos', 58, 48, 1, 5, 't');"
           "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
           "VALUES ('b1', 7, 3, 1, 't', 't');"
           "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
           "created_at) VALUES ('m1', 'b1', 7, 3, 'retiro', 40, '2026-03-05T15:30:00Z')");
  // The listener comes first because the queue is created with its uri. The queue name has to
  // equal the printer_name stored above.
  mq::testing::RawListener printer;
  s_cups->add_queue("Recibos", printer.uri());
  ASSERT_TRUE(call("print_cash_movement_ticket", {{"request", {{"localId", "m1"}}}}).ok);
  const auto& bytes = printer.received();
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x1B, 0x70, 0x01, 0x32, 0x32}));
  mq::testing::TempDir dir;
  const auto doc = mq::testing::decode_escpos(bytes, dir);
  std::vector<std::string> texts;
  for (const auto& r : doc["rows"]) texts.push_back(r["text"]);
  ASSERT_GE(texts.size(), 10u);
  EXPECT_EQ(texts[0], "Tienda");
  // The width is taken from the row itself; the lower bound of 1 makes an empty row fail instead
  // of matching an empty string.
  EXPECT_EQ(texts[1], std::string(std::max<std::size_t>(texts[1].size(), 1), '-'));
  EXPECT_EQ(texts[2], "RETIRO DE CAJA");
  // The movement is stored as a positive 40; the minus sign comes from its type, retiro.
  EXPECT_EQ(texts[8], "-$40.00");
  EXPECT_EQ(doc["rows"].back()["kind"], "cut");
}

}  // namespace
}  // namespace mq::printer_tests
