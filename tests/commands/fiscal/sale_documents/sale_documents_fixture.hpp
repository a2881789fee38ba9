// Stored sales of a signed-in shop for the sale-document commands: the fake
// cloud as the cloud address (with a trailing slash the commands must not
// double), the cloud token, the company's issuer with its portal password,
// a recorder in the opener's place, a scripted A4 engine writing into a
// private temporary folder, and the settable clock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/selling/sales/sale_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

class SaleDocumentsFixture : public SaleFixture {
 protected:
  static constexpr const char* kToken = "a.b.c";
  static constexpr const char* kPortalPassword = " clave SRI ";
  static constexpr const char* kEnginePdf = "%PDF-1.4 del motor";

  void SetUp() override;
  void TearDown() override;

  void keep_token();
  void drop_token();
  // The company's own issuer (remote id kCompany) or an additional RUC, with
  // its portal password kept as the program keeps it (NULL when none).
  void add_issuer(std::int64_t remote_id, const char* type, const char* ruc, const char* password);
  // An authorised invoice of the company: access key, authorisation number
  // and date, buyer client "cli-1" (a RUC).
  void store_invoice(const std::string& local_id, const std::string& set = "");
  // The sale's columns changed afterwards ("col = value, ...").
  void update_sale(const std::string& local_id, const std::string& set);
  void weight_format_on();
  // The clock at 5 March 2025 and the company's issuer with its portal
  // password: an invoice stored by store_invoice may then be annulled.
  void allow_annulments();
  std::string stored_ride(const std::string& local_id);

  std::vector<std::string> opened();
  std::filesystem::path temp_folder() const { return m_runtime.path() / "merquelia"; }
  std::vector<std::string> temp_files() const { return temp_folder_names(temp_folder()); }

  // Rooted at the address's "/api": the document services live there, the
  // sync API below it.
  FakeCloud cloud{"/api"};
  std::string sync_url() const { return cloud.base_url() + "/desktop-sync/v1"; }
  static std::string sync_path(const std::string& rest) { return "/desktop-sync/v1" + rest; }
  static std::string document_path(const std::string& rest) { return rest; }

  a4::A4Engine* engine = nullptr;
  std::shared_ptr<ScriptedPdfWindows> windows;

 private:
  TempDir m_runtime;
  ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  std::mutex m_opened_mutex;
  std::vector<std::string> m_opened;
};

}  // namespace mq::testing
