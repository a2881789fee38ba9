/*
 * Readies a signed-in shop with a scripted PDF engine and writes the rows that the sale-document
 * commands read, mostly as plain SQL. SetUp runs the base set-up first, because the engine lookup
 * and the inserts depend on it. Tests then add sales, issuers or settings through the helpers and
 * run commands. What the commands try to open is collected under a mutex and read back through
 * opened(). TearDown undoes the opener and clock replacements, which live outside the fixture
 * object.
 */
#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"

#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "platform/open_external.hpp"
#include "platform/secrets.hpp"
#include "startup/app.hpp"

namespace mq::testing {

void SaleDocumentsFixture::SetUp() {
  SaleFixture::SetUp();
  // A fatal failure in the base only returns from the base's SetUp, so without this check the code
  // below would run on a half-built app.
  if (HasFatalFailure()) return;
  engine = app().states.find<a4::A4Engine>();
  ASSERT_NE(engine, nullptr);
  windows = std::make_shared<ScriptedPdfWindows>(EngineScript::WritesPdf);
  // The fixture and the engine share the windows object: a test can ask it how often it was
  // opened, and must call use_windows again after replacing it.
  engine->use_windows(windows);
  engine->for_test_use_browsers({});
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + sync_url() +
       "/', 'x')");
  keep_token();
  add_client("cli-1", 501, "Ferretería Ñandú & Hijos", "1790012345001");
  platform::for_test_replace_opener([this](std::string_view target) -> Result<void> {
    std::lock_guard lock(m_opened_mutex);
    m_opened.emplace_back(target);
    return success();
  });
}

void SaleDocumentsFixture::TearDown() {
  platform::for_test_replace_opener({});
  time::for_test_set_now(std::nullopt);
  SaleFixture::TearDown();
}

void SaleDocumentsFixture::keep_token() {
  auto stored = platform::protect_secret(kToken);
  ASSERT_TRUE(stored.ok());
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
       "', 'x')");
}

void SaleDocumentsFixture::drop_token() { exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'"); }

void SaleDocumentsFixture::add_issuer(std::int64_t remote_id, const char* type, const char* ruc,
                                      const char* password) {
  std::string stored = "NULL";
  if (password) {
    auto kept = platform::protect_secret(password);
    ASSERT_TRUE(kept.ok());
    stored = "'" + *kept + "'";
  }
  // The password value goes in without quotes of its own: it is either the bare word NULL or a
  // literal already quoted above.
  exec(fmt::format("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, sri_password, updated_at) "
                   "VALUES ({}, '{}', '{}', 'Emisor {}', {}, 'x')",
                   remote_id, type, ruc, remote_id, stored));
}

void SaleDocumentsFixture::store_invoice(const std::string& local_id, const std::string& set) {
  StoredSale sale;
  sale.local_id = local_id;
  sale.receipt_type = "01";
  sale.sri_state = "AUTORIZADO";
  sale.client_local_id = "cli-1";
  sale.client_id = 501;
  sale.remote_id = 8801;
  sale.doc_name = "001-002-000000123";
  sale.clave_acceso = "0103202501179001234500120010020000001231234567811";
  store_sale(sale);
  // The extra assignments come last because SQLite keeps the rightmost one for a repeated column:
  // "numero_autorizacion = NULL" in set overrides the copied access key.
  update_sale(local_id, "numero_autorizacion = clave_acceso, fecha_autorizacion = '2025-03-01T09:15:00-05:00'" +
                            (set.empty() ? std::string() : ", " + set));
}

void SaleDocumentsFixture::update_sale(const std::string& local_id, const std::string& set) {
  exec(fmt::format("UPDATE sales SET {} WHERE local_id = '{}'", set, local_id));
}

void SaleDocumentsFixture::weight_format_on() {
  exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('formato_peso:{}', '1', 'x')",
                   kCompany));
}

void SaleDocumentsFixture::allow_annulments() {
  set_clock("2025-03-05T15:00:00Z");
  add_issuer(kCompany, "sridata", "1790012345001", kPortalPassword);
}

std::string SaleDocumentsFixture::stored_ride(const std::string& local_id) {
  // The outer SELECT yields one row even when the sale has no document row, so text_of has a row
  // to read.
  return text_of("SELECT (SELECT ride_pdf FROM sale_documents WHERE local_id = '" + local_id + "')");
}

std::vector<std::string> SaleDocumentsFixture::opened() {
  std::lock_guard lock(m_opened_mutex);
  return m_opened;
}

}  // namespace mq::testing
