// Receipts the page composes (cash close, payment, direct ticket) through the
// command road, printed on raw queues of a private CUPS scheduler and read
// back by the independent ESC/POS decoder; the cash close's HTML page too.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/printer_test_support.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/escpos_oracle.hpp"
#include "support/private_cups.hpp"

namespace mq::printer {
namespace {

using Json = nlohmann::ordered_json;
using printer_tests::exec_sql;
using printer_tests::rejection_text;
using Bytes = std::vector<std::uint8_t>;

// One printed row as the tests compare it.
struct Row {
  // Text as the decoder returns it, blanks included, so the padding between a label and its amount
  // takes part in the comparison.
  std::string text;
  // ESC/POS alignment code: 0 is left, 1 is centred. It is printer state, so a row keeps the
  // alignment set before it.
  int align = 0;
  bool bold = false;
  // Member by member equality, which lets a whole receipt be checked with one vector comparison.
  bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show rows in a failed
// comparison; without it the rows would appear as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << "{\"" << r.text << "\", " << r.align << ", " << r.bold << "}"; }

// Base request for the printed and the HTML cash close. The null difference leaves the sum to the
// command: 100.75 counted against 100 expected gives a surplus of 0.75. The key order matters too,
// because as_array turns these 19 keys into positions: the four that may be cut off (credit, prior
// collections, closing amount, difference) have to stay last, and printer_name first.
Json cash_close_request() {
  return Json{{"printer_name", "Caja"},
              {"paper_width_mm", 80},
              {"company_name", "  Tienda & Cía"},
              {"user_name", "Ana"},
              {"opened_at", "2026-03-05T13:00:00Z"},
              {"closed_at", "2026-03-05T23:30:00Z"},
              {"opening_amount", 50},
              {"total_sales", 987.5},
              {"sales_count", 12},
              {"cash_sales", 600},
              {"transfer_sales", 287.5},
              {"card_sales", -3},
              {"total_ingresos", 20},
              {"total_retiros", 15.5},
              {"expected_close", 100},
              {"credit_sales", 100},
              {"prior_sales_cash_collections", 40},
              {"closing_amount", 100.75},
              {"difference", nullptr}};
}

// Base payment request of 17 keys. Its balance is 100 - 60 - 10 = 30, so it is a partial payment.
// The blanks around the bank name are there to show that the receipt prints them untouched.
Json payment_request() {
  return Json{{"printer_name", "Caja"},       {"paper_width_mm", 80},
              {"ticket_title", "RECIBO DE COBRO"}, {"party_name", "Luis Pérez"},
              {"doc_label", "Factura"},       {"doc_ref", "001-001-45"},
              {"date", "2026-03-05T15:30:00Z"}, {"method_name", "Transferencia"},
              {"bank_name", " Pichincha "},   {"amount_label", "Monto Cobrado"},
              {"amount", 60},                 {"change", 0.5},
              {"paid_total", 60},             {"total_label", "Total venta"},
              {"grand_total", 100},           {"retention_amount", 10},
              {"is_paid", false}};
}

// Base ticket with 38 keys and the optional blocks switched on. Items and payments mix the object
// form with the positional one, so one layout covers both. The totals fit together: 18 + 2 - 1 +
// 1.5 = 20.5, and payments of 20 + 5 leave 4.50 of change. The logo text cannot be decoded as an
// image, and the ticket is expected to print without it.
Json direct_ticket_request() {
  return Json{{"printer_name", "Caja"},
              {"paper_width_mm", 58},
              {"company_name", "Tienda"},
              {"ruc", " 1712345678 "},
              {"address", "Av. 1"},
              {"phone", "0999"},
              {"email", "a@b.ec"},
              {"doc_type", "Factura"},
              {"doc_ref", "001-001-9"},
              {"date", "2026-03-05T15:30:00Z"},
              {"client_name", "Ana"},
              {"client_dni", "0912345678"},
              {"customer_fill_in", false},
              {"warehouse_name", "Matriz"},
              {"items",
               Json::array({Json{{"quantity", 2}, {"name", "Arroz"}, {"code", "A1"}, {"total", 4}},
                            Json::array({2.5, "Queso", nullptr, 10}),
                            Json{{"quantity", 12000}, {"name", "Clavo"}, {"total", 6}}})},
              {"sub_total", 18},
              {"tax_net", 2},
              {"total_discount", 1},
              {"shipping", 1.5},
              {"grand_total", 20.5},
              {"payments", Json::array({Json{{"method_name", "Efectivo"}, {"amount", 20}},
                                        Json::array({"Tarjeta", 5})})},
              {"seller_name", "Luis"},
              {"notes", "Sin sal"},
              {"note_customer", "Vuelva pronto"},
              {"footer_text", nullptr},
              {"show_company_name", true},
              {"show_ruc", true},
              {"show_customer", true},
              {"show_discount", true},
              {"show_address", true},
              {"show_phone", true},
              {"show_email", true},
              {"show_seller", true},
              {"show_note", true},
              {"show_message", true},
              {"logo_base64", "no es base64"},
              {"mostrar_logo", true},
              {"currency_symbol", "$"}};
}

// Positional form of a request: the values in key order, cut at the given size or filled up with
// nulls. It relies on ordered_json keeping insertion order; plain nlohmann::json would sort the
// keys and put the values in the wrong positions. For the cash close, size 15 ends at
// expected_close and size 20 adds one null after the difference.
Json as_array(const Json& request, std::size_t size) {
  Json out = Json::array();
  for (const auto& [key, value] : request.items()) {
    // The size is checked before the push, so a size of 0 gives an empty array.
    if (out.size() == size) break;
    out.push_back(value);
  }
  while (out.size() < size) out.push_back(nullptr);
  return out;
}

// Fixture for the tests that reach a printer: it sends a command through the road, takes the raw
// job from a listener behind the CUPS queue and turns it into rows.
class PageReceiptsTest : public printer_tests::PrivateCupsFixture {
 protected:
  // The job of one command on the queue "Caja", or nothing when it failed.
  Bytes print_job(const std::string& command, const Json& request) {
    // Tests call this inside loops, so a new listener is made per job and "Caja" is registered
    // with its address. The bytes returned then belong to this job and not to an earlier case.
    mq::testing::RawListener printer;
    s_cups->add_queue("Caja", printer.uri());
    const auto answer = call(command, {{"request", request}});
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns bytes. The early return below takes its place.
    EXPECT_TRUE(answer.ok) << answer.json;
    if (!answer.ok) return {};
    return printer.received();
  }
  // The printed rows up to the cut, and the decoded stream.
  std::vector<Row> printed_rows(const Bytes& job, nlohmann::json* decoded_out = nullptr) {
    // The decoder works from the job's bytes alone, so the rows are what a printer would show and
    // not what the composer meant to send. m_dir is its working directory.
    const auto decoded = mq::testing::decode_escpos(job, m_dir);
    std::vector<Row> rows;
    for (const auto& r : decoded["rows"]) {
      // Rows stop at the first cut. The paper feed before it decodes as empty rows, which are
      // dropped from the end so that expectations need not know its length; empty rows inside the
      // receipt stay.
      if (r["kind"] == "cut") break;
      rows.push_back({r["text"], r["align"], r["bold"]});
    }
    while (!rows.empty() && rows.back().text.empty()) rows.pop_back();
    // The cut has to be the last thing decoded. As the loop above ends at the first cut, this is
    // what notices text printed after it.
    EXPECT_EQ(decoded["rows"].back()["kind"], "cut");
    // For tests that also look at row heights or at the list of printer commands.
    if (decoded_out) *decoded_out = decoded;
    return rows;
  }
  // Shorthand for tests that need the rows alone.
  std::vector<Row> print_rows(const std::string& command, const Json& request) {
    return printed_rows(print_job(command, request));
  }
  // Writes the single settings row, id 1. The first call inserts it and later calls in the same
  // test update width and scale, so a loop can switch paper between jobs. The content width goes
  // back to 0 each time; on an update the printer name already stored is kept.
  void use_paper(std::int64_t width, std::int64_t scale = 100) {
    exec_sql(database(), "INSERT INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, "
                         "scale_percent, updated_at) VALUES (1, 'Caja', " + std::to_string(width) + ", 0, " +
                             std::to_string(scale) + ", 't') ON CONFLICT(id) DO UPDATE SET paper_width_mm = "
                             "excluded.paper_width_mm, content_width_mm = 0, scale_percent = excluded.scale_percent");
  }
  // Upsert on the same row 1 as use_paper, but limited to the drawer columns, so paper settings
  // made earlier in a test survive it.
  void use_drawer(bool enabled, int pin) {
    exec_sql(database(), "INSERT INTO printer_settings (id, cash_drawer_enabled, cash_drawer_pin, updated_at) "
                         "VALUES (1, " + std::to_string(enabled ? 1 : 0) + ", " + std::to_string(pin) +
                             ", 't') ON CONFLICT(id) DO UPDATE SET cash_drawer_enabled = excluded.cash_drawer_enabled, "
                             "cash_drawer_pin = excluded.cash_drawer_pin");
  }

