// The fault sweep's rows of cloud_backup: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/company/company_sweep_fixture.hpp"
#include "commands/support/cloud_backup/operations.hpp"

MQ_FAULT_SWEEP_ROWS(cloud_backup) {
  return {
    {"cloud_backup_settings", {{"frequency", "weekly"}}},
    // Backup 12 is a package of this database as the row found it.
    SweepRow("cloud_backup_restore", {{"backupId", 12}},
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       updater::set_restart_after_swap([]() -> Result<void> { return success(); });
       auto built = cloud_backup::build_cloud_backup_package(database());
       ASSERT_TRUE(built.ok()) << built.error().message;
       std::ifstream in(built->package_path, std::ios::binary);
       std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
       std::filesystem::remove_all(built->working_folder);
       cloud_answer("GET", "/backup/download/12",
                    testing::FakeReply::json(200, {{"url", m_plain_cloud.base_url() + "/files/12.zip"}}));
       cloud_answer("GET", "/files/12.zip", testing::FakeReply::text(200, package, "application/zip"));
     }),
    {"cloud_backup_now", Json::object(),
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       cloud_answer("POST", "/backup/upload", testing::FakeReply::json(201, {{"id", 77}, {"stored", true}}));
     }},
  };
}
