#include "commands/support/cloud_backup/cloud_backup_fixture.hpp"

#include <fstream>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/stored_documents.hpp"
#include "support/python_json.hpp"

namespace mq::testing {

void CloudBackupFixture::SetUp() {
  CompanyFixture::SetUp();
  time::for_test_set_now(*time::parse_rfc3339(kNow));
  sign_in(7, kCompany, {"setting_system"}, kToken);
  exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
       "', 'x')");
}

void CloudBackupFixture::TearDown() {
  time::for_test_set_now(std::nullopt);
  CompanyFixture::TearDown();
}

void CloudBackupFixture::store_sale_with_documents(const std::string& local_id, const std::string& marker) {
  exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
       "VALUES ('" + local_id + "', 42, 7, 1, 1, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:00+00:00', "
       "'2026-12-01T10:00:00+00:00')");
  exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
       "created_at, updated_at) VALUES ('r-" + local_id + "', 42, 7, 1, '" + local_id +
       "', 1, '2026-12-02T10:00:00+00:00', '2026-12-02T10:00:00+00:00', '2026-12-02T10:00:00+00:00')");
  auto guard = database().lock();
  auto& c = guard.conn();
  ASSERT_TRUE(db::write_stored_documents(c, "", db::DocumentOwner::Sale, local_id,
                                         {"<autorizacion>" + marker + "-XML</autorizacion>", marker + "-RIDE"})
                  .ok());
  ASSERT_TRUE(db::write_stored_documents(c, "", db::DocumentOwner::SaleReturn, "r-" + local_id,
                                         {"<nota>" + marker + "-NCXML</nota>", marker + "-NCRIDE"})
                  .ok());
}

std::int64_t CloudBackupFixture::add_signature(const std::optional<std::string>& issuer_type,
                                               const std::optional<std::string>& bytes) {
  const auto folder = home().path() / "firmas";
  std::filesystem::create_directories(folder);
  const auto file = folder / ("firma_" + issuer_type.value_or("null") + ".p12");
  if (bytes) std::ofstream(file, std::ios::binary) << *bytes;
  auto guard = database().lock();
  auto stmt = guard.conn().prepare(
      "INSERT INTO signature_files_local (issuer_type, file_name, file_path, file_size, uploaded_at) "
      "VALUES (?1, 'firma.p12', ?2, 3, '2026-01-01T00:00:00+00:00')");
  EXPECT_TRUE(stmt.ok());
  stmt->bind(1, issuer_type).bind(2, file.string());
  EXPECT_TRUE(stmt->run().ok());
  return guard.conn().last_insert_rowid();
}

json::Json CloudBackupFixture::read_package(const std::filesystem::path& package,
                                            const std::filesystem::path& extracted,
                                            const std::vector<std::string>& markers) {
  std::string command = "/usr/bin/python3 '" + std::string(MQ_SOURCE_DIR) +
                        "/tests/commands/support/cloud_backup/read_package.py' '" + package.string() + "' '" +
                        extracted.string() + "'";
  for (const auto& marker : markers) command += " '" + marker + "'";
  const std::string out = command_output(command);
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed.ok()) << out;
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

std::string CloudBackupFixture::sha256sum(const std::filesystem::path& file) {
  return command_output("sha256sum '" + file.string() + "'").substr(0, 64);
}

std::vector<std::filesystem::path> CloudBackupFixture::backup_work_files() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(database().data_dir() / "temp_cloud_backup", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(it->path());
  }
  return out;
}

}  // namespace mq::testing
