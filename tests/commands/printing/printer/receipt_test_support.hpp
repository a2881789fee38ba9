// The receipt tests' fixture: a signed-in company with its records, and a
// printer that keeps every job (and can refuse from a given job on).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/printer_test_support.hpp"
#include "escpos/charset.hpp"
#include "support/app_fixture.hpp"
#include "support/escpos_oracle.hpp"
#include "support/temp_dir.hpp"

namespace mq::printer_tests {

// One print call as the fake received it. The bytes are copied out of the caller's span, so they
// can be decoded long after the call has returned.
struct RecordedJob {
  std::string printer;
  std::vector<std::uint8_t> bytes;
};

// State shared by the fixture and the fake printer. The fake is handed over to the app in SetUp,
// so a test steers it and reads its jobs through this record rather than through the fake itself.
struct RecordedJobs {
  std::vector<RecordedJob> jobs;
  // Compared with the number of jobs already kept. A refused job is not kept, so the count stops
  // there: with 1, the first job passes and every later one is refused until the value is raised.
  // The default is never reached, so nothing is refused.
  std::size_t refuse_from = SIZE_MAX;  // the index of the first refused job
  std::vector<std::string> installed;  // what the spooler lists
  bool list_fails = false;             // the spooler's list cannot be read
};

class RecordingPrinters : public platform::Printers {
 public:
  explicit RecordingPrinters(std::shared_ptr<RecordedJobs> record) : m_record(std::move(record)) {}
  // Keeps accepted jobs in call order, so a job's index is the number of jobs accepted before it.
  // A refusal names the printer in its text and leaves the record unchanged.
  Result<void> print_raw_bytes(std::string_view printer, std::span<const std::uint8_t> data) override {
    if (m_record->jobs.size() >= m_record->refuse_from) {
      return Error{"Error al imprimir en '" + std::string(printer) + "': sin papel"};
    }
    m_record->jobs.push_back({std::string(printer), {data.begin(), data.end()}});
    return success();
  }
  // Always fails and records nothing, so a command that takes the PDF path by mistake shows up as
  // an error instead of a missing job.
  Result<void> print_pdf_file(std::string_view, const std::filesystem::path&, std::optional<platform::PageMedia>,
                              std::chrono::milliseconds) override {
    return Error{"no A4"};
  }
  // Answers the list as it stands at the moment of the call, so a test can change the installed
  // printers or the failure switch between two commands.
  Result<std::vector<std::string>> list_printers() override {
    if (m_record->list_fails) return Error{"lpstat: sin respuesta"};
    return m_record->installed;
  }
  // A successful answer that holds no facts, which is different from an error: the caller has to
  // manage without paper data.
  Result<std::optional<platform::PaperFacts>> paper_facts(std::string_view) override {
    return std::optional<platform::PaperFacts>{};
  }

 private:
  std::shared_ptr<RecordedJobs> m_record;
};

// Company 7 signed in (zone America/Guayaquil, UTC-5), a second company 8,
// the general printer "Caja" on 80 mm paper, drawer off.
class ReceiptFixture : public mq::testing::AppFixture {
 protected:
  // The base set-up comes first because the lines after it use the app and its database.
  void SetUp() override {
    AppFixture::SetUp();
    // The port takes the fake, while m_record stays shared with it. This is how jobs() sees what
    // the commands print.
    app().states.find<printer::PrinterPort>()->for_test_use(std::make_unique<RecordingPrinters>(m_record));
    // The session row is deleted first because the insert uses the fixed id 1. User 3 and
    // warehouse 1 are the ones the record helpers below refer to. Their names hold '<', '>' and
    // '&', so escaped and raw output can be told apart. The time zone turns the records' 15:30Z
    // into 10:30 on the ticket.
    sql("DELETE FROM auth_session;"
        "INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, user_name, "
        "user_email, company_name) VALUES (1, 3, 7, 't', 'America/Guayaquil', 't', 'Ana', 'a@x', 'Taller Sur');"
        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('Purchases_view', 1), ('expense_view', 1), "
        "('work_orders_view', 1), ('record_view', 1);"
        "INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
        "VALUES (1, 'Caja', 80, 72, 't');"
        "INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
        "VALUES (3, 7, 'Ana <Caja>', 'x', 'x', 't');"
        "INSERT OR REPLACE INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES (1, 7, 'Bodega & Centro', 't');");
    reset_companies();
  }
  // The charset state is set through a free function and not through the app, so it would outlast
  // this test's app. Putting it back keeps a test that changed it from altering the bytes of the
  // next one.
  void TearDown() override {
    escpos::set_print_charset_state(escpos::PrintCharset::Cp850, escpos::kNoCodePage);
    AppFixture::TearDown();
  }

