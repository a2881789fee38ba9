// Raffle tickets on paper: the HTML preview, the ESC/POS bytes read back by
// the independent decoder, and the print job through a private CUPS
// scheduler, sent once the connection is free.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "core/text/base64.hpp"
#include "support/escpos_oracle.hpp"
#include "support/private_cups.hpp"

namespace mq::printer_tests {
namespace {

using nlohmann::json;

// Sends to CUPS, noting whether the database lock was free as the job left.
class LockWatchingPrinters final : public platform::Printers {
 public:
  // Owns the inner printers but only refers to the database and the flag, which must both outlive
  // this object.
  LockWatchingPrinters(std::unique_ptr<platform::Printers> inner, db::Database& db, bool& free_when_sent)
      : m_inner(std::move(inner)), m_db(db), m_free(free_when_sent) {}
  Result<void> print_raw_bytes(std::string_view printer, std::span<const std::uint8_t> data) override {
    // Tried from another thread, because the calling thread may itself hold the lock and trying a
    // mutex again from its owner proves nothing. The join makes the result ready before the job is
    // passed on, and a lock obtained here is released at once.
    std::thread([&] { m_free = m_db.try_lock().has_value(); }).join();
    return m_inner->print_raw_bytes(printer, data);
  }
  // Passed on without noting the lock; only raw bytes are watched, since the tickets travel that
  // way.
  Result<void> print_pdf_file(std::string_view p, const std::filesystem::path& f, std::optional<platform::PageMedia> m,
                              std::chrono::milliseconds l) override {
    return m_inner->print_pdf_file(p, f, m, l);
  }
  Result<std::vector<std::string>> list_printers() override { return m_inner->list_printers(); }
  Result<std::optional<platform::PaperFacts>> paper_facts(std::string_view p) override {
    return m_inner->paper_facts(p);
  }

 private:
  std::unique_ptr<platform::Printers> m_inner;
  db::Database& m_db;
  bool& m_free;
};

class RaffleDocumentsTest : public PrivateCupsFixture {
 protected:
  void SetUp() override {
    PrivateCupsFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before the scheduler's socket is used.
    if (IsSkipped() || HasFatalFailure()) return;
    port().for_test_use(std::make_unique<LockWatchingPrinters>(
        platform::make_cups_printers(std::chrono::milliseconds(3000), s_cups->socket()), database(), m_lock_free));
    // The data carries the awkward parts: prizes with CRLF ends, an empty line and stray blanks,
    // and a company name with an ampersand to escape. The session's company name differs from the
    // one in companies, so a test can tell which of the two was printed.
    sql("DELETE FROM auth_session;"
        "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
        "company_name) VALUES (1, 3, 7, 't', 't', 'Ana', 'a@x', 'Sesión SA');"
        "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, updated_at) "
        "VALUES (7, '1790012345001', 'Sur SA', 'Tienda & Cía', 't');"
        "INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, prizes, draw_date, "
        "legal_text, created_at, updated_at) VALUES ('r', 7, 'Gran rifa', 'per_amount', 10, "
        "'1. TV\r\n\r\n  2. Bicicleta  \r\n', '2025-12-24', 'Aut. 12', 't', 't');");
    add_ticket("full", "auto", "'Ana Pérez'", "'0991'", "'1712345678'", "12.5");
  }
  void sql(const std::string& text) { exec_sql(database(), text); }
  // name, phone, dni, amount and voided are SQL text with their own quotes, so a test can pass
  // NULL; id, layout and raffle are plain text and are quoted here. Numbers run in order of
  // insertion, so the ticket added by SetUp is NAV-000001 and the next NAV-000002.
  void add_ticket(const std::string& id, const std::string& layout, const std::string& name, const std::string& phone,
                  const std::string& dni, const std::string& amount, const std::string& voided = "NULL",
                  const std::string& raffle = "r") {
    const std::string number = std::to_string(++m_tickets);
    sql("INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, ticket_code, "
        "client_name, client_phone, client_dni, ticket_layout, sale_amount, issued_at, voided_at) VALUES ('" + id +
        "', 7, '" + raffle + "', " + number + ", 'NAV-00000" + number +
        "', " + name + ", " + phone + ", " + dni + ", '" + layout + "', " + amount + ", 't', " + voided + ")");
  }
  std::string html_of(const std::string& id) {
    return answer_value(call("build_raffle_ticket_html", {{"ticketLocalId", id}})).get<std::string>();
  }
  // Undoes the base64 and has the independent decoder read the bytes, so the tests judge what a
  // printer would show and not the escape codes.
  json decoded_render(const json& args) {
    const auto answer = call("render_raffle_tickets_escpos", args);
    EXPECT_TRUE(answer.ok) << answer.json;
    const auto bytes = text::base64_decode(answer_value(answer)["bytes_base64"].get<std::string>());
    EXPECT_TRUE(bytes.has_value());
    return mq::testing::decode_escpos(*bytes, m_dir);
  }
  static std::vector<std::string> row_texts(const json& decoded) {
    std::vector<std::string> out;
    for (const auto& r : decoded["rows"]) out.push_back(r["text"]);
    return out;
  }

