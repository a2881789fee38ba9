// The A4 documents of a quotation and of a sale return built for a paired
// terminal: the page's very document on a copy of the same file, nothing
// written, and the record's own refusals before anything is read.
#include <gtest/gtest.h>

#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs the two A4 document commands as a paired terminal and as the page, and compares what each
// road answers. SetUp stores one quotation and one sale return with a detail line each, so both
// commands have a record to find. The helpers lan and on_page turn an answer into text, where a
// failure starts with the error prefix. The first test covers found and missing records and the
// quotation's note, the second one arguments of the wrong shape.
class LanRecordDocumentsTest : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so this one has to stop
    // by itself before it inserts anything.
    if (HasFatalFailure()) return;
    add_warehouse(3);
    exec("INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, grand_total, "
         "notes, created_at, updated_at) VALUES ('q1', 'COT-00004', '2026-05-20T15:00:00+00:00', 1, 7, 0, 3, 2, "
         "'<b>sin hielo</b>', 'c', 'u');"
         "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, quantity, unit_price, "
         "total, created_at, updated_at) VALUES ('ql', 'q1', 1, 5, 2, 1, 2, 'a', 'a');"
         "INSERT INTO sale_returns_local (local_id, date, empresa_id, user_id, warehouse_id, sale_local_id, "
         "client_id, grand_total, created_at, updated_at) VALUES ('r1', '2026-05-20T15:00:00+00:00', 1, 7, 3, 's', "
         "0, 4, 'c', 'u');"
         "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
         "total, created_at, updated_at) VALUES ('rl', 'r1', 5, 1, 4, 4, 'a', 'a')");
  }
  // The session's permission list is empty, so the documents in the found cases are given without
  // any named right.
  std::string lan(const char* cmd, const Json& args) {
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = "term-a", .permissions = {}, .user_id = kUser, .empresa_id = kCompany});
  }
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
};

TEST_F(LanRecordDocumentsTest, EachDocumentIsThePagesOnACopyOfTheSameFileAndWritesNothing) {
  struct Case {
    const char* label;
    const char* cmd;
    const char* local_id;
    bool found;
  };
  const Case cases[] = {
      {"a quotation", "build_quotation_a4_html", "q1", true},
      {"no such quotation", "build_quotation_a4_html", "nada", false},
      {"a return", "build_sale_return_a4_html", "r1", true},
      {"no such return", "build_sale_return_a4_html", "nada", false},
  };
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"quotations", "quotation_details", "sale_returns_local",
                                  "sale_return_details_local", "sync_events", "app_meta"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json args = {{"localId", c.local_id}};
    // The last argument says whether a write is expected; it is false for found and missing
    // records alike.
    on_copy.expect_same_roads([&] { return lan(c.cmd, args); }, [&] { return on_page(c.cmd, args); }, false);
    const std::string answer = lan(c.cmd, args);
    // rfind at position 0 matches at the start of the text alone. For nada the answer starts with
    // the prefix, the comparison gives false and agrees with found.
    EXPECT_EQ(answer.rfind("error: ", 0) != 0, c.found) << answer;
    if (c.found) {
      // One JSON string holding the whole document.
      const Json html = Json::parse(answer);
      ASSERT_TRUE(html.is_string());
      EXPECT_NE(html.get<std::string>().find("</html>"), std::string::npos);
    }
  }
  // The quotation's note is shown as text, never as markup.
  const std::string quotation = Json::parse(lan("build_quotation_a4_html", {{"localId", "q1"}})).get<std::string>();
  // This check alone would also pass if the note were left out of the document, so the next one
  // requires the escaped text to be there.
  EXPECT_EQ(quotation.find("<b>sin hielo</b>"), std::string::npos);
  EXPECT_NE(quotation.find("&lt;b&gt;sin hielo&lt;/b&gt;"), std::string::npos);
}

TEST_F(LanRecordDocumentsTest, ARecordThatDoesNotReadIsRefusedBeforeAnythingIsRead) {
  struct Case {
    Json args;
    const char* where;
    const char* problem;
  };
  // Null arguments are not taken as an empty object, and a list may hold one value, the id, but
  // not two.
  const Case cases[] = {
      {Json::object(), "«localId»", "es obligatorio y no llegó"},
      {{{"localId", 12}}, "«localId»", "se esperaba un texto y llegó un número"},
      {nullptr, "los argumentos", "se esperaba un objeto y llegó un valor nulo"},
      {Json::array({"q1", "r1"}), "los argumentos", "la lista trae 2 elementos, más de los esperados"},
  };
  for (const char* cmd : {"build_quotation_a4_html", "build_sale_return_a4_html"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(cmd) + " " + c.args.dump());
      // The first case gives: Dato inválido en «localId» del comando build_quotation_a4_html: es
      // obligatorio y no llegó.
      const std::string sentence =
          std::string("Dato inválido en ") + c.where + " del comando " + cmd + ": " + c.problem;
      EXPECT_TRUE(refused_starting(lan(cmd, c.args), sentence));
    }
  }
  // By position, the one key is the record's one element.
  EXPECT_EQ(lan("build_quotation_a4_html", Json::array({"q1"})), lan("build_quotation_a4_html", {{"localId", "q1"}}));
}

}  // namespace
}  // namespace mq::testing