  // Runs one or more statements separated by semicolons. The helpers below paste ids and SET lists
  // into the text as they are, so an id must hold no single quote, and text values in a SET list
  // bring their own quotes.
  void sql(const std::string& text) { exec_sql(database(), text); }

  // Records of company 7; `changes` (an SQL SET list) alters the new row.
  void insert_expense(const std::string& id, const std::string& changes = "") {
    // The category is shared and uses OR IGNORE, so several expenses can be inserted in one test.
    // The expense itself is a plain INSERT and needs a fresh id on each call.
    sql("INSERT OR IGNORE INTO expense_categories_local (remote_id, empresa_id, name, updated_at) "
        "VALUES (4, 7, 'Comida', 't');"
        "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, expense_category_id, date, ref, "
        "details, amount, metodo_pago, sync_status, created_at, updated_at) VALUES ('" + id +
        "', 7, 3, 1, 4, '2026-03-05T15:30:00Z', 'F-1', 'Cena & \"vino\"', 12.5, 'Efectivo', 'pending', 't', 't')");
    // Runs after the full row is in place, so a test names just the columns it wants different,
    // for example "deleted_at = 't'".
    if (!changes.empty()) sql("UPDATE expenses_local SET " + changes + " WHERE local_id = '" + id + "'");
  }
  // A purchase of 7: two lines, one payment by bank transfer.
  void insert_purchase(const std::string& id, const std::string& changes = "") {
    // The amounts agree with each other: two lines of 10 make 20, plus 15 % tax (3), less discount
    // 1, plus shipping 2, gives 24. Of that 10 is paid, hence 'partial' with 14 open. Line b has
    // no product name, and the quantity 2.00004 lies just off a whole number, to exercise the
    // fallback and the rounding. The lines' created_at values are one second apart, which gives
    // them a definite order.
    sql("INSERT OR IGNORE INTO suppliers_local (local_id, empresa_id, name, sync_status, updated_at) "
        "VALUES ('prov-1', 7, 'Granos & Co', 'pending', 't');"
        "INSERT OR IGNORE INTO payment_methods_local (remote_id, empresa_id, name, updated_at) "
        "VALUES (2, 7, 'Transferencia', 't');"
        "INSERT OR IGNORE INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) "
        "VALUES (5, 7, '', 'Pichincha', 't');"
        "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, "
        "invoice_number, sub_total, tax_net, grand_total, discount, shipping, paid_amount, payment_statut, is_xml, "
        "sync_status, date, created_at, updated_at, receipt_type) VALUES ('" + id + "', 7, 3, 1, 'prov-1', "
        "'001-002-3', 20, 3, 24, 1, 2, 10, 'partial', 0, 'pending', '2026-03-05T15:30:00Z', 't', 't', '01');"
        "INSERT INTO purchase_details_local (local_id, purchase_local_id, empresa_id, product_id, quantity, cost, "
        "tax_percent, tax_method, discount, total, product_name, created_at) VALUES "
        "('" + id + "-a', '" + id + "', 7, 1, 2.00004, 5, 15, '1', 0, 10, 'Arroz <saco>', '2026-03-05T15:30:01Z'),"
        "('" + id + "-b', '" + id + "', 7, 2, 2.5, 4, 15, '1', 0, 10, NULL, '2026-03-05T15:30:02Z');"
        "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, payment_method_id, "
        "bank_account_id, montant, sync_status, created_at) VALUES ('" + id + "-p', '" + id + "', 7, 't', 2, 5, "
        "10, 'pending', '2026-03-05T15:31:00Z')");
    if (!changes.empty()) sql("UPDATE purchases_local SET " + changes + " WHERE local_id = '" + id + "'");
  }
  // A work order with a vehicle, a client by local id, one status and two
  // lines.
  void insert_work_order(const std::string& id, const std::string& changes = "") {
    // The client carries both a local id and remote id 41, so a test can switch the order from one
    // link to the other. The lines are 2 x 25 and 0.5 x 100, which make the subtotal 100; with tax
    // 15 the total is 115. The vehicle has no model and line b no product name, so the fallbacks
    // show in the default ticket as well.
    sql("INSERT OR IGNORE INTO work_order_statuses_local (local_id, empresa_id, name, created_at, updated_at) "
        "VALUES ('st-1', 7, 'En proceso', 't', 't');"
        "INSERT OR IGNORE INTO vehicles_local (local_id, empresa_id, plate, brand, model, year, created_at, "
        "updated_at) VALUES ('veh-1', 7, 'PBA-1234', 'Kia', NULL, 2019, 't', 't');"
        "INSERT OR IGNORE INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
        "VALUES ('cli-1', 41, 7, 'Luis & Hijos', 't');"
        "INSERT INTO work_orders_local (local_id, empresa_id, number, client_id, client_local_id, vehicle_local_id, "
        "status_local_id, warehouse_id, user_id, mileage_in, problem_description, sub_total, tax_net, grand_total, "
        "start_date, created_at, updated_at) VALUES ('" + id + "', 7, 58, 0, 'cli-1', 'veh-1', 'st-1', 1, 3, "
        "12345.6, 'Frenos <ruido>', 100, 15, 115, '2026-03-05T15:30:00Z', 't', 't');"
        "INSERT INTO work_order_details_local (local_id, work_order_local_id, empresa_id, quantity, unit_price, "
        "total, product_name, stock_deducted_qty, created_at, updated_at) VALUES "
        "('" + id + "-a', '" + id + "', 7, 2, 25, 50, 'Pastillas', 0, '2026-03-05T15:30:01Z', 't'),"
        "('" + id + "-b', '" + id + "', 7, 0.5, 100, 50, NULL, 0, '2026-03-05T15:30:02Z', 't')");
    if (!changes.empty()) sql("UPDATE work_orders_local SET " + changes + " WHERE local_id = '" + id + "'");
  }
  // The table refuses NULL where older rows hold it; a copy without the
  // constraints takes its place so such rows can be stored.
  void loosen_table(const std::string& table) {
    // CREATE TABLE AS copies the columns but no keys, defaults or NOT NULL rules, and WHERE 0
    // copies no rows. Rows stored earlier stay behind in the "_strict" table, so call this before
    // inserting. Call it once per table, since a second rename to "_strict" would meet the
    // existing name. Without unique keys, OR IGNORE no longer skips duplicates in that table.
    sql("CREATE TABLE " + table + "_loose AS SELECT * FROM " + table + " WHERE 0; ALTER TABLE " + table +
        " RENAME TO " + table + "_strict; ALTER TABLE " + table + "_loose RENAME TO " + table + ";");
  }
  void reset_companies() {
    // Can also be called in the middle of a test to undo changes to the companies. Company 7 has
    // every field filled; company 8 has just its RUC and legal name, so it shows what is printed
    // when the rest is NULL.
    sql("DELETE FROM companies;"
        "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, address, phone, email, updated_at) "
        "VALUES (7, '1790012345001', 'Sur SA', 'Tienda Sur', 'Av. 1', '042', 'sur@x.ec', 't'),"
        "       (8, '0912345678', 'Otra', NULL, NULL, NULL, NULL, 't');");
  }
  // The arguments ending in _sql are SQL expressions, not values: pass NULL as it is, and put text
  // in its own single quotes. The id and type are quoted here. The cash box belongs to company 7
  // even when the movement is stored for another company.
  void insert_cash_movement(const std::string& id, const std::string& type, double amount,
                            const std::string& description_sql = "'Cambio de <billetes>'",
                            const std::string& user_sql = "3", const std::string& company = "7") {
    sql("INSERT OR IGNORE INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
        "VALUES ('caja-0001-abcdef', 7, 3, 1, 't', 't');"
        "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
        "description, created_at, sync_status) VALUES ('" + id + "', 'caja-0001-abcdef', " + company + ", " +
        user_sql + ", '" + type + "', " + std::to_string(amount) + ", " + description_sql +
        ", '2026-03-05T15:30:00Z', 'pending')");
  }
  // A live view of the record: it grows with later prints. Take its size before a command to know
  // the index of the job that command adds, and do not hold a reference to one element across a
  // print.
  const std::vector<RecordedJob>& jobs() const { return m_record->jobs; }
  // The index counts from the start of the test, not from this call. After two kept jobs,
  // refuse_jobs_from(2) refuses the very next one.
  void refuse_jobs_from(std::size_t index) { m_record->refuse_from = index; }
  void install_printers(std::vector<std::string> names) { m_record->installed = std::move(names); }
  void fail_printer_list(bool fails) { m_record->list_fails = fails; }

