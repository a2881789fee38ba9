/*
 * Checks the shared HTML pieces of the receipts as plain functions, then the company heading as it
 * is read from the database. The piece tests pass texts in and compare the markup. The heading
 * tests empty the company and session tables, insert their own rows and call
 * load_company_print_header, which tries the signed-in company, then the one with the lowest
 * remote id, then a fixed name. A missing or unreadable row moves on to the next source, while a
 * failed query is an error.
 */
#include <string>

#include <gtest/gtest.h>

#include "commands/printing/printer/printer_test_support.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "core/db/write_faults.hpp"
#include "support/app_fixture.hpp"

namespace mq::printer {
namespace {

using printer_tests::exec_sql;

TEST(ReceiptHtmlPieces, EscapeTurnsMarkupIntoTextOnce) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The ampersand is escaped even when it already starts an entity, and the entities produced are
  // not escaped again. Apostrophes pass through, so an attribute filled with this text has to use
  // double quotes.
  const Case cases[] = {
      {"&lt;", "&amp;lt;"},
      {"<b>Bar & Grill</b>", "&lt;b&gt;Bar &amp; Grill&lt;/b&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"D'Angelo", "D'Angelo"},
      {"ñandú  ", "ñandú  "},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ticket_html_escape(c.in), c.out);
  }
}

TEST(ReceiptHtmlPieces, LabelValueRowShowsATagAsText) {
  EXPECT_EQ(html_label_value_row("Total & IVA:", "<b>$5.00</b>"),
            "<div class=\"pr\"><span>Total &amp; IVA:</span><span>&lt;b&gt;$5.00&lt;/b&gt;</span></div>");
}

std::string header_with(std::string_view ruc, std::string_view logo_url) {
  return a4_company_header_html("T", CompanyPrintHeader{"N", std::string(ruc), "", "", std::string(logo_url)}, "");
}

// Title, company fields and logo address are escaped here, but the body goes in unchanged. Whoever
// builds the body has to escape its values first, or stored text would become markup.
TEST(ReceiptHtmlPieces, A4DocumentWholeWithEscapedTextsAndBodyUnchanged) {
  const CompanyPrintHeader header{"Tacos \"El <Rey>\"", "0912345678", "Av. 9 & 10", "09-999", "data:image/png;a\"b"};
  EXPECT_EQ(
      a4_company_header_html("COMPROBANTE DE GASTO & <X>", header, "<div class=\"box\">cuerpo & <b>ya</b></div>"),
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><style> @page{size:A4;margin:18mm}"
      "body{font:14px Arial,sans-serif;color:#172033}header{display:flex;justify-content:space-between;"
      "border-bottom:2px solid #172033;padding-bottom:12px}img{max-width:180px;max-height:75px}h1{font-size:22px}"
      ".box{border:1px solid #94a3b8;border-radius:10px;padding:20px;margin-top:18px}.row{display:flex;"
      "justify-content:space-between;padding:8px 0;border-bottom:1px solid #e2e8f0}.amount{font-size:26px;"
      "font-weight:700;text-align:right;margin:20px 0}.notes{white-space:pre-wrap} </style></head><body><header>"
      "<div><h1>COMPROBANTE DE GASTO &amp; &lt;X&gt;</h1><b>Tacos &quot;El &lt;Rey&gt;&quot;</b><br>"
      "C.I.: 0912345678<br>Av. 9 &amp; 10<br>09-999</div><div><img src=\"data:image/png;a&quot;b\" alt=\"Logo\">"
      "</div></header><div class=\"box\">cuerpo & <b>ya</b></div></body></html>");
}

TEST(ReceiptHtmlPieces, A4IdentityLabelAndLogoCell) {
  struct Case {
    const char* ruc;
    const char* logo;
    const char* identity_line;
    const char* logo_cell;
  };
  // Ten digits, counted without outer spaces, give C.I.; thirteen digits or a letter in the tenth
  // place give RUC. The value itself prints with its spaces. A logo of only spaces leaves the cell
  // empty, while ' x.png ' is used as stored.
  const Case cases[] = {
      {"0912345678", "", "<br>C.I.: 0912345678<br>", "<div></div></header>"},
      {" 0912345678 ", "   ", "<br>C.I.:  0912345678 <br>", "<div></div></header>"},
      {"0912345678001", "logo.png", "<br>RUC: 0912345678001<br>", "<div><img src=\"logo.png\" alt=\"Logo\"></div>"},
      {"091234567A", " x.png ", "<br>RUC: 091234567A<br>", "<div><img src=\" x.png \" alt=\"Logo\"></div>"},
      {"", "", "<br>RUC: <br>", "<div></div></header>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ruc) + "|" + c.logo);
    const std::string html = header_with(c.ruc, c.logo);
    EXPECT_NE(html.find(c.identity_line), std::string::npos) << html;
    EXPECT_NE(html.find(c.logo_cell), std::string::npos) << html;
    // Ties the tag to the expected cell in both directions, so no image may appear elsewhere when
    // the cell is empty.
    EXPECT_EQ(html.find("<img") != std::string::npos, std::string(c.logo_cell).find("<img") != std::string::npos);
  }
}

class CompanyPrintHeaderTest : public mq::testing::AppFixture {
 protected:
  // Starts from empty tables, so each case holds just its own rows. It takes the value outright
  // and suits only reads that succeed; failures are tested on the result itself further down.
  CompanyPrintHeader header_after(const std::string& sql) {
    exec_sql(database(), "DELETE FROM companies; DELETE FROM auth_session; " + sql);
    auto guard = database().lock();
    return load_company_print_header(guard.conn()).value();
  }
};

// Ends with a semicolon so that it can be put in front of further statements.
std::string signed_into(int company) {
  return "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 1, " + std::to_string(company) + ", 't', 't', 'u', 'e');";
}

TEST_F(CompanyPrintHeaderTest, SignedInCompanyThenFirstCompanyThenFallback) {
  struct Case {
    const char* label;
    std::string sql;
    CompanyPrintHeader expected;
  };
  // Company 9 is inserted before 7, so the case without a session tells the lowest remote id from
  // the first row inserted.
  const std::string two_companies =
      "INSERT INTO companies(remote_id, ruc, legal_name, commercial_name, address, phone, logo_url, updated_at) "
      "VALUES (9, '1790000000001', 'Nueve SA', NULL, NULL, NULL, NULL, 't'),"
      "       (7, ' 0912345678 ', 'Siete SA', '  Siete  ', 'Calle 1', '042', 'data:x', 't');";
  // X'31' is a blob, not text, even though its byte is the character 1. One such column makes the
  // whole row unusable: the next source is tried, and nothing is mixed from two companies.
  const Case cases[] = {
      {"signed in", signed_into(9) + two_companies, {"Nueve SA", "1790000000001", "", "", ""}},
      {"no session: lowest remote id, spaces kept", two_companies,
       {"  Siete  ", " 0912345678 ", "Calle 1", "042", "data:x"}},
      {"commercial name NULL shows the legal name",
       signed_into(7) + "INSERT INTO companies(remote_id, legal_name, updated_at) VALUES (7, 'Legal', 't');",
       {"Legal", "", "", "", ""}},
      {"both names NULL", signed_into(7) + "INSERT INTO companies(remote_id, updated_at) VALUES (7, 't');",
       {"Empresa", "", "", "", ""}},
      {"session names a missing company",
       signed_into(7) + "INSERT INTO companies(remote_id, legal_name, updated_at) VALUES (3, 'Tres', 't');",
       {"Tres", "", "", "", ""}},
      {"a value that is not text skips the signed-in company",
       signed_into(9) +
           "INSERT INTO companies(remote_id, legal_name, ruc, updated_at) VALUES (9, 'Nueve', X'31', 't'),"
           " (8, 'Ocho', '1790', 't');",
       {"Ocho", "1790", "", "", ""}},
      {"and the first company too",
       signed_into(9) +
           "INSERT INTO companies(remote_id, legal_name, ruc, updated_at) VALUES (9, 'Nueve', '1790', 't'),"
           " (8, 'Ocho', X'31', 't');",
       {"Nueve", "1790", "", "", ""}},
      {"both unreadable",
       signed_into(8) + "INSERT INTO companies(remote_id, legal_name, ruc, updated_at) VALUES (8, 'Ocho', X'31', 't');",
       {"Empresa", "", "", "", ""}},
      {"empty table", signed_into(7), {"Empresa", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto h = header_after(c.sql);
    EXPECT_EQ(h.name, c.expected.name);
    EXPECT_EQ(h.ruc, c.expected.ruc);
    EXPECT_EQ(h.address, c.expected.address);
    EXPECT_EQ(h.phone, c.expected.phone);
    EXPECT_EQ(h.logo_url, c.expected.logo_url);
  }
}

// A read that fails refuses with what it was reading, whichever of the two
// sources it was: never the fallback heading.
TEST_F(CompanyPrintHeaderTest, AFailedReadRefusesInsteadOfTheFallback) {
  struct Case {
    const char* label;
    std::string sql;
    // Which read fails, counted from 1. Without a session the first read finds no company, so the
    // second one is reached and fails.
    int failing_read;
  };
  const Case cases[] = {
      {"the signed-in company", signed_into(7), 1},
      {"the first company", "INSERT INTO companies(remote_id, legal_name, updated_at) VALUES (3, 'Tres', 't');", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec_sql(database(), "DELETE FROM companies; DELETE FROM auth_session; " + c.sql);
    auto guard = database().lock();
    db::WriteFaults faults{.fail_at = c.failing_read, .reads = true};
    db::arm_write_faults(&guard.conn(), &faults);
    const auto h = load_company_print_header(guard.conn());
    // Disarmed before the assertions because a failed ASSERT leaves the test at once, and the hook
    // would then still point at the local faults object.
    db::arm_write_faults(nullptr, nullptr);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().message, "Error leyendo la empresa: escritura fallida a propósito");
  }
  // With the table renamed the query itself cannot run. This stands last because the rename is not
  // undone.
  exec_sql(database(), "ALTER TABLE companies RENAME TO companies_gone;");
  auto guard = database().lock();
  const auto gone = load_company_print_header(guard.conn());
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "Error leyendo la empresa: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

}  // namespace
}  // namespace mq::printer