  // Set only when raw bytes are sent. As long as it is false, either nothing was sent or the lock
  // was held during sending.
  bool m_lock_free = false;

 private:
  int m_tickets = 0;
  mq::testing::TempDir m_dir;
};

TEST_F(RaffleDocumentsTest, TheHtmlTicket) {
  // The prizes lose their empty line and outer blanks, the draw date is turned from 2025-12-24
  // into 24/12/2025, 12.5 becomes $12.50, and the ampersand is escaped.
  EXPECT_EQ(html_of("full"),
            "<div class='raffle-ticket'><div class='rt-title'>Gran rifa</div><hr>"
            "<div class='rt-code'>N° NAV-000001</div>"
            "<div class='rt-block'><b>PREMIOS</b><br>1. TV<br>2. Bicicleta<br></div>"
            "<div class='rt-draw'>SORTEO: 24/12/2025</div>"
            "<hr><div class='rt-left'>Nombre: Ana Pérez<br>Tel: 0991<br>Cedula: 1712345678<br>Compra: $12.50<br></div>"
            "<hr><div class='rt-legal'>Aut. 12<br></div><div class='rt-company'>Tienda &amp; Cía</div></div>\n"
            "<style>\n"
            ".raffle-ticket{font-family:'Courier New',monospace;font-size:12px;width:280px;margin:0 auto;"
            "text-align:center;color:#0f2742;background:#fff;padding:12px;border:1px dashed #b8c4d4}\n"
            ".raffle-ticket hr{border:none;border-top:1px dashed #b8c4d4;margin:6px 0}\n"
            ".rt-title{font-weight:700;font-size:13px}\n"
            ".rt-code{font-size:22px;font-weight:800;letter-spacing:1px;margin:4px 0}\n"
            ".rt-void{color:#dc2626;font-weight:700}\n"
            ".rt-block{margin:6px 0}\n"
            ".rt-draw{font-weight:700;margin:4px 0}\n"
            ".rt-left{text-align:left}\n"
            ".rt-legal{font-size:10px;color:#5b6d83}\n"
            ".rt-company{margin-top:8px;font-size:11px}\n"
            "</style>");
  // A manual ticket leaves dotted lines to fill in by hand, even though this row has a name, a
  // phone and an id number.
  add_ticket("manual", "manual", "'Ana'", "'0991'", "'1712345678'", "NULL", "'t'");
  // A phone of blanks counts as missing and gets the dotted line, but the name keeps its outer
  // blanks.
  add_ticket("no-phone", "auto", "' Luis '", "'  '", "'0912345675'", "3");
  // A draw date is turned round only when it has three pieces between hyphens; 24/12/2025 and
  // 2025-12 are printed as stored. Blank prizes and legal text drop their whole block, and a
  // ticket of a deleted raffle can still be shown.
  sql("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, prizes, draw_date, legal_text, "
      "created_at, updated_at, deleted_at) VALUES ('odd', 7, 'A&B <Navidad>', 'min_sale', ' ', '24/12/2025', NULL, "
      "'t', 't', 't'), ('two', 7, 'X', 'min_sale', NULL, '2025-12', ' ', 't', 't', NULL)");
  add_ticket("odd", "auto", "NULL", "NULL", "NULL", "NULL", "NULL", "odd");
  add_ticket("two", "auto", "NULL", "NULL", "NULL", "NULL", "NULL", "two");
  struct Case {
    const char* label;
    std::string id;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const Case cases[] = {
      {"manual, voided, no amount",
       "manual",
       {"<div class='rt-void'>*** ANULADO ***</div>", "Nombre: ......................<br>",
        "Tel: .........................<br>", "Cedula: ......................<br></div>"},
       {"Ana", "Compra:"}},
      {"auto without a phone", "no-phone", {"Nombre:  Luis <br>Tel: .........................<br>Cedula: 0912345675"},
       {"class='rt-void'"}},
      {"escaped name, blank prizes, a draw date without hyphens, deleted raffle",
       "odd",
       {"<div class='rt-title'>A&amp;B &lt;Navidad&gt;</div>", "SORTEO: 24/12/2025"},
       {"PREMIOS", "class='rt-legal'"}},
      {"a draw date of two pieces", "two", {"SORTEO: 2025-12</div>"}, {"class='rt-legal'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_html_parts(html_of(c.id), c.has, c.lacks);
  }
  // The company line falls back in steps: the name from companies, then the session's name, and
  // with that blank too, no line at all.
  sql("DELETE FROM companies");
  expect_html_parts(html_of("full"), {"<div class='rt-company'>Sesión SA</div>"}, {});
  sql("UPDATE auth_session SET company_name = '  '");
  expect_html_parts(html_of("full"), {}, {"class='rt-company'"});
  EXPECT_EQ(rejection_text(call("build_raffle_ticket_html", {{"ticketLocalId", "missing"}})), "Boleto no encontrado");
}

TEST_F(RaffleDocumentsTest, EscposForATerminalOnEachPaper) {
  // The title has 35 letters and blanks: too long for the 32 columns of 58 mm paper, where it
  // breaks before PREMIOS, but within the 48 of 80 mm paper.
  sql("UPDATE raffles_local SET name = 'Gran rifa de fin de año con premios' WHERE local_id = 'r'");
  struct Case {
    const char* label;
    // Null stands for a caller that names no paper.
    json width;
    std::size_t line;
    std::vector<std::string> head;
  };
  const Case cases[] = {
      {"58 mm", 58, 32, {"GRAN RIFA DE FIN DE AÑO CON", "PREMIOS", std::string(32, '-'), "N NAV-000001"}},
      {"80 mm by default", nullptr, 48, {"GRAN RIFA DE FIN DE AÑO CON PREMIOS", std::string(48, '-'), "N NAV-000001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto texts = row_texts(decoded_render({{"ticketLocalIds", {"full"}}, {"paperWidthMm", c.width}}));
    // Guards the copy below, which would read past the end if fewer rows had been decoded.
    ASSERT_GT(texts.size(), c.head.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + c.head.size()), c.head);
    for (const auto& t : texts) EXPECT_LE(t.size(), c.line + 2) << t;  // Ñ is two bytes
    const auto compra = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.rfind("Compra:", 0) == 0;
    });
    ASSERT_NE(compra, texts.end());
    // The label stands at the left and the amount at the right, with blanks filling the line
    // exactly: 7 + 19 + 6 = 32 on 58 mm and 7 + 35 + 6 = 48 on 80 mm.
    EXPECT_EQ(compra->size(), c.line);
    EXPECT_EQ(compra->substr(compra->size() - 6), "$12.50");
  }
  // One unknown ticket refuses the whole list; the known one is not rendered alone.
  const auto refused = call("render_raffle_tickets_escpos", {{"ticketLocalIds", {"full", "missing"}}});
  EXPECT_EQ(rejection_text(refused), "Boleto no encontrado");
  EXPECT_EQ(rejection_text(call("render_raffle_tickets_escpos", {{"ticketLocalIds", json::array()}})),
            "No hay boletos que imprimir");
}

TEST_F(RaffleDocumentsTest, PrintingSendsOneJobOnceTheConnectionIsFree) {
  // With no printer set up the command answers false and does not fail.
  EXPECT_EQ(answer_value(call("print_raffle_tickets", {{"ticketLocalIds", {"full"}}})), false);  // no printer
  add_ticket("second", "manual", "NULL", "NULL", "NULL", "NULL");
  mq::testing::RawListener printer;
  // The queue leads to a listener that keeps the bytes, so the job can be decoded as it left the
  // scheduler.
  s_cups->add_queue("Boletos", printer.uri());
  sql("INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
      "VALUES (1, 'Boletos', 58, 48, 't')");
  EXPECT_EQ(rejection_text(call("print_raffle_tickets", {{"ticketLocalIds", {"full", "missing"}}})),
            "Boleto no encontrado");
  EXPECT_FALSE(m_lock_free);  // nothing was sent
  // An empty list is answered with false here, whereas rendering refuses it with a message.
  EXPECT_EQ(answer_value(call("print_raffle_tickets", {{"ticketLocalIds", json::array()}})), false);
  ASSERT_EQ(answer_value(call("print_raffle_tickets", {{"ticketLocalIds", {"full", "second"}}})), true);
  // The flag was false until now, so true shows both that a job was sent and that the database was
  // free at that moment.
  EXPECT_TRUE(m_lock_free);
  const auto decoded = mq::testing::decode_escpos(printer.received(), mq::testing::TempDir());
  const auto texts = row_texts(decoded);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "N NAV-000001"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "N NAV-000002"), 1);
  // Each ticket has three rules of 32 hyphens, so six in the received bytes mean two full tickets.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(32, '-')), 6);
}

}  // namespace
}  // namespace mq::printer_tests
