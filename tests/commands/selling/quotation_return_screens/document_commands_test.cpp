// The quotation and return document commands through the command road: the
// company block and its fallbacks, the logo switch, the loaders' refusals,
// the printer check before anything else, the tickets through a private CUPS
// scheduler with the drawer pulse on returns only, and the page's own PDF
// written and opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/printer/printer_test_support.hpp"
#include "platform/open_external.hpp"
#include "support/fixture_pins.hpp"
#include "support/html_tree.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

using json::Json;

// A signed-in company 1 with a quotation "q1" and a return "r1" of one line
// each, and a return "r-other" of company 2.
void store_document_records(db::Database& db) {
  // Clears the companies first, so each test decides which company rows exist. Client 0 stands for
  // no client. The return "r-other" has no lines and no reference; it is there to be refused,
  // since the session belongs to company 1.
  printer_tests::exec_sql(
      db,
      "DELETE FROM companies; INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
      "user_name, user_email) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x');"
      "INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, sub_total, "
      "tax_net, grand_total, created_at, updated_at) VALUES ('q1', 'COT-00012', '2026-05-20T15:00:00+00:00', 1, 7, "
      "0, 3, 2, 0.3, 2.3, 'c', 'u');"
      "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, product_name, quantity, "
      "unit_price, total, created_at, updated_at) VALUES ('ql', 'q1', 1, 5, 'Pan integral', 2, 1, 2, 'a', 'a');"
      "INSERT INTO sale_returns_local (local_id, ref, date, empresa_id, user_id, warehouse_id, sale_local_id, "
      "client_id, sub_total, grand_total, doc_mod_kind, created_at, updated_at) VALUES "
      "('r1', 'NC-7', '2026-05-20T15:00:00+00:00', 1, 7, 3, 's', 0, 4, 4, '01', 'c', 'u'), "
      "('r-other', NULL, '2026-05-20T15:00:00+00:00', 2, 7, 3, 's', 0, 4, 4, '00', 'c', 'u');"
      "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
      "total, created_at, updated_at) VALUES ('rl', 'r1', 5, 1, 4, 4, 'a', 'a')");
}

// Runs the commands against a database that already holds the session and the records. It adds no
// company, so a test that needs a company block inserts its own rows.
class DocumentCommandsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    store_document_records(database());
  }
  void exec(const std::string& sql) { printer_tests::exec_sql(database(), sql); }
  // The command answers with a JSON string, so it has to be parsed to get the markup back without
  // its escapes. A refusal is reported by EXPECT, as ASSERT cannot be used in a function that
  // returns a value, and the caller then gets an empty page.
  std::string html(const std::string& command, const std::string& id) {
    const auto a = call(command, Json{{"localId", id}});
    EXPECT_TRUE(a.ok) << command << ": " << a.json;
    return a.ok ? Json::parse(a.json).get<std::string>() : std::string();
  }
  nlohmann::json tree(const std::string& command, const std::string& id) {
    return testing::parse_html_tree(html(command, id), m_scratch);
  }
  testing::TempDir m_scratch;
};

