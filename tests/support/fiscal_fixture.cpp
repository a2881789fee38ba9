#include "support/fiscal_fixture.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.hpp"

namespace mq::testing {

namespace {

std::string sql_text(const std::optional<std::string>& value) {
  if (!value) return "NULL";
  std::string quoted = "'";
  for (char ch : *value) {
    quoted += ch;
    if (ch == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string sql_int(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("NULL");
}

}  // namespace

void FiscalFixture::SetUp() {
  ShopFixture::SetUp();
  if (HasFatalFailure()) return;
  sign_in();
  grant({"setting_system"});
}

void FiscalFixture::add_issuer(const IssuerSeed& seed) {
  exec(fmt::format(
      "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
      "is_active, updated_at) VALUES ({}, {}, {}, {}, {}, {}, {}, 'x')",
      seed.id, sql_text(seed.type), sql_text(seed.ruc), sql_text(seed.legal_name), sql_int(seed.environment),
      seed.is_default ? 1 : 0, seed.active ? 1 : 0));
}

void FiscalFixture::add_company_issuers() {
  add_issuer({.id = 1, .type = "sridata", .is_default = true, .environment = 2});
  add_issuer({.id = 7, .type = "rucadicional", .environment = 2, .ruc = "0990000000002"});
}

void FiscalFixture::set_meta(const std::string& key, const std::string& value) {
  exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ({}, {}, 'x')", sql_text(key),
                   sql_text(value)));
}

std::string FiscalFixture::meta(const std::string& key) {
  if (count("app_meta", "key = " + sql_text(key)) == 0) return "<absent>";
  return text_of("SELECT value FROM app_meta WHERE key = " + sql_text(key));
}

void FiscalFixture::add_sale(const std::string& local_id, const SaleSeed& seed) {
  exec(fmt::format(
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
      "sri_secuencial, rucadicional_id, establecimiento_code, pto_emision_code, clave_acceso, doc_name) "
      "VALUES ({}, {}, 7, 1, 1, 'x', 'x', 'x', {}, {}, {}, {}, {}, {})",
      sql_text(local_id), seed.empresa_id, sql_int(seed.number), sql_int(seed.ruc), sql_text(seed.estab),
      sql_text(seed.pto), sql_text(seed.clave), sql_text(seed.doc_name)));
}

void FiscalFixture::add_return(const std::string& local_id, const ReturnSeed& seed) {
  exec(fmt::format(
      "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
      "created_at, updated_at, sri_secuencial, doc_name, clave_acceso) "
      "VALUES ({}, {}, 7, 1, {}, 1, 'x', 'x', 'x', {}, {}, {})",
      sql_text(local_id), seed.empresa_id, sql_text(seed.sale_local_id), sql_int(seed.number),
      sql_text(seed.doc_name), sql_text(seed.clave)));
}

void FiscalFixture::fail_inserts(const std::string& table, const std::string& when) {
  exec(fmt::format("CREATE TRIGGER fail_insert_{0} BEFORE INSERT ON {0} WHEN {1} BEGIN SELECT RAISE(ABORT, 'x'); END",
                   table, when));
}

void FiscalFixture::fail_updates(const std::string& table, const std::string& when) {
  exec(fmt::format("CREATE TRIGGER fail_update_{0} BEFORE UPDATE ON {0} WHEN {1} BEGIN SELECT RAISE(ABORT, 'x'); END",
                   table, when));
}

std::vector<std::string> FiscalFixture::sri_access_keys(const std::vector<std::string>& key_fields) {
  TempDir dir;
  const auto input = dir / "key_fields.txt";
  {
    std::ofstream out(input);
    for (const auto& fields : key_fields) out << fields << '\n';
  }
  const std::string command = fmt::format("/usr/bin/python3 {}/tests/support/sri_access_key.py < {}",
                                          MQ_SOURCE_DIR, input.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> keys;
  if (pipe == nullptr) return keys;
  char line[128];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string key(line);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    keys.push_back(key);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  EXPECT_EQ(keys.size(), key_fields.size());
  return keys;
}

}  // namespace mq::testing
