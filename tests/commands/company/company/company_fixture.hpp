// The program on a fresh data folder with a fake cloud behind its cloud
// address, and the rows a signed-in company would have. Shared by the company
// and account tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

class CompanyFixture : public AppFixture {
 protected:
  void SetUp() override;

  // Plain SQL against the live database; fails the test on an error.
  void exec(const std::string& sql);
  // The first column of the first row ("NULL", "<no row>" otherwise).
  std::string value(const std::string& sql);
  // Every row, columns joined with '|'.
  std::vector<std::string> rows(const std::string& sql);

  // A company row as the cloud sign-in leaves it.
  void seed_company(std::int64_t id, const std::string& ruc, const std::string& legal_name = "Ferretería Andes S.A.",
                    const std::string& global_permissions = "{}");
  // Session row 1 for the user and company, with the token stored protected
  // (the empty text: none), and exactly these grants.
  void sign_in(std::int64_t user_id, std::int64_t empresa_id, std::initializer_list<const char*> permissions,
               const std::string& token = "hdr.payload.sig");
  // The kept token of app_meta, stored protected.
  void keep_token(const std::string& token);

  // The answer's value, failing the test when the command was rejected.
  json::Json ok(const std::string& name, json::Json args = json::Json::object());
  // The rejection text, failing the test when the command succeeded.
  std::string refused(const std::string& name, json::Json args = json::Json::object());

  // What the program's log file holds so far.
  std::string log_text();

  // Every file under the test's home (data, state and log folders) but the
  // secret store's key, with its bytes.
  std::vector<std::pair<std::filesystem::path, std::string>> files_on_disk() const;

  FakeCloud cloud;
};

}  // namespace mq::testing
