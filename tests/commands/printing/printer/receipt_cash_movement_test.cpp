/*
 * Checks the receipt of a cash movement in its three forms: the ESC/POS job, the HTML ticket and
 * the A4 page. Each test stores a movement through the fixture, runs a command with its id, then
 * reads either the recorded print job or the returned HTML. The two tickets shorten the box
 * reference and show local time, while the A4 page gives both as stored. Expected texts rest on
 * the fixture's company, cashier and box, so a change to those rows changes the expectations here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/receipt_test_support.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

class CashMovementReceiptTest : public ReceiptFixture {};

// The three commands take the same argument shape, so one helper serves them all.
json cash_request(const std::string& id) { return {{"request", {{"local_id", id}}}}; }

TEST_F(CashMovementReceiptTest, EscposLayoutOnEachPaperAndFont) {
  insert_cash_movement("m1", "ingreso", 25);
  struct Case {
    const char* label;
    int paper;
    int scale;
    int big_height;
  };
  // The last number is the expected character height of the title and the amount: 2 at normal
  // scale and 4 at 150 percent. Their width stays 2 in all cases.
  const Case cases[] = {{"58 mm", 58, 100, 2}, {"80 mm", 80, 100, 2}, {"58 mm, large font", 58, 150, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("UPDATE printer_settings SET paper_width_mm = " + std::to_string(c.paper) + ", content_width_mm = " +
        std::to_string(c.paper - 8) + ", scale_percent = " + std::to_string(c.scale));
    // Jobs pile up over the loop, so the count before the call is the index of this case's job.
    const std::size_t job = jobs().size();
    ASSERT_TRUE(call("print_cash_movement_ticket", cash_request("m1")).ok);
    const auto doc = decoded(job);
    const auto texts = texts_of(doc);
    ASSERT_GT(texts.size(), 6u);
    // The line width depends on paper and font, so it is measured from the first separator, which
    // follows the five company lines. The check below that it is all dashes matters, because the
    // padded pairs are built from its length.
    const std::string sep = texts[5];
    const auto w = sep.size();
    ASSERT_EQ(sep, std::string(w, '-'));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Tienda Sur", "RUC: 1790012345001", "Av. 1", "Tel: 042", "sur@x.ec", sep, "INGRESO DE CAJA",
                         sep, padded_pair("Fecha:", "05/03/2026 10:30", w), padded_pair("Cajero:", "Ana <Caja>", w),
                         padded_pair("Caja:", "abcdef", w), sep, "+$25.00", sep, "Concepto: Cambio de <billetes>",
                         sep, "**Guarde su recibo**", "", "", ""}));
    const auto& rows = doc["rows"];
    // Row 6 is the title and row 12 the amount, counted from zero in the list above.
    for (int big : {6, 12}) {
      EXPECT_EQ(rows[big]["bold"], true);
      EXPECT_EQ(rows[big]["width"], 2);
      EXPECT_EQ(rows[big]["height"], c.big_height);
    }
    EXPECT_EQ(rows[6]["align"], 1);
    EXPECT_EQ(rows[12]["align"], 2);
    EXPECT_EQ(rows[14]["bold"], false);
    EXPECT_EQ(rows[16]["bold"], true);
  }
}

TEST_F(CashMovementReceiptTest, HtmlTicketWhole) {
  insert_cash_movement("m1", "retiro", 7.5);
  // The whole page is compared, down to the newline before the closing tags, so any change of
  // markup shows here. The cashier and the concept hold angle brackets, which must come out
  // escaped.
  EXPECT_EQ(answer_text(call("build_cash_movement_ticket_html", cash_request("m1"))),
            std::string(kTicketPageHead) +
            "<div class=\"center bold big\">Tienda Sur</div><div class=\"center\">RUC: 1790012345001</div>"
            "<div class=\"center\">Av. 1</div><div class=\"center\">Tel: 042</div><div class=\"center\">sur@x.ec</div>"
            "<div class=\"sep\"></div><div class=\"center bold big\">RETIRO DE CAJA</div><div class=\"sep\"></div>"
            "<div class=\"pr\"><span>Fecha:</span><span>05/03/2026 10:30</span></div>"
            "<div class=\"pr\"><span>Cajero:</span><span>Ana &lt;Caja&gt;</span></div>"
            "<div class=\"pr\"><span>Caja:</span><span>abcdef</span></div><div class=\"sep\"></div>"
            "<div class=\"amount\">-$7.50</div><div class=\"sep\"></div>"
            "<div class=\"note\">Concepto: Cambio de &lt;billetes&gt;</div><div class=\"sep\"></div>"
            "<div class=\"center bold\">**Guarde su recibo**</div>\n</body></html>");
}

TEST_F(CashMovementReceiptTest, KindSignBoxAndConceptVariations) {
  struct Case {
    const char* label;
    const char* type;
    double amount;
    const char* description;
    const char* user;
    std::vector<std::string> ticket_has;
    std::vector<std::string> ticket_lacks;
    std::vector<std::string> a4_has;
  };
  // The description and the user are pieces of SQL, hence the inner quotes and the bare NULL. The
  // kind is matched exactly, so "Ingreso" prints as a cash-out. The sign comes from the kind and
  // the amount keeps its own: -5 taken out gives "-$-5.00". An amount of -0.0001 rounds to zero
  // and must lose its minus. A concept of spaces is dropped from the ticket but kept on the A4
  // page.
  const Case cases[] = {
      {"kind differs only in case", "Ingreso", 25, "NULL", "3",
       {"RETIRO DE CAJA", "<div class=\"amount\">-$25.00</div>"}, {"INGRESO", "Concepto"},
       {"<h1>RETIRO DE CAJA</h1>", "<div class=\"amount\">-$25.00</div>", "<b>Concepto:</b><br></div>"}},
      {"negative cash-out keeps its minus", "retiro", -5, "'x'", "3", {"-$-5.00"}, {}, {"-$-5.00"}},
      {"a hair below zero is zero", "ingreso", -0.0001, "'x'", "3", {"+$0.00"}, {"$-0.00"}, {}},
      {"concept of spaces", "ingreso", 1, "'   '", "3", {"<div class=\"amount\">+$1.00</div><div class=\"sep\"></div>"
                                                        "<div class=\"center bold\">"},
       {"Concepto"}, {"<b>Concepto:</b><br>   </div>"}},
      {"cashier unknown", "ingreso", 1, "'x'", "0", {"<span>Cajero:</span><span></span>"}, {"Ana"},
       {"<span>Cajero</span><span></span>", "<span>Caja</span><span>caja-0001-abcdef</span>",
        "<span>Fecha</span><span>2026-03-05T15:30:00Z</span>"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh id for each case, m0 to m4, keeps the rows apart in the one database.
    const std::string id = "m" + std::to_string(n++);
    insert_cash_movement(id, c.type, c.amount, c.description, c.user);
    const std::string ticket = answer_text(call("build_cash_movement_ticket_html", cash_request(id)));
    const std::string a4 = answer_text(call("build_cash_movement_a4_html", cash_request(id)));
    expect_html_parts(ticket, c.ticket_has, c.ticket_lacks);
    expect_html_parts(a4, c.a4_has, {});
  }
}

TEST_F(CashMovementReceiptTest, ShortBoxReferenceOnTheTickets) {
  sql("INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
      "VALUES ('abcdef', 7, 3, 1, 't', 't'), ('1234567', 7, 3, 1, 't', 't');"
      "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
      "created_at) VALUES ('six', 'abcdef', 7, 3, 'ingreso', 1, 't'), ('seven', '1234567', 7, 3, 'ingreso', 1, 't')");
  // The tickets show the last six characters: "1234567" becomes "234567", and a reference of
  // exactly six stays whole.
  const std::pair<const char*, const char*> cases[] = {{"six", "abcdef"}, {"seven", "234567"}};
  for (const auto& [id, shown] : cases) {
    SCOPED_TRACE(id);
    const std::string html = answer_text(call("build_cash_movement_ticket_html", cash_request(id)));
    EXPECT_NE(html.find(std::string("<span>Caja:</span><span>") + shown + "</span>"), std::string::npos) << html;
  }
}

TEST_F(CashMovementReceiptTest, NullCashierPrintsAnEmptyName) {
  // The table is loosened before the insert because this movement has no cashier at all, unlike
  // the unknown user 0 above.
  loosen_table("box_cash_movements");
  insert_cash_movement("m1", "ingreso", 3, "NULL", "NULL");
  ASSERT_TRUE(call("print_cash_movement_ticket", cash_request("m1")).ok);
  const auto texts = texts_of(decoded(0));
  // Row 9 is the cashier's: five company lines, separator, title, separator and date come before
  // it.
  EXPECT_EQ(texts[9], padded_pair("Cajero:", "", texts[5].size()));
  expect_html_parts(answer_text(call("build_cash_movement_ticket_html", cash_request("m1"))),
                    {"<span>Cajero:</span><span></span>"}, {});
}

TEST_F(CashMovementReceiptTest, RefusalsInOrder) {
  // The last argument puts the movement in company 8, while the other rows here belong to company
  // 7. It gets the same answer as an id that doesn't exist, so the reply doesn't reveal that the
  // movement is there.
  insert_cash_movement("other", "ingreso", 1, "NULL", "3", "8");
  for (const char* command : {"print_cash_movement_ticket", "build_cash_movement_ticket_html",
                              "build_cash_movement_a4_html"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(rejection_text(call(command, cash_request("other"))), "Movimiento de caja no encontrado");
    EXPECT_EQ(rejection_text(call(command, cash_request("nada"))), "Movimiento de caja no encontrado");
  }
  sql("UPDATE printer_settings SET printer_name = ''");
  // Both the printer and the movement are missing here, and the printer's error wins, so the
  // printer is checked first.
  EXPECT_EQ(rejection_text(call("print_cash_movement_ticket", cash_request("nada"))), "No hay impresora configurada");
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace mq::printer_tests
