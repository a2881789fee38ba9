// The program signed in to a fake cloud for the cloud backup tests, with the
// clock fixed, a few rows to pack, and the package read back by Python.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/company/company/company_fixture.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class CloudBackupFixture : public CompanyFixture {
 public:
  // `sha256sum` of the file.
  static std::string sha256sum(const std::filesystem::path& file);

 protected:
  static constexpr std::int64_t kCompany = 42;
  static constexpr const char* kToken = "hdr.payload.sig";
  // The fixed clock: 2026-12-15 13:01:20 UTC.
  static constexpr const char* kNow = "2026-12-15T13:01:20+00:00";
  static constexpr const char* kDeviceId = "5b0f3c1e-8d2a-4c6b-9e7f-1a2b3c4d5e6f";

  void SetUp() override;
  void TearDown() override;

  // A sale (and a return of it) whose authorised XML and RIDE are kept in
  // their side tables; the texts hold `marker`.
  void store_sale_with_documents(const std::string& local_id, const std::string& marker);
  // A signature row pointing at a file with `bytes` (no file when nullopt);
  // its rowid.
  std::int64_t add_signature(const std::optional<std::string>& issuer_type,
                             const std::optional<std::string>& bytes);

  // Python's reading of the package (read_package.py); the database entry
  // is written to `extracted`.
  json::Json read_package(const std::filesystem::path& package, const std::filesystem::path& extracted,
                          const std::vector<std::string>& markers = {});

  // What is left under the data folder's "temp_cloud_backup".
  std::vector<std::filesystem::path> backup_work_files();

};

}  // namespace mq::testing