TEST_F(DocumentCommandsTest, CompanyBlockLogoSwitchAndDate) {
  // Both rows exist at first, so the checks below also show that the session's company 1 wins over
  // the other row. The second row has only a legal name and serves later as the fallback.
  exec("INSERT INTO companies (remote_id, legal_name, commercial_name, ruc, logo_url, updated_at) VALUES "
       "(1, 'Ferretería Ñandú S.A.', 'Ñandú', '1710034065', 'https://cdn.example.ec/l.png', 'x'), "
       "(0, 'Primera', NULL, NULL, NULL, 'x')");
  // The order matters: the image counts of each case are matched to these names by position.
  const std::vector<std::string> html_commands = {"build_quotation_ticket_html", "build_sale_return_ticket_html",
                                                  "build_quotation_a4_html", "build_sale_return_a4_html"};
  struct Case {
    const char* label;
    // Pasted into the SQL as a literal, hence the inner quotes of "'no'". A null pointer means
    // that no row is inserted, which is not the same case as the text "NULL", a row with a null
    // value.
    const char* setting;  // the settings row, or none
    std::vector<std::size_t> images;  // per command, in the order above
  };
  // Only a stored 0 turns the logo off; a missing row, a null and a word all leave it on. The A4
  // return document ignores the switch, so its count stays 1 in the last case.
  const Case cases[] = {
      {"no settings row", nullptr, {1, 1, 1, 1}},
      {"logo on", "1", {1, 1, 1, 1}},
      {"NULL counts as on", "NULL", {1, 1, 1, 1}},
      {"a word counts as on", "'no'", {1, 1, 1, 1}},
      {"off hides it but on the return document", "0", {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The settings table keeps a NOT NULL switch; a copy without it takes any value.
    exec("DROP TABLE pos_settings_snapshot; CREATE TABLE pos_settings_snapshot (id INTEGER PRIMARY KEY, "
         "mostrar_logo)");
    if (c.setting) exec(std::string("INSERT INTO pos_settings_snapshot (id, mostrar_logo) VALUES (1, ") + c.setting + ")");
    for (std::size_t i = 0; i < html_commands.size(); ++i) {
      // The record is chosen from the command's name: those with "return" in it get "r1", the
      // others "q1".
      const std::string id = html_commands[i].find("return") != std::string::npos ? "r1" : "q1";
      EXPECT_EQ(testing::html_by_tag(tree(html_commands[i], id), "img").size(), c.images[i]) << html_commands[i];
    }
  }

  // The tickets and the return document lead with the legal name, the
  // quotation document with the commercial one; the date in the company's zone.
  const std::string ticket = testing::html_text(tree("build_quotation_ticket_html", "q1"));
  // The settings of the last case, with the logo off, are still in place here; the texts checked
  // from now on do not depend on them.
  EXPECT_NE(ticket.find("Ferretería Ñandú S.A."), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("C.I.: 1710034065"), std::string::npos) << ticket;
  // The record is stored as 15:00 UTC and shown as 10:00, five hours behind.
  EXPECT_NE(ticket.find("Fecha: 20/05/2026 10:00"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("COT-00012"), std::string::npos) << ticket;
  const auto a4 = tree("build_quotation_a4_html", "q1");
  // The commercial name heads this page, and because the legal name differs from it, the legal
  // line appears as well.
  EXPECT_EQ(testing::html_texts(testing::html_by_class(a4, "company-name")), std::vector<std::string>{"Ñandú"});
  EXPECT_EQ(testing::html_texts(testing::html_by_class(a4, "company-legal")),
            std::vector<std::string>{"Razón Social: Ferretería Ñandú S.A."});
  const std::string return_ticket = testing::html_text(tree("build_sale_return_ticket_html", "r1"));
  // The thermal-style ticket uses the title without accents, although the same return reads "NOTA
  // DE CRÉDITO" on its A4 page.
  EXPECT_NE(return_ticket.find("NOTA DE CREDITO"), std::string::npos) << return_ticket;
  EXPECT_NE(return_ticket.find("NC-7"), std::string::npos) << return_ticket;

  // Without the session's company the first one answers; without any, "Empresa".
  exec("DELETE FROM companies WHERE remote_id = 1");
  // Only the row with remote id 0 is left, which is not the session's company, so its name shows
  // that the fallback was taken.
  EXPECT_NE(testing::html_text(tree("build_sale_return_a4_html", "r1")).find("Primera"), std::string::npos);
  exec("DELETE FROM companies");
  EXPECT_NE(testing::html_text(tree("build_quotation_ticket_html", "q1")).find("Empresa"), std::string::npos);
  EXPECT_NE(testing::html_text(tree("build_quotation_a4_html", "q1")).find("Empresa"), std::string::npos);
}

TEST_F(DocumentCommandsTest, LoaderRefusalsAndThePrinterCheckFirst) {
  // The row exists but has a deletion mark, which must make it as unfindable as an id that was
  // never stored.
  exec("INSERT INTO quotations (local_id, date, empresa_id, user_id, client_id, warehouse_id, created_at, "
       "updated_at, deleted_at) VALUES ('q-gone', 'd', 1, 7, 0, 3, 'c', 'u', 'x')");
  struct Case {
    const char* command;
    const char* id;
    const char* refusal;
  };
  // A return of another company is refused with the same words as an unknown id. Printing "nada"
  // gives the printer's refusal and not "Cotización no encontrada", which proves that the printer
  // is checked before the record is loaded.
  const Case cases[] = {
      {"build_quotation_ticket_html", "q-gone", "Cotización no encontrada"},
      {"build_quotation_a4_html", "nada", "Cotización no encontrada"},
      {"build_sale_return_ticket_html", "r-other", "Devolución no encontrada"},
      {"build_sale_return_a4_html", "nada", "Devolución no encontrada"},
      // No printer: refused before the record is looked up.
      {"print_quotation_ticket", "nada", "No hay impresora configurada"},
      {"print_sale_return_ticket", "r1", "No hay impresora configurada"},
  };
  // A name of blanks counts as no printer. The mappings are emptied too, so that no printer can be
  // found by that way.
  exec("INSERT OR REPLACE INTO printer_settings (id, printer_name, updated_at) VALUES (1, '   ', 't');"
       "DELETE FROM printer_mappings_local");
  for (const auto& c : cases) {
    EXPECT_EQ(printer_tests::rejection_text(call(c.command, Json{{"localId", c.id}})), c.refusal) << c.command;
  }
}

class DocumentTicketPrintTest : public printer_tests::PrivateCupsFixture {
 protected:
  void SetUp() override {
    PrivateCupsFixture::SetUp();
    // A skip or a fatal failure in the base set-up only returns from that function, so without
    // this check the records would be stored on a set-up that did not finish.
    if (IsSkipped() || HasFatalFailure()) return;
    store_document_records(database());
  }
};

TEST_F(DocumentTicketPrintTest, DrawerPulseLeadsOnlyTheReturnTicket) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* command;
    const char* id;
    int pin;
    Bytes start;
    const char* title;
  };
  // 1B 70 is the drawer pulse; the next byte selects the connector, 01 for pin 5 and 00 for pin 2,
  // and the last two are its on and off times. 1B 40 resets the printer and is how a ticket
  // without a pulse begins.
  const Case cases[] = {
      {"print_sale_return_ticket", "r1", 5, {0x1B, 0x70, 0x01, 0x32, 0x32}, "NOTA DE CREDITO"},
      {"print_sale_return_ticket", "r1", 2, {0x1B, 0x70, 0x00, 0x32, 0x32}, "NOTA DE CREDITO"},
      {"print_quotation_ticket", "q1", 5, {0x1B, 0x40}, "COTIZACION"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " pin " + std::to_string(c.pin));
    // Each case has a queue and a listener of its own, so the bytes compared cannot come from an
    // earlier ticket.
    const std::string queue = "Documentos" + std::to_string(++n);
    testing::RawListener printer;
    s_cups->add_queue(queue, printer.uri());
    // The drawer is enabled in every case, the quotation's included, so its missing pulse comes
    // from the command and not from the settings.
    printer_tests::exec_sql(database(), "INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, "
                                        "content_width_mm, cash_drawer_enabled, cash_drawer_pin, updated_at) VALUES "
                                        "(1, '" + queue + "', 80, 72, 1, " + std::to_string(c.pin) + ", 't')");
    const auto answer = call(c.command, {{"localId", c.id}});
    ASSERT_TRUE(answer.ok) << answer.json;
    const Bytes& bytes = printer.received();
    // Ends the test on a short answer, since the comparison below steps an iterator forward by the
    // length of the expected start.
    ASSERT_GT(bytes.size(), c.start.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.start.size())), c.start);
    testing::TempDir dir;
    const auto doc = testing::decode_escpos(bytes, dir);
    std::string text;
    for (const auto& r : doc["rows"]) text += r["text"].get<std::string>() + "\n";
    EXPECT_NE(text.find(c.title), std::string::npos) << text;
    // The cut has to be the last thing decoded, so nothing may be printed after it.
    EXPECT_EQ(doc["rows"].back()["kind"], "cut");
  }
  // A printer is configured but the scheduler has no queue of that name. This refusal differs from
  // the one for no printer and quotes the name.
  printer_tests::exec_sql(database(), "UPDATE printer_settings SET printer_name = 'Ninguna'");
  EXPECT_EQ(printer_tests::rejection_text(call("print_quotation_ticket", {{"localId", "q1"}})),
            "Impresora no encontrada: 'Ninguna'");
}