  // The printed rows' texts of one job, as the independent decoder reads them.
  nlohmann::json decoded(std::size_t job) { return mq::testing::decode_escpos(jobs().at(job).bytes, m_dir); }
  // Cut rows are left out, so an index here matches the same index in decoded["rows"] only up to
  // the first cut.
  static std::vector<std::string> texts_of(const nlohmann::json& decoded) {
    std::vector<std::string> out;
    for (const auto& r : decoded["rows"]) {
      if (r["kind"] != "cut") out.push_back(r["text"]);
    }
    return out;
  }
  // The drawer pulses the decoder met in one job.
  int pulses_in(std::size_t job) {
    int n = 0;
    // The document is held in a local because the loop walks a part of it; looping over
    // decoded(job)["commands"] directly would leave the range pointing into a destroyed temporary.
    const auto doc = decoded(job);
    // rfind with position 0 tests the start of the text only, so a command that has "ESC p"
    // further in does not count.
    for (const auto& c : doc["commands"]) n += std::string(c).rfind("ESC p", 0) == 0 ? 1 : 0;
    return n;
  }

  // For commands whose answer is a plain JSON string, such as an HTML page. Any other JSON type
  // makes get throw and fails the test.
  std::string answer_text(const command::Answer& a) { return answer_value(a).get<std::string>(); }