  mq::testing::TempDir m_dir;
};

// Label at the left, value ending in the last column.
std::string lr(std::size_t width, const std::string& l, const std::string& r) {
  // Sizes are counted in bytes, so both texts should be ASCII and must fit in the width together:
  // the subtraction is unsigned and would wrap to a huge count. Example: lr(32, "Efectivo:",
  // "$600.00") has 9 + 7 characters and puts 16 spaces between them.
  return l + std::string(width - l.size() - r.size(), ' ') + r;
}

// The report is compared row for row at 32 and 48 columns, then once more at a scale of 130
// percent.
TEST_F(PageReceiptsTest, CashCloseReportAtBothWidthsAndWithTheLargeFont) {
  struct Case {
    std::int64_t paper, scale;
    std::size_t width;
    int height;
  };
  // 58 mm paper gives 32 columns and 80 mm gives 48. A scale of 130 doubles the height of the
  // letters but keeps the 48 columns, so the same expected rows hold for the third case.
  for (const auto& c : {Case{58, 100, 32, 1}, Case{80, 100, 48, 1}, Case{80, 130, 48, 2}}) {
    // One number identifies the case in a failure: 58 mm at 100 percent shows as 58100, 80 mm at
    // 130 percent as 80130.
    SCOPED_TRACE(c.paper * 1000 + c.scale);
    use_paper(c.paper, c.scale);
    auto request = cash_close_request();
    request["paper_width_mm"] = 58;  // carried only: the printer's settings rule
    nlohmann::json decoded;
    const auto rows = printed_rows(print_job("print_cash_register_report", request), &decoded);
    const std::string sep(c.width, '-');
    const auto w = c.width;
    // Times are sent in UTC and printed in the company zone, five hours behind: 13:00 becomes
    // 08:00 and 23:30 becomes 18:30. Signs come in two forms: a negative amount keeps its own sign
    // after the symbol ("$-3.00"), while income, withdrawals and the difference carry a sign
    // before it ("+$20.00", "-$15.50").
    const std::vector<Row> expected = {
        {"  Tienda & Cía", 1, true},
        {"CIERRE DE CAJA", 1, true},
        {sep, 0, false},
        {lr(w, "Apertura:", "05/03/2026 08:00"), 0, false},
        {lr(w, "Cierre:", "05/03/2026 18:30"), 0, false},
        {lr(w, "Cajero:", "Ana"), 0, false},
        {sep, 0, false},
        {lr(w, "Monto Apertura:", "$50.00"), 0, false},
        {sep, 0, false},
        {lr(w, "Total Facturado:", "$987.50"), 0, false},
        {lr(w, "Cant. Ventas:", "12"), 0, false},
        {lr(w, "A credito (x cobrar):", "$100.00"), 0, false},
        {lr(w, "Efectivo:", "$600.00"), 0, false},
        {lr(w, "  de ventas ant.:", "$40.00"), 0, false},
        {lr(w, "Transferencia:", "$287.50"), 0, false},
        {lr(w, "Tarjeta:", "$-3.00"), 0, false},
        {lr(w, "Ingresos:", "+$20.00"), 0, false},
        {lr(w, "Retiros:", "-$15.50"), 0, false},
        {sep, 0, false},
        {lr(w, "Saldo esperado:", "$100.00"), 0, false},
        {lr(w, "Efectivo contado:", "$100.75"), 0, false},
        {lr(w, "Excedente (sobrante):", "+$0.75"), 0, true},
        {sep, 0, false},
        {"Merquelia POS", 1, false},
    };
    EXPECT_EQ(rows, expected);
    // Row heights are not part of Row, so the large font is checked on the first row of the
    // decoded stream.
    EXPECT_EQ(decoded["rows"][0]["height"], c.height);
    // ESC p is the drawer pulse. Closing the till must not send one; the prefix test finds it
    // whatever its pin and timing are.
    std::vector<std::string> commands = decoded["commands"];
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& s) { return s.rfind("ESC p", 0) == 0; }),
              0);
  }
}