// Catches the request to open a file instead of starting a viewer, and sends the written files to
// a private runtime folder. Each test can then read what was opened and what remains on disk.
class OpenPdfTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    platform::for_test_replace_opener([this](std::string_view target) -> Result<void> {
      // The target is only a view, so it is copied into a string that outlives the call.
      m_opened.emplace_back(target);
      return success();
    });
  }
  void TearDown() override {
    // The recorder points at this fixture, so it has to be dropped before the fixture is
    // destroyed.
    platform::for_test_replace_opener({});
    AppFixture::TearDown();
  }
  std::filesystem::path folder() const { return m_runtime.path() / "merquelia"; }
  std::vector<std::string> m_opened;

 private:
  testing::TempDir m_runtime;
  // Must stay below m_runtime: members are built in order of declaration, and this one reads the
  // folder's path. Being a member, it is in place before SetUp runs.
  testing::ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
};

// Reads in binary so that bytes are compared unchanged. A file that cannot be opened gives an
// empty string, which fails the comparison in the test.
std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OpenPdfTest, WrittenPrivatelyAndOpenedOrRefused) {
  // "%PDF-1" in base64.
  struct Case {
    const char* label;
    Json base64;
    // A Json and not a string, so that a missing name and an empty one stay two different cases.
    Json file_name;  // null: left out
    const char* name_start;
  };
  // Characters such as dots, slashes and spaces each become an underscore: "../x" turns into
  // "___x", so the file starts with "merquelia____x_". A missing name becomes "comprobante", while
  // an empty one stays empty and leaves two underscores in a row.
  const Case cases[] = {
      {"a data URL", "data:application/pdf;base64,JVBERi0x", nullptr, "merquelia_comprobante_"},
      {"bare with blanks around", " \n JVBERi0x\t", "../x", "merquelia____x_"},
      {"a spaced name", "JVBERi0x", "COT 12.pdf", "merquelia_COT_12_pdf_"},
      {"an empty name", "JVBERi0x", "", "merquelia__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case, as exactly one opened file is expected from each call.
    m_opened.clear();
    Json args{{"base64", c.base64}};
    if (!c.file_name.is_null()) args["fileName"] = c.file_name;
    const auto a = call("open_pdf_base64", args);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    ASSERT_EQ(m_opened.size(), 1u);
    const std::filesystem::path opened = m_opened[0];
    // Holds for the name "../x" as well: a name given by the caller must not move the file out of
    // the folder.
    EXPECT_EQ(opened.parent_path(), folder());
    EXPECT_TRUE(opened.filename().string().starts_with(c.name_start)) << opened;
    EXPECT_EQ(opened.extension(), ".pdf");
    EXPECT_EQ(read_whole_file(opened), "%PDF-1");
    // Exactly read and write for the owner; one more permission bit for the group or others fails
    // the check.
    EXPECT_EQ(std::filesystem::status(opened).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The same name twice makes two files.
  EXPECT_TRUE(call("open_pdf_base64", Json{{"base64", "JVBERi0x"}, {"fileName", "x"}}).ok);
  EXPECT_TRUE(call("open_pdf_base64", Json{{"base64", "JVBERi0x"}, {"fileName", "x"}}).ok);
  // Four files from the cases and two from the repeated name. None is removed after opening or
  // overwritten by a later call.
  EXPECT_EQ(testing::temp_folder_names(folder()).size(), 6u);

  const auto files_before = testing::temp_folder_names(folder());
  m_opened.clear();
  struct Refusal {
    const char* base64;
    const char* starts;
  };
  // Blanks around the data were accepted above, but a line break inside it is not. Seven
  // characters are not a whole base64 group, and "*" is outside the alphabet. Data that is empty
  // once the prefix or the blanks are gone gets a message of its own.
  const Refusal refusals[] = {
      {"JVBE\nRi0x", "PDF inválido: "},
      {"JVBERi0", "PDF inválido: "},
      {"JVBERi0*", "PDF inválido: "},
      {"data:application/pdf;base64,", "El documento está vacío."},
      {"   ", "El documento está vacío."},
  };
  for (const auto& r : refusals) {
    const std::string text = printer_tests::rejection_text(call("open_pdf_base64", Json{{"base64", r.base64}}));
    // Only the beginning is compared, because a reason follows the colon for invalid data.
    EXPECT_TRUE(text.starts_with(r.starts)) << r.base64 << ": " << text;
  }
  // A refusal must come before any effect: no viewer is asked, and the folder lists the same names
  // as before.
  EXPECT_TRUE(m_opened.empty());
  EXPECT_EQ(testing::temp_folder_names(folder()), files_before);

  // A file that was written stays when the viewer cannot start.
  platform::for_test_replace_opener([](std::string_view) -> Result<void> { return Error{"sin visor"}; });
  EXPECT_EQ(printer_tests::rejection_text(call("open_pdf_base64", Json{{"base64", "JVBERi0x"}})),
            "Error abriendo el PDF: sin visor");
  // One file more than before the refusals: the failed opening is reported to the caller, but the
  // document is still on disk.
  EXPECT_EQ(testing::temp_folder_names(folder()).size(), files_before.size() + 1);
}

}  // namespace
}  // namespace mq