 private:
  // Created with the fixture object, so it exists before SetUp shares it. GoogleTest builds a new
  // fixture for each test, so every test starts with no jobs and no refusals.
  std::shared_ptr<RecordedJobs> m_record = std::make_shared<RecordedJobs>();
  mq::testing::TempDir m_dir;
};

// The head every 80 mm HTML receipt starts with, up to the body's content.
inline constexpr std::string_view kTicketPageHead =
    "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">\n<style>\n"
    "*{box-sizing:border-box}\n"
    "body{font-family:'Courier New',Courier,monospace;font-size:12px;margin:0;padding:4px;width:302px;"
    "color:#000}\n"
    ".center{text-align:center}.r{text-align:right}.bold{font-weight:bold}.big{font-size:14px}\n"
    ".sep{border-top:1px dashed #000;margin:4px 0}\n"
    ".pr{display:flex;justify-content:space-between;padding:1px 0;gap:8px}\n"
    ".pr span:last-child{text-align:right;white-space:nowrap}\n"
    ".amount{font-size:18px;font-weight:bold;text-align:right;margin:6px 0}\n"
    ".note{font-size:11px;word-break:break-word}\n"
    ".logo{max-width:70%;max-height:60px;object-fit:contain}\n"
    "@media print{body{padding:0}}\n"
    "</style></head><body>\n";

// Checks the parts a document must and must not hold.
inline void expect_html_parts(const std::string& html, const std::vector<std::string>& has,
                              const std::vector<std::string>& lacks) {
  // Presence is checked but not order, and a failure prints the part and the whole page. EXPECT
  // lets the remaining parts be checked too.
  for (const auto& p : has) EXPECT_NE(html.find(p), std::string::npos) << p << "\n" << html;
  // An empty string must not be listed here, because find reports it at position 0 of any page.
  for (const auto& p : lacks) EXPECT_EQ(html.find(p), std::string::npos) << p << "\n" << html;
}

// The SQL with every "{id}" replaced by the record's id.
inline std::string sql_for_record(std::string text, const std::string& id) {
  // Each search starts again at the beginning, so the id must not itself contain "{id}" or the
  // loop would not end. The 4 is the length of the placeholder: with id "w3", '{id}' becomes 'w3'.
  for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}")) text.replace(at, 4, id);
  return text;
}

// "label ... value" padded to the line width, as a two-column line prints.
inline std::string padded_pair(const std::string& left, const std::string& right, std::size_t width) {
  // Counts characters, not bytes, because the paper gives each character one column. UTF-8
  // continuation bytes have the form 10xxxxxx and are skipped, so "Ítem" counts as 4 although it
  // takes 5 bytes.
  const std::size_t chars = [](const std::string& s) {
    std::size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80 ? 1 : 0;
    return n;
  }(left + right);
  // The two texts together must fit the width, since the subtraction is unsigned. For "Total" and
  // "$5.00" on 42 columns, 10 characters leave 32 spaces.
  return left + std::string(width - chars, ' ') + right;
}

}  // namespace mq::printer_tests