// Walks the closing block through equal, short, over and uncounted cases, with the optional rows
// removed so that the block starts at a fixed row.
TEST_F(PageReceiptsTest, CashCloseClosingBlockFollowsTheDifference) {
  use_paper(58);
  struct Case {
    const char* label;
    Json closing, expected, difference;
    std::vector<Row> tail;  // the rows between the last amount's separator and the closing one
  };
  // The block when cash was counted: expected and counted amounts in plain type, then the verdict
  // row in bold.
  auto counted = [](const std::string& expected, const std::string& counted, const Row& last) {
    return std::vector<Row>{{lr(32, "Saldo esperado:", expected), 0, false},
                            {lr(32, "Efectivo contado:", counted), 0, false},
                            last};
  };
  const Row even{lr(32, "Diferencia:", "$0.00"), 0, true};
  // Amounts are judged in whole cents. 100.004 counts as 100.00 and is even; 20.006 is shown as
  // $20.01, so 20.00 is one cent short. A difference sent by the page replaces the computed one:
  // -2 wins although both amounts are 100. Half a cent rounds away from zero in both directions,
  // 0.0049 falls to even and 0.0051 rises to a cent. With no counted amount the difference of 5 is
  // ignored and a single total row is left.
  const Case cases[] = {
      {"equal", 100.0, 100.0, nullptr, counted("$100.00", "$100.00", even)},
      {"short by 1.50", 98.5, 100.0, nullptr, counted("$100.00", "$98.50", {lr(32, "Deficit (faltante):", "-$1.50"), 0, true})},
      {"100.004 rounds to even", 100.004, 100.0, nullptr, counted("$100.00", "$100.00", even)},
      {"100.01 is a surplus", 100.01, 100.0, nullptr, counted("$100.00", "$100.01", {lr(32, "Excedente (sobrante):", "+$0.01"), 0, true})},
      {"20 against 20.006", 20.0, 20.006, nullptr, counted("$20.01", "$20.00", {lr(32, "Deficit (faltante):", "-$0.01"), 0, true})},
      {"page value wins", 100.0, 100.0, -2.0, counted("$100.00", "$100.00", {lr(32, "Deficit (faltante):", "-$2.00"), 0, true})},
      {"+0.005 is a cent over", 100.0, 100.0, 0.005, counted("$100.00", "$100.00", {lr(32, "Excedente (sobrante):", "+$0.01"), 0, true})},
      {"-0.005 is a cent short", 100.0, 100.0, -0.005, counted("$100.00", "$100.00", {lr(32, "Deficit (faltante):", "-$0.01"), 0, true})},
      {"0.0049 is even", 100.0, 100.0, 0.0049, counted("$100.00", "$100.00", even)},
      {"0.0051 is a surplus", 100.0, 100.0, 0.0051, counted("$100.00", "$100.00", {lr(32, "Excedente (sobrante):", "+$0.01"), 0, true})},
      {"nothing counted", nullptr, 100.0, 5.0, {{lr(32, "TOTAL CIERRE:", "$100.00"), 0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = cash_close_request();
    request["closing_amount"] = c.closing;
    request["expected_close"] = c.expected;
    request["difference"] = c.difference;
    // At 0 these four rows are left out, which fixes the row numbers used below.
    for (const char* k : {"credit_sales", "prior_sales_cash_collections", "total_ingresos", "total_retiros"}) {
      request[k] = 0;
    }
    // The key is removed and not set to null: the reader has to accept its absence, and the
    // "Cierre:" row disappears.
    request.erase("closed_at");
    const auto rows = print_rows("print_cash_register_report", request);
    // 14 rows up to the separator, one closing row at least, then a separator and the footer make
    // 17. ASSERT ends the test here, because the fixed indexes and iterators below would otherwise
    // run past a shorter receipt.
    ASSERT_GE(rows.size(), 17u);
    // Lines left out at 0 and without a closing time: the amounts end at row 12, the separator follows.
    EXPECT_EQ(rows[3].text, lr(32, "Apertura:", "05/03/2026 08:00"));
    EXPECT_EQ(rows[4].text, lr(32, "Cajero:", "Ana"));
    EXPECT_EQ(rows[12].text, lr(32, "Tarjeta:", "$-3.00"));
    // Skips the 14 rows above and the last two, separator and footer. What is left is one row when
    // nothing was counted and three otherwise.
    EXPECT_EQ(std::vector<Row>(rows.begin() + 14, rows.end() - 2), c.tail);
  }
}

// First the complete receipt, then small changes around the limits at which a row appears or
// vanishes.
TEST_F(PageReceiptsTest, PaymentReceiptLayoutAndThresholds) {
  use_paper(58);
  auto rows = print_rows("print_payment_receipt", payment_request());
  const std::string sep(32, '-');
  // The amount and total labels come from the request and print as given, without a colon, unlike
  // the fixed labels. The balance takes the retention off as well: 100 - 60 - 10 = 30.
  const std::vector<Row> expected = {
      {"RECIBO DE COBRO", 1, true},
      {sep, 0, false},
      {"Luis Pérez", 1, true},
      {"Factura: 001-001-45", 1, false},
      {sep, 0, false},
      {lr(32, "Fecha:", "05/03/2026 10:30"), 0, false},
      {lr(32, "Metodo:", "Transferencia"), 0, false},
      {lr(32, "Banco:", " Pichincha "), 0, false},
      {sep, 0, false},
      {lr(32, "Monto Cobrado", "$60.00"), 0, true},
      {lr(32, "Cambio:", "$0.50"), 0, false},
      {sep, 0, false},
      {lr(32, "Pagado total:", "$60.00"), 0, false},
      {lr(32, "Total venta", "$100.00"), 0, false},
      {lr(32, "Retencion:", "-$10.00"), 0, false},
      {lr(32, "Saldo:", "$30.00"), 0, true},
      {sep, 0, false},
      {"PAGO PARCIAL", 1, true},
  };
  EXPECT_EQ(rows, expected);

  struct Case {
    const char* label;
    Json changes;
    std::vector<std::string> present, absent;
  };
  // A retention of 0.01 is not printed but still counts: 100 - 60 - 0.01 = 39.99. From 0.02 on it
  // has its own row. An overpayment gives a negative balance, 100 - 105 = -5, printed as "$-5.00".
  // The last case reaches 100 - 90 - 10 = 0 and still prints "PAGO PARCIAL", since that line
  // follows is_paid and not the balance.
  const Case cases[] = {
      {"retention 0.01 hidden, bank blank, no change",
       {{"retention_amount", 0.01}, {"bank_name", "   "}, {"change", 0}},
       {lr(32, "Saldo:", "$39.99")},
       {lr(32, "Retencion:", "-$0.01"), "Banco:", "Cambio:"}},
      {"retention 0.02 shown, bank and change absent",
       Json{{"retention_amount", 0.02}, {"bank_name", nullptr}, {"change", nullptr}},
       {lr(32, "Retencion:", "-$0.02")},
       {"Banco:", "Cambio:"}},
      {"overpaid and settled", {{"paid_total", 105}, {"retention_amount", 0}, {"change", -1}, {"is_paid", true}},
       {lr(32, "Saldo:", "$-5.00"), "DEUDA CANCELADA"},
       {"PAGO PARCIAL", "Cambio:"}},
      {"settled balance still partial", {{"paid_total", 90}, {"is_paid", false}},
       {lr(32, "Saldo:", "$0.00"), "PAGO PARCIAL"},
       {"DEUDA CANCELADA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = payment_request();
    // A change overwrites its key or adds it; a null in the changes is sent as null and does not
    // remove the key.
    for (const auto& [k, v] : c.changes.items()) request[k] = v;
    std::vector<std::string> texts;
    for (const auto& r : print_rows("print_payment_receipt", request)) texts.push_back(r.text);
    // Present rows must match in full, padding included.
    for (const auto& t : c.present) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    // Absent rows are matched by prefix, so "Banco:" alone rules out that row with any value.
    for (const auto& t : c.absent) {
      EXPECT_EQ(std::find_if(texts.begin(), texts.end(), [&](const std::string& s) { return s.rfind(t, 0) == 0; }),
                texts.end())
          << t;
    }
  }
}

// Complete ticket on 58 mm paper with the optional blocks on.
TEST_F(PageReceiptsTest, DirectTicketLayout) {
  use_paper(58);
  const auto rows = print_rows("print_ticket_direct", direct_ticket_request());
  const std::string sep(32, '-');
  // The ten-digit number is labelled "C.I.:" and printed with its blanks, which do not count
  // against the ten digits. Quantity 2 prints as "2x", 2.5 as "2.50x" and 12000 as "12000.00x". An
  // item whose code is null or missing has no bracketed row under it. Change is 20 + 5 - 20.5 =
  // 4.50, and a null footer text gives the standard thanks.
  const std::vector<Row> expected = {
      {"Tienda", 1, true},
      {"C.I.:  1712345678 ", 1, false},
      {"Av. 1", 1, false},
      {"Tel: 0999", 1, false},
      {"a@b.ec", 1, false},
      {sep, 0, false},
      {"Factura", 1, true},
      {"001-001-9", 1, false},
      {sep, 0, false},
      {"Fecha: 05/03/2026 10:30", 0, false},
      {"Cliente: Ana", 0, false},
      {"RUC/CI: 0912345678", 0, false},
      {"Bodega: Matriz", 0, false},
      {sep, 0, false},
      {lr(32, "2x Arroz", "$4.00"), 0, false},
      {"   [A1]", 0, false},
      {lr(32, "2.50x Queso", "$10.00"), 0, false},
      {lr(32, "12000.00x Clavo", "$6.00"), 0, false},
      {sep, 0, false},
      {lr(32, "Subtotal", "$18.00"), 0, false},
      {lr(32, "IVA", "$2.00"), 0, false},
      {lr(32, "Descuento", "-$1.00"), 0, false},
      {lr(32, "Envio", "+$1.50"), 0, false},
      {lr(32, "TOTAL", "$20.50"), 0, true},
      {sep, 0, false},
      {lr(32, "Efectivo", "$20.00"), 0, false},
      {lr(32, "Tarjeta", "$5.00"), 0, false},
      {lr(32, "Cambio", "$4.50"), 0, false},
      {sep, 0, false},
      {"Le atendio: Luis", 0, false},
      {"Nota: Sin sal", 0, false},
      {"Vuelva pronto", 1, false},
      {sep, 1, false},  // the message left the alignment centred
      {"Gracias por su compra!", 1, true},
  };
  EXPECT_EQ(rows, expected);
}

// Each case changes a few keys of the base ticket and looks for rows that must appear or must be
// gone.
TEST_F(PageReceiptsTest, DirectTicketVariations) {
  use_paper(58);
  struct Case {
    const char* label;
    Json changes;
    std::vector<std::string> present, absent;
  };
  // Fill-in lines reach the full 32 columns: "Cliente: " takes 9, so 23 underscores follow. One
  // letter among ten characters is enough for the "RUC:" label. A subtotal of 20.5005 differs from
  // the total by less than a cent and is not printed. Change follows the same limit: 20.5015 -
  // 20.5 leaves no cent and no row, 20.505 prints as $20.51 with $0.01 of change. Control bytes in
  // a name or title become one space each; sent raw, ESC p would pulse the drawer and GS V would
  // cut the paper.
  const Case cases[] = {
      {"fill-in customer lines", {{"customer_fill_in", true}},
       {"Cliente: " + std::string(23, '_'), "RUC/CI: " + std::string(24, '_'), "Correo: " + std::string(24, '_'),
        "Telefono: " + std::string(22, '_')},
       {"Cliente: Ana", "RUC/CI: 0912345678"}},
      {"thirteen-digit RUC, quiet switches", {{"ruc", "1712345678001"}, {"show_discount", false},
        {"show_seller", false}, {"show_note", false}, {"show_message", false}, {"footer_text", ""},
        {"warehouse_name", "   "}, {"client_name", ""}, {"client_dni", nullptr}},
       {"RUC: 1712345678001", "Cliente: "},
       {"IVA", "Descuento", "Le atendio", "Nota:", "Gracias por su compra!", "Bodega:", "RUC/CI:"}},
      {"ten characters with a letter", {{"ruc", "171234567A"}}, {"RUC: 171234567A"}, {"C.I.:"}},
      {"paid less than the total, subtotal equal", {{"payments", Json::array({Json::array({"Efectivo", 20})})},
        {"sub_total", 20.5005}},
       {lr(32, "Efectivo", "$20.00")}, {"Cambio", "Subtotal"}},
      {"no payments", {{"payments", Json::array()}, {"currency_symbol", "USD "}},
       {lr(32, "TOTAL", "USD 20.50")}, {"Efectivo", "Cambio"}},
      {"change of no cent", {{"payments", Json::array({Json::array({"Efectivo", 20.5015})})}}, {}, {"Cambio"}},
      {"half a cent of change", {{"payments", Json::array({Json::array({"Efectivo", 20.505})})}},
       {lr(32, "Efectivo", "$20.51"), lr(32, "Cambio", "$0.01")}, {}},
      {"control bytes print as spaces", {{"client_name", "Ana\x1bp\x01\x32\x32"}, {"doc_type", "Factura\x1dV"}},
       {"Cliente: Ana p 22", "Factura V"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = direct_ticket_request();
    for (const auto& [k, v] : c.changes.items()) request[k] = v;
    nlohmann::json decoded;
    const auto rows = printed_rows(print_job("print_ticket_direct", request), &decoded);
    std::vector<std::string> texts;
    for (const auto& r : rows) texts.push_back(r.text);
    for (const auto& t : c.present) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    for (const auto& t : c.absent) {
      EXPECT_EQ(std::find_if(texts.begin(), texts.end(), [&](const std::string& s) { return s.rfind(t, 0) == 0; }),
                texts.end())
          << t;
    }
    std::vector<std::string> commands = decoded["commands"];
    // One cut of this form per ticket, also when the document type carries the bytes of a cut
    // command.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "GS V 66 0"), 1);
  }
}

// Whether each job starts with the pulse, and its m byte.
TEST_F(PageReceiptsTest, DrawerPulseByDocument) {
  struct Case {
    const char* label;
    const char* command;
    Json changes;
    bool enabled;
    int pin;
    // The m byte of ESC p: 0x00 drives pin 2 and 0x01 drives pin 5. No value means that the job
    // must not begin with a pulse.
    std::optional<std::uint8_t> pulse;
  };
  // Payments, invoices and sale notes open the drawer when it is enabled, a card payment included.
  // Quotations, pre-bills and pro-formas do not, and they are recognised across case, accent,
  // hyphen and a leading blank: "Cotización" and " cotizacion" behave alike. The cash close sends
  // no pulse even with the drawer enabled.
  const Case cases[] = {
      {"payment in cash, pin 5", "print_payment_receipt", {{"method_name", "Efectivo"}}, true, 5, 0x01},
      {"payment by card, pin 2", "print_payment_receipt", {{"method_name", "Tarjeta"}}, true, 2, 0x00},
      {"payment, drawer off", "print_payment_receipt", Json::object(), false, 5, std::nullopt},
      {"invoice", "print_ticket_direct", {{"doc_type", "Factura"}}, true, 5, 0x01},
      {"sale note, pin 2", "print_ticket_direct", {{"doc_type", "Nota de venta"}}, true, 2, 0x00},
      {"invoice, drawer off", "print_ticket_direct", {{"doc_type", "Factura"}}, false, 5, std::nullopt},
      {"quotation", "print_ticket_direct", {{"doc_type", "Cotización"}}, true, 5, std::nullopt},
      {"quotation lower case", "print_ticket_direct", {{"doc_type", " cotizacion"}}, true, 5, std::nullopt},
      {"pre-bill", "print_ticket_direct", {{"doc_type", "PRE-CUENTA"}}, true, 5, std::nullopt},
      {"pre-bill word", "print_ticket_direct", {{"doc_type", "precuenta"}}, true, 5, std::nullopt},
      {"pro-forma", "print_ticket_direct", {{"doc_type", "Proforma"}}, true, 5, std::nullopt},
      {"cash close", "print_cash_register_report", Json::object(), true, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    use_drawer(c.enabled, c.pin);
    const std::string command = c.command;
    // Picks the base request that fits the command; whatever is not a payment or a ticket is the
    // cash close.
    Json request = command == "print_payment_receipt" ? payment_request()
                   : command == "print_ticket_direct" ? direct_ticket_request()
                                                      : cash_close_request();
    for (const auto& [k, v] : c.changes.items()) request[k] = v;
    const auto job = print_job(command, request);
    // A full pulse and the reset after it take 7 bytes, so the slices below need at least that
    // many. ASSERT stops the test before they could run past a short job.
    ASSERT_GE(job.size(), 7u);
    if (c.pulse) {
      // ESC p m t1 t2, then ESC @. The times are in units of 2 ms, so 0x32 (50) is 100 ms on and
      // 100 ms off. The pulse has to come before the reset that opens the document.
      EXPECT_EQ(Bytes(job.begin(), job.begin() + 7), (Bytes{0x1B, 0x70, *c.pulse, 0x32, 0x32, 0x1B, 0x40}));
    } else {
      EXPECT_EQ(Bytes(job.begin(), job.begin() + 2), (Bytes{0x1B, 0x40}));
    }
  }
}

// The three commands share two refusals: no printer named, and a printer that CUPS does not know.
TEST_F(PageReceiptsTest, RefusalsBeforeAnyJob) {
  struct Case {
    const char* command;
    Json request;
    std::string error;
  };
  std::vector<Case> cases;
  // Requests and commands are paired by index in the loop, so both arrays must keep the same
  // order.
  const Json requests[] = {cash_close_request(), payment_request(), direct_ticket_request()};
  const char* commands[] = {"print_cash_register_report", "print_payment_receipt", "print_ticket_direct"};
  for (int i = 0; i < 3; ++i) {
    auto blank = requests[i];
    // A blank and a tab count as no printer at all.
    blank["printer_name"] = " \t";
    cases.push_back({commands[i], blank, "No hay impresora configurada"});
    auto unknown = requests[i];
    // The trailing blank has to come back inside the quotes: the name is reported as received, not
    // trimmed.
    unknown["printer_name"] = "Otra ";
    cases.push_back({commands[i], unknown, "Impresora no encontrada: 'Otra '"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.request["printer_name"].get<std::string>());
    EXPECT_EQ(rejection_text(call(c.command, {{"request", c.request}})), c.error);
  }
}

// A request the reader accepts reaches the body, which refuses the blank
// printer; one it refuses is answered by the command layer and names a
// printer that would take the job.
TEST_F(PageReceiptsTest, RequestReadersAtTheirLimits) {
  // A real queue, so that a request accepted by mistake would leave a job behind for the check at
  // the end of the test to find.
  s_cups->add_queue("Rechazos", "socket://127.0.0.1:1");
  // These helpers take the request by value and return the changed copy, so they can be nested and
  // the base requests stay as they are.
  auto blank = [](Json r) {
    r["printer_name"] = " ";
    return r;
  };
  auto with = [](Json r, const std::string& key, const Json& value) {
    r[key] = value;
    return r;
  };
  auto without = [](Json r, const std::string& key) {
    r.erase(key);
    return r;
  };
  // All three start with a blank printer. If reading succeeds, the command then stops at that
  // blank name, which proves the request was read without printing anything.
  const Json close = blank(cash_close_request()), payment = blank(payment_request()),
             ticket = blank(direct_ticket_request());
  struct Case {
    const char* label;
    const char* command;
    Json request;
    bool read;
  };
  // The cash close takes arrays of 15 to 19 values, the payment exactly 17 and the ticket exactly
  // 38. Defaults serve missing values: credit_sales may be left out but not sent as null. Whole
  // numbers must be JSON integers, so 3.0 and 80.0 are refused, and a boolean cannot be sent as 1.
  // Unknown keys are ignored. Inside a ticket, a positional item has four values and a positional
  // payment two.
  const Case cases[] = {
      {"close array of 15", "print_cash_register_report", as_array(close, 15), true},
      {"close array of 19", "print_cash_register_report", as_array(close, 19), true},
      {"close array of 14", "print_cash_register_report", as_array(close, 14), false},
      {"close array of 20", "print_cash_register_report", as_array(close, 20), false},
      {"close without the defaulted amounts", "print_cash_register_report",
       without(without(without(close, "credit_sales"), "prior_sales_cash_collections"), "closed_at"), true},
      {"close credit null", "print_cash_register_report", with(close, "credit_sales", nullptr), false},
      {"close sales count 3.0", "print_cash_register_report", with(close, "sales_count", 3.0), false},
      {"close paper 80.0", "print_cash_register_report", with(close, "paper_width_mm", 80.0), false},
      {"close extra key", "print_cash_register_report", with(close, "otro", Json::array()), true},
      {"payment array of 17", "print_payment_receipt", as_array(payment, 17), true},
      {"payment array of 16", "print_payment_receipt", as_array(payment, 16), false},
      {"payment array of 18", "print_payment_receipt", as_array(payment, 18), false},
      {"payment without bank and change", "print_payment_receipt", without(without(payment, "bank_name"), "change"),
       true},
      {"payment without retention", "print_payment_receipt", without(payment, "retention_amount"), false},
      {"payment paid as 1", "print_payment_receipt", with(payment, "is_paid", 1), false},
      {"ticket array of 38", "print_ticket_direct", as_array(ticket, 38), true},
      {"ticket array of 37", "print_ticket_direct", as_array(ticket, 37), false},
      {"ticket array of 39", "print_ticket_direct", as_array(ticket, 39), false},
      {"ticket defaults left out", "print_ticket_direct",
       without(without(without(without(ticket, "phone"), "show_customer"), "seller_name"), "doc_ref"), true},
      {"ticket without show_ruc", "print_ticket_direct", without(ticket, "show_ruc"), false},
      {"ticket without currency", "print_ticket_direct", without(ticket, "currency_symbol"), false},
      {"ticket paper 80.0", "print_ticket_direct", with(ticket, "paper_width_mm", 80.0), false},
      {"ticket item of three", "print_ticket_direct", with(ticket, "items", Json::array({Json::array({1, "a", 2})})),
       false},
      {"ticket item of five", "print_ticket_direct",
       with(ticket, "items", Json::array({Json::array({1, "a", nullptr, 2, 3})})), false},
      {"ticket payment of one", "print_ticket_direct", with(ticket, "payments", Json::array({Json::array({"a"})})),
       false},
      {"ticket item as text", "print_ticket_direct", with(ticket, "items", Json::array({"a"})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json request = c.request;
    // Requests that must be refused get the real queue in place of the blank name; otherwise a
    // reader that let them through would be hidden by the refusal of the blank printer. The
    // parenthesised choice yields a reference into the local copy: element 0 in the array form,
    // the key in the object form.
    if (!c.read) (request.is_array() ? request[0] : request["printer_name"]) = "Rechazos";
    const std::string error = rejection_text(call(c.command, {{"request", request}}));
    if (c.read) {
      EXPECT_EQ(error, "No hay impresora configurada");
    } else {
      // Compared as a prefix, because the message goes on after "request" and that part is left
      // open here.
      EXPECT_EQ(error.rfind(std::string("Dato inválido en «request"), 0), 0u) << error;
    }
  }
  // None of the refused requests may have reached the queue.
  EXPECT_EQ(s_cups->all_jobs("Rechazos"), "");
}


// The HTML page of the cash close: no printer is involved, the database only
// gives the company zone (America/Guayaquil in the fixture).
class CashCloseHtmlTest : public printer_tests::ReceiptFixture {
 protected:
  // For requests that are expected to succeed; refusals are read from the raw answer instead.
  std::string close_html(const Json& request) {
    return answer_text(call("build_cash_register_report_html", {{"request", request}}));
  }
};

// Does no escaping: callers pass text as it must stand in the page, for example "&amp;" for an
// ampersand.
std::string golden_pr_row(const std::string& label, const std::string& value) {
  return "<div class=\"pr\"><span>" + label + "</span><span>" + value + "</span></div>";
}
// The style attribute is written when a colour is given and left out entirely otherwise, so an
// even result carries no "style=" at all.
std::string golden_bold_row(const std::string& label, const std::string& value, const std::string& style = "") {
  return "<div class=\"pr bold\"" + (style.empty() ? "" : " style=\"" + style + "\"") + "><span>" + label +
         "</span><span>" + value + "</span></div>";
}
// A plain pointer, so one side of a + must already be a std::string; that is why tests wrap it or
// copy it first.
constexpr const char* kGoldenSep = "<div class=\"sep\"></div>";

// The whole page compared byte for byte, with names that need escaping.
TEST_F(CashCloseHtmlTest, WholePage) {
  auto request = cash_close_request();
  request["company_name"] = "  Tienda & Cía <Sur>";
  // Double quotes and angle brackets must come out as entities, while the apostrophe stays as it
  // is.
  request["user_name"] = "Ana \"<Caja>\" O'Neil";
  const std::string sep = kGoldenSep;
  // Same rows and order as the printed report, with one difference in weight: the expected and
  // counted amounts are bold here and plain on paper. The leading blanks of the company name are
  // kept.
  EXPECT_EQ(close_html(request),
            std::string(printer_tests::kTicketPageHead) +
                "<div class=\"center bold big\">  Tienda &amp; Cía &lt;Sur&gt;</div>"
                "<div class=\"center bold\">CIERRE DE CAJA</div>" + sep +
                golden_pr_row("Apertura:", "05/03/2026 08:00") + golden_pr_row("Cierre:", "05/03/2026 18:30") +
                golden_pr_row("Cajero:", "Ana &quot;&lt;Caja&gt;&quot; O'Neil") + sep +
                golden_pr_row("Monto Apertura:", "$50.00") + sep +
                golden_pr_row("Total Facturado:", "$987.50") + golden_pr_row("Cant. Ventas:", "12") +
                golden_pr_row("A credito (x cobrar):", "$100.00") + golden_pr_row("Efectivo:", "$600.00") +
                golden_pr_row("  de ventas ant.:", "$40.00") + golden_pr_row("Transferencia:", "$287.50") +
                golden_pr_row("Tarjeta:", "$-3.00") + golden_pr_row("Ingresos:", "+$20.00") +
                golden_pr_row("Retiros:", "-$15.50") + sep +
                golden_bold_row("Saldo esperado:", "$100.00") + golden_bold_row("Efectivo contado:", "$100.75") +
                golden_bold_row("Excedente (sobrante):", "+$0.75", "color:#16a34a") + sep +
                "<div class=\"center\">Merquelia POS</div>\n</body></html>");
}

// The closing block of the page under the same cent rules as the printed one, then rows left out,
// a time that is no date, and another zone.
TEST_F(CashCloseHtmlTest, ClosingBlockAndRowsLeftOut) {
  // Block of the unchanged base request, for the cases that alter something else: 100.75 - 100 =
  // +0.75.
  const std::string surplus = golden_bold_row("Saldo esperado:", "$100.00") +
                              golden_bold_row("Efectivo contado:", "$100.75") +
                              golden_bold_row("Excedente (sobrante):", "+$0.75", "color:#16a34a");
  auto counted = [](const std::string& expected, const std::string& counted, const std::string& last) {
    return golden_bold_row("Saldo esperado:", expected) + golden_bold_row("Efectivo contado:", counted) + last;
  };
  const std::string even = golden_bold_row("Diferencia:", "$0.00");
  // A deficit is red and a surplus green; the even row has no colour.
  auto deficit = [](const std::string& v) { return golden_bold_row("Deficit (faltante):", v, "color:#dc2626"); };
  auto excess = [](const std::string& v) { return golden_bold_row("Excedente (sobrante):", v, "color:#16a34a"); };
  struct Case {
    const char* label;
    Json changes;
    std::string closing_block;
    std::vector<std::string> has, lacks;
  };
  // Zero and negative amounts remove the credit, prior collections, income and withdrawal rows,
  // but a negative card amount stays. Expected parts that join two neighbours, such as "Cajero:"
  // with the separator, prove that nothing is left between them. An opening time that cannot be
  // read as a date is shown as text, trimmed and escaped.
  const Case cases[] = {
      {"equal amounts", {{"closing_amount", 100}}, counted("$100.00", "$100.00", even), {}, {"style="}},
      {"short by 1.50", {{"closing_amount", 98.5}}, counted("$100.00", "$98.50", deficit("-$1.50")), {}, {}},
      {"100.004 rounds to even", {{"closing_amount", 100.004}}, counted("$100.00", "$100.00", even), {}, {}},
      {"20 against 20.006", {{"closing_amount", 20}, {"expected_close", 20.006}},
       counted("$20.01", "$20.00", deficit("-$0.01")), {}, {}},
      {"the page's value wins", {{"closing_amount", 100}, {"difference", -2}},
       counted("$100.00", "$100.00", deficit("-$2.00")), {}, {}},
      {"+0.005 is a cent over", {{"closing_amount", 100}, {"difference", 0.005}},
       counted("$100.00", "$100.00", excess("+$0.01")), {}, {}},
      {"-0.005 is a cent short", {{"closing_amount", 100}, {"difference", -0.005}},
       counted("$100.00", "$100.00", deficit("-$0.01")), {}, {}},
      {"0.0049 is even", {{"closing_amount", 100}, {"difference", 0.0049}}, counted("$100.00", "$100.00", even), {},
       {}},
      {"0.0051 is a surplus", {{"closing_amount", 100}, {"difference", 0.0051}},
       counted("$100.00", "$100.00", excess("+$0.01")), {}, {}},
      {"nothing counted, difference ignored", {{"closing_amount", nullptr}, {"difference", 5}},
       golden_bold_row("TOTAL CIERRE:", "$100.00"), {}, {"Saldo esperado:", "Efectivo contado:", "Diferencia:"}},
      {"amounts at 0 or below and no closing time",
       {{"credit_sales", 0}, {"prior_sales_cash_collections", -1}, {"total_ingresos", 0}, {"total_retiros", -2},
        {"closed_at", nullptr}},
       surplus,
       {golden_pr_row("Cajero:", "Ana") + kGoldenSep, golden_pr_row("Cant. Ventas:", "12") +
                                                          golden_pr_row("Efectivo:", "$600.00"),
        golden_pr_row("Tarjeta:", "$-3.00") + kGoldenSep},
       {"Cierre:", "A credito", "de ventas ant.", "Ingresos:", "Retiros:"}},
      {"an opening time that is no date, trimmed", {{"opened_at", "  ayer & hoy "}}, surplus,
       {golden_pr_row("Apertura:", "ayer &amp; hoy")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = cash_close_request();
    for (const auto& [k, v] : c.changes.items()) request[k] = v;
    const std::string html = close_html(request);
    // The separator in front belongs to the expected ending, so an extra row before or after the
    // closing block fails the comparison.
    const std::string tail = std::string(kGoldenSep) + c.closing_block + kGoldenSep +
                             "<div class=\"center\">Merquelia POS</div>\n</body></html>";
    EXPECT_TRUE(html.ends_with(tail)) << html;
    printer_tests::expect_html_parts(html, c.has, c.lacks);
  }
  // Comes last because the session keeps this zone for later calls. Madrid is one hour ahead of
  // UTC in early March, so 13:00 becomes 14:00, which shows that the zone is read from the session
  // and not fixed.
  sql("UPDATE auth_session SET timezone = 'Europe/Madrid'");
  printer_tests::expect_html_parts(close_html(cash_close_request()),
                                   {golden_pr_row("Apertura:", "05/03/2026 14:00")}, {});
}

// The print command's reader serves the page: a blank printer is no refusal
// here, the array form stops at the same lengths, and nothing is printed.
TEST_F(CashCloseHtmlTest, ReadsTheRequestAsThePrintCommandDoes) {
  auto close = cash_close_request();
  close["printer_name"] = " ";
  // Copied after the printer was blanked, so the null credit is the one thing that can cause the
  // refusal.
  auto credit_null = close;
  credit_null["credit_sales"] = nullptr;
  // An array of 15 ends before closing_amount, so nothing was counted and the page falls back to
  // the single total row.
  const std::string counted_total = golden_bold_row("TOTAL CIERRE:", "$100.00");
  struct Case {
    const char* label;
    Json request;
    bool read;
    std::vector<std::string> has, lacks;
  };
  // Position 6 is the closing time, so even the shortest accepted array shows "Cierre:". At 19
  // values the counted amount is there and the total row gives way to the full block.
  const Case cases[] = {
      {"array of 15", as_array(close, 15), true, {"Cierre:", counted_total}, {"A credito", "de ventas ant."}},
      {"array of 19", as_array(close, 19), true, {"A credito", "Efectivo contado:"}, {counted_total}},
      {"array of 14", as_array(close, 14), false, {}, {}},
      {"array of 20", as_array(close, 20), false, {}, {}},
      {"credit null", credit_null, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = call("build_cash_register_report_html", {{"request", c.request}});
    if (c.read) {
      printer_tests::expect_html_parts(answer_text(answer), c.has, c.lacks);
    } else {
      EXPECT_EQ(printer_tests::rejection_text(answer).rfind(
                    "Dato inválido en «request", 0),
                0u);
    }
  }
  // Building the page must not put anything in the print queue, for accepted and refused requests
  // alike.
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace mq::printer
